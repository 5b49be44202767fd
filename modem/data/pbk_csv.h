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
#include <vector>

class PhoneBookItem;

constexpr int kPbkCsvColumns = 75;

// The character set of a contact file's text. The export writes GB2312 or
// UTF-8; the import also reads what spreadsheets and mail programs write.
enum class PbkCsvEncoding { Gb2312, Utf8, Windows1252, Utf16Le, Utf16Be };

// The encoding's name as the user is told it.
const char* PbkCsvEncodingName(PbkCsvEncoding encoding);
// The byte-order mark a UTF-8 contact file starts with.
inline constexpr std::string_view kPbkUtf8Bom = "\xEF\xBB\xBF";
// The most bytes of GB2312 a text column of a GB2312 file holds.
constexpr int kPbkGbTextBytes = 255;
// The most characters of a value the import takes (name, number, company,
// e-mail, the other numbers): what a column of the program's own files
// holds at most. A longer value (a damaged file, a megabyte of text in one
// cell) is cut there, and the contact counted (PbkCsvReader::Cut).
constexpr int kPbkImportValueChars = 255;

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

// The encoding of a file's bytes: by its byte-order mark (UTF-8, UTF-16 of
// either order); UTF-16 without one when every other byte of its start is
// zero; ASCII and valid UTF-8 as UTF-8 (ASCII reads the same in all);
// else GB2312 when every byte of 0x80 or above is part of a GB2312 code (or
// of the 0xFF 0xFF the export writes for a character outside GB2312), else
// Windows-1252 (the Western code page) when it has a character for every
// byte, else the one of the two with fewer bytes it cannot read.
PbkCsvEncoding DetectPbkCsvEncoding(std::string_view bytes);

// Bytes in a UTF-16 encoding (a byte-order mark dropped) as UTF-8 with a
// byte-order mark, so the reader takes it as UTF-8; other encodings as
// they stand.
std::string PbkCsvToReaderBytes(std::string_view bytes, PbkCsvEncoding encoding);

// A number as people write it ("+49 (30) 123-456", "030/123 456") without
// its spaces, brackets, dashes, slashes and dots, when what is left is a
// number; otherwise the text as it stands.
QString PbkNumberAsWritten(const QString& text);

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
// neither a name nor a number or hold text the file's encoding cannot read,
// and the line (from 1) where a row starts whose quote never closes (0 when
// every row could be read); the rows before that one are read. cut: the
// contacts read with a value cut to kPbkImportValueChars.
struct PbkImportCounts {
    int read = 0;
    int refused = 0;
    int badLine = 0;
    int cut = 0;
    PbkCsvEncoding encoding = PbkCsvEncoding::Gb2312;  // as the file was read
};

// A date as "YYYY-MM-DD" (the contact file's form) or "YYYY/MM/DD" (the
// editor's), months and days with one or two digits; false for anything
// else, a month above 12 or a day above 31. Zeros pass (an unset date).
bool ParsePbkDate(std::string_view text, int& year, int& month, int& day);

// Reads the file (in the encoding DetectPbkCsvEncoding finds) and
// appends one contact per row that has a name or a number to the folder (taking its
// lock for each append). 2 when the file cannot be opened (nothing changes),
// else 0. The extension argument is not used.
int PbkFileImport(const QString& path, PbkFolder& folder, const QString& extension = QString(),
                  PbkImportCounts* counts = nullptr);

// The row reader behind PbkFileImport, fed the file's bytes in any pieces.
// The first row is the header and gives no contact. A row ends at a line
// feed, a carriage return or both outside quotes, or at the end of the file
// when its quotes are closed; a row whose quote is still open at the end is
// not read (BadLine). A byte-order mark at the start makes the text UTF-8
// whatever the encoding given.
// A header that names a name column and a number column (as address books
// and spreadsheets write them: "First Name", "Last Name", "Mobile Phone",
// "E-mail Address", ...) says where each field is: values lose the spaces
// around them, and the contact's number is the mobile one, else the first
// other phone the row has. Where those names stand where the contact
// file's own columns are, the columns are read as such, values as they
// stand. Without such a header the columns are the contact file's own. The
// name is a full name where a column holds one, else the family name (the
// first part, column 3 of the contact file's own columns) and the given
// one (the second, column 1, then any middle name), with a space between
// them unless both meet in ideographic script. A row that yields neither a
// name nor a number, or whose text the encoding cannot read, is refused.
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
    // Rows after the header with some text but neither a name nor a
    // number, or with text the encoding cannot read.
    int Refused() const { return m_nRefused; }
    // Contacts read with a value cut to kPbkImportValueChars characters.
    int Cut() const { return m_nCut; }
    // After Finish: the line (from 1) where the row starts whose quote never
    // closed, or 0.
    int BadLine() const { return m_nBadLine; }
    PbkCsvEncoding Encoding() const { return m_encoding; }

    // How the header row said the columns lie: it named none (the contact
    // file's own columns), it names them as the contact file's own columns
    // lie (the program's own export, and what it was made to exchange
    // with), or it names them elsewhere.
    enum class Layout { Unnamed, Own, Named };
    Layout ColumnLayout() const { return m_layout; }

    // What a column holds.
    enum class Field {
        None, Given, Middle, Family, Full, Mobile, Phone, Home, Office, Fax, Company, Email, Birthday,
    };

private:
    struct Row;

    void FeedRows(std::string_view bytes);
    void EndField(std::string_view raw);
    void EndRow();
    void EndHeader();
    QString Text(const std::string& value) const;

    Sink m_sink;
    PbkCsvEncoding m_encoding;
    std::string m_head;        // the first bytes, until they show whether a byte-order mark starts the file
    bool m_bHeadDone = false;
    bool m_bRowHasText = false;
    int m_nRefused = 0;
    int m_nCut = 0;
    std::unique_ptr<Row> m_row;
    std::string m_field;
    int m_nQuotes = 0;
    int m_nField = 0;
    bool m_bHeaderDone = false;
    int m_nLine = 1;     // the line being read
    int m_nRowLine = 1;  // the line where the row being read starts
    int m_nBadLine = 0;
    bool m_bAfterCr = false;  // the last byte was a carriage return
    std::vector<std::string> m_header;  // the header row's values
    std::vector<Field> m_fields;        // what each column holds
    Layout m_layout = Layout::Unnamed;
};

// How a header row of these titles says the columns lie, and (when out is
// not null) what each column holds.
PbkCsvReader::Layout PbkColumnLayout(const std::vector<QString>& titles,
                                     std::vector<PbkCsvReader::Field>* out = nullptr);
