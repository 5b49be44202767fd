// The message list's rules: clipboard, paste targets, moves and copies
// between PC folders, origin codes, and the commands offered.

#include "pages/message/sms_list_rules.h"
#include "pages/message/sms_folder_ops.h"

#include "modem/data/sms_message.h"

#include "app/core/tests/qstring_print.h"

#include <gtest/gtest.h>

namespace {

using namespace msg;

// Gives each test a fresh folder tree. SetUp has to build the folders before it looks them up,
// because f is filled from what sms holds by then.
class ListRules : public ::testing::Test {
protected:
    void SetUp() override {
        BuildMessageFolders(sms, cb);
        f = FindFolders(sms);
    }
    // Files a new message in the folder and returns a pointer to it for clipboards and
    // expectations. The pointer goes stale once the folder deletes the message.
    SMSMessage* Add(FolderStore* folder, int status, const QString& storage = QStringLiteral("PC")) {
        auto* m = new SMSMessage;
        m->SetStatus(status);
        m->SetStorage(storage);
        m->SetNumber(QStringLiteral("+4915550100"));
        folder->AddItem(m);
        return m;
    }

    FolderStore sms, cb;
    Folders f;
};

TEST_F(ListRules, PasteNeedsAnAcceptedStatusAndAReadyModemForHandsetFolders) {
    MessageClipboard clip;
    clip.folder = f[kPcInbox];
    clip.messages = {Add(f[kPcInbox], 2)};  // received, read
    EXPECT_FALSE(CanPaste(clip, f, f[kSentFolder], true)) << "Sent Message takes only sent messages";
    // A PC folder does not depend on the modem, so the false ready flag does not matter here. Two
    // lines down the same flag turns the Handset Inbox away.
    EXPECT_TRUE(CanPaste(clip, f, f[kDraftFolder], false));
    EXPECT_FALSE(CanPaste(clip, f, f[kHandsetInbox], false)) << "the modem's message service is not ready";
    EXPECT_TRUE(CanPaste(clip, f, f[kHandsetInbox], true));
    EXPECT_FALSE(CanPaste(clip, f, nullptr, true));

    // A message deleted since it was cut is never looked at again.
    f[kPcInbox]->DeleteItem(clip.messages[0]);
    // The clipboard's own list still holds the old pointer at this point. Live() has to leave it
    // out without reading through it, since the message is gone.
    EXPECT_TRUE(clip.Live().empty());
    EXPECT_FALSE(CanPaste(clip, f, f[kDraftFolder], true));
}

TEST_F(ListRules, ClipboardIsDroppedWithTheFolderItCameFrom) {
    FolderStore* user = NewUserFolder(f[kPersonalFolder]);
    MessageClipboard clip;
    clip.folder = user;
    clip.messages = {Add(user, 2)};
    // Being in the PC group is not enough. The folder passed must be the clipboard's source or
    // enclose it, and the Inbox does not enclose a folder made under the personal one.
    EXPECT_FALSE(clip.DropIfWithin(f[kPcInbox]));
    EXPECT_FALSE(clip.Empty());
    EXPECT_FALSE(clip.HoldsNonPc());
    // The group encloses the personal folder and so the user folder too. Removing a whole branch
    // must therefore empty a clipboard filled deeper inside it.
    EXPECT_TRUE(clip.DropIfWithin(f[kPcGroup]));
    EXPECT_TRUE(clip.Empty());

    clip.folder = f[kHandsetInbox];
    clip.messages = {Add(f[kHandsetInbox], 2, QStringLiteral("SM"))};
    EXPECT_TRUE(clip.HoldsNonPc());
}

TEST_F(ListRules, MovesBetweenPcFoldersSkipWhatTheTargetRefuses) {
    SMSMessage* received = Add(f[kPcInbox], 2);
    // Status 0x20 is one the Sent folder takes, while the status 2 above it is refused, so the
    // same selection splits into one message moved and one left behind.
    SMSMessage* sent = Add(f[kPcInbox], 0x20);
    MessageClipboard clip;
    clip.folder = f[kPcInbox];
    clip.messages = {received, sent};
    const std::vector<SMSMessage*> selection = {received, sent};
    const auto moved = MoveBetweenPcFolders(selection, *f[kPcInbox], *f[kSentFolder], &clip);
    EXPECT_EQ(moved, std::vector<SMSMessage*>{sent});
    EXPECT_TRUE(f[kSentFolder]->ItemType(sent));
    EXPECT_TRUE(f[kPcInbox]->ItemType(received));
    EXPECT_EQ(clip.messages, std::vector<SMSMessage*>{received}) << "a moved message leaves the clipboard";

    // Moving the clipboard itself keeps the list it walks.
    const auto movedClip = MoveBetweenPcFolders(clip.messages, *f[kPcInbox], *f[kDraftFolder], &clip);
    // The selection passed was the clipboard's own vector, from which moved messages are removed.
    // The full result shows that the removal did not disturb the walk.
    EXPECT_EQ(movedClip, std::vector<SMSMessage*>{received});
}

TEST_F(ListRules, OriginCodesRecordWhereATrashedMessageCameFrom) {
    const struct {
        int from;
        int code;
    } cases[] = {{kHandsetInbox, 0}, {kHandsetOutbox, 1}, {kPcInbox, 2}, {kPcOutbox, 3},
                 {kSentFolder, 4},   {kDraftFolder, 5},   {kPersonalFolder, 6}, {kPcGroup, 7}};
    // The code names the source folder, and restoring reads it backwards. A message trashed from
    // the Sent folder gets 4 and goes back there. Codes 0 and 1, the handset folders, give null,
    // as does 7, the group.
    for (const auto& c : cases) {
        SMSMessage m;
        SetOrigins({&m}, f, f[c.from], f[kTrashFolder], false);
        EXPECT_EQ(m.GetPendingOp(), c.code) << c.from;
        EXPECT_EQ(RestoreTarget(f, c.code), c.code >= 2 && c.code <= 6 ? f[c.from] : nullptr) << c.from;
    }
    SMSMessage kept;
    kept.SetPendingOp(0);
    // Leaving the Trash for the handset must not overwrite the origin, here 0 for the Handset
    // Inbox.
    SetOrigins({&kept}, f, f[kTrashFolder], f[kHandsetInbox], true);
    EXPECT_EQ(kept.GetPendingOp(), 0);
    // A move that does not touch the Trash replaces the old code with 7, so a stale origin cannot
    // steer a later restore.
    SetOrigins({&kept}, f, f[kPcInbox], f[kDraftFolder], false);
    EXPECT_EQ(kept.GetPendingOp(), 7);
}

TEST_F(ListRules, CopyToAPcFolderStopsAtTheLimit) {
    // 2999 messages in the PC folders: one more copy fits.
    for (int i = 0; i < kPcFolderLimit - 1; ++i)
        Add(f[kPersonalFolder], 2);
    SMSMessage* a = Add(f[kHandsetInbox], 2, QStringLiteral("SM"));
    a->fields().storageIndexes = {4};
    SMSMessage* b = Add(f[kHandsetInbox], 2, QStringLiteral("SM"));
    // With 2999 messages present, the copy of the first brings the count to 3000, and the second
    // is refused and sets limitReached.
    const PcCopyResult r = CopyToPcFolder({a, b}, *f[kPcInbox], f);
    ASSERT_EQ(r.copies.size(), 1u);
    EXPECT_TRUE(r.limitReached);
    EXPECT_EQ(r.copies[0]->GetStorage(), QStringLiteral("PC"));
    // A copy must not carry location 4 along, because that location still belongs to the original
    // in the modem.
    EXPECT_TRUE(r.copies[0]->GetIndexList().empty());
    EXPECT_EQ(a->GetStorage(), QStringLiteral("SM")) << "the original stays as it was";
}

TEST_F(ListRules, SendAgainCopiesOnlyWhatThePcOutboxTakes) {
    SMSMessage* draft = Add(f[kDraftFolder], 4);
    SMSMessage* odd = Add(f[kDraftFolder], 0x10);
    // Status 4 passes the PC Outbox's rule and 0x10 does not, so one copy comes back for two
    // messages given.
    const auto copies = AcceptedCopies({draft, odd}, f[kPcOutbox]);
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0]->GetNumber(), draft->GetNumber());
    EXPECT_EQ(copies[0]->GetStorage(), QStringLiteral("PC"));
    EXPECT_EQ(f[kDraftFolder]->GetItemCount(), 2) << "the copies go into no folder";
}

TEST(ListMenus, ContextMenuAndButtons) {
    ListMenuInput none;
    EXPECT_EQ(ListMenuFor(none), ListMenuState{});
    ListMenuInput one;
    one.selected = 1;
    one.callReady = true;
    one.smsReady = true;
    one.anyNotReceived = true;
    one.canPaste = true;
    // The states are compared by position, so reordering the members of ListMenuState changes what
    // these rows mean.
    EXPECT_EQ(ListMenuFor(one), (ListMenuState{true, true, true, true, true, true, true, false}));
    ListMenuInput two = one;
    two.selected = 2;
    two.anyNotReceived = false;
    // Two rows and no message to send switch off the second and seventh entries and leave the
    // others alone.
    EXPECT_EQ(ListMenuFor(two), (ListMenuState{true, false, true, true, true, true, false, false}))
        << "call needs one row; send needs a message that is not a received one";
    ListMenuInput trash = one;
    trash.inTrash = true;
    // In the Trash the eighth entry comes on, while of the others only the first and sixth stay.
    EXPECT_EQ(ListMenuFor(trash), (ListMenuState{true, false, false, false, false, true, false, true}));
    ListMenuInput broadcast = one;
    broadcast.broadcast = true;
    EXPECT_EQ(ListMenuFor(broadcast), (ListMenuState{false, false, false, false, false, true, false, false}));

    BarInput received{false, false, true, 1, true};
    EXPECT_EQ(BarStateFor(received), (BarState{true, true, true, true, true, true}));
    BarInput twoRows = received;
    twoRows.selected = 2;
    // A second selected row switches off the first two buttons, and the rest do not depend on the
    // count.
    EXPECT_EQ(BarStateFor(twoRows), (BarState{false, false, true, true, true, true}));
    BarInput inTrash = received;
    inTrash.trash = true;
    EXPECT_EQ(BarStateFor(inTrash), (BarState{true, true, false, false, false, true}));
    BarInput cbs = received;
    cbs.broadcast = true;
    EXPECT_EQ(BarStateFor(cbs), (BarState{false, false, false, false, false, true}));

    // The hexadecimal text is padded with spaces to four characters so that sorting it as text
    // follows the numbers. Without padding "32" would sort after "1112", although 0x32 is the
    // smaller.
    EXPECT_EQ(BroadcastIdSortText(0x32), QStringLiteral("  32"));
    EXPECT_EQ(BroadcastIdSortText(0x1112), QStringLiteral("1112"));
}

}  // namespace
