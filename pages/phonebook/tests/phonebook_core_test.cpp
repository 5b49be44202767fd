// The phonebook page's logic against a scripted modem: the ready report,
// counting, the download, the speed-dial lookup and the download gate.

#include "pages/phonebook/phonebook_core.h"
#include "pages/phonebook/tests/fake_pbk_modem.h"

#include "app/core/folder_store.h"
#include "modem/agent/agent_types.h"
#include "modem/data/phonebook_item.h"

#include "modem/link/me_drv.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Drives a PhonebookCore over in-memory folders and a scripted modem, and checks what it does to
// the handset folder, the sync state and its hooks. The fixture gives the core, the modem and the
// test the same folders and PbkSyncState, so a test can change one side and read the result on
// another. A ready report or StartDownload puts requests in flight, and their answers arrive when
// the test calls DeliverAll. Checks placed before that call therefore see a download half done,
// those after it the outcome.
const QString kSm = QStringLiteral("SM");

class PhonebookCoreTest : public ::testing::Test {
protected:
    FolderStore root;
    FolderStore* handset = new FolderStore;
    FolderStore* pc = new FolderStore;
    FolderStore* trash = new FolderStore;
    PbkSyncState sync;
    FakePbkModem modem;
    // Read through the modalDepth hook at the moment the core asks, so a test opens or closes a
    // box by assigning it.
    int modal = 0;
    std::vector<int> passed;
    std::vector<QString> shown;
    std::vector<bool> idle;
    int closes = 0;
    // Declared last and so destroyed first: the hooks capture this fixture and write to the
    // members above.
    std::unique_ptr<PhonebookCore> core;

    void SetUp() override {
        root.AddSubfolder(handset, QStringLiteral("Handset Folder"), {});
        root.AddSubfolder(pc, QStringLiteral("PC Folder"), {});
        root.AddSubfolder(trash, QStringLiteral("Trash Can"), {});
        PhonebookCore::Hooks h;
        h.modalDepth = [this] { return modal; };
        h.passReady = [this](int v) { passed.push_back(v); };
        h.showMessage = [this](const QString& t) { shown.push_back(t); };
        h.pageIdleState = [this](bool i) { idle.push_back(i); };
        h.closeEditorAndFind = [this] { ++closes; };
        core = std::make_unique<PhonebookCore>(root, sync, modem, h);
        // The SIM has 30 locations with contacts at 3 and 7 only; the expected counts, capacities
        // and lookup results below follow from this.
        modem.storages[kSm].total = 30;
        modem.storages[kSm].nameLength = 18;
        modem.Put(kSm, 3, QStringLiteral("Three"), QStringLiteral("333"));
        modem.Put(kSm, 7, QStringLiteral("Seven"), QStringLiteral("777"));
        core->OnSysState(SYS_NETHOME);
    }
};

TEST_F(PhonebookCoreTest, ReadyReportDownloadsAndThenPassesTheValueOn) {
    handset->AddItem(new PhoneBookItem);  // a stale copy goes
    core->OnPhonebookReady(1);
    EXPECT_EQ(1, closes);
    // The value is held back until the contacts have been read; passing it on at once would show
    // up here.
    EXPECT_TRUE(passed.empty());
    QString number;
    EXPECT_EQ(1, core->GetSimNumberByIndex(3, number));  // not while downloading
    modem.DeliverAll();
    EXPECT_EQ(std::vector<int>{1}, passed);
    // Two and not three: the contact added before the report was removed, not merged with those
    // read.
    EXPECT_EQ(2, handset->GetItemCount());
    EXPECT_TRUE(sync.downloadComplete);
    EXPECT_EQ(30, core->SimCapacity());
    EXPECT_EQ(18, core->MaxNameLength(kSm));
    EXPECT_EQ(30, core->StorageCapacity(kSm));
    EXPECT_EQ(-1, core->StorageCapacity(QStringLiteral("ME")));
    EXPECT_EQ((std::vector<bool>{false, true}), idle);
    struct Case {
        int index;
        int result;
        const char* number;
    };
    // With 30 locations, 0 and 31 fall outside 1 to 30 and give 2, while 4 is in range but holds
    // no contact and gives 3. Only 7 finds a number.
    for (const Case& c : {Case{7, 0, "777"}, Case{0, 2, ""}, Case{31, 2, ""}, Case{4, 3, ""}}) {
        number.clear();
        EXPECT_EQ(c.result, core->GetSimNumberByIndex(c.index, number)) << c.index;
        EXPECT_EQ(QString::fromLatin1(c.number), number) << c.index;
    }
}

TEST_F(PhonebookCoreTest, ReadyZeroOrAModalWindowPassesOnWithoutADownload) {
    core->OnPhonebookReady(0);
    modal = 1;
    core->OnPhonebookReady(1);
    // Both values are passed on without waiting for DeliverAll, since no download stands between
    // report and hook.
    EXPECT_EQ((std::vector<int>{0, 1}), passed);
    EXPECT_FALSE(core->Downloading());
    EXPECT_EQ(0, modem.InFlight());
    modal = 0;
    EXPECT_TRUE(core->StartDownload(0));  // the user's Download
    modem.DeliverAll();
    EXPECT_EQ(2, handset->GetItemCount());
}

TEST_F(PhonebookCoreTest, ADownloadWaitsWhileHandsetContactsAreHeld) {
    core->OnPhonebookReady(1);
    modem.DeliverAll();
    PhoneBookItem* held = nullptr;
    // Keeps the last contact visited; which of the two it is does not matter, as only the count is
    // checked later.
    handset->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* i) { held = i; });
    // A job holds the contact and has a request out on it.
    core->HoldHandset();
    ASSERT_EQ(0, modem.Erase(held, [](int, bool) {}));
    core->OnPhonebookReady(1);
    EXPECT_FALSE(core->Downloading());
    EXPECT_TRUE(core->DownloadWaiting());
    // The folder must not be emptied yet: the job and the erase request still use a contact in it.
    EXPECT_EQ(2, handset->GetItemCount());
    modem.DeliverAll();  // the erase ends; the job is still holding
    EXPECT_FALSE(core->Downloading());
    // The waiting download starts inside this call, with no new report.
    core->ReleaseHandset();
    EXPECT_TRUE(core->Downloading());
    modem.DeliverAll();
    EXPECT_EQ(1, handset->GetItemCount());  // the erased contact is gone from the modem
    EXPECT_TRUE(sync.downloadComplete);
}

// A count that fails, goes unanswered or is refused says nothing of what
// the SIM holds: the download ends incomplete (no location taken for free,
// none taken as used), says so unless the modem went, and the next download
// reads the contacts.
TEST_F(PhonebookCoreTest, FailedOrRefusedCount) {
    const QString failed = QStringLiteral("Failed to read phonebook.");
    const struct {
        const char* label;
        std::function<void()> fail;
        std::vector<QString> said;
        bool sent;  // the count went out: the storage's size is unknown now
    } cases[] = {
        {"no such storage", [this] { modem.storages.erase(kSm); }, {failed}, true},
        {"an error", [this] { modem.countCode = 14; }, {failed}, true},
        {"a time-out", [this] { modem.countCode = RESULT_TIMEOUT; }, {failed}, true},
        {"the modem went", [this] { modem.countCode = RESULT_CANCELLED; }, {}, true},
        {"refused", [this] { modem.refuseCode = 1024; }, {failed}, false},
    };
    // The cases share one fixture, so each round must undo its own fault. From the second round
    // on, the good download before it has left two contacts and known sizes, which makes the empty
    // folder and the reset sizes below real checks.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        shown.clear();
        // Copied before the fault is set, because the first case erases the storage's entry
        // altogether.
        const FakePbkModem::Storage sim = modem.storages[kSm];
        c.fail();
        core->OnPhonebookReady(1);
        modem.DeliverAll();
        EXPECT_FALSE(core->Downloading());
        EXPECT_FALSE(sync.downloadComplete);
        // TakeLocation answers 0 when it has no free location to give.
        EXPECT_EQ(0, sync.TakeLocation(kSm)) << "no location taken for free";
        if (c.sent) {
            EXPECT_EQ(0, core->SimCapacity());
            EXPECT_EQ(-1, core->StorageCapacity(kSm));
        }
        EXPECT_EQ(0, handset->GetItemCount());
        EXPECT_EQ(c.said, shown);
        // A failed download must still end its busy section, or the page would stay busy.
        EXPECT_EQ(0, core->BusyCount());

        modem.storages[kSm] = sim;
        modem.countCode = 0;
        modem.refuseCode = 0;
        EXPECT_TRUE(core->StartDownload(0));
        modem.DeliverAll();
        EXPECT_TRUE(sync.downloadComplete);
        EXPECT_EQ(2, handset->GetItemCount());
    }
}

TEST_F(PhonebookCoreTest, StateDropEmptiesAClipboardWithHandsetContacts) {
    auto* pcContact = new PhoneBookItem;
    pcContact->SetStorage(QStringLiteral("PC"));
    pc->AddItem(pcContact);
    // A clipboard holding just a PC contact survives the loss of the SIM, as the checks after
    // SYS_PINREADY show.
    core->SetClipboard(pc, {pcContact}, 1);
    core->OnSysState(SYS_NOSIM);
    EXPECT_FALSE(core->WantsReadyReport());
    core->OnSysState(SYS_PINREADY);
    EXPECT_EQ(1u, core->GetClipboard().contacts.size());
    EXPECT_TRUE(core->CanPaste(pc));
    EXPECT_FALSE(core->CanPaste(handset));  // not ready yet

    auto* simContact = new PhoneBookItem;
    simContact->SetStorage(kSm);
    handset->AddItem(simContact);
    // One handset contact is enough: the whole clipboard is dropped, the PC contact in it
    // included.
    core->SetClipboard(handset, {pcContact, simContact}, 0);
    core->OnSysState(SYS_NOSIM);
    core->OnSysState(SYS_PINREADY);
    EXPECT_TRUE(core->GetClipboard().contacts.empty());
}

}  // namespace
