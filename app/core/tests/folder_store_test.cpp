#include "app/core/folder_store.h"

#include "qstring_print.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <span>
#include <set>
#include <thread>
#include <vector>

namespace {

// A record that counts its live instances and its deletions.
struct Rec {
    static inline std::atomic<int> live{0};
    static inline std::atomic<int> deleted{0};
    explicit Rec(int v = 0) : value(v) { ++live; }
    ~Rec() {
        --live;
        ++deleted;
    }
    int value;
};

struct Other {
    int value = 7;
};

class FolderStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        Rec::live = 0;
        Rec::deleted = 0;
    }
    void TearDown() override { EXPECT_EQ(Rec::live, 0) << "records leaked"; }
};

std::vector<int> Values(const FolderStore& f) {
    std::vector<int> out;
    for (FolderPos pos = f.GetFirstItemPos(); pos;)
        if (Rec* r = f.GetNextItemAs<Rec>(pos))
            out.push_back(r->value);
    return out;
}

TEST_F(FolderStoreTest, WalksFollowInsertionOrderAndEndAsNone) {
    FolderStore f;
    auto* sub = new FolderStore;
    f.AddSubfolder(sub, QStringLiteral("sub"), FolderAttr{});
    // No records: no position, even with a subfolder.
    EXPECT_FALSE(f.GetFirstItemPos());

    auto* only = new Rec(1);
    f.AddItem(only);
    FolderPos pos = f.GetFirstItemPos();
    ASSERT_TRUE(pos);
    EXPECT_EQ(f.GetNextItem(pos), only);
    EXPECT_FALSE(pos) << "a walk over one record ends after it";
    EXPECT_EQ(f.GetNextItem(pos), nullptr);

    f.AddItem(new Rec(2));
    f.AddItem(new Rec(3));
    // A position survives appends made during the walk.
    pos = f.GetFirstItemPos();
    f.GetNextItem(pos);
    f.AddItem(new Rec(4));
    std::vector<int> rest;
    while (pos)
        rest.push_back(f.GetNextItemAs<Rec>(pos)->value);
    EXPECT_EQ(rest, (std::vector<int>{2, 3, 4}));
    EXPECT_EQ(f.GetItemCount(), 4);

    FolderPos sp = f.GetFirstSubfolderPos();
    EXPECT_EQ(f.GetNextSubfolder(sp), sub);
    EXPECT_FALSE(sp);
}

// Records appended in a batch come after what was there, in order, owned by
// the folder as their own type; null places are skipped; the batch is one
// change, and a batch of nothing is none; a walk already under way goes on
// into them.
TEST_F(FolderStoreTest, ABatchIsAppendedInOrderAsOneChange) {
    FolderStore f;
    f.AddItem(new Rec(1));
    FolderPos pos = f.GetFirstItemPos();
    f.GetNextItem(pos);
    EXPECT_FALSE(pos);

    std::unique_ptr<Rec> batch[4];
    batch[0] = std::make_unique<Rec>(2);
    batch[2] = std::make_unique<Rec>(3);
    batch[3] = std::make_unique<Rec>(4);
    const uint64_t before = f.Revision();
    f.AddItems(std::span<std::unique_ptr<Rec>>(batch));
    EXPECT_GT(f.Revision(), before);
    for (const auto& r : batch)
        EXPECT_EQ(r, nullptr) << "the folder owns every record of the batch";
    EXPECT_EQ(Values(f), (std::vector<int>{1, 2, 3, 4}));
    pos = f.GetFirstItemPos();
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(f.ItemType(f.GetNextItem(pos)), &typeid(Rec));

    const uint64_t after = f.Revision();
    f.AddItems(std::span<std::unique_ptr<Rec>>(batch));
    f.AddItems(std::span<std::unique_ptr<Rec>>());
    EXPECT_EQ(f.Revision(), after) << "nothing added, nothing changed";

    std::unique_ptr<Other> others[2] = {std::make_unique<Other>(), std::make_unique<Other>()};
    f.AddItems(std::span<std::unique_ptr<Other>>(others));
    EXPECT_EQ(f.GetItemCount(), 6);
    f.Clear(true);
    EXPECT_EQ(Rec::deleted, 4);
}

// A walk that has handed out the first record of five, then meets a change of
// the folder before its next step: it goes on with what is still there after
// its place, in order, and never with a record that went.
TEST_F(FolderStoreTest, AWalkGoesOnFromItsPlaceWhateverWasAddedOrRemoved) {
    struct Case {
        const char* what;
        std::function<void(FolderStore& f, FolderStore& other, std::vector<Rec*>& r)> change;
        std::vector<int> rest;
    };
    const std::vector<Case> cases = {
        {"nothing", [](FolderStore&, FolderStore&, std::vector<Rec*>&) {}, {2, 3, 4, 5}},
        {"an append", [](FolderStore& f, FolderStore&, std::vector<Rec*>&) { f.AddItem(new Rec(6)); }, {2, 3, 4, 5, 6}},
        {"its next record removed",
         [](FolderStore& f, FolderStore&, std::vector<Rec*>& r) {
             f.RemoveItem(r[1]);
             delete r[1];
         },
         {3, 4, 5}},
        {"its next record deleted",
         [](FolderStore& f, FolderStore&, std::vector<Rec*>& r) { f.DeleteItem(r[1]); }, {3, 4, 5}},
        {"its next record moved away",
         [](FolderStore& f, FolderStore& other, std::vector<Rec*>& r) { f.MoveItem(r[1], other); }, {3, 4, 5}},
        {"its next record moved to the end",
         [](FolderStore& f, FolderStore&, std::vector<Rec*>& r) {
             f.RemoveItem(r[1]);
             f.AddItem(r[1]);
         },
         {3, 4, 5, 2}},
        {"the record handed out deleted",
         [](FolderStore& f, FolderStore&, std::vector<Rec*>& r) { f.DeleteItem(r[0]); }, {2, 3, 4, 5}},
        {"every record before and at its place deleted",
         [](FolderStore& f, FolderStore&, std::vector<Rec*>& r) {
             f.DeleteItem(r[0]);
             f.DeleteItem(r[1]);
         },
         {3, 4, 5}},
        {"a later record deleted", [](FolderStore& f, FolderStore&, std::vector<Rec*>& r) { f.DeleteItem(r[2]); },
         {2, 4, 5}},
        {"every record after the first deleted",
         [](FolderStore& f, FolderStore&, std::vector<Rec*>& r) {
             for (int i = 1; i < 5; ++i)
                 f.DeleteItem(r[i]);
         },
         {}},
        {"the folder cleared", [](FolderStore& f, FolderStore&, std::vector<Rec*>&) { f.ClearItems(); }, {}},
        {"the folder cleared and given a new record",
         [](FolderStore& f, FolderStore&, std::vector<Rec*>&) {
             f.Clear(false);
             f.AddItem(new Rec(7));
         },
         {7}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FolderStore f, other;
        std::vector<Rec*> r;
        for (int i = 1; i <= 5; ++i) {
            r.push_back(new Rec(i));
            f.AddItem(r.back());
        }
        FolderPos pos = f.GetFirstItemPos();
        ASSERT_EQ(f.GetNextItem(pos), r[0]);
        ASSERT_TRUE(pos);
        FolderPos copy = pos;
        c.change(f, other, r);
        for (FolderPos* p : {&pos, &copy}) {
            std::vector<int> rest;
            while (*p) {
                if (Rec* rec = f.GetNextItemAs<Rec>(*p))
                    rest.push_back(rec->value);
            }
            EXPECT_EQ(rest, c.rest);
            EXPECT_EQ(f.GetNextItem(*p), nullptr) << "an ended walk stays ended";
        }
        EXPECT_EQ(Values(f).size(), static_cast<size_t>(f.GetItemCount()));
    }
}

// Every record taken from the front and the kept ones put back at the end
// (how a move of several contacts keeps the rest in order), with a walk made
// before that was at the middle: the folder keeps its order and each record's
// type; the walk goes on with the first record put back, never one deleted.
TEST_F(FolderStoreTest, TakingFromTheFrontAndPuttingBackKeepsOrderAndTypes) {
    FolderStore f;
    constexpr int kRecords = 1000;
    std::vector<Rec*> r;
    for (int i = 0; i < kRecords; ++i) {
        r.push_back(new Rec(i));
        f.AddItem(r.back());
    }
    FolderPos middle = f.GetFirstItemPos();
    for (int i = 0; i < kRecords / 2; ++i)
        f.GetNextItem(middle);
    std::vector<int> kept;
    for (Rec* rec : r) {
        ASSERT_TRUE(f.RemoveItem(rec));
        if (rec->value % 3 == 0) {
            delete rec;
        } else {
            f.AddItem(rec);
            kept.push_back(rec->value);
        }
    }
    EXPECT_EQ(Values(f), kept);
    EXPECT_EQ(f.ItemType(r[1]), &typeid(Rec));
    EXPECT_EQ(f.ItemType(r[0]), nullptr) << "deleted";
    std::vector<int> rest;
    while (middle)
        rest.push_back(f.GetNextItemAs<Rec>(middle)->value);
    EXPECT_EQ(rest, kept) << "every record now lies after the walk's place";
}

TEST_F(FolderStoreTest, TypedWalkSkipsRecordsOfOtherKinds) {
    FolderStore f;
    f.AddItem(new Other);
    f.AddItem(new Rec(5));
    EXPECT_EQ(Values(f), std::vector<int>{5});
    FolderPos pos = f.GetFirstItemPos();
    EXPECT_EQ(f.GetNextItemAs<Rec>(pos), nullptr) << "an Other is never handed out as a Rec";
    int others = 0;
    f.ForEachItemLocked<Other>([&](Other* o) { others += o->value; });
    EXPECT_EQ(others, 7);
}

TEST_F(FolderStoreTest, RemoveKeepsTheRecordDeleteFreesIt) {
    FolderStore f;
    auto* a = new Rec(1);
    auto* b = new Rec(2);
    f.AddItem(a);
    f.AddItem(b);
    EXPECT_TRUE(f.RemoveItem(a));
    EXPECT_FALSE(f.RemoveItem(a));
    EXPECT_EQ(Rec::deleted, 0);
    EXPECT_FALSE(f.DeleteItem(a)) << "not in the folder: nothing happens";
    EXPECT_EQ(Rec::deleted, 0);
    EXPECT_TRUE(f.DeleteItem(b));
    EXPECT_EQ(Rec::deleted, 1);
    EXPECT_EQ(f.GetItemCount(), 0);
    delete a;
}

TEST_F(FolderStoreTest, ClearAndDestructionDeleteEachRecordOnce) {
    auto root = std::make_unique<FolderStore>();
    auto* child = new FolderStore;
    auto* grandchild = new FolderStore;
    root->AddItem(new Rec);
    child->AddItem(new Rec);
    child->AddItem(new Rec);
    grandchild->AddItem(new Rec);
    child->AddSubfolder(grandchild);
    root->AddSubfolder(child);

    root->Clear(false);
    EXPECT_EQ(Rec::deleted, 1);
    EXPECT_EQ(root->GetSubfolderCount(), 1) << "a plain Clear keeps subfolders";
    EXPECT_EQ(child->GetItemCount(), 2);

    root.reset();
    EXPECT_EQ(Rec::deleted, 4);
    EXPECT_EQ(Rec::live, 0);
}

TEST_F(FolderStoreTest, SubfoldersCarryNameAttributesAndParent) {
    FolderStore root;
    FolderAttr attr;
    attr.image = 3;
    attr.f1 = 1;
    attr.shown = 0;
    auto* child = new FolderStore;
    root.AddSubfolder(child, QStringLiteral("Inbox"), attr);
    EXPECT_EQ(child->GetParent(), &root);
    EXPECT_EQ(child->GetName(), QStringLiteral("Inbox"));
    EXPECT_EQ(child->GetAttr(), attr);
    // A folder that is not shown still leads to its subfolders.
    auto* inner = new FolderStore;
    child->AddSubfolder(inner, QStringLiteral("inner"), FolderAttr{});
    EXPECT_EQ(root.GetSubfolderAt(0)->GetSubfolderAt(0), inner);

    EXPECT_TRUE(root.RemoveSubfolder(child));
    EXPECT_EQ(child->GetParent(), nullptr);
    EXPECT_EQ(root.GetSubfolderCount(), 0);
    EXPECT_FALSE(root.RemoveSubfolder(child));
    delete child;
}

TEST_F(FolderStoreTest, RecursiveSearchLooksAtRecordsBeforeSubfolders) {
    FolderStore root;
    auto* a = new FolderStore;
    auto* b = new FolderStore;
    auto* inA = new Rec(10);
    a->AddItem(inA);
    b->AddItem(new Rec(10));
    root.AddSubfolder(a);
    root.AddSubfolder(b);
    auto* own = new Rec(10);
    root.AddItem(own);
    EXPECT_EQ(FindItemRecursive<Rec>(&root, [](const Rec& r) { return r.value == 10; }), own);
    root.DeleteItem(own);
    EXPECT_EQ(FindItemRecursive<Rec>(&root, [](const Rec& r) { return r.value == 10; }), inA)
        << "the first subfolder is searched first";
    EXPECT_EQ(FindItemRecursive<Rec>(&root, [](const Rec& r) { return r.value == 11; }), nullptr);
    EXPECT_EQ(FindItemRecursive<Rec>(nullptr, [](const Rec&) { return true; }), nullptr);
}

// Two threads move records between two folders in opposite directions while
// a third walks both and a fourth moves a subfolder back and forth; run under
// the sanitizers this shows the locks hold each step atomic and never
// deadlock. Every record ends up in exactly one folder.
TEST_F(FolderStoreTest, MovesBothWaysBetweenFoldersUnderTheLocks) {
    FolderStore left, right;
    constexpr int kRecords = 200;
    for (int i = 0; i < kRecords; ++i)
        (i % 2 ? left : right).AddItem(new Rec(i));
    auto* wanderer = new FolderStore;
    wanderer->AddItem(new Rec(-1));
    left.AddSubfolder(wanderer);

    auto mover = [](FolderStore& from, FolderStore& to) {
        for (int round = 0; round < 400; ++round) {
            FolderPos pos = from.GetFirstItemPos();
            void* first = pos ? from.GetNextItem(pos) : nullptr;
            if (first)
                from.MoveItem(first, to);  // may lose the race: then false
        }
    };
    // Removals and snapshot walks of one folder belong to one thread (the
    // user-interface thread in the program); other threads only append or
    // walk under the lock. Each mover is the only remover of its source.
    std::atomic<bool> stop{false};
    std::function<int(FolderStore&)> countLocked = [&](FolderStore& f) {
        std::lock_guard lock(f.Mutex());  // re-entrant: the calls below lock again
        int n = 0;
        f.ForEachItemLocked<Rec>([&](Rec*) { ++n; });
        EXPECT_EQ(n, f.GetItemCount());
        f.ForEachSubfolderLocked([&](FolderStore* c) { n += countLocked(*c); });
        return n;
    };
    std::thread walker([&] {
        while (!stop) {
            countLocked(left);
            countLocked(right);
            FolderStore* parent = wanderer->GetParent();  // set by the folder mover's thread
            EXPECT_TRUE(parent == nullptr || parent == &left || parent == &right);
        }
    });
    std::thread folderMover([&] {
        for (int i = 0; i < 200; ++i) {
            FolderStore* from = i % 2 ? &right : &left;
            FolderStore* to = i % 2 ? &left : &right;
            if (from->RemoveSubfolder(wanderer))
                to->AddSubfolder(wanderer, QStringLiteral("moved"), FolderAttr{});
        }
    });
    std::thread a(mover, std::ref(left), std::ref(right));
    std::thread b(mover, std::ref(right), std::ref(left));
    a.join();
    b.join();
    folderMover.join();
    stop = true;
    walker.join();

    std::multiset<int> seen;
    for (FolderStore* f : {&left, &right})
        for (int v : Values(*f))
            seen.insert(v);
    EXPECT_EQ(seen.size(), static_cast<size_t>(kRecords));
    for (int i = 0; i < kRecords; ++i)
        EXPECT_EQ(seen.count(i), 1u) << "record " << i;
    EXPECT_EQ(left.GetSubfolderCount() + right.GetSubfolderCount(), 1);
    EXPECT_EQ(wanderer->GetName(), QStringLiteral("moved"));
}

}  // namespace
