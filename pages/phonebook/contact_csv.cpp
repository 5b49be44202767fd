/*
 * Carries contacts between folder stores and a CSV file. An adapter presents a store through the
 * PbkFolder interface, and the PbkFile functions do the row work against that. Export settles the
 * titles, scans all text to choose one encoding, then writes the header and each folder in turn.
 * Import wraps the target store in a second adapter, which notes the contacts already there before
 * the first row is read and drops matching rows as they are appended.
 */
#include "pages/phonebook/contact_csv.h"

#include "app/core/folder_store.h"
#include "modem/data/gb2312.h"
#include "modem/data/pbk_csv.h"
#include "modem/data/phonebook_item.h"

#include <QFile>
#include <QHash>
#include <QSettings>

#include <algorithm>
#include <functional>

FolderStorePbk::FolderStorePbk(FolderStore& folder) : m_folder(folder) {}
FolderStorePbk::~FolderStorePbk() = default;

// Takes the store's own mutex without a guard object, so every Lock needs its Unlock on all paths.
void FolderStorePbk::Lock() { m_folder.Mutex().lock(); }
void FolderStorePbk::Unlock() { m_folder.Mutex().unlock(); }

std::vector<const PhoneBookItem*> FolderStorePbk::Contacts() const {
    std::vector<const PhoneBookItem*> out;
    m_folder.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* item) { out.push_back(item); });
    return out;
}

std::vector<PbkFolder*> FolderStorePbk::Subfolders() const {
    // The returned pointers belong to m_subs: the next call to Subfolders, or the end of this
    // adapter, makes the earlier ones dangle.
    m_subs.clear();
    std::vector<PbkFolder*> out;
    m_folder.ForEachSubfolderLocked([&](FolderStore* child) {
        m_subs.push_back(std::make_unique<FolderStorePbk>(*child));
        out.push_back(m_subs.back().get());
    });
    return out;
}

// release() gives up ownership here; from this call on the contact is the store's.
void FolderStorePbk::Append(std::unique_ptr<PhoneBookItem> item) { m_folder.AddItem(item.release()); }

QStringList DefaultContactFieldTitles() {
    // The array size ties the list to the column count: one title too many does not compile, while
    // a missing one would leave a null pointer that becomes an empty title.
    static const char* const kTitles[kPbkCsvColumns] = {
        "Title", "First Name", "Middle Name", "Last Name", "Suffix", "Company", "Department", "Job Title",
        "Business Street", "Business Street 2", "Business Street 3", "Business City", "Business State",
        "Business Postal Code", "Business Country/Region", "Home Street", "Home Street 2", "Home Street 3",
        "Home City", "Home State", "Home Postal Code", "Home Country/Region", "Other Street", "Other Street 2",
        "Other Street 3", "Other City", "Other State", "Other Postal Code", "Other Country/Region",
        "Assistant's Phone", "Business Fax", "Business Phone", "Business Phone 2", "Callback", "Car Phone",
        "Company Main Phone", "Home Fax", "Home Phone", "Home Phone 2", "ISDN", "Mobile Phone", "Other Fax",
        "Other Phone", "Pager", "Primary Phone", "Radio Phone", "TTY/TDD Phone", "Telex", "Account",
        "Anniversary", "Assistant's Name", "E-mail Address", "Billing Information", "Business Address PO Box",
        "Categories", "Children", "Directory Server", "E-mail Type", "E-mail Display Name", "E-mail 2 Address",
        "E-mail 2 Type", "E-mail 2 Display Name", "E-mail 3 Address", "E-mail 3 Type", "E-mail 3 Display Name",
        "Gender", "Government ID Number", "Hobby", "Home Address PO Box", "Initials", "Internet Free Busy",
        "Keywords", "Language", "Location", "Birthday",
    };
    QStringList titles;
    for (const char* t : kTitles)
        titles << QString::fromLatin1(t);
    return titles;
}

QStringList ReadContactFieldTitles(const QString& iniPath) {
    QStringList titles;
    if (!QFile::exists(iniPath))
        return titles;
    QSettings ini(iniPath, QSettings::IniFormat);
    // A missing, negative or non-numeric count gives no titles, and 5000 is held to 1024.
    const int count = std::clamp(ini.value(QStringLiteral("NUM/FieldCount"), 0).toInt(), 0, kMaxContactFieldTitles);
    // Keys count from 1. A missing key still adds an empty title, so the titles after it keep
    // their columns.
    for (int i = 1; i <= count; ++i)
        titles << ini.value(QStringLiteral("Chinese/%1").arg(i)).toString().left(259);
    return titles;
}

std::string ContactHeaderRow(const QStringList& titles, PbkCsvEncoding encoding) {
    const QStringList cols = titles.isEmpty() ? DefaultContactFieldTitles() : titles;
    std::string row;
    for (int i = 0; i < cols.size(); ++i) {
        // Text is encoded before its quotes are doubled. Both encodings build multi-byte
        // characters from bytes above 0x7F only, so a byte equal to the quote is always a real
        // quote. The title A"B is written as "A""B".
        const std::string text =
            encoding == PbkCsvEncoding::Utf8 ? cols[i].toStdString() : QStringToGb2312(cols[i]);
        row += '"';
        for (const char c : text) {
            row += c;
            if (c == '"')
                row += '"';
        }
        row += i + 1 < cols.size() ? "\"," : "\"\r\n";
    }
    return row;
}

bool ExportContacts(FILE* file, const QStringList& titles, FolderStore* pcFolder, FolderStore* handsetFolder,
                    int* written, PbkCsvEncoding* used) {
    // Cleared before the first early return, so a caller never reads a stale count; it is set once
    // only because both folder exports get the same pointer.
    if (written)
        *written = 0;
    if (!file)
        return false;
    // The header describes the rows: titles that would name the columns
    // elsewhere than the rows put them (an edited ContactField.ini) would
    // have the import read the file wrong, so the default titles go instead.
    const QStringList heading =
        PbkColumnLayout(std::vector<QString>(titles.begin(), titles.end())) == PbkCsvReader::Layout::Named
            ? DefaultContactFieldTitles()
            : titles;
    // The format's own GB2312 when everything fits it, so that files of the
    // format read and write as before; else UTF-8, marked as such.
    PbkEncodingScan scan;
    // An empty heading is written as the default titles, so those are the ones scanned. The scan
    // must end before the first byte goes out, since one encoding holds for the whole file: a
    // single handset contact that does not fit GB2312 turns the PC folder's rows to UTF-8 too.
    for (const QString& t : heading.isEmpty() ? DefaultContactFieldTitles() : heading)
        scan.Add(t);
    for (FolderStore* folder : {pcFolder, handsetFolder}) {
        if (folder) {
            FolderStorePbk pbk(*folder);
            scan.Add(pbk);
        }
    }
    const PbkCsvEncoding encoding = scan.Encoding();
    // Set before any writing, so it is filled in even when a write then fails.
    if (used)
        *used = encoding;
    std::string header = ContactHeaderRow(heading, encoding);
    // The mark joins the header string, so the size check on the write covers it as well.
    if (encoding == PbkCsvEncoding::Utf8)
        header.insert(0, kPbkUtf8Bom);
    if (std::fwrite(header.data(), 1, header.size(), file) != header.size())
        return false;
    for (FolderStore* folder : {pcFolder, handsetFolder}) {
        if (!folder)
            continue;
        FolderStorePbk pbk(*folder);
        // A failure here leaves the header and any earlier rows in the file; nothing is rolled
        // back.
        if (!PbkFileExport(pbk, file, encoding, written))
            return false;
    }
    return true;
}

bool ExportContactsToPath(const QString& path, const QStringList& titles, FolderStore* pcFolder,
                          FolderStore* handsetFolder, int* written) {
    // Binary mode keeps the CR LF row ends as they are on platforms that translate line ends.
    FILE* file = std::fopen(QFile::encodeName(path).constData(), "wb");
    if (!file)
        return false;
    const bool ok = ExportContacts(file, titles, pcFolder, handsetFolder, written);
    // fclose stands first so that the file is closed even after a failed export. Its result counts
    // too, because buffered data may only fail to reach the disk at this point.
    return std::fclose(file) == 0 && ok;
}

namespace {

// What an imported contact is compared by: everything the file carries.
struct ContactKey {
    QString name;
    QString number;
    Advanced_PBItem_Struct details;
    bool operator==(const ContactKey&) const = default;
};

ContactKey KeyOf(const PhoneBookItem& c) {
    QString name, number;
    c.GetNameNumber(name, number);
    return {name, number, c.GetDetails()};
}

// The PC folder as the import sees it: a contact the folder (with its
// subfolders) held before the import is skipped and counted; the file's own
// rows are all taken, alike or not.
class DedupingPbk final : public PbkFolder {
public:
    // The known contacts are collected once, here. Append never calls Remember, which is why two
    // equal rows of the file both get in.
    DedupingPbk(FolderStore& folder, int& duplicates) : m_target(folder), m_duplicates(duplicates) {
        // A std::function, because the lambda has to call itself by name to go down through the
        // subfolders.
        std::function<void(FolderStore&)> walk = [&](FolderStore& f) {
            f.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* c) { Remember(KeyOf(*c)); });
            f.ForEachSubfolderLocked([&](FolderStore* s) { walk(*s); });
        };
        walk(folder);
    }
    void Lock() override { m_target.Lock(); }
    void Unlock() override { m_target.Unlock(); }
    std::vector<const PhoneBookItem*> Contacts() const override { return m_target.Contacts(); }
    std::vector<PbkFolder*> Subfolders() const override { return m_target.Subfolders(); }
    void Append(std::unique_ptr<PhoneBookItem> item) override {
        // On a match the unique_ptr frees the contact at the return.
        if (Known(KeyOf(*item))) {
            ++m_duplicates;
            return;
        }
        m_target.Append(std::move(item));
    }

private:
    // std::move is only a cast, so the name is still intact when it selects the list; the key is
    // moved from inside push_back.
    void Remember(ContactKey key) { m_known[key.name].push_back(std::move(key)); }
    // The name narrows the search and the full comparison decides: two contacts named Ann with
    // different numbers share a list but are not duplicates.
    bool Known(const ContactKey& key) const {
        const auto it = m_known.find(key.name);
        return it != m_known.end() && std::find(it->begin(), it->end(), key) != it->end();
    }

    FolderStorePbk m_target;
    // Refers to the caller's counter, which must outlive this object.
    int& m_duplicates;
    QHash<QString, std::vector<ContactKey>> m_known;
};

}  // namespace

bool ImportContacts(const QString& path, FolderStore& pcFolder, ContactImportCounts* counts) {
    int duplicates = 0;
    DedupingPbk pbk(pcFolder, duplicates);
    PbkImportCounts read;
    // Only a file that cannot be opened counts as failure; other trouble shows in the counts
    // alone.
    const bool ok = PbkFileImport(path, pbk, QString(), &read) != kPbkImportCannotOpen;
    if (counts) {
        // Rows dropped as duplicates were read as well, so they are taken off: 10 read with 3
        // duplicates gives 7 imported.
        counts->imported = read.read - duplicates;
        counts->duplicates = duplicates;
        counts->refused = read.refused;
        counts->badLine = read.badLine;
        counts->cut = read.cut;
    }
    return ok;
}
