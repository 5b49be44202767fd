#pragma once
// Import and export of the contact file for the import and export dialog:
// the folder store seen as a PbkFolder, the column titles of
// ContactField.ini and the header row.

#include "modem/data/pbk_csv.h"
#include "modem/data/pbk_folder.h"

#include <QString>
#include <QStringList>

#include <cstdio>
#include <memory>

class FolderStore;

// A FolderStore (with its subfolders) as the contact file code sees it.
class FolderStorePbk final : public PbkFolder {
public:
    explicit FolderStorePbk(FolderStore& folder);
    ~FolderStorePbk() override;

    void Lock() override;
    void Unlock() override;
    std::vector<const PhoneBookItem*> Contacts() const override;
    std::vector<PbkFolder*> Subfolders() const override;
    void Append(std::unique_ptr<PhoneBookItem> item) override;

private:
    FolderStore& m_folder;
    mutable std::vector<std::unique_ptr<FolderStorePbk>> m_subs;
};

// The most column titles taken from ContactField.ini.
constexpr int kMaxContactFieldTitles = 1024;

// The titles of the contact file's columns, one per column, as the shipped
// ContactField.ini holds them.
QStringList DefaultContactFieldTitles();

// The column titles of ContactField.ini: section "NUM" key "FieldCount"
// (at most kMaxContactFieldTitles are taken), section "Chinese" keys "1" to
// the count. Empty when the file is missing.
QStringList ReadContactFieldTitles(const QString& iniPath);

// The header row: each title between double quotes (a double quote in it
// doubled), comma separated, CR LF at the end, in the encoding. Without
// titles, the default titles, so that the reader, which takes the first
// row as the header, never takes a contact for it.
std::string ContactHeaderRow(const QStringList& titles, PbkCsvEncoding encoding = PbkCsvEncoding::Gb2312);

// Writes the header row, then the PC folder's contacts (with its
// subfolders), then the handset folder's. The file is GB2312 when every
// title and contact fits it, else UTF-8 after a byte-order mark. False at
// the first failed write; written (when not null) gets the contacts written,
// encoding (when not null) the encoding of the file's text.
bool ExportContacts(FILE* file, const QStringList& titles, FolderStore* pcFolder, FolderStore* handsetFolder,
                    int* written = nullptr, PbkCsvEncoding* encoding = nullptr);
// Same, to a file path (created or overwritten); false when it cannot be opened.
bool ExportContactsToPath(const QString& path, const QStringList& titles, FolderStore* pcFolder,
                          FolderStore* handsetFolder, int* written = nullptr);

struct ContactImportCounts {
    int imported = 0;
    int duplicates = 0;  // the same contact was in the PC folder before the import
    int refused = 0;     // rows with neither a name nor a number
    int badLine = 0;     // where a row starts whose quote never closes (0: none); the rows after it are not read
    int cut = 0;         // contacts read with a value cut to kPbkImportValueChars characters
};

// Appends the file's contacts to the folder, but none it already holds (with
// its subfolders; alike in every field the file carries): false when the
// file cannot be opened.
bool ImportContacts(const QString& path, FolderStore& pcFolder, ContactImportCounts* counts = nullptr);
