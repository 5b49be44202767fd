// The user data file as read at start-up, from any bytes. Whatever part of
// a file reads is written again as a file that reads whole, and that file
// written once more has the same size (a message's concatenation reference
// is drawn anew on every write, so the bytes may differ there).
//
// Input that is no data file builds folder trees instead, as deep as it
// likes: what is written reads back whole and is written again byte for
// byte, and a tree the loader would cut is not written at all.

#include "app/core/data_file.h"
#include "fuzz/ems_check.h"
#include "fuzz/fuzz_check.h"

#include <QString>

#include <algorithm>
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

// A stored text: a zero would end it early when read back.
QString Text(twl::fuzz::Input& in) {
    std::string bytes = in.ShortString();
    std::replace(bytes.begin(), bytes.end(), '\0', ' ');
    return QString::fromLatin1(bytes);
}

// Each step opens a subfolder, goes back up, adds a record of the root's
// kind (none under the message root: a stored message's segments are
// rebuilt on reading) or moves on to the next root. Returns the depth of the
// deepest folder.
int BuildTrees(Doc& d, twl::fuzz::Input& in) {
    FolderStore* roots[] = {&d.sms, &d.cb, &d.pbk};
    int root = 0, depth = 0, deepest = 0;
    FolderStore* at = roots[0];
    while (!in.Empty()) {
        switch (in.Byte() % 4) {
        case 0: {
            auto* child = new FolderStore;
            FolderAttr attr;
            attr.a = in.Byte();
            attr.shown = in.Byte();
            at->AddSubfolder(child, Text(in), attr);
            at = child;
            deepest = std::max(deepest, ++depth);
            break;
        }
        case 1:
            if (at->GetParent()) {
                at = at->GetParent();
                --depth;
            }
            break;
        case 2:
            if (root == 1) {
                auto* cb = new CbMessage;
                cb->messageId = in.U16();
                cb->wideText = Text(in);
                cb->complete = 1;
                at->AddItem(cb);
            } else if (root == 2) {
                auto* c = new PhoneBookItem;
                const QString name = Text(in);
                c->SetNameNumber(name, Text(in), in.Byte() % 3);
                at->AddItem(c);
            }
            break;
        default:
            root = (root + 1) % 3;
            at = roots[root];
            depth = 0;
            break;
        }
    }
    return deepest;
}

void CheckTrees(const uint8_t* data, size_t size) {
    twl::fuzz::Input in(data, size);
    Doc d;
    const int deepest = BuildTrees(d, in);
    std::ostringstream out;
    WriteStore(out, d.roots);
    if (deepest > kMaxFolderDepth) {
        FUZZ_CHECK(!out, "a tree %d folders deep was written", deepest);
        return;
    }
    FUZZ_CHECK(out.good(), "a tree %d folders deep was refused", deepest);
    const std::string image = out.str();
    Doc back;
    FUZZ_CHECK(Load(image, back) == LoadResult::Loaded, "a tree %d folders deep does not read whole", deepest);
    FUZZ_CHECK(Image(back) == image, "a tree %d folders deep reads back otherwise", deepest);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    twl::fuzz::EnsureEmsLibrary();
    Doc first;
    const LoadResult r = Load(std::string(reinterpret_cast<const char*>(data), size), first);
    if (r == LoadResult::BadHeader) {
        CheckTrees(data, size);
        return 0;
    }
    const std::string image = Image(first);
    Doc second;
    FUZZ_CHECK(Load(image, second) == LoadResult::Loaded, "a written file does not read whole");
    const std::string again = Image(second);
    FUZZ_CHECK(again.size() == image.size(), "written as %zu bytes, then %zu", image.size(), again.size());
    return 0;
}
