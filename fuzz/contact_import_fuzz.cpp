// The phonebook's contact import as the import and export dialog runs it: a
// file of any bytes, with column titles from a ContactField.ini of any
// bytes. An import never crashes; the contacts it took, exported and
// imported again, are the same contacts.

#include "fuzz/fuzz_check.h"
#include "pages/phonebook/contact_csv.h"

#include "app/core/folder_store.h"
#include "modem/data/phonebook_item.h"

#include <QString>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using twl::fuzz::Input;

// A directory of this run's own, removed when the process ends.
struct RunDir {
    // Empty when the directory could not be made; the destructor then removes nothing.
    std::string path;
    RunDir() {
        // A local array, since mkdtemp writes the final name over the X characters.
        char name[] = "/tmp/contact_import_fuzz_XXXXXX";
        if (mkdtemp(name) != nullptr) {
            path = name;
        }
    }
    ~RunDir() {
        if (!path.empty()) {
            // The error_code form reports a failed removal without throwing, as an exception
            // leaving a destructor would end the process.
            std::error_code ignored;
            std::filesystem::remove_all(path, ignored);
        }
    }
};

const std::string& Dir() {
    // Created on the first call and shared by all later inputs of the process, so files are
    // replaced from run to run under the same names.
    static const RunDir dir;
    FUZZ_CHECK(!dir.path.empty());
    return dir.path;
}

QString Put(const char* name, const std::string& bytes) {
    const std::string path = Dir() + "/" + name;
    // Opening with "wb" empties an existing file, so no tail of a longer earlier input is left
    // behind a shorter one.
    FILE* f = std::fopen(path.c_str(), "wb");
    FUZZ_CHECK(f != nullptr);
    FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    std::fclose(f);
    return QString::fromStdString(path);
}

// Collects bare pointers that are used after the walk is over, so the folder must stay alive and
// unchanged while the list is in use.
std::vector<PhoneBookItem*> Items(const FolderStore& f) {
    std::vector<PhoneBookItem*> out;
    f.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* i) { out.push_back(i); });
    return out;
}

std::string Show(const QString& s) { return s.toStdString(); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in(data, size);
    const bool withIni = in.Bool();
    const std::string ini = withIni ? in.ShortString() : std::string();
    // Taken last, because it uses up whatever the earlier fields left.
    const std::string file = in.Rest();

    QStringList titles;
    if (withIni)
        titles = ReadContactFieldTitles(Put("ContactField.ini", ini));
    FUZZ_CHECK(titles.size() <= kMaxContactFieldTitles);

    FolderStore first;
    ContactImportCounts counts;
    FUZZ_CHECK(ImportContacts(Put("in.csv", file), first, &counts));
    // The folder began empty, so its item count must equal the number imported.
    FUZZ_CHECK(counts.imported == first.GetItemCount(), "%d imported, %d in the folder", counts.imported,
               first.GetItemCount());

    const QString out = QString::fromStdString(Dir() + "/out.csv");
    // Starts at -1, so an export that never sets the count fails the check even for an empty
    // folder, where 0 is expected.
    int written = -1;
    FUZZ_CHECK(ExportContactsToPath(out, titles, &first, nullptr, &written));
    FUZZ_CHECK(written == first.GetItemCount());

    // A second, empty folder: a duplicate counted here can come only from within the exported
    // file.
    FolderStore second;
    ContactImportCounts again;
    FUZZ_CHECK(ImportContacts(out, second, &again));
    // The first import may drop rows, since its file holds arbitrary bytes. The exported contacts
    // have already been accepted once, so none may be dropped now.
    FUZZ_CHECK(again.duplicates == 0 && again.refused == 0, "%d duplicates, %d refused", again.duplicates,
               again.refused);
    const std::vector<PhoneBookItem*> a = Items(first);
    const std::vector<PhoneBookItem*> b = Items(second);
    // Must precede the loop, which indexes both lists by the size of the first. Contacts are
    // paired by position, so their order has to survive the round trip too.
    FUZZ_CHECK(a.size() == b.size(), "%zu contacts read back as %zu", a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
        QString na, nb, da, db;
        a[i]->GetNameNumber(na, da);
        b[i]->GetNameNumber(nb, db);
        FUZZ_CHECK(na == nb, "name [%s] read back as [%s]", Show(na).c_str(), Show(nb).c_str());
        FUZZ_CHECK(da == db, "number [%s] read back as [%s]", Show(da).c_str(), Show(db).c_str());
        FUZZ_CHECK(a[i]->GetDetails() == b[i]->GetDetails(), "the details of [%s] changed", Show(na).c_str());
    }
    return 0;
}
