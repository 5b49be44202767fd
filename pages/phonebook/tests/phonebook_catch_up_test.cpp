// The download a phonebook-ready report skipped while a box was open starts
// once the last box has closed, while the phonebook is still ready, once.

#include "pages/phonebook/phonebook_core.h"
#include "pages/phonebook/tests/fake_pbk_modem.h"

#include "app/core/folder_store.h"
#include "modem/agent/agent_types.h"
#include "modem/data/phonebook_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

namespace {

const QString kSm = QStringLiteral("SM");

// The core over a scripted modem whose SIM holds two contacts.
struct Rig {
    FolderStore root;
    FolderStore* handset = new FolderStore;
    PbkSyncState sync;
    FakePbkModem modem;
    int modal = 0;
    int downloads = 0;  // busy sections begun: each download opens one
    std::vector<int> passed;
    int closes = 0;
    std::unique_ptr<PhonebookCore> core;

    Rig() {
        root.AddSubfolder(handset, QStringLiteral("Handset Folder"), {});
        root.AddSubfolder(new FolderStore, QStringLiteral("PC Folder"), {});
        root.AddSubfolder(new FolderStore, QStringLiteral("Trash Can"), {});
        PhonebookCore::Hooks h;
        h.modalDepth = [this] { return modal; };
        h.passReady = [this](int v) { passed.push_back(v); };
        h.closeEditorAndFind = [this] { ++closes; };
        h.pageIdleState = [this](bool idle) { downloads += idle ? 0 : 1; };
        core = std::make_unique<PhonebookCore>(root, sync, modem, h);
        modem.storages[kSm].total = 20;
        modem.Put(kSm, 2, QStringLiteral("Two"), QStringLiteral("222"));
        modem.Put(kSm, 5, QStringLiteral("Five"), QStringLiteral("555"));
        core->OnSysState(SYS_NETHOME);
    }
    void BoxCloses() {
        modal = 0;
        core->OnModalBoxesClosed();
    }
    int Passed(int value) const { return static_cast<int>(std::count(passed.begin(), passed.end(), value)); }
};

// What happens between the report under a box and the box's close decides
// whether the handset contacts are read then, and how often.
TEST(PhonebookCatchUpTest, TheSkippedDownloadStartsOnceWhenTheLastBoxCloses) {
    const struct {
        const char* label;
        std::function<void(Rig&)> meanwhile;  // with the box open
        std::function<void(Rig&)> atClose;    // as the last box closes
        int downloads;
        int contacts;      // handset contacts after everything was answered
        int readyPassed;   // times the value 1 reached the call history
    } cases[] = {
        {"nothing else", {}, {}, 1, 2, 2},
        {"a second report", [](auto& t) { t.core->OnPhonebookReady(1); }, {}, 1, 2, 3},
        {"a not-ready report", [](auto& t) { t.core->OnPhonebookReady(0); }, {}, 0, 0, 1},
        {"the modem goes", [](auto& t) { t.core->OnSysState(SYS_NOSIM); }, {}, 0, 0, 1},
        {"a notice while another box is open",
         [](auto& t) { t.core->OnModalBoxesClosed(); },  // the depth went up again before it ran
         {}, 1, 2, 2},
        {"the user's Download runs as the box closes", {},
         [](auto& t) { ASSERT_TRUE(t.core->StartDownload(0)); }, 1, 2, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        Rig t;
        t.modal = 1;
        t.core->OnPhonebookReady(1);
        EXPECT_FALSE(t.core->Downloading());
        EXPECT_EQ(0, t.modem.InFlight());
        if (c.meanwhile)
            c.meanwhile(t);
        t.modal = 0;
        if (c.atClose)
            c.atClose(t);
        t.BoxCloses();
        t.BoxCloses();  // a later box: nothing is left to catch up
        t.modem.DeliverAll();
        EXPECT_FALSE(t.core->Downloading());
        EXPECT_EQ(c.downloads, t.downloads);
        EXPECT_EQ(c.contacts, t.handset->GetItemCount());
        EXPECT_EQ(c.readyPassed, t.Passed(1));
        EXPECT_EQ(c.downloads > 0 && !c.atClose ? 1 : 0, t.closes);
        EXPECT_FALSE(t.core->CatchUpRemembered());
    }
}

// A download whose count ended while a box was open was dropped after the
// handset folder had been emptied: it is read once the box has closed.
TEST(PhonebookCatchUpTest, ADownloadDroppedUnderABoxIsReadAfterIt) {
    Rig t;
    t.core->OnPhonebookReady(1);
    ASSERT_TRUE(t.core->Downloading());
    t.modal = 1;
    t.modem.DeliverAll();  // the count ends under the box
    EXPECT_FALSE(t.core->Downloading());
    EXPECT_EQ(0, t.handset->GetItemCount());
    EXPECT_TRUE(t.passed.empty());
    t.BoxCloses();
    t.modem.DeliverAll();
    EXPECT_EQ(2, t.handset->GetItemCount());
    EXPECT_TRUE(t.sync.downloadComplete);
    EXPECT_EQ(std::vector<int>{1}, t.passed);
    EXPECT_EQ(2, t.downloads);
}

// A download that waits for held handset contacts starts by itself when
// they are released: the box's close starts no second one.
TEST(PhonebookCatchUpTest, ADownloadWaitingForHeldContactsIsNotStartedTwice) {
    Rig t;
    t.modal = 1;
    t.core->OnPhonebookReady(1);
    t.modal = 0;
    t.core->HoldHandset();
    ASSERT_FALSE(t.core->StartDownload(0));
    ASSERT_TRUE(t.core->DownloadWaiting());
    t.BoxCloses();
    EXPECT_FALSE(t.core->Downloading());
    t.core->ReleaseHandset();
    ASSERT_TRUE(t.core->Downloading());
    t.modem.DeliverAll();
    EXPECT_EQ(1, t.downloads);
    EXPECT_EQ(2, t.handset->GetItemCount());
}

}  // namespace
