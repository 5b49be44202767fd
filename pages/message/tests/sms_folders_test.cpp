// The built-in message folders, their records and the transfer rules.

#include "pages/message/sms_folders.h"

#include "app/core/record_funcs.h"
#include "app/ui/string_table.h"
#include "modem/data/sms_message.h"

#include "app/core/tests/qstring_print.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace msg;

// Two names occur twice, Inbox and Outbox, so the folders are told apart by their key in
// FindFolders' result and by their parent, not by name.
TEST(MessageFolders, FirstStartBuildsTheElevenFoldersWithTheirRecords) {
    FolderStore sms, cb;
    BuildMessageFolders(sms, cb);
    const Folders f = FindFolders(sms);
    // The parent column holds pointers taken from f, so the table can only be filled after the
    // folders are built and found.
    const struct {
        int k;
        const char* name;
        uint32_t direction, mask;
        uint8_t shown;
        FolderStore* parent;
    } cases[] = {
        {kSmsRoot, "SMS Message", 0, 0, 0, &sms},
        {kHandsetGroup, "Handset Folder", 0, 0, 0, f[kSmsRoot]},
        {kHandsetInbox, "Inbox", 0, 0x6F, 1, f[kHandsetGroup]},
        {kHandsetOutbox, "Outbox", 1, 0x6F, 1, f[kHandsetGroup]},
        {kPcGroup, "PC Folder", 0, 0, 0, f[kSmsRoot]},
        {kPcInbox, "Inbox", 0, 0x6F, 0, f[kPcGroup]},
        {kPcOutbox, "Outbox", 1, 0x6F, 1, f[kPcGroup]},
        {kSentFolder, "Sent Message", 1, 0x20, 0, f[kPcGroup]},
        {kDraftFolder, "Draft", 1, 0x6F, 1, f[kPcGroup]},
        {kPersonalFolder, "Personal Folder", 2, 0x6F, 1, f[kPcGroup]},
        {kTrashFolder, "Trash Can", 2, 0x6F, 0, f[kSmsRoot]},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fatal check, since the lines below dereference the pointer.
        ASSERT_NE(f[c.k], nullptr);
        EXPECT_EQ(f[c.k]->GetName(), QString::fromLatin1(c.name));
        EXPECT_EQ(f[c.k]->GetAttr().a, c.direction);
        EXPECT_EQ(f[c.k]->GetAttr().b, c.mask);
        EXPECT_EQ(f[c.k]->GetAttr().shown, c.shown);
        EXPECT_EQ(f[c.k]->GetParent(), c.parent);
    }
    EXPECT_EQ(f[kTrashFolder]->GetSubfolderCount(), 0);
    // The whole tree hangs under a single root inside sms, whereas cb carries its name and
    // attributes on the store itself.
    EXPECT_EQ(sms.GetSubfolderCount(), 1);
    EXPECT_EQ(cb.GetName(), QStringLiteral("Broadcast Message"));
    EXPECT_EQ(cb.GetAttr().image, 9u);
    EXPECT_EQ(cb.GetAttr().f2, 1);
}

// A restart is played by calling BuildMessageFolders a second time on the same, already filled
// stores.
TEST(MessageFolders, RestartRenamesAndMendsOldRecordsButLeavesUserFoldersAlone) {
    FolderStore sms, cb;
    BuildMessageFolders(sms, cb);
    Folders f = FindFolders(sms);
    FolderAttr outbox = f[kHandsetOutbox]->GetAttr();
    // 0x6C is 0x6F without its two lowest bits, so the second build has to put 0x03 back.
    outbox.b = 0x6C;  // written by an older build
    f[kHandsetOutbox]->SetAttr(outbox);
    f[kPcInbox]->SetName(QStringLiteral("Old name"));
    FolderStore* user = NewSmsFolder();
    FolderAttr userAttr;
    // The mask 0x03 differs from the built-in 0x6F, so a repair that also reached user folders
    // would show in the comparison with userAttr.
    userAttr.f1 = 1;
    userAttr.b = 0x03;
    f[kPersonalFolder]->AddSubfolder(user, QStringLiteral("Mine"), userAttr);

    BuildMessageFolders(sms, cb);
    f = FindFolders(sms);
    EXPECT_EQ(f[kHandsetOutbox]->GetAttr().b, 0x6Fu);
    // Repair goes by each folder's own mask: Sent Message keeps 0x20 and is not raised to the
    // common 0x6F.
    EXPECT_EQ(f[kSentFolder]->GetAttr().b, 0x20u);
    EXPECT_EQ(f[kPcInbox]->GetName(), QStringLiteral("Inbox"));
    EXPECT_EQ(user->GetName(), QStringLiteral("Mine"));
    EXPECT_EQ(user->GetAttr(), userAttr);
    EXPECT_EQ(sms.GetSubfolderCount(), 1) << "nothing built twice";
}

// A data file cut after the handset folders loads without the PC folders and
// the Trash Can: they are made again, and what was loaded stays.
TEST(MessageFolders, FoldersMissingFromACutFileAreMadeAgain) {
    FolderStore sms, cb;
    BuildMessageFolders(sms, cb);
    FolderStore* root = sms.GetSubfolderAt(0);
    ASSERT_NE(root, nullptr);
    FolderStore* inbox = FindFolders(sms)[kHandsetInbox];
    inbox->AddItem(new SMSMessage());
    // The root has three children, the handset group, the PC group and the Trash Can. Cutting from
    // the end runs twice and leaves the first, which holds the inbox kept above.
    while (root->GetSubfolderCount() > 1) {
        // RemoveSubfolder only detaches the folder; the unique_ptr then deletes it, with its
        // subfolders, at the end of each pass.
        std::unique_ptr<FolderStore> cut(root->GetSubfolderAt(root->GetSubfolderCount() - 1));
        ASSERT_TRUE(root->RemoveSubfolder(cut.get()));
    }
    ASSERT_EQ(FindFolders(sms)[kTrashFolder], nullptr);

    BuildMessageFolders(sms, cb);
    const Folders f = FindFolders(sms);
    for (int k = 0; k < kBuiltInCount; ++k)
        EXPECT_NE(f[k], nullptr) << k;
    EXPECT_EQ(f[kTrashFolder]->GetName(), QStringLiteral("Trash Can"));
    // The same pointer and its one message show that the loaded folder stayed in place and was not
    // replaced by an equal one.
    EXPECT_EQ(f[kHandsetInbox], inbox);
    EXPECT_EQ(inbox->GetItemCount(), 1);
}

TEST(MessageFolders, TransferKindAndOriginCodes) {
    FolderStore sms, cb;
    BuildMessageFolders(sms, cb);
    const Folders f = FindFolders(sms);
    // The four results fit 2 for a source outside the handset folders plus 1 for a target outside
    // them: Outbox to Trash Can gives 0 + 1 = 1, Draft to handset Inbox 2 + 0 = 2.
    EXPECT_EQ(TransferKind(f, f[kHandsetInbox], f[kHandsetOutbox]), 0);
    EXPECT_EQ(TransferKind(f, f[kHandsetOutbox], f[kTrashFolder]), 1);
    EXPECT_EQ(TransferKind(f, f[kDraftFolder], f[kHandsetInbox]), 2);
    EXPECT_EQ(TransferKind(f, f[kPcInbox], f[kPersonalFolder]), 3);

    // The position in this array is the expected origin code, so the order matters.
    const int origins[] = {kHandsetInbox, kHandsetOutbox, kPcInbox, kPcOutbox, kSentFolder, kDraftFolder,
                           kPersonalFolder};
    for (int code = 0; code < 7; ++code) {
        EXPECT_EQ(OriginCode(f, f[origins[code]]), code);
        // Codes 2 to 6 lead back to the folder they came from; the handset codes 0 and 1 have no
        // restore target.
        EXPECT_EQ(RestoreTarget(f, code), code < 2 ? nullptr : f[origins[code]]);
    }
    EXPECT_EQ(OriginCode(f, f[kTrashFolder]), 7);
    EXPECT_EQ(RestoreTarget(f, 7), nullptr);

    EXPECT_TRUE(f.IsWithin(f[kSentFolder], kPcGroup));
    // The Trash Can is a child of the root, beside the PC group, though TransferKind counts it on
    // the PC side.
    EXPECT_FALSE(f.IsWithin(f[kTrashFolder], kPcGroup));
    f[kDraftFolder]->AddItem(NewSmsRecord());
    f[kHandsetInbox]->AddItem(NewSmsRecord());
    EXPECT_EQ(f.PcMessageCount(), 1) << "handset messages do not count against the PC limit";
}

}  // namespace
