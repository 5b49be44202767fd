// The contact list's changes without a display, against a scripted modem:
// one job at a time (a second start is refused and leaves no hold, busy
// section or location behind), moves into the SIM that fail or are
// cancelled, the re-download of a stale handset copy and its cancel, a
// change onto a SIM that cannot be read now, and a download that waited for
// the editor's question.

#include "pages/phonebook/contact_list.h"
#include "pages/phonebook/pbk_texts.h"
#include "pages/phonebook/phonebook_core.h"
#include "pages/phonebook/tests/fake_pbk_modem.h"
#include "pages/phonebook/tests/pbk_test_items.h"

#include "app/core/folder_store.h"
#include "modem/agent/agent_types.h"
#include "modem/data/phonebook_item.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>

namespace {

using pbktest::FreeList;
using pbktest::Items;
using pbktest::NewContact;

const QString kSm = QStringLiteral("SM");
const QString kPc = QStringLiteral("PC");

class ContactListTest : public ::testing::Test {
public:  // the tables of cases below drive the fixture
    FolderStore root;
    FolderStore* handset = new FolderStore;
    FolderStore* pc = new FolderStore;
    FolderStore* trash = new FolderStore;
    PbkSyncState sync;
    FakePbkModem modem;
    std::vector<QString> shown;
    std::vector<QString> typed;  // the names of the contacts handed back to the editor
    std::vector<QString> windows;
    int windowsClosed = 0;
    FolderStore* shownFolder = nullptr;
    int modal = 0;  // open boxes
    std::unique_ptr<PhonebookCore> core;
    std::unique_ptr<ContactList> list;

    void SetUp() override {
        root.AddSubfolder(handset, QStringLiteral("Handset Folder"), {});
        root.AddSubfolder(pc, QStringLiteral("PC Folder"), {});
        root.AddSubfolder(trash, QStringLiteral("Trash Can"), {});
        PhonebookCore::Hooks h;
        h.modalDepth = [this] { return modal; };
        h.showMessage = [this](const QString& t) { shown.push_back(t); };
        h.afterRedownload = [this](bool completed) { list->AfterRedownload(completed); };
        core = std::make_unique<PhonebookCore>(root, sync, modem, h);
        ContactList::Hooks lh;
        lh.shownFolder = [this] { return shownFolder; };
        lh.showMessage = [this](const QString& t) { shown.push_back(t); };
        lh.askShorten = [](const QString&, const QString&) { return ShortenAnswer::YesToAll; };
        lh.openJobWindow = [this](const QString& t) { windows.push_back(t); };
        lh.closeJobWindow = [this] { ++windowsClosed; };
        lh.keepTyped = [this](std::unique_ptr<PhoneBookItem> c) { typed.push_back(c->GetName()); };
        list = std::make_unique<ContactList>(*core, lh);
        modem.storages[kSm].total = 30;
        modem.storages[kSm].nameLength = 14;
        modem.Put(kSm, 1, QStringLiteral("Anna"), QStringLiteral("111"));
        modem.Put(kSm, 2, QStringLiteral("Ben"), QStringLiteral("222"));
        core->OnSysState(SYS_NETHOME);
        core->OnPhonebookReady(1);
        modem.DeliverAll();
        ASSERT_TRUE(sync.downloadComplete);
        ASSERT_EQ(2, handset->GetItemCount());
        shownFolder = handset;
    }

    std::unique_ptr<PhoneBookItem> SimContact(const QString& name, const QString& number) {
        return std::unique_ptr<PhoneBookItem>(NewContact(name, number, kSm));
    }
    const QString Refusal() const { return pbk::PbkText(pbk::kStrJobRunning); }
};

TEST_F(ContactListTest, ASecondJobWhileOneIsOutIsRefusedAndLeavesNothingBehind) {
    pc->AddItem(NewContact(QStringLiteral("Carl"), QStringLiteral("333")));
    struct Second {
        const char* what;
        std::function<bool(ContactListTest&)> start;
    };
    const Second seconds[] = {
        {"insert", [](ContactListTest& t) { return t.list->Insert(t.SimContact("Dora", "444"), t.handset); }},
        {"update",
         [](ContactListTest& t) {
             PhoneBookItem* target = Items(*t.handset)[0];
             auto edited = std::make_unique<PhoneBookItem>(*target);
             edited->SetName(QStringLiteral("Anna B"));
             return t.list->Update(0, target, std::move(edited));
         }},
        {"copy in", [](ContactListTest& t) { return t.list->Copy(t.pc, t.handset, Items(*t.pc)); }},
        {"move in", [](ContactListTest& t) { return t.list->Move(t.pc, t.handset, Items(*t.pc), true); }},
        {"move out", [](ContactListTest& t) { return t.list->Move(t.handset, t.trash, {Items(*t.handset)[1]}, false); }},
    };
    struct First {
        const char* what;
        std::function<bool(ContactListTest&)> start;
    };
    const First firsts[] = {
        {"single write", [](ContactListTest& t) { return t.list->Insert(t.SimContact("Eve", "555"), t.handset); }},
        {"copy set", [](ContactListTest& t) { return t.list->Copy(t.pc, t.handset, Items(*t.pc)); }},
    };
    for (const First& first : firsts) {
        for (const Second& second : seconds) {
            SCOPED_TRACE(std::string(first.what) + " then " + second.what);
            shown.clear();
            const std::vector<int> freeBefore = FreeList(sync, kSm);
            ASSERT_TRUE(first.start(*this));
            ASSERT_EQ(1, modem.InFlight());
            const std::vector<int> freeDuring = FreeList(sync, kSm);
            EXPECT_EQ(freeBefore.size() - 1, freeDuring.size());
            EXPECT_EQ(1, core->Holders());
            EXPECT_EQ(1, core->BusyCount());

            EXPECT_FALSE(second.start(*this));
            EXPECT_EQ(std::vector<QString>{Refusal()}, shown);
            EXPECT_EQ(1, core->Holders());
            EXPECT_EQ(1, core->BusyCount());
            EXPECT_EQ(freeDuring, FreeList(sync, kSm));
            EXPECT_EQ(1, modem.InFlight());

            modem.DeliverAll();
            EXPECT_EQ(0, core->Holders());
            EXPECT_EQ(0, core->BusyCount());
            EXPECT_TRUE(list->CanStartJob());
            // Nothing holds the handset: a download starts at once.
            ASSERT_TRUE(core->StartDownload(0));
            modem.DeliverAll();
            ASSERT_TRUE(sync.downloadComplete);
        }
    }
    EXPECT_EQ(windows.size(), static_cast<size_t>(windowsClosed));
}

TEST_F(ContactListTest, SingleWriteAndReplaceOpenABusySection) {
    std::vector<int> busy;
    ASSERT_TRUE(list->Insert(SimContact("Eve", "555"), handset));
    busy.push_back(core->BusyCount());
    modem.DeliverAll();
    busy.push_back(core->BusyCount());
    PhoneBookItem* target = Items(*handset)[0];
    auto edited = std::make_unique<PhoneBookItem>(*target);
    edited->SetName(QStringLiteral("Anna B"));
    ASSERT_TRUE(list->Update(0, target, std::move(edited)));
    busy.push_back(core->BusyCount());
    modem.DeliverAll();
    busy.push_back(core->BusyCount());
    EXPECT_EQ((std::vector<int>{1, 0, 1, 0}), busy);
    EXPECT_EQ(QStringLiteral("Anna B"), target->GetName());
    EXPECT_TRUE(windows.empty());  // no window for a single contact
}

TEST_F(ContactListTest, AFailedOrCancelledMoveIntoTheSimKeepsThePcContactsWhole) {
    const QString longNames[] = {QStringLiteral("Bartholomew Longname"), QStringLiteral("Maximiliane Overlength"),
                                 QStringLiteral("Constantinople Brown")};
    struct Case {
        const char* what;
        int failWrite;  // the n-th write fails (0: none)
        bool cancel;    // cancel while the first write is out
        int moved;
    };
    for (const Case& c : {Case{"failed first", 1, false, 0}, Case{"failed second", 2, false, 1},
                          Case{"cancelled", 0, true, 1}}) {
        SCOPED_TRACE(c.what);
        pc->Clear(true);
        for (int i = 0; i < 3; ++i)
            pc->AddItem(NewContact(longNames[i], QStringLiteral("70%1").arg(i)));
        modem.writes = 0;
        modem.failWriteNumber = c.failWrite;
        const int handsetBefore = handset->GetItemCount();
        ASSERT_TRUE(list->Move(pc, handset, Items(*pc), true));
        if (c.cancel)
            list->Job().Cancel();
        modem.DeliverAll();
        EXPECT_EQ(handsetBefore + c.moved, handset->GetItemCount());
        const std::vector<PhoneBookItem*> left = Items(*pc);
        ASSERT_EQ(static_cast<size_t>(3 - c.moved), left.size());
        for (size_t i = 0; i < left.size(); ++i) {
            EXPECT_EQ(longNames[c.moved + i], left[i]->GetName());
            EXPECT_EQ(kPc, left[i]->GetStorage());
            EXPECT_EQ(0, left[i]->GetIndex());
        }
        for (PhoneBookItem* h : Items(*handset)) {
            if (h->GetName().startsWith(QStringLiteral("Bartholomew"))) {
                EXPECT_EQ(QStringLiteral("Bartholomew Lo"), h->GetName());
            }
        }
        EXPECT_EQ(0, core->Holders());
        EXPECT_EQ(0, core->BusyCount());
        // The next case starts from the same SIM, downloaded afresh.
        modem.storages[kSm].entries.clear();
        modem.Put(kSm, 1, QStringLiteral("Anna"), QStringLiteral("111"));
        modem.Put(kSm, 2, QStringLiteral("Ben"), QStringLiteral("222"));
        ASSERT_TRUE(core->StartDownload(0));
        modem.DeliverAll();
    }
}

TEST_F(ContactListTest, StaleCopyDownloadsOnceThenWritesOrTellsWhenCancelled) {
    for (const bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "completed");
        shown.clear();
        sync.SetComplete(false, "test");
        ASSERT_TRUE(list->Insert(SimContact("Eve", "555"), handset));
        EXPECT_EQ(ContactList::PendingOp::Insert, list->Pending());
        EXPECT_TRUE(core->Downloading());
        // While the re-download runs, another change is refused.
        EXPECT_FALSE(list->Insert(SimContact("Fay", "666"), handset));
        modem.DeliverOne();  // the count
        if (cancel)
            core->CancelDownload();
        modem.DeliverAll();
        EXPECT_FALSE(core->Downloading());
        EXPECT_EQ(ContactList::PendingOp::None, list->Pending());
        const QString stale = pbk::PbkText(pbk::kStrStale);
        EXPECT_EQ(1, std::count(shown.begin(), shown.end(), stale));
        const bool written = modem.storages[kSm].entries.count(3) == 1;
        EXPECT_EQ(!cancel, written);
        if (cancel) {
            EXPECT_EQ(pbk::PbkText(pbk::kStrFailedWrite), shown.back());
        }
        EXPECT_EQ(0, core->Holders());
        EXPECT_EQ(0, core->BusyCount());
        EXPECT_EQ(0, modem.InFlight());
        EXPECT_TRUE(list->CanStartJob());
    }
}

// A change onto the SIM that must wait for a read of it, where no read can
// come now: with no SIM (it went, or the modem did) nothing is read or
// written and the SIM that was read stays listed; where the modem refuses
// the read at once, the new contact comes back to the caller (the editor
// keeps it) and is never handed on while the editor that typed it is open.
TEST_F(ContactListTest, AChangeThatCannotWaitForARead) {
    const QString failedWrite = pbk::PbkText(pbk::kStrFailedWrite);
    struct Case {
        const char* what;
        std::function<void(ContactListTest&)> arrange;
        std::vector<QString> told;
        int handsetListed;  // the handset folder afterwards
    };
    const Case cases[] = {
        {"the SIM went", [](ContactListTest& t) { t.core->OnSysState(SYS_NOSIM); }, {failedWrite}, 2},
        {"the read refused at once",
         [](ContactListTest& t) {
             t.sync.SetComplete(false, "test");
             t.modem.refuseCode = 1024;
         },
         {pbk::PbkText(pbk::kStrStale), failedWrite, pbk::PbkText(pbk::kStrFailedRead)},
         0},
    };
    pc->AddItem(NewContact(QStringLiteral("Carl"), QStringLiteral("333")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.arrange(*this);
        shown.clear();
        typed.clear();
        EXPECT_FALSE(list->Insert(SimContact(QStringLiteral("Dora"), QStringLiteral("404")), handset));
        EXPECT_EQ(shown, c.told);
        EXPECT_EQ(typed, std::vector<QString>{});
        EXPECT_EQ(ContactList::PendingOp::None, list->Pending());
        EXPECT_EQ(c.handsetListed, handset->GetItemCount());
        if (c.handsetListed == 0)
            continue;
        // Nor is a PC contact copied or moved onto it.
        shown.clear();
        EXPECT_FALSE(list->Copy(pc, handset, Items(*pc)));
        EXPECT_FALSE(list->Move(pc, handset, Items(*pc), true));
        EXPECT_EQ(shown, (std::vector<QString>{failedWrite, failedWrite}));
        EXPECT_EQ(1, pc->GetItemCount());
        EXPECT_EQ(0, modem.InFlight());
        EXPECT_EQ(0, modem.changes);
        EXPECT_EQ(0, core->Holders());
        EXPECT_EQ(0, core->BusyCount());
        EXPECT_TRUE(list->CanStartJob());
        // The SIM comes back and is read.
        core->OnSysState(SYS_NETHOME);
        core->OnPhonebookReady(1);
        modem.DeliverAll();
        ASSERT_TRUE(sync.downloadComplete);
    }
    EXPECT_EQ(0, modem.changes);
}

TEST_F(ContactListTest, ADownloadThatWaitedForTheEditorsQuestionStartsWhenItIsAnswered) {
    for (const bool fails : {true, false}) {
        SCOPED_TRACE(fails ? "question failed" : "question answered");
        int name = -1, number = -1;
        const QString storage = fails ? QStringLiteral("XX") : kSm;  // the fake knows no "XX"
        core->AskLimits(storage, [&](int n, int d) {
            name = n;
            number = d;
        });
        core->OnPhonebookReady(1);
        EXPECT_FALSE(core->Downloading());
        EXPECT_TRUE(core->DownloadWaiting());
        modem.DeliverOne();
        EXPECT_EQ(fails ? 0 : 14, name);
        EXPECT_EQ(fails ? 0 : 40, number);
        EXPECT_TRUE(core->Downloading());
        modem.DeliverAll();
        EXPECT_TRUE(sync.downloadComplete);
    }
}

}  // namespace

namespace {

// Another SIM is put in while a box holds its download back: until it has
// been read, no location the old one gave as free is written, none of its
// contacts is erased there and none of its numbers is dialled (a new
// contact is refused and comes back); once read, a new contact goes to the
// new SIM's first free location.
TEST_F(ContactListTest, AnotherSimIsReadBeforeAnythingIsWrittenErasedOrDialled) {
    PhoneBookItem* anna = Items(*handset)[0];
    core->OnSysState(SYS_NOSIM);
    modem.storages[kSm].entries.clear();
    modem.Put(kSm, 1, QStringLiteral("Xena"), QStringLiteral("401"));
    modem.Put(kSm, 3, QStringLiteral("Yuri"), QStringLiteral("403"));
    core->OnSysState(SYS_NETHOME);
    modal = 1;
    core->OnPhonebookReady(1);
    ASSERT_TRUE(core->IsReady());
    ASSERT_FALSE(core->Downloading());
    const auto onSim = [&] {
        std::vector<QString> out;
        for (const auto& [at, e] : modem.storages[kSm].entries)
            out.push_back(QString::number(at) + QLatin1Char(' ') + e.GetName());
        return out;
    };
    const std::vector<QString> other = {QStringLiteral("1 Xena"), QStringLiteral("3 Yuri")};

    QString number;
    EXPECT_EQ(1, core->GetSimNumberByIndex(1, number)) << "dialled the old SIM's " << number.toStdString();
    shown.clear();
    EXPECT_FALSE(list->Move(handset, trash, {anna}, false));
    ASSERT_TRUE(list->Insert(SimContact(QStringLiteral("Dora"), QStringLiteral("404")), handset));
    modem.DeliverAll();
    EXPECT_EQ(0, modem.changes);
    EXPECT_EQ(onSim(), other);
    EXPECT_EQ(shown, (std::vector<QString>{pbk::PbkText(pbk::kStrStale), pbk::PbkText(pbk::kStrFailedWrite)}));
    EXPECT_EQ(typed, std::vector<QString>{QStringLiteral("Dora")});
    EXPECT_EQ(0, trash->GetItemCount());

    // The box closes: the new SIM is read, and a new contact takes its
    // first free location.
    modal = 0;
    core->OnModalBoxesClosed();
    modem.DeliverAll();
    ASSERT_TRUE(sync.downloadComplete);
    ASSERT_TRUE(list->Insert(SimContact(QStringLiteral("Dora"), QStringLiteral("404")), handset));
    modem.DeliverAll();
    EXPECT_EQ(onSim(), (std::vector<QString>{QStringLiteral("1 Xena"), QStringLiteral("2 Dora"), QStringLiteral("3 Yuri")}));
    EXPECT_EQ(3, handset->GetItemCount());
    EXPECT_EQ(0, core->GetSimNumberByIndex(1, number));
    EXPECT_EQ(QStringLiteral("401"), number);
}

}  // namespace
