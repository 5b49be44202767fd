#pragma once
// Import and export of the contact file for the import and export dialog:
// the folder store seen as a PbkFolder, the column titles of
// ContactField.ini and the header row.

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

// The column titles of ContactField.ini: section "NUM" key "FieldCount",
// section "Chinese" keys "1" to the count. Empty when the file is missing.
QStringList ReadContactFieldTitles(const QString& iniPath);

// The header row: each title in GB2312 between double quotes, comma
// separated, CR LF at the end. Without titles, one empty title per column
// of the contact file, so that the reader, which takes the first row as
// the header, never takes a contact for it.
std::string ContactHeaderRow(const QStringList& titles);

// Writes the header row, then the PC folder's contacts (with its
// subfolders), then the handset folder's. False at the first failed write.
bool ExportContacts(FILE* file, const QStringList& titles, FolderStore* pcFolder, FolderStore* handsetFolder);
// Same, to a file path (created or overwritten); false when it cannot be opened.
bool ExportContactsToPath(const QString& path, const QStringList& titles, FolderStore* pcFolder,
                          FolderStore* handsetFolder);

// Appends the file's contacts to the folder: false when it cannot be opened.
bool ImportContacts(const QString& path, FolderStore& pcFolder);
