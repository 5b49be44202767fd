#pragma once
// The contact file: comma-separated rows of 75 columns. Its text is GB2312
// when every text fits that character set; otherwise the file is UTF-8 and
// starts with a byte-order mark. The phonebook's import and export dialog
// opens the file and writes the header row; these functions write one row
// per contact and read a whole file back into new contacts.
//
// Every text column is written between double quotes, a double quote inside
// it doubled, so any text (commas, quotes, line breaks) keeps its column.
// The reader takes such rows, rows whose quotes were never doubled, and
// unquoted values.

#include "modem/data/pbk_folder.h"

#include <QString>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

class PhoneBookItem;

constexpr int kPbkCsvColumns = 75;

// The character set of a contact file's text.
enum class PbkCsvEncoding { Gb2312, Utf8 };
// The byte-order mark a UTF-8 contact file starts with.
inline constexpr std::string_view kPbkUtf8Bom = "\xEF\xBB\xBF";
// The most bytes of GB2312 a text column of a GB2312 file holds.
constexpr int kPbkGbTextBytes = 255;

// PbkFileImport results.
enum PbkImportResult : int { kPbkImportOk = 0, kPbkImportCannotOpen = 2 };

// Whether the text is GB2312 text of at most kPbkGbTextBytes bytes that
// reads back unchanged.
bool PbkFitsGb2312(const QString& text);

// Chooses a file's encoding from the texts it will hold: GB2312 when every
// text fits it, unless the GB2312 bytes would also read as UTF-8 (the import
// would then take them for UTF-8); else UTF-8.
class PbkEncodingScan {
public:
    void Add(const QString& text);
    // Every text of the contact's row.
    void Add(const PhoneBookItem& item);
    // Every contact of the folder and its subfolders (each folder under its lock).
    void Add(PbkFolder& folder);
    PbkCsvEncoding Encoding() const;

private:
    bool m_bFits = true;
    bool m_bHigh = false;   // a GB2312 byte of 0x80 or above
    bool m_bUtf8 = true;    // every GB2312 text is valid UTF-8 as well
};

// The encoding of a file's bytes: UTF-8 when they start with the byte-order
// mark, or when they hold a byte of 0x80 or above and are valid UTF-8
// throughout; else GB2312.
PbkCsvEncoding DetectPbkCsvEncoding(std::string_view bytes);

// The row of one contact, CR LF included: name (column 1), company (5), fax
// (30), office (31) and home (37) numbers, number (40, as stored, "+" when
// international), e-mail (51) and birthday (74, "YYYY-MM-DD", empty when not
// set). Texts are in the encoding; GB2312 texts are at most 255 bytes.
std::string PbkCsvRow(const PhoneBookItem& item, PbkCsvEncoding encoding = PbkCsvEncoding::Gb2312);

// Writes the contact's row; false when the file took fewer bytes.
bool WritePbkCsvRow(const PhoneBookItem& item, FILE* file, PbkCsvEncoding encoding = PbkCsvEncoding::Gb2312);

// Writes the rows of every contact of the folder, then of each subfolder in
// order (recursively), each folder under its lock, parents' locks held.
// Stops at the first short write and returns false; rows written stay.
// written (when not null) grows by the rows written.
bool PbkFileExport(PbkFolder& folder, FILE* file, PbkCsvEncoding encoding = PbkCsvEncoding::Gb2312,
                   int* written = nullptr);

// What an import did: contacts read, rows refused because they carry
// neither a name nor a number, and the line (from 1) where a row starts whose quote never closes
// (0 when every row could be read); the rows before that one are read.
struct PbkImportCounts {
    int read = 0;
    int refused = 0;
    int badLine = 0;
};

// A date as "YYYY-MM-DD" (the contact file's form) or "YYYY/MM/DD" (the
// editor's), months and days with one or two digits; false for anything
// else, a month above 12 or a day above 31. Zeros pass (an unset date).
bool ParsePbkDate(std::string_view text, int& year, int& month, int& day);

// Reads the file (GB2312 or UTF-8, as DetectPbkCsvEncoding finds it) and
// appends one contact per row that has a name or a number to the folder (taking its
// lock for each append). 2 when the file cannot be opened (nothing changes),
// else 0. The extension argument is not used.
int PbkFileImport(const QString& path, PbkFolder& folder, const QString& extension = QString(),
                  PbkImportCounts* counts = nullptr);

// The row reader behind PbkFileImport, fed the file's bytes in any pieces.
// The first row is the header and gives no contact. A row ends at a line feed
// outside quotes, or at the end of the file when its quotes are closed; a
// row whose quote is still open at the end is not read (BadLine). A
// byte-order mark at the start makes the text UTF-8 whatever the encoding
// given. The name is the first part (column 3) and the second (column 1),
// with a space between them unless both meet in ideographic script.
class PbkCsvReader {
public:
    using Sink = std::function<void(std::unique_ptr<PhoneBookItem>)>;

    explicit PbkCsvReader(Sink sink, PbkCsvEncoding encoding = PbkCsvEncoding::Gb2312);
    ~PbkCsvReader();
    PbkCsvReader(const PbkCsvReader&) = delete;
    PbkCsvReader& operator=(const PbkCsvReader&) = delete;

    void Feed(std::string_view bytes);
    // The end of the file: a last row without its line feed still counts.
    void Finish();
    // Rows after the header with some text but neither a name nor a number.
    int Refused() const { return m_nRefused; }
    // After Finish: the line (from 1) where the row starts whose quote never
    // closed, or 0.
    int BadLine() const { return m_nBadLine; }
    PbkCsvEncoding Encoding() const { return m_encoding; }

private:
    struct Row;

    void FeedRows(std::string_view bytes);
    void EndField(std::string_view raw);
    void EndRow();
    QString Text(const std::string& value) const;

    Sink m_sink;
    PbkCsvEncoding m_encoding;
    std::string m_head;        // the first bytes, until they show whether a byte-order mark starts the file
    bool m_bHeadDone = false;
    bool m_bRowHasText = false;
    int m_nRefused = 0;
    std::unique_ptr<Row> m_row;
    std::string m_field;
    int m_nQuotes = 0;
    int m_nField = 0;
    bool m_bHeaderDone = false;
    int m_nLine = 1;     // the line being read
    int m_nRowLine = 1;  // the line where the row being read starts
    int m_nBadLine = 0;
};
