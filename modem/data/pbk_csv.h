#pragma once
// The contact file: comma-separated rows of 75 columns with GB2312 text.
// The phonebook's import and export dialog opens the file and writes the
// header row; these functions write one row per contact and read a whole
// file back into new contacts.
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

// PbkFileImport results.
enum PbkImportResult : int { kPbkImportOk = 0, kPbkImportCannotOpen = 2 };

// The row of one contact, CR LF included: name (column 1), company (5), fax
// (30), office (31) and home (37) numbers, number (40, as stored, "+" when
// international), e-mail (51) and birthday (74, "YYYY-MM-DD", zeros when not
// set). Texts are GB2312, each at most 255 bytes of it.
std::string PbkCsvRow(const PhoneBookItem& item);

// Writes the contact's row; false when the file took fewer bytes.
bool WritePbkCsvRow(const PhoneBookItem& item, FILE* file);

// Writes the rows of every contact of the folder, then of each subfolder in
// order (recursively), each folder under its lock, parents' locks held.
// Stops at the first short write and returns false; rows written stay.
bool PbkFileExport(PbkFolder& folder, FILE* file);

// Reads the file and appends one contact per row that has a name to the
// folder (taking its lock for each append). 2 when the file cannot be opened
// (nothing changes), else 0. The extension argument is not used.
int PbkFileImport(const QString& path, PbkFolder& folder, const QString& extension = QString());

// The row reader behind PbkFileImport, fed the file's bytes in any pieces.
// The first row is the header and gives no contact. A row ends at a line feed
// outside quotes, or at the end of the file when its quotes are closed.
class PbkCsvReader {
public:
    using Sink = std::function<void(std::unique_ptr<PhoneBookItem>)>;

    explicit PbkCsvReader(Sink sink);
    ~PbkCsvReader();
    PbkCsvReader(const PbkCsvReader&) = delete;
    PbkCsvReader& operator=(const PbkCsvReader&) = delete;

    void Feed(std::string_view bytes);
    // The end of the file: a last row without its line feed still counts.
    void Finish();

private:
    struct Row;

    void EndField(std::string_view raw);
    void EndRow();

    Sink m_sink;
    std::unique_ptr<Row> m_row;
    std::string m_field;
    int m_nQuotes = 0;
    int m_nField = 0;
    bool m_bHeaderDone = false;
};
