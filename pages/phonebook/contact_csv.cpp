#include "pages/phonebook/contact_csv.h"

#include "app/core/folder_store.h"
#include "modem/data/gb2312.h"
#include "modem/data/pbk_csv.h"
#include "modem/data/phonebook_item.h"

#include <QFile>
#include <QSettings>

FolderStorePbk::FolderStorePbk(FolderStore& folder) : m_folder(folder) {}
FolderStorePbk::~FolderStorePbk() = default;

void FolderStorePbk::Lock() { m_folder.Mutex().lock(); }
void FolderStorePbk::Unlock() { m_folder.Mutex().unlock(); }

std::vector<const PhoneBookItem*> FolderStorePbk::Contacts() const {
    std::vector<const PhoneBookItem*> out;
    m_folder.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* item) { out.push_back(item); });
    return out;
}

std::vector<PbkFolder*> FolderStorePbk::Subfolders() const {
    m_subs.clear();
    std::vector<PbkFolder*> out;
    m_folder.ForEachSubfolderLocked([&](FolderStore* child) {
        m_subs.push_back(std::make_unique<FolderStorePbk>(*child));
        out.push_back(m_subs.back().get());
    });
    return out;
}

void FolderStorePbk::Append(std::unique_ptr<PhoneBookItem> item) { m_folder.AddItem(item.release()); }

QStringList ReadContactFieldTitles(const QString& iniPath) {
    QStringList titles;
    if (!QFile::exists(iniPath))
        return titles;
    QSettings ini(iniPath, QSettings::IniFormat);
    const int count = ini.value(QStringLiteral("NUM/FieldCount"), 0).toInt();
    for (int i = 1; i <= count; ++i)
        titles << ini.value(QStringLiteral("Chinese/%1").arg(i)).toString().left(259);
    return titles;
}

std::string ContactHeaderRow(const QStringList& titles) {
    QStringList cols = titles;
    if (cols.isEmpty()) {
        for (int i = 0; i < kPbkCsvColumns; ++i)
            cols << QString();
    }
    std::string row;
    for (int i = 0; i < cols.size(); ++i) {
        row += '"';
        row += QStringToGb2312(cols[i]);
        row += i + 1 < cols.size() ? "\"," : "\"\r\n";
    }
    return row;
}

bool ExportContacts(FILE* file, const QStringList& titles, FolderStore* pcFolder, FolderStore* handsetFolder) {
    if (!file)
        return false;
    const std::string header = ContactHeaderRow(titles);
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size())
        return false;
    for (FolderStore* folder : {pcFolder, handsetFolder}) {
        if (!folder)
            continue;
        FolderStorePbk pbk(*folder);
        if (!PbkFileExport(pbk, file))
            return false;
    }
    return true;
}

bool ExportContactsToPath(const QString& path, const QStringList& titles, FolderStore* pcFolder,
                          FolderStore* handsetFolder) {
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    const bool ok = ExportContacts(file, titles, pcFolder, handsetFolder);
    return std::fclose(file) == 0 && ok;
}

bool ImportContacts(const QString& path, FolderStore& pcFolder) {
    FolderStorePbk pbk(pcFolder);
    return PbkFileImport(path, pbk) != kPbkImportCannotOpen;
}
