// The user data file as read at start-up, from any bytes. Whatever part of
// a file reads is written again as a file that reads whole, and that file
// written once more has the same size (a message's concatenation reference
// is drawn anew on every write, so the bytes may differ there).

#include "app/core/data_file.h"
#include "fuzz/ems_check.h"

#include <sstream>
#include <string>

namespace {

struct Doc {
    FolderStore sms, cb, pbk;
    NamedIntMap table;
    NameIndex index;
    bool downloadComplete = true;
    DataFileRoots roots{&sms, &cb, &pbk, &table, &index, &downloadComplete};
};

std::string Image(Doc& d) {
    std::ostringstream out;
    WriteStore(out, d.roots);
    FUZZ_CHECK(out.good());
    return out.str();
}

LoadResult Load(const std::string& bytes, Doc& d) {
    std::istringstream in(bytes);
    return LoadStore(in, d.roots);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    twl::fuzz::EnsureEmsLibrary();
    Doc first;
    const LoadResult r = Load(std::string(reinterpret_cast<const char*>(data), size), first);
    if (r == LoadResult::BadHeader)
        return 0;
    const std::string image = Image(first);
    Doc second;
    FUZZ_CHECK(Load(image, second) == LoadResult::Loaded, "a written file does not read whole");
    const std::string again = Image(second);
    FUZZ_CHECK(again.size() == image.size(), "written as %zu bytes, then %zu", image.size(), again.size());
    return 0;
}
