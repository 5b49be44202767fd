// The phonebook against the real agent and the modem simulator: download a
// SIM of 250 contacts in the three name forms, edit one, copy to and from
// the SIM, delete, export and import, and check nothing is lost or doubled.

// The simulator first: Qt's headers define "emit" as a macro.
#include "tools/modemsim/simulator.h"

#include "pages/phonebook/contact_csv.h"
#include "pages/phonebook/contact_job.h"
#include "pages/phonebook/contact_list.h"
#include "pages/phonebook/contact_ops.h"
#include "pages/phonebook/pbk_requests.h"
#include "pages/phonebook/phonebook_core.h"

#include "app/core/folder_store.h"
#include "modem/agent/session/brenvik.h"
#include "modem/agent/urc_units.h"
#include "modem/data/phonebook_item.h"
#include "modem/link/connection.h"
#include "platform/msg_loop.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <map>
#include <set>

namespace {

const QString kSm = QStringLiteral("SM");
const QString kPort = QStringLiteral("\\\\.\\COM2");
constexpr int kEntries = 250;
constexpr int kCapacity = 260;

// The three name forms: plain text, UCS2 (no 0x81 half-page fits) and a
// name of one 0x81 half-page (Cyrillic).
std::u16string SimName(int i) {
    const std::u16string n = QString::number(i).toStdU16String();
    switch (i % 3) {
        case 0: return u"Plain " + n;
        case 1: return u"\u5F20\u4F1F" + n;
        default: return u"\u0418\u0432\u0430\u043D " + n;
    }
}

std::string SimNumber(int i) { return (i % 2 ? "+4930" : "0301") + std::to_string(100000 + i); }

struct Entry {
    QString name;
    QString number;
    bool operator==(const Entry&) const = default;
    bool operator<(const Entry& o) const { return std::tie(name, number) < std::tie(o.name, o.number); }
};

void PrintTo(const Entry& e, std::ostream* os) { *os << e.name.toStdString() << " / " << e.number.toStdString(); }

Entry EntryOf(const PhoneBookItem& item) {
    Entry e;
    item.GetNameNumber(e.name, e.number);
    return e;
}

std::vector<PhoneBookItem*> Items(const FolderStore& f) {
    std::vector<PhoneBookItem*> out;
    f.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* i) { out.push_back(i); });
    return out;
}

class PhonebookSimTest : public ::testing::Test {
protected:
    void SetUp() override {
        modemsim::Options options;
        options.modem.pbSimCapacity = kCapacity;
        sim = std::make_unique<modemsim::Simulator>(options);
        std::string error;
        ASSERT_TRUE(sim->start(&error)) << error;
        sim->withState([](modemsim::ModemState& st) {
            auto& pb = st.phonebooks["SM"];
            pb.capacity = kCapacity;
            for (int i = 1; i <= kEntries; ++i)
                pb.entries[i] = i % 2 ? modemsim::PbEntry{SimNumber(i).substr(1), 145, SimName(i), {}}
                                      : modemsim::PbEntry{SimNumber(i), 129, SimName(i), {}};
            return 0;
        });
        setenv("TWL_DEV_ROOT", sim->devRoot().c_str(), 1);

        root.AddSubfolder(handset, QStringLiteral("Handset Folder"), {});
        root.AddSubfolder(pc, QStringLiteral("PC Folder"), {});
        root.AddSubfolder(trash, QStringLiteral("Trash Can"), {});

        agent = std::make_unique<CBrenvik>(loop, conn);
        requests = std::make_unique<AgentPbkRequests>(loop, *agent);
        PhonebookCore::Hooks hooks;
        hooks.modalDepth = [] { return 0; };
        hooks.showMessage = [this](const QString& t) { shown.push_back(t); };
        hooks.afterRedownload = [this](bool completed) {
            if (list)
                list->AfterRedownload(completed);
        };
        core = std::make_unique<PhonebookCore>(root, sync, *requests, hooks);
        job = std::make_unique<ContactJob>(sync, *requests, [this] { return core->IsReady(); });
        job->showMessage = [this](const QString& t) { shown.push_back(t); };
        job->onDone = [this](int, const std::vector<PhoneBookItem*>&) { core->ReleaseHandset(); };

        // The page's window for the two reports.
        urcWindow = twl::CreateMessageWindow(loop, [this](twl::HWND h, twl::UINT m, twl::WPARAM w, twl::LPARAM l) {
            if (m != WM_AGENT_URC)
                return twl::DefWindowProc(h, m, w, l);
            if (w == URC_SYSSTATE) {
                // As the page: the ready report is asked for once the SIM is
                // ready, not again at each later state (a registration after
                // the download would hand over the ready report again).
                const bool was = core->WantsReadyReport();
                core->OnSysState(reinterpret_cast<CUrcSysState*>(l)->m_value.first);
                if (core->WantsReadyReport() && !was)
                    agent->RegisterURC(URC_PBKREADY, urcWindow, WM_AGENT_URC);
                else if (!core->WantsReadyReport() && was)
                    agent->DeregisterURC(URC_PBKREADY, urcWindow);
            } else if (w == URC_PBKREADY) {
                core->OnPhonebookReady(reinterpret_cast<CUrcFlag*>(l)->m_value);
            }
            ReleaseLParam(l);
            return twl::LRESULT{0};
        });
        agent->Initialize(QString(), 0, {}, {}, {}, {}, -1);
        agent->RegisterURC(URC_SYSSTATE, urcWindow, WM_AGENT_URC);
        agent->Initialize(kPort, 0, {}, {}, QStringLiteral("IP"), QStringLiteral("internet"), 0);
    }

    void TearDown() override {
        list.reset();
        job.reset();
        core.reset();
        requests.reset();
        agent.reset();
        twl::DestroyWindow(urcWindow);
        loop.RunPending();
        sim->stop();
        unsetenv("TWL_DEV_ROOT");
    }

    template <class Pred>
    bool Pump(Pred pred, int realMs = 60000) {
        return loop.RunUntil(pred, realMs);
    }

    bool Downloaded() {
        return Pump([&] { return core->IsReady() && !core->Downloading() && sync.downloadComplete; });
    }

    std::map<int, Entry> SimEntries() {
        return sim->withState([](modemsim::ModemState& st) {
            std::map<int, Entry> out;
            for (const auto& [index, e] : st.phonebooks["SM"].entries)
                out[index] = {QString::fromStdU16String(e.name),
                              QString::fromStdString((e.type == 145 ? "+" : "") + e.number)};
            return out;
        });
    }

    // The handset folder against the simulator's SIM: same locations, names
    // and numbers, each location once.
    void ExpectHandsetMatchesSim() {
        std::map<int, Entry> mine;
        for (PhoneBookItem* item : Items(*handset)) {
            EXPECT_EQ(kSm, item->GetStorage());
            EXPECT_TRUE(mine.emplace(item->GetIndex(), EntryOf(*item)).second) << "twice: " << item->GetIndex();
        }
        EXPECT_EQ(SimEntries(), mine);
    }

    twl::ManualLoop loop;
    Connection conn;
    std::unique_ptr<modemsim::Simulator> sim;
    std::unique_ptr<CBrenvik> agent;
    std::unique_ptr<AgentPbkRequests> requests;
    FolderStore root;
    FolderStore* handset = new FolderStore;
    FolderStore* pc = new FolderStore;
    FolderStore* trash = new FolderStore;
    PbkSyncState sync;
    std::unique_ptr<PhonebookCore> core;
    std::unique_ptr<ContactJob> job;
    std::unique_ptr<ContactList> list;  // made by the tests that need it
    twl::HWND urcWindow = nullptr;
    std::vector<QString> shown;
};

TEST_F(PhonebookSimTest, DownloadEditCopyDeleteExportImport) {
    // The phonebook-ready report starts the download of all 250 contacts.
    ASSERT_TRUE(Downloaded()) << "handset " << handset->GetItemCount();
    ASSERT_EQ(kEntries, handset->GetItemCount());
    ExpectHandsetMatchesSim();
    EXPECT_EQ(kCapacity, core->SimCapacity());
    EXPECT_EQ(kCapacity - kEntries, sync.freeLocations.Count(kSm));
    for (PhoneBookItem* item : Items(*handset))
        EXPECT_EQ(QString::fromStdU16String(SimName(item->GetIndex())), item->GetName());

    // Edit one contact and write it back.
    PhoneBookItem* edited = Items(*handset)[41];
    auto changed = std::make_unique<PhoneBookItem>(*edited);
    changed->SetNameNumber(QString::fromUtf8("Жанна"), QStringLiteral("+4412345"), kPbkNameUcs2);
    ReplaceResult replaced;
    core->HoldHandset();
    ASSERT_TRUE(job->StartReplace(41, edited, std::move(changed), [&](const ReplaceResult& r) {
        replaced = r;
        core->ReleaseHandset();
    }));
    ASSERT_TRUE(Pump([&] { return job->Idle(); }));
    EXPECT_EQ(41, replaced.row);
    EXPECT_EQ((Entry{QString::fromUtf8("Жанна"), QStringLiteral("+4412345")}), SimEntries()[edited->GetIndex()]);

    // Copy three PC contacts to the SIM.
    for (int i = 0; i < 3; ++i) {
        auto* c = new PhoneBookItem;
        c->SetNameNumber(QStringLiteral("PC contact %1").arg(i), QStringLiteral("0800%1").arg(i), kPbkNameUcs2);
        c->SetStorage(QStringLiteral("PC"));
        c->Details().texts[kPbkHome] = QStringLiteral("555%1").arg(i);
        pc->AddItem(c);
    }
    PreparedContacts prepared =
        PrepareForHandset(Items(*pc), false, sync, core->MaxNameLength(kSm), true,
                          [](const QString&, const QString&) { return ShortenAnswer::YesToAll; });
    ASSERT_EQ(3u, prepared.items.size());
    core->HoldHandset();
    ASSERT_TRUE(job->StartSet(kJobCopyIn, prepared.items, pc, handset));
    ASSERT_TRUE(Pump([&] { return job->Idle(); }));
    EXPECT_EQ(kEntries + 3, handset->GetItemCount());
    EXPECT_EQ(3, pc->GetItemCount());
    EXPECT_EQ((Entry{QStringLiteral("PC contact 1"), QStringLiteral("08001")}), SimEntries()[252]);

    // Copy one SIM contact to the PC.
    const std::vector<PhoneBookItem*> copied = CopyToPcFolder({Items(*handset)[7]}, *pc);
    ASSERT_EQ(1u, copied.size());
    EXPECT_EQ(QStringLiteral("PC"), copied[0]->GetStorage());

    // Delete two handset contacts: they go to the Trash Can, off the SIM.
    const std::vector<PhoneBookItem*> doomed = {Items(*handset)[0], Items(*handset)[100]};
    const std::set<int> doomedAt = {doomed[0]->GetIndex(), doomed[1]->GetIndex()};
    core->HoldHandset();
    ASSERT_TRUE(job->StartSet(kJobMoveOut, doomed, handset, trash));
    ASSERT_TRUE(Pump([&] { return job->Idle(); }));
    EXPECT_EQ(2, trash->GetItemCount());
    for (int at : doomedAt)
        EXPECT_EQ(0u, SimEntries().count(at));
    ExpectHandsetMatchesSim();
    EXPECT_TRUE(shown.empty());

    // Export everything and import it again into a fresh folder.
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("contacts.csv"));
    ASSERT_TRUE(ExportContactsToPath(path, {}, pc, handset));
    FolderStore imported;
    ASSERT_TRUE(ImportContacts(path, imported));
    std::vector<PhoneBookItem*> expected = Items(*pc);
    for (PhoneBookItem* item : Items(*handset))
        expected.push_back(item);
    const std::vector<PhoneBookItem*> back = Items(imported);
    ASSERT_EQ(expected.size(), back.size());
    for (size_t i = 0; i < back.size(); ++i) {
        EXPECT_EQ(EntryOf(*expected[i]), EntryOf(*back[i])) << i;
        EXPECT_EQ(expected[i]->GetDetails(), back[i]->GetDetails()) << i;
    }

    // A fresh download finds exactly what the folders say: nothing lost or doubled.
    const std::map<int, Entry> before = SimEntries();
    EXPECT_EQ(static_cast<size_t>(kEntries + 3 - 2), before.size());
    ASSERT_TRUE(core->StartDownload(0));
    ASSERT_TRUE(Downloaded());
    EXPECT_EQ(before, SimEntries());
    ExpectHandsetMatchesSim();
}

// The contact list as the page makes it, its messages into shown; its rows
// show the folder given.
std::unique_ptr<ContactList> MakeList(PhonebookCore& core, std::vector<QString>& shown,
                                      FolderStore* showing = nullptr) {
    ContactList::Hooks hooks;
    hooks.shownFolder = [showing] { return showing; };
    hooks.showMessage = [&shown](const QString& t) { shown.push_back(t); };
    hooks.askShorten = [](const QString&, const QString&) { return ShortenAnswer::YesToAll; };
    hooks.modemTakes0x81 = [] { return true; };
    return std::make_unique<ContactList>(core, hooks);
}

// Two PC contacts alike in name and number, one with a company and an
// e-mail; the handset copy is stale. Moving the other one onto the SIM waits
// for a fresh download and then moves that one only: the one not chosen
// stays in its folder with everything it holds.
TEST_F(PhonebookSimTest, AStaleMoveMovesTheChosenContactOfTwoAlike) {
    ASSERT_TRUE(Downloaded());
    list = MakeList(*core, shown);
    auto* plain = new PhoneBookItem;
    plain->SetNameNumber(QStringLiteral("Twin"), QStringLiteral("0777"), kPbkNameUcs2);
    auto* full = new PhoneBookItem(*plain);
    full->Details().texts[kPbkCompany] = QStringLiteral("Twin Works");
    full->Details().texts[kPbkEmail] = QStringLiteral("twin@example.org");
    pc->AddItem(full);
    pc->AddItem(plain);
    sync.SetComplete(false, "test");

    ASSERT_TRUE(list->Move(pc, handset, {plain}, false));
    ASSERT_FALSE(shown.empty());
    EXPECT_TRUE(shown.back().startsWith(QStringLiteral("Phonebook is out of synchronization")));
    ASSERT_TRUE(Pump([&] {
        return list->Pending() == ContactList::PendingOp::None && list->Job().Idle() && !core->Downloading() &&
               core->BusyCount() == 0;
    })) << "handset " << handset->GetItemCount();

    const std::vector<PhoneBookItem*> left = Items(*pc);
    ASSERT_EQ(1u, left.size());
    EXPECT_EQ(full, left[0]);
    EXPECT_EQ(QStringLiteral("Twin Works"), left[0]->GetDetails().texts[kPbkCompany]);
    EXPECT_EQ(QStringLiteral("twin@example.org"), left[0]->GetDetails().texts[kPbkEmail]);
    EXPECT_EQ(kEntries + 1, handset->GetItemCount());
    int twins = 0;
    for (const auto& [index, e] : SimEntries())
        twins += e.name == QStringLiteral("Twin") ? 1 : 0;
    EXPECT_EQ(1, twins);
    ExpectHandsetMatchesSim();
}

// The program ends while a copy onto the SIM waits for the modem: the job's
// prepared copies go with it, the one the agent writes once the agent is
// done with it. LeakSanitizer checks at the process's end.
TEST_F(PhonebookSimTest, TheExitDuringACopyOntoTheSimLeavesNoCopyBehind) {
    ASSERT_TRUE(Downloaded());
    list = MakeList(*core, shown);
    std::vector<PhoneBookItem*> contacts;
    for (int i = 0; i < 4; ++i) {
        auto* c = new PhoneBookItem;
        c->SetNameNumber(QStringLiteral("Copy %1").arg(i), QStringLiteral("0700%1").arg(i), kPbkNameUcs2);
        pc->AddItem(c);
        contacts.push_back(c);
    }
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CPBW=");
    ASSERT_TRUE(list->Copy(pc, handset, contacts));
    ASSERT_TRUE(sim->waitForCommand("AT+CPBW=", 60000, from));
    ASSERT_FALSE(list->Job().Idle());
    list.reset();
    requests.reset();
    EXPECT_EQ(1u, sim->releaseWithheld());
    EXPECT_EQ(4, pc->GetItemCount());
}

// A page that goes while the agent still works on one of its items: the item
// is owned by the callback alone, as the call history's reads are, and the
// agent fills or reads it after the requests object is gone.
TEST_F(PhonebookSimTest, AnItemOutlivesTheRequestsObjectWhileTheAgentWorksOnIt) {
    ASSERT_TRUE(Downloaded());
    struct Case {
        const char* command;
        std::function<int(AgentPbkRequests&, std::shared_ptr<PhoneBookItem>)> ask;
    };
    const Case cases[] = {
        {"AT+CPBR=",
         [](AgentPbkRequests& r, std::shared_ptr<PhoneBookItem> item) {
             return r.Read(item.get(), kSm, 1, [item](int, bool) {});
         }},
        {"AT+CPBW=",
         [](AgentPbkRequests& r, std::shared_ptr<PhoneBookItem> item) {
             item->SetNameNumber(QStringLiteral("Kept"), QStringLiteral("0301999"), kPbkNameUcs2);
             item->SetStorage(kSm);
             return r.Write(item.get(), kSm, [item](int, bool) {});
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.command);
        const size_t from = sim->commandCount();
        sim->withholdNext(c.command);
        auto item = std::make_shared<PhoneBookItem>();
        ASSERT_EQ(0, c.ask(*requests, std::move(item)));
        ASSERT_TRUE(sim->waitForCommand(c.command, 60000, from));
        requests.reset();  // the page goes; the agent is still waiting for the answer
        EXPECT_EQ(1u, sim->releaseWithheld());

        // The queue runs in order: a later request's answer means the agent is done with the item.
        requests = std::make_unique<AgentPbkRequests>(loop, *agent);
        bool counted = false;
        ASSERT_EQ(0, requests->Count(kSm, [&](int, const std::vector<int>&) { counted = true; }));
        ASSERT_TRUE(Pump([&] { return counted; }));
    }
}

}  // namespace

namespace {

// A read the modem never answers during the download: what that location
// holds is not known, so the download ends incomplete (and says so) rather
// than taking the location for free. A new SIM contact then asks for a
// fresh download first and lands on a free location, never on contact 2.
TEST_F(PhonebookSimTest, AReadWithoutAnAnswerIsNoFreeLocation) {
    sim->withholdNext("AT+CPBR=2");
    ASSERT_TRUE(Pump([&] { return core->IsReady() && core->Reader() != nullptr; }));
    ASSERT_TRUE(Pump([&] { return !core->Downloading(); }, 120000));
    EXPECT_FALSE(sync.downloadComplete);
    EXPECT_EQ(0, sync.freeLocations.Count(kSm));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(QStringLiteral("Failed to read phonebook."), shown.back());
    list = MakeList(*core, shown);
    auto fresh = std::make_unique<PhoneBookItem>();
    fresh->SetNameNumber(QStringLiteral("Fresh"), QStringLiteral("0711"), kPbkNameUcs2);
    fresh->SetStorage(kSm);
    list->Insert(std::move(fresh), handset);
    ASSERT_TRUE(Pump([&] {
        return list->Job().Idle() && list->Pending() == ContactList::PendingOp::None && !core->Downloading() &&
               core->BusyCount() == 0;
    }, 120000));
    const std::map<int, Entry> onSim = SimEntries();
    ASSERT_TRUE(onSim.count(2));
    EXPECT_EQ(QString::fromStdU16String(SimName(2)), onSim.at(2).name) << "contact 2 overwritten";
    ASSERT_TRUE(onSim.count(kEntries + 1));
    EXPECT_EQ(QStringLiteral("Fresh"), onSim.at(kEntries + 1).name);
    ExpectHandsetMatchesSim();
}


const QString kNotAnswered = QStringLiteral(
    "The modem did not answer, so it is not known whether it changed the contact(s). The phonebook is read again "
    "before the next change into the Handset Folder.");

// A handset contact deleted while the modem stops answering or goes: the
// modem did erase it, but its answer never came. The contact is kept in the
// Trash Can, and the download that follows (once the modem is back) shows
// the SIM as it is: nothing is lost (before, it stayed in the Handset
// Folder and went with the next download).
TEST_F(PhonebookSimTest, AnEraseWithoutAnAnswerKeepsTheContactOnThePc) {
    for (const bool unplugged : {false, true}) {
        SCOPED_TRACE(unplugged ? "the modem goes" : "the modem stops answering");
        ASSERT_TRUE(Downloaded());
        list = MakeList(*core, shown, handset);
        shown.clear();
        PhoneBookItem* doomed = Items(*handset)[unplugged ? 7 : 6];
        const int location = doomed->GetIndex();
        const Entry entry = EntryOf(*doomed);
        const std::string erase = "AT+CPBW=" + std::to_string(location);
        const size_t from = sim->commandCount();
        sim->withholdNext(erase);
        ASSERT_TRUE(list->Move(handset, trash, {doomed}, false));
        ASSERT_TRUE(sim->waitForCommand(erase, 60000, from));
        if (unplugged)
            sim->hangUp();
        ASSERT_TRUE(Pump([&] { return list->Job().Idle() && core->BusyCount() == 0; }));
        EXPECT_EQ(0u, SimEntries().count(location)) << "the modem erased it";
        ASSERT_EQ(1, trash->GetItemCount());
        EXPECT_EQ(entry, EntryOf(*Items(*trash)[0]));
        EXPECT_EQ(QStringLiteral("PC"), Items(*trash)[0]->GetStorage());
        EXPECT_FALSE(sync.downloadComplete);
        EXPECT_EQ(std::vector<QString>{kNotAnswered}, shown);

        // The download reads the SIM again; it may be over before a pump
        // looks, so what it asked for tells that it ran.
        const size_t again = sim->commandCount();
        if (unplugged) {
            std::string error;
            ASSERT_TRUE(sim->plugIn(&error)) << error;
            agent->Initialize(kPort, 0, {}, {}, QStringLiteral("IP"), QStringLiteral("internet"), 0);
        } else {
            ASSERT_TRUE(core->StartDownload(0));
        }
        ASSERT_TRUE(Pump([&] { return sim->waitForCommand("AT+CPBR=", 0, again); }));
        ASSERT_TRUE(Downloaded());
        ExpectHandsetMatchesSim();
        EXPECT_EQ(1, trash->GetItemCount());
        trash->ClearItems();
    }
}

// An edit that moves a SIM contact into the modem's memory at its free
// location 9, whose write the modem does but never answers: location 9 now
// holds the contact, so it is not taken for free again. The handset list is
// marked incomplete; a new contact for the modem's memory downloads first
// and does not land on location 9 (before, the failed edit gave location 9
// back and the new contact was written over the edited one).
TEST_F(PhonebookSimTest, AnEditIntoAnotherStorageWithoutAnAnswerFreesNoLocation) {
    const QString me = QStringLiteral("ME");
    ASSERT_TRUE(Downloaded());
    list = MakeList(*core, shown, handset);
    // As if the modem's memory had been counted: its location 9 is free.
    sync.ReturnLocation(me, 9);
    PhoneBookItem* target = Items(*handset)[4];
    auto changed = std::make_unique<PhoneBookItem>(*target);
    changed->SetNameNumber(QStringLiteral("Moved"), QStringLiteral("0799"), kPbkNameUcs2);
    changed->SetStorage(me);
    const size_t from = sim->commandCount();
    sim->withholdNext("AT+CPBW=9");
    ASSERT_TRUE(list->Update(4, target, std::move(changed)));
    ASSERT_TRUE(sim->waitForCommand("AT+CPBW=9", 60000, from));
    ASSERT_TRUE(Pump([&] { return list->Job().Idle() && core->BusyCount() == 0; }));
    const auto inMemory = [&] {
        return sim->withState([](modemsim::ModemState& st) {
            std::map<int, QString> out;
            for (const auto& [index, e] : st.phonebooks["ME"].entries)
                out[index] = QString::fromStdU16String(e.name);
            return out;
        });
    };
    ASSERT_EQ((std::map<int, QString>{{9, QStringLiteral("Moved")}}), inMemory()) << "the modem wrote it";
    EXPECT_FALSE(core->Downloading()) << "the phonebook was read again";
    EXPECT_EQ(0, sync.freeLocations.Count(me));
    EXPECT_EQ(kNotAnswered, shown.front());

    auto fresh = std::make_unique<PhoneBookItem>();
    fresh->SetNameNumber(QStringLiteral("Fresh"), QStringLiteral("0711"), kPbkNameUcs2);
    fresh->SetStorage(me);
    list->Insert(std::move(fresh), handset);
    ASSERT_TRUE(Pump([&] {
        return list->Job().Idle() && list->Pending() == ContactList::PendingOp::None && !core->Downloading() &&
               core->BusyCount() == 0;
    }));
    EXPECT_EQ((std::map<int, QString>{{9, QStringLiteral("Moved")}}), inMemory()) << "location 9 written over";
    ExpectHandsetMatchesSim();
}


// The commands from `from` on that change the SIM's phonebook (AT+CPBW),
// up to the first read of it (AT+CPBR).
std::vector<std::string> WritesBeforeARead(const std::vector<std::string>& log, size_t from) {
    std::vector<std::string> out;
    for (size_t i = from; i < log.size(); ++i) {
        if (log[i].rfind("AT+CPBR", 0) == 0)
            break;
        if (log[i].rfind("AT+CPBW", 0) == 0)
            out.push_back(log[i]);
    }
    return out;
}

// An edit of a SIM contact in place whose write the modem answers only after
// the program gave up on it: the modem made the edit. Nothing is written
// again before the phonebook is read (before, the old contact was written
// back over the edit), the page is not left busy, and the next change reads
// the phonebook first and shows the edit.
TEST_F(PhonebookSimTest, AnEditAnsweredTooLateIsNotWrittenBackAndLeavesThePageIdle) {
    ASSERT_TRUE(Downloaded());
    list = MakeList(*core, shown, handset);
    shown.clear();
    PhoneBookItem* target = Items(*handset)[4];
    const int location = target->GetIndex();
    auto changed = std::make_unique<PhoneBookItem>(*target);
    changed->SetNameNumber(QStringLiteral("Late"), QStringLiteral("04030001"), kPbkNameUcs2);
    const std::string write = "AT+CPBW=" + std::to_string(location) + ",";
    const size_t from = sim->commandCount();
    sim->delayNext(write, 3500);
    ASSERT_TRUE(list->Update(4, target, std::move(changed)));
    ASSERT_TRUE(sim->waitForCommand(write, 60000, from));
    ASSERT_TRUE(Pump([&] { return list->Job().Idle() && core->BusyCount() == 0 && !core->Downloading(); }));
    ASSERT_FALSE(shown.empty());
    EXPECT_EQ(kNotAnswered, shown.front());
    EXPECT_EQ(QStringLiteral("Late"), SimEntries().at(location).name) << "the modem made the edit";

    // The next change reads the phonebook first, then writes the new contact
    // at a location that is free.
    auto fresh = std::make_unique<PhoneBookItem>();
    fresh->SetNameNumber(QStringLiteral("Fresh"), QStringLiteral("0711"), kPbkNameUcs2);
    fresh->SetStorage(kSm);
    list->Insert(std::move(fresh), handset);
    ASSERT_TRUE(Pump([&] {
        return list->Job().Idle() && list->Pending() == ContactList::PendingOp::None && !core->Downloading() &&
               core->BusyCount() == 0;
    }));
    const std::vector<std::string> log = sim->commandLog();
    const std::vector<std::string> writes = WritesBeforeARead(log, from);
    ASSERT_EQ(1u, writes.size()) << "written before the phonebook was read: " << writes.back();
    EXPECT_EQ(0u, writes[0].rfind(write, 0));
    EXPECT_EQ(QStringLiteral("Late"), SimEntries().at(location).name) << "the edit was written over";
    ExpectHandsetMatchesSim();
}

// A new SIM contact and an edit of one, each written without an answer
// until the program gave up (the modem did the write): the page reads the
// phonebook again right away, and lists what the SIM holds, not what was
// read before the write.
TEST_F(PhonebookSimTest, AWriteWithoutAnAnswerIsFollowedByAReadOfThePhonebook) {
    for (const bool edit : {false, true}) {
        SCOPED_TRACE(edit ? "an edit" : "a new contact");
        ASSERT_TRUE(Downloaded());
        list = MakeList(*core, shown, handset);
        shown.clear();
        const size_t from = sim->commandCount();
        sim->withholdNext("AT+CPBW=");
        if (edit) {
            PhoneBookItem* target = Items(*handset)[6];
            auto changed = std::make_unique<PhoneBookItem>(*target);
            changed->SetNameNumber(QStringLiteral("Edited"), QStringLiteral("0712"), kPbkNameUcs2);
            ASSERT_TRUE(list->Update(6, target, std::move(changed)));
        } else {
            auto fresh = std::make_unique<PhoneBookItem>();
            fresh->SetNameNumber(QStringLiteral("Fresh"), QStringLiteral("0711"), kPbkNameUcs2);
            fresh->SetStorage(kSm);
            ASSERT_TRUE(list->Insert(std::move(fresh), handset));
        }
        ASSERT_TRUE(sim->waitForCommand("AT+CPBW=", 60000, from));
        ASSERT_TRUE(Pump([&] {
            return list->Job().Idle() && core->BusyCount() == 0 && !core->Downloading() && sync.downloadComplete;
        })) << "the phonebook is not read again";
        ASSERT_FALSE(shown.empty());
        EXPECT_EQ(kNotAnswered, shown.front());
        ExpectHandsetMatchesSim();
        sim->clearRules();
    }
}

}  // namespace
