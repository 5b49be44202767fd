// The folder tree's operations without the tree: menus, new folders,
// renaming, moving and deleting folders, each destruction asked for first.

#include "pages/message/sms_folder_ops.h"

#include "app/core/data_file.h"
#include "app/ui/ui_services.h"
#include "modem/data/sms_message.h"

#include "app/core/tests/qstring_print.h"

#include <gtest/gtest.h>

#include <deque>
#include <sstream>

namespace {

using namespace msg;

// Checks the folder operations directly on FolderStore trees, with no window involved. Each test
// starts from freshly built trees, and f gives access to the built-in folders of sms. DeleteFolder
// gets its decisions through hooks: Answering queues the replies, and the hooks note the
// questions, their box types and the folders announced for destruction, so a test can compare what
// was asked with what became of the tree. These records add up within a test, so one that deletes
// repeatedly either clears them or expects the earlier entries too.
class FolderOps : public ::testing::Test {
protected:
    void SetUp() override {
        BuildMessageFolders(sms, cb);
        f = FindFolders(sms);
    }
    // The folder receives a bare pointer and no test deletes the message; the returned pointer
    // serves to look it up again.
    SMSMessage* AddMessage(FolderStore* folder) {
        auto* m = new SMSMessage;
        m->SetStorage(QStringLiteral("PC"));
        folder->AddItem(m);
        return m;
    }
    // Answers the questions in order and records them.
    FolderDeleteHooks Answering(std::deque<int> answers) {
        // Replaces answers left over from an earlier call, while the recorded questions stay. The
        // hooks capture this and so must not outlive the fixture.
        answers_ = std::move(answers);
        FolderDeleteHooks hooks;
        hooks.ask = [this](const QString& text, unsigned type) {
            asked.push_back(text);
            types.push_back(type);
            // An unplanned question gets Cancel, so a surplus prompt cannot be taken for a yes.
            if (answers_.empty())
                return static_cast<int>(twl::kIdCancel);
            const int a = answers_.front();
            answers_.pop_front();
            return a;
        };
        hooks.beforeDestroy = [this](FolderStore* folder) { destroyed.push_back(folder); };
        return hooks;
    }

    FolderStore sms, cb;
    Folders f;
    std::vector<QString> asked;
    std::vector<unsigned> types;
    std::vector<FolderStore*> destroyed;

private:
    std::deque<int> answers_;
};

TEST_F(FolderOps, MenusFollowTheFolderFlags) {
    FolderStore* user = NewUserFolder(f[kPersonalFolder]);
    using M = FolderMenuState;
    // In an expected state the second value allows a new folder and the last one allows cleaning;
    // an empty state means no menu.
    const struct {
        const char* name;
        FolderStore* folder;
        M expected;
    } cases[] = {
        {"handset inbox: no menu", f[kHandsetInbox], {}},
        {"PC outbox: no menu", f[kPcOutbox], {}},
        {"sent: new folder only", f[kSentFolder], {M::kFolderMenu, true, false, false, false}},
        {"personal folder", f[kPersonalFolder], {M::kFolderMenu, true, false, false, false}},
        {"user folder", user, {M::kFolderMenu, true, true, true, false}},
        {"empty trash: clean disabled", f[kTrashFolder], {M::kTrashMenu, false, false, false, false}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FolderMenuFor(f, c.folder), c.expected) << c.name;

    NewUserFolder(f[kTrashFolder]);
    EXPECT_FALSE(FolderMenuFor(f, f[kTrashFolder]).clean) << "subfolders alone leave nothing to clean";
    AddMessage(f[kTrashFolder]);
    EXPECT_TRUE(FolderMenuFor(f, f[kTrashFolder]).clean);
}

TEST_F(FolderOps, NewFolderTakesItsParentsRecordAndEmptyNamesAreRefused) {
    FolderStore* folder = NewUserFolder(f[kPersonalFolder]);
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(folder->GetParent(), f[kPersonalFolder]);
    EXPECT_EQ(folder->GetName(), QStringLiteral("New Folder"));
    const FolderAttr attr = folder->GetAttr();
    EXPECT_EQ(attr.a, 2u);
    EXPECT_EQ(attr.b, 0x6Fu);
    EXPECT_EQ(attr.f1, 1);
    EXPECT_EQ(attr.image, 8u);
    EXPECT_EQ(attr.selectedImage, 8u);
    // Without a parent there is no record to take over, so no folder is made.
    EXPECT_EQ(NewUserFolder(nullptr), nullptr);

    EXPECT_FALSE(RenameFolder(folder, QString()));
    EXPECT_EQ(folder->GetName(), QStringLiteral("New Folder"));
    EXPECT_TRUE(RenameFolder(folder, QStringLiteral("Family")));
    EXPECT_EQ(folder->GetName(), QStringLiteral("Family"));
}

TEST_F(FolderOps, MovingAFolderRefusesItselfItsParentAndItsOwnSubtree) {
    FolderStore* outer = NewUserFolder(f[kPersonalFolder]);
    FolderStore* inner = NewUserFolder(outer);
    EXPECT_FALSE(MoveFolder(outer, outer));
    EXPECT_FALSE(MoveFolder(outer, f[kPersonalFolder]));
    // Going below inner would tie the two folders into a loop cut off from the root.
    EXPECT_FALSE(MoveFolder(outer, inner)) << "a folder never goes below itself";
    // The subtree moves as one: only the parent of outer changes, and inner stays below it.
    EXPECT_TRUE(MoveFolder(outer, f[kTrashFolder]));
    EXPECT_EQ(outer->GetParent(), f[kTrashFolder]);
    EXPECT_EQ(inner->GetParent(), outer);
    EXPECT_EQ(f[kPersonalFolder]->GetSubfolderCount(), 0);
}

TEST_F(FolderOps, DeletingAUserFolderAsksBeforeAnythingIsDestroyed) {
    // Yes moves the folder, Cancel stops, and No leads to a second question that decides between
    // keeping and destroying. The number of questions catches a prompt too many as well as one too
    // few.
    const struct {
        const char* name;
        std::deque<int> answers;
        FolderDeleteResult result;
        size_t questions;
    } cases[] = {
        {"yes moves it into the trash", {twl::kIdYes}, FolderDeleteResult::kMovedToTrash, 1},
        {"cancel keeps it", {twl::kIdCancel}, FolderDeleteResult::kNothing, 1},
        {"no, then no to the second question, keeps it", {twl::kIdNo, twl::kIdNo}, FolderDeleteResult::kNothing, 2},
        {"no, then yes destroys it", {twl::kIdNo, twl::kIdYes}, FolderDeleteResult::kDestroyed, 2},
    };
    for (const auto& c : cases) {
        asked.clear();
        destroyed.clear();
        FolderStore* folder = NewUserFolder(f[kPersonalFolder]);
        // The message sits one level down, so the cases that keep the folder can show that nested
        // content survives as well.
        AddMessage(NewUserFolder(folder));
        EXPECT_EQ(DeleteFolder(f, folder, Answering(c.answers)), c.result) << c.name;
        ASSERT_EQ(asked.size(), c.questions) << c.name;
        EXPECT_EQ(asked[0], QStringLiteral("Do you want to move this folder to \"Trash Can\" ?")) << c.name;
        if (c.questions > 1) {
            EXPECT_EQ(asked[1], QStringLiteral("Are you sure to delete?")) << c.name;
        }
        // Each branch leaves the personal folder without subfolders; the count of 0 in the
        // destroyed case depends on the earlier passes having cleared up.
        switch (c.result) {
        case FolderDeleteResult::kMovedToTrash:
            EXPECT_EQ(folder->GetParent(), f[kTrashFolder]) << c.name;
            EXPECT_TRUE(destroyed.empty()) << c.name;
            // RemoveSubfolder only detaches, so the folder is deleted by hand. Detaching first
            // keeps the tree from holding a dangling pointer.
            f[kTrashFolder]->RemoveSubfolder(folder);
            delete folder;
            break;
        case FolderDeleteResult::kDestroyed:
            // The folder is gone by now, so only its address is compared. The hook ran once, for
            // the folder itself and not for the subfolder inside it.
            EXPECT_EQ(destroyed, std::vector<FolderStore*>{folder}) << c.name;
            EXPECT_EQ(f[kPersonalFolder]->GetSubfolderCount(), 0) << c.name;
            break;
        default:
            EXPECT_EQ(folder->GetParent(), f[kPersonalFolder]) << c.name;
            EXPECT_EQ(folder->GetSubfolderAt(0)->GetItemCount(), 1) << c.name << ": its messages stay";
            EXPECT_TRUE(destroyed.empty()) << c.name;
            f[kPersonalFolder]->RemoveSubfolder(folder);
            delete folder;
            break;
        }
    }
}

TEST_F(FolderOps, InTheTrashAFolderIsDestroyedOnlyAfterYes) {
    FolderStore* folder = NewUserFolder(f[kTrashFolder]);
    AddMessage(folder);
    // Inside the trash there is no question about moving, so a single answer settles it.
    EXPECT_EQ(DeleteFolder(f, folder, Answering({twl::kIdNo})), FolderDeleteResult::kNothing);
    EXPECT_EQ(f[kTrashFolder]->GetSubfolderCount(), 1);
    EXPECT_EQ(DeleteFolder(f, folder, Answering({twl::kIdYes})), FolderDeleteResult::kDestroyed);
    EXPECT_EQ(f[kTrashFolder]->GetSubfolderCount(), 0);
    // Two entries, one for each DeleteFolder call, since the list is not cleared in between.
    EXPECT_EQ(asked, (std::vector<QString>{QStringLiteral("Are you sure to delete?"),
                                           QStringLiteral("Are you sure to delete?")}));
    EXPECT_EQ(types.back(), unsigned{twl::kMbYesNo | twl::kMbIconQuestion});
}

TEST_F(FolderOps, CleaningTheTrashEmptiesItButKeepsTheFolder) {
    AddMessage(f[kTrashFolder]);
    NewUserFolder(f[kTrashFolder]);
    EXPECT_EQ(DeleteFolder(f, f[kTrashFolder], Answering({twl::kIdNo})), FolderDeleteResult::kNothing);
    EXPECT_EQ(f[kTrashFolder]->GetItemCount(), 1);
    EXPECT_EQ(DeleteFolder(f, f[kTrashFolder], Answering({twl::kIdYes})), FolderDeleteResult::kCleaned);
    // The call answered with No did not reach the hook. The one answered with Yes names the trash
    // folder itself, although only its contents go.
    EXPECT_EQ(destroyed, std::vector<FolderStore*>{f[kTrashFolder]});
    EXPECT_EQ(f[kTrashFolder]->GetItemCount(), 0);
    EXPECT_EQ(f[kTrashFolder]->GetSubfolderCount(), 0);
    EXPECT_EQ(FindFolders(sms)[kTrashFolder], f[kTrashFolder]);
}

TEST_F(FolderOps, BuiltInFoldersAreNeverDeleted) {
    for (int k : {kHandsetInbox, kPcInbox, kSentFolder, kPersonalFolder, kPcGroup}) {
        // Two yeses are queued so that any question asked by mistake would lead on to a deletion
        // and show up in the result.
        EXPECT_EQ(DeleteFolder(f, f[k], Answering({twl::kIdYes, twl::kIdYes})), FolderDeleteResult::kNothing) << k;
    }
    EXPECT_TRUE(asked.empty());
}

TEST_F(FolderOps, HoldsRecordLooksIntoSubfolders) {
    FolderStore* outer = NewUserFolder(f[kPersonalFolder]);
    // The record lies two levels below the personal folder, so a search of outer's own items alone
    // would miss it.
    SMSMessage* deep = AddMessage(NewUserFolder(outer));
    SMSMessage* elsewhere = AddMessage(f[kPcInbox]);
    EXPECT_TRUE(HoldsRecord(outer, deep));
    EXPECT_TRUE(HoldsRecord(f[kSmsRoot], deep));
    EXPECT_FALSE(HoldsRecord(outer, elsewhere));
    EXPECT_FALSE(HoldsRecord(outer, nullptr));
}

TEST_F(FolderOps, NewAndMovedFoldersStopAtTheDepthTheDataFileKeeps) {
    // New folders in new folders until one is refused.
    FolderStore* deepest = f[kPersonalFolder];
    int made = 0;
    while (FolderStore* next = NewUserFolder(deepest)) {
        deepest = next;
        // Ends the test if no limit stops the nesting, instead of looping forever.
        ASSERT_LT(++made, 200) << "no limit";
    }
    EXPECT_EQ(NewUserFolder(deepest), nullptr);
    AddMessage(deepest);
    // A two-level folder does not move under a folder one level above the deepest.
    FolderStore* pair = NewUserFolder(f[kPersonalFolder]);
    ASSERT_NE(NewUserFolder(pair), nullptr);
    // If the deepest level were 10, the parent would be at 9, putting pair at 10 and its subfolder
    // at 11, one too deep. One level higher they land at 9 and 10, which fits.
    EXPECT_FALSE(MoveFolder(pair, deepest->GetParent()));
    EXPECT_TRUE(MoveFolder(pair, deepest->GetParent()->GetParent()));
    AddMessage(f[kTrashFolder]);  // stored after the deep folders

    // Everything reads back, the records after the deep folders included.
    std::stringstream file;
    DataFileRoots out{&sms, &cb};
    // A string stream keeps separate write and read positions, so LoadStore below starts at the
    // first byte without a rewind.
    WriteStore(file, out);
    FolderStore sms2, cb2;
    DataFileRoots in{&sms2, &cb2};
    EXPECT_EQ(LoadStore(file, in), LoadResult::Loaded);
    const Folders g = FindFolders(sms2);
    // Stops here on a missing folder, because the next check dereferences it.
    ASSERT_NE(g[kTrashFolder], nullptr);
    EXPECT_EQ(g[kTrashFolder]->GetItemCount(), 1);
}

}  // namespace
