#include "pages/call/call_history_core.h"

#include "app/core/folder_store.h"
#include "modem/agent/agent_types.h"
#include "modem/data/phonebook_item.h"
#include "modem/link/me_drv.h"
#include "pages/call/call_history.h"
#include "pages/call/history_texts.h"
#include "pages/call/tests/call_fixtures.h"
#include "pages/call/tests/scripted_call_lists.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using call_test::MakeCall;
using Rows = std::vector<std::string>;

const QString kMC = QStringLiteral("MC");
const QString kRC = QStringLiteral("RC");
const QString kLD = QStringLiteral("LD");

Rows Numbers(const FolderStore& f) {
    Rows out;
    f.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
        QString name, number;
        p->GetNameNumber(name, number);
        out.push_back(number.toStdString() + ":" + std::to_string(p->GetIndex()));
    });
    return out;
}

std::vector<PhoneBookItem*> Records(const FolderStore& f) {
    std::vector<PhoneBookItem*> out;
    f.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) { out.push_back(p); });
    return out;
}

std::vector<uint64_t> Ids(const std::vector<PhoneBookItem*>& records) {
    std::vector<uint64_t> out;
    for (const PhoneBookItem* r : records) {
        out.push_back(r->Id());
    }
    return out;
}

// The three call folders, the scripted modem and what the core asked of
// the page.
struct HistoryRig {
    HistoryRig() {
        for (int i = 0; i < 3; ++i) {
            folders[static_cast<size_t>(i)] = new FolderStore;
            root.AddSubfolder(folders[static_cast<size_t>(i)]);
        }
        for (const QString& s : {kMC, kRC, kLD}) {
            modem.storages[s].total = 10;
        }
        CallHistoryCore::Hooks h;
        h.setBusy = [this](bool busy) { log.push_back(busy ? "busy" : "idle"); };
        h.selectedFolder = [this] { return selected; };
        h.fillList = [this](FolderStore* f, int kind) {
            log.push_back(f ? "fill " + std::to_string(kind) : "clear");
        };
        h.refreshStatus = [] {};
        h.showMissedCount = [this](int count, TrayRequest tray) {
            const bool alert = tray == TrayRequest::MissedIcon;
            badge = count;
            log.push_back("missed " + std::to_string(count) + (alert ? " alert" : ""));
        };
        h.selectFirstFolder = [this] { selected = folders[0]; };
        h.downloadStarted = [this] { log.push_back("dialog"); };
        h.downloadEnded = [this] { log.push_back("dialog gone"); };
        h.modalDepth = [this] { return modal; };
        h.showMessage = [this](const QString& t) { log.push_back("box " + t.toStdString()); };
        h.removeRow = [this](const PhoneBookItem*) { ++rowsRemoved; };
        h.deleteEnded = [this] { log.push_back("delete ended"); };
        h.modemGoingDown = [this] { return goingDown; };
        h.findContact = [](const QString& number, QString& name) {
            if (number != u"5550001") {
                return false;
            }
            name = QStringLiteral("Ann");
            return true;
        };
        h.showMissingLists = [this](const std::array<bool, 3>& missing) {
            std::string text = "no lists";
            for (size_t kind = 0; kind < missing.size(); ++kind) {
                if (missing[kind]) {
                    text += " " + std::to_string(kind);
                }
            }
            if (text != "no lists") {  // logged when the modem keeps no list of some kind
                log.push_back(text);
            }
        };
        core = std::make_unique<CallHistoryCore>(folders, modem, h);
    }

    // Entries of a list at locations 1, 2, ... (no name, no time).
    void PutAll(const QString& storage, std::initializer_list<const char*> numbers) {
        int at = 1;
        for (const char* n : numbers) {
            modem.Put(storage, at++, QString(), QString::fromLatin1(n));
        }
    }

    // The dialled list of this many locations holds these, and is loaded.
    void LoadDialled(int total, std::initializer_list<const char*> numbers) {
        modem.storages[kLD].total = total;
        PutAll(kLD, numbers);
        Load();
    }

    // Phonebook ready and every request answered: the history is loaded.
    void Load() {
        core->OnPhonebookReady(true);
        modem.DeliverAll();
        ASSERT_TRUE(core->HistoryLoaded());
        log.clear();
    }

    FolderStore root;
    std::array<FolderStore*, 3> folders{};
    FolderStore* selected = nullptr;
    call_test::ScriptedCallLists modem;
    std::unique_ptr<CallHistoryCore> core;
    Rows log;
    int badge = -1;
    int modal = 0;
    int rowsRemoved = 0;
    bool goingDown = false;  // the modem is about to be powered down
};

class HistoryCoreTest : public ::testing::Test, public HistoryRig {};

TEST_F(HistoryCoreTest, DownloadReadsEveryLocationUpToEachCount) {
    modem.storages[kMC].total = 3;
    modem.storages[kRC].total = 0;
    modem.storages[kLD].total = 2;
    modem.Put(kMC, 1, QString(), QStringLiteral("111"));
    modem.Put(kMC, 3, QString(), QStringLiteral("333"));
    modem.Put(kLD, 1, QString(), QStringLiteral("777"));
    modem.Put(kLD, 2, QString(), QStringLiteral("888"));
    selected = folders[2];
    core->OnPhonebookReady(true);
    EXPECT_EQ(core->BusyCount(), 1);
    EXPECT_TRUE(core->Downloading());
    modem.DeliverAll();

    // An empty list is read at 1 too, and each list's location 1 once more
    // after its reads (to see that it stood still).
    EXPECT_EQ(modem.reads, 3 + 1 + 2 + 3);
    EXPECT_EQ(Numbers(*folders[0]), (Rows{"111:1", "333:3"}));
    EXPECT_TRUE(Numbers(*folders[1]).empty());
    EXPECT_EQ(Numbers(*folders[2]), (Rows{"777:1", "888:2"}));
    EXPECT_EQ(Records(*folders[2]).front()->GetStorage(), kLD);
    EXPECT_EQ(core->Limit(kHistoryMissed), 3);
    EXPECT_EQ(core->Limit(kHistoryDialled), 2);
    EXPECT_EQ(log, (Rows{"busy", "clear", "dialog", "fill 2", "dialog gone", "idle"}));
    EXPECT_EQ(core->BusyCount(), 0);
    EXPECT_FALSE(core->Downloading());
    QString last;
    ASSERT_TRUE(core->GetLastDialledNumber(last));
    EXPECT_EQ(last, QStringLiteral("777"));
}

TEST_F(HistoryCoreTest, ALocationAnsweredWithAnErrorIsReadAgainAndNeverTakenForEmpty) {
    // The missed list 111, 222, 333; the read of location 2 is answered
    // with an error (the SIM busy) once or every time. Once: the second read
    // lists 222. Every time: 222 is not listed as absent in silence: the
    // user is told that one location could not be read.
    const std::string notWhole = "box " + HistoryText(kStrHistoryNotReadWhole).arg(1).toStdString();
    const struct {
        const char* label;
        int errors;
        Rows listed;
        bool told;
    } cases[] = {
        {"one error", 1, {"111:1", "222:2", "333:3"}, false},
        {"errors every time", 1000, {"111:1", "333:3"}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HistoryRig t;
        t.modem.storages[kMC].total = 3;
        t.PutAll(kMC, {"111", "222", "333"});
        int errors = c.errors;
        t.modem.readError = [&](const QString& storage, int index) {
            return storage == kMC && index == 2 && errors-- > 0 ? 14 : 0;
        };
        t.core->OnPhonebookReady(true);
        t.modem.DeliverAll();
        ASSERT_TRUE(t.core->HistoryLoaded());
        EXPECT_EQ(Numbers(*t.folders[kHistoryMissed]), c.listed);
        EXPECT_EQ(std::count(t.log.begin(), t.log.end(), notWhole), c.told ? 1 : 0);
    }
}

TEST_F(HistoryCoreTest, AnErrorAnswerAfterAnEraseTellsNothingAboutTheGap) {
    // The dialled list 111, 222, 333 without times on a modem that closes
    // gaps; the user deletes 111, and the read of location 1 after the erase
    // is answered with an error, twice. Whether the modem closed the gap is
    // not known: the folder shows the list as the modem has it (read again),
    // not 222 and 333 where they were.
    PutAll(kLD, {"111", "222", "333"});
    Load();
    ASSERT_TRUE(core->StartDelete(folders[kHistoryDialled], Ids({Records(*folders[kHistoryDialled])[0]}),
                                  DeleteScope::Selected));
    int errors = 2;
    modem.readError = [&](const QString& storage, int index) {
        if (storage != kLD || index != 1 || modem.erases != 1 || errors == 0) {
            return 0;
        }
        --errors;
        return 14;
    };
    modem.DeliverAll();
    EXPECT_EQ(modem.erases, 1);
    EXPECT_EQ(errors, 0);
    EXPECT_EQ(modem.Entries(kLD), (Rows{"222:1", "333:2"}));
    EXPECT_EQ(Numbers(*folders[kHistoryDialled]), modem.Entries(kLD));
    EXPECT_FALSE(core->Deleting());
}

TEST_F(HistoryCoreTest, ACallFiledUnseenBetweenTheCheckReadAndTheEraseIsFoundOut) {
    // The dialled list 111, 222, 333 on a modem that closes gaps and on one
    // that leaves them; the user deletes 333, and the modem files a call the
    // program never saw after the check read of 3 and before the erase: the
    // erase takes 222, which the user kept. The user is told, 333 is not
    // said to be gone, and the folder shows the list as the modem has it.
    const std::string told = "box " + HistoryText(kStrKeptRecordErased).toStdString();
    for (const bool closesGap : {true, false}) {
        SCOPED_TRACE(closesGap ? "closes gaps" : "leaves gaps");
        HistoryRig t;
        t.modem.closesGap = closesGap;
        t.PutAll(kLD, {"111", "222", "333"});
        t.Load();
        ASSERT_TRUE(t.core->StartDelete(t.folders[kHistoryDialled], Ids({Records(*t.folders[kHistoryDialled])[2]}),
                                        DeleteScope::Selected));
        const int reads = t.modem.reads;
        ASSERT_TRUE(t.modem.DeliverOne());  // the check read of 3
        ASSERT_EQ(t.modem.reads, reads + 1);
        t.modem.PushFront(kLD, QStringLiteral("999"));
        t.modem.DeliverAll();
        ASSERT_EQ(t.modem.erases, 1);
        const Rows left = closesGap ? Rows{"999:1", "111:2", "333:3"} : Rows{"999:1", "111:2", "333:4"};
        EXPECT_EQ(t.modem.Entries(kLD), left);
        EXPECT_EQ(std::count(t.log.begin(), t.log.end(), told), 1);
        EXPECT_EQ(Numbers(*t.folders[kHistoryDialled]), left) << "read again";
        EXPECT_FALSE(t.core->Deleting());
    }
}

TEST_F(HistoryCoreTest, RefusedDownloadsAndListsTheModemDoesNotKeep) {
    // A modem that refuses a list's count keeps no such list: no message box
    // (nothing the user could do about it), the other lists are read, the
    // page says which lists there are none of, and the calls of this session
    // show in those folders.
    struct Row {
        const char* name;
        int refuse;               // every request refused with this code
        std::vector<QString> drop;  // lists the modem does not keep: their counts fail
        bool loaded;
        Rows log;
    } rows[] = {
        {"count refused by the agent", 1024, {}, false, {"busy", "clear", "idle"}},
        {"no dialled list", 0, {kLD}, true, {"busy", "clear", "dialog", "no lists 2", "dialog gone", "idle"}},
        {"no list at all", 0, {kMC, kRC, kLD}, true, {"busy", "clear", "no lists 0 1 2", "dialog gone", "idle"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        HistoryRig t;
        t.modem.refuseCode = r.refuse;
        for (const QString& storage : r.drop) {
            t.modem.storages.erase(storage);
        }
        t.core->OnPhonebookReady(true);
        t.modem.DeliverAll();
        EXPECT_EQ(t.log, r.log);
        EXPECT_EQ(t.core->HistoryLoaded(), r.loaded);
        EXPECT_FALSE(t.core->Downloading());
        EXPECT_EQ(t.core->BusyCount(), 0);
        if (!r.loaded) {
            continue;
        }
        // No read of a list not kept; location 1 of each list kept is read
        // once more after its reads.
        EXPECT_EQ(t.modem.reads, 11 * (3 - static_cast<int>(r.drop.size())));
        EXPECT_TRUE(t.core->ListMissing(kHistoryDialled));
        // A dialled call: the modem refuses to store it, the folder shows it.
        t.modem.refuseCode = 0;
        t.core->AddCallRecord(MakeCall(1, CCall::Active, "5550777", 0, 0), 1765703107);
        t.modem.DeliverAll();
        EXPECT_EQ(Numbers(*t.folders[kHistoryDialled]), (Rows{"5550777:0"}));
        // A repeated download (a re-plug) says it again, and no more.
        t.log.clear();
        t.core->ReloadHistory();
        t.modem.DeliverAll();
        EXPECT_EQ(std::count_if(t.log.begin(), t.log.end(), [](const std::string& l) { return l.rfind("box", 0) == 0; }),
                  0);
    }
}

TEST_F(HistoryCoreTest, CancelKeepsWhatWasRead) {
    modem.Put(kMC, 1, QString(), QStringLiteral("111"));
    modem.Put(kMC, 2, QString(), QStringLiteral("222"));
    core->OnPhonebookReady(true);
    for (int i = 0; i < 3; ++i) {
        modem.DeliverOne();  // the counts
    }
    modem.DeliverOne();  // MC 1
    core->CancelDownload();
    // MC 2 was in flight; the list is checked (counted, location 1 read
    // again), stood, and what was read of it stays.
    modem.DeliverAll();
    EXPECT_EQ(modem.reads, 3);
    EXPECT_EQ(Numbers(*folders[0]), (Rows{"111:1", "222:2"}));
    EXPECT_FALSE(core->Downloading());
    EXPECT_EQ(core->BusyCount(), 0);
}

// A download that gets no answer (the modem stopped answering, or went)
// gives nothing: the history keeps what it showed, and a modem that stopped
// answering is said; one that went is not (its removal is shown elsewhere).
TEST(HistoryDownloadFailure, KeepsTheHistoryItShowed) {
    struct Row {
        const char* name;
        int failAt;  // the request that fails: 1-3 the counts, 4 on the reads
        int code;
        bool box;
    } rows[] = {
        {"count timed out", 2, 32512, true},
        {"count cancelled", 1, 32514, false},
        {"read timed out", 5, 32512, true},
        {"read cancelled", 4, 32514, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        HistoryRig t;
        t.PutAll(kLD, {"5550002", "5550001"});
        t.Load();
        t.selected = t.folders[2];
        const std::vector<uint64_t> before = Ids(Records(*t.folders[2]));
        t.PutAll(kLD, {"5550003", "5550002", "5550001"});
        t.modem.failAt = r.failAt;
        t.modem.failCode = r.code;
        t.core->ReloadHistory();
        t.modem.DeliverAll();
        EXPECT_FALSE(t.core->Downloading());
        EXPECT_EQ(t.core->BusyCount(), 0);
        EXPECT_EQ(Numbers(*t.folders[2]), (Rows{"5550002:1", "5550001:2"}));
        EXPECT_EQ(Ids(Records(*t.folders[2])), before) << "the same records";
        EXPECT_EQ(t.log.back(), r.box ? "box Failed to read call history!" : "idle");
        EXPECT_EQ(std::count(t.log.begin(), t.log.end(), "fill 2"), 1) << "the list shows them again";
        // A refused read (the agent gave up on the modem) ends it alike.
        t.log.clear();
        t.modem.failAt = 0;
        t.core->ReloadHistory();
        for (int i = 0; i < 4; ++i) {
            t.modem.DeliverOne();
        }
        t.modem.refuseCode = 1024;
        t.modem.DeliverAll();
        EXPECT_FALSE(t.core->Downloading());
        EXPECT_EQ(Numbers(*t.folders[2]), (Rows{"5550002:1", "5550001:2"}));
        // A download that is answered replaces them.
        t.modem.refuseCode = 0;
        t.core->ReloadHistory();
        t.modem.DeliverAll();
        EXPECT_EQ(Numbers(*t.folders[2]), (Rows{"5550003:1", "5550002:2", "5550001:3"}));
    }
}

// A finished call is filed the way the modem filed it, read from the modem:
// whether it took the write, whether it dropped the older entry of the
// number, whether it filed the call itself. The dialled list has four
// locations; its entries have no time.
TEST(HistoryFiling, TheFolderFollowsTheWayTheModemFiledTheCall) {
    using W = call_test::ScriptedCallLists::Writes;
    struct Row {
        const char* name;
        W writes;
        bool dropsOlder;
        std::initializer_list<const char*> before;
        const char* call;
        Rows after;    // the folder, and the modem's list (less PC-side records)
        int reads;     // locations read to tell how
    } rows[] = {
        {"stored, a new number", W::Stored, false, {"A", "B"}, "C", {"C:1", "A:2", "B:3"}, 0},
        {"stored, older kept", W::Stored, false, {"A", "B", "A"}, "B", {"B:1", "A:2", "B:3", "A:4"}, 1},
        {"stored, older dropped", W::Stored, true, {"A", "B", "A"}, "B", {"B:1", "A:2", "A:3"}, 1},
        {"stored, full, older kept", W::Stored, false, {"A", "B", "C", "A"}, "C", {"C:1", "A:2", "B:3", "C:4"}, 1},
        {"stored, full, older dropped", W::Stored, true, {"A", "B", "C", "A"}, "C", {"C:1", "A:2", "B:3", "A:4"},
         1},
        {"stored, the newest again, older kept", W::Stored, false, {"A", "B"}, "A", {"A:1", "A:2", "B:3"}, 1},
        {"stored, the newest again, older dropped", W::Stored, true, {"A", "B"}, "A", {"A:1", "B:2"}, 1},
        {"filed by the modem", W::RefusedButFiled, false, {"A", "B"}, "C", {"C:1", "A:2", "B:3"}, 1},
        {"filed by the modem, older kept", W::RefusedButFiled, false, {"A", "B", "A"}, "B",
         {"B:1", "A:2", "B:3", "A:4"}, 2},
        {"filed by the modem, older dropped", W::RefusedButFiled, true, {"A", "B", "A"}, "B", {"B:1", "A:2", "A:3"},
         2},
        {"refused, not filed", W::Refused, false, {"A", "B"}, "C", {"C:0", "A:1", "B:2"}, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        HistoryRig t;
        t.modem.storages[kLD].total = 4;
        t.modem.writeMode = r.writes;
        t.modem.dropsOlder = r.dropsOlder;
        t.PutAll(kLD, r.before);
        t.Load();
        const int readsBefore = t.modem.reads;
        t.core->AddCallRecord(MakeCall(1, CCall::Active, r.call, 0, 0), 1765703107);
        t.modem.DeliverAll();
        EXPECT_EQ(t.core->PendingWrites(), 0);
        EXPECT_EQ(Numbers(*t.folders[2]), r.after);
        Rows onModem = r.after;
        std::erase_if(onModem, [](const std::string& e) { return e.ends_with(":0"); });
        EXPECT_EQ(t.modem.Entries(kLD), onModem);
        EXPECT_EQ(t.modem.reads - readsBefore, r.reads);
        EXPECT_FALSE(t.core->Downloading()) << "no download needed";
    }
}

// A call ends before the lists were first read, and the modem refuses its
// record's write, filing the call itself or not: the first download lists it
// once, as the modem's or as a record kept on the PC side.
TEST(HistoryFiling, ARefusedCallBeforeTheFirstDownloadIsListedOnce) {
    using W = call_test::ScriptedCallLists::Writes;
    const struct {
        const char* name;
        W writes;
        std::vector<const char*> calls;  // in the order they ended
        Rows after;
    } rows[] = {
        {"filed by the modem", W::RefusedButFiled, {"C"}, {"C:1", "A:2"}},
        {"not filed", W::Refused, {"C"}, {"C:0", "A:1"}},
        {"two filed by the modem", W::RefusedButFiled, {"C", "D"}, {"D:1", "C:2", "A:3"}},
        {"two of the list's number filed", W::RefusedButFiled, {"A", "A"}, {"A:1", "A:2", "A:3"}},
        {"two not filed", W::Refused, {"C", "D"}, {"D:-1", "C:0", "A:1"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        HistoryRig t;
        t.modem.storages[kLD].total = 4;
        t.modem.writeMode = r.writes;
        t.PutAll(kLD, {"A"});
        std::time_t now = 1765703107;
        for (const char* number : r.calls) {
            t.core->AddCallRecord(MakeCall(1, CCall::Active, number, 0, 0), now += 30);
            t.modem.DeliverAll();
        }
        t.Load();
        EXPECT_EQ(Numbers(*t.folders[2]), r.after);
    }
}

// Calls that end as the modem powers down (their writes go out unfiled) on
// a modem that refuses the program's writes, filing the calls itself or
// not: the download after lists each call once.
TEST(HistoryFiling, CallsEndingAsTheModemPowersDownAreListedOnce) {
    using W = call_test::ScriptedCallLists::Writes;
    const struct {
        const char* name;
        W writes;
        Rows after;
    } rows[] = {
        {"filed by the modem", W::RefusedButFiled, {"D:1", "C:2", "A:3"}},
        {"not filed", W::Refused, {"D:-1", "C:0", "A:1"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        HistoryRig t;
        ASSERT_NO_FATAL_FAILURE(t.LoadDialled(4, {"A"}));
        t.modem.writeMode = r.writes;
        t.goingDown = true;
        t.core->AddCallRecord(MakeCall(1, CCall::Active, "C", 0, 0), 1765703107);
        t.core->AddCallRecord(MakeCall(2, CCall::Active, "D", 0, 0), 1765703137);
        t.modem.DeliverAll();
        t.goingDown = false;
        t.core->ReloadHistory();
        t.modem.DeliverAll();
        EXPECT_FALSE(t.core->Downloading());
        EXPECT_EQ(Numbers(*t.folders[2]), r.after);
    }
}

// A call ends as the modem goes: the agent refuses its record's write, or
// the modem refuses it and the read that tells how the modem filed it is
// cancelled. The call shows on the PC side; once the modem is back the
// download after lists it once, as the modem's when the modem filed it
// itself, else still on the PC side, unless the user deleted it meanwhile.
TEST(HistoryFiling, ACallTheModemWentForIsListedOnceAfterTheNextDownload) {
    using W = call_test::ScriptedCallLists::Writes;
    const struct {
        const char* name;
        int refuse;     // the agent's refusal of every request
        W writes;
        int cancelAt;   // the request answered "cancelled" (1 the write, 2 the read)
        bool modemFiled;  // the modem filed the call itself before it went
        bool deleted;   // the user deletes the call's record before the download
        Rows after;
    } rows[] = {
        {"write refused, not filed", 1024, W::Stored, 0, false, false, {"C:0", "A:1"}},
        {"write refused, filed by the modem", 1024, W::Stored, 0, true, false, {"C:1", "A:2"}},
        {"write refused, deleted", 1024, W::Stored, 0, false, true, {"A:1"}},
        {"read cancelled, not filed", 0, W::Refused, 2, false, false, {"C:0", "A:1"}},
        {"read cancelled, filed by the modem", 0, W::RefusedButFiled, 2, false, false, {"C:1", "A:2"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        HistoryRig t;
        ASSERT_NO_FATAL_FAILURE(t.LoadDialled(4, {"A"}));
        t.modem.writeMode = r.writes;
        t.modem.refuseCode = r.refuse;
        t.modem.failAt = r.cancelAt;
        t.modem.failCode = RESULT_CANCELLED;
        t.core->AddCallRecord(MakeCall(1, CCall::Active, "C", 0, 0), 1765703107);
        t.modem.DeliverAll();
        t.modem.refuseCode = 0;
        EXPECT_EQ(t.core->PendingWrites(), 0);
        ASSERT_EQ(Numbers(*t.folders[2]), (Rows{"C:0", "A:1"}));
        if (r.modemFiled) {
            t.modem.PushFront(kLD, QStringLiteral("C"));
        }
        if (r.deleted) {
            ASSERT_TRUE(t.core->StartDelete(t.folders[2], {Records(*t.folders[2]).front()->Id()},
                                            DeleteScope::Selected));
            t.modem.DeliverAll();
            ASSERT_EQ(Numbers(*t.folders[2]), (Rows{"A:1"}));
        }
        t.core->ReloadHistory();
        t.modem.DeliverAll();
        EXPECT_FALSE(t.core->Downloading());
        EXPECT_EQ(Numbers(*t.folders[2]), r.after);
    }
}

// A call of the number the dialled list begins with (entries without
// times): the modem refuses the write and the read that tells how it filed
// the call times out, so the list is read again. When the list moved one
// location down under a new record of the number, the modem filed the call
// and it is listed once; when that cannot be told (the list reads as it
// did, or more came on top) the call is kept on the PC side too, never
// dropped.
TEST(HistoryFiling, AnUnansweredFilingOfTheNumberOnTopIsToldByTheRecordsThatMoved) {
    const struct {
        const char* name;
        int total;  // the list's locations
        std::initializer_list<const char*> before;
        std::initializer_list<const char*> filed;  // the list once the call ended
        Rows after;
    } rows[] = {
        {"filed on top, the older kept", 4, {"A", "B"}, {"A", "A", "B"}, {"A:1", "A:2", "B:3"}},
        {"filed on top of a full list", 3, {"A", "B", "C"}, {"A", "A", "B"}, {"A:1", "A:2", "B:3"}},
        {"not filed, or the older dropped", 4, {"A", "B"}, {"A", "B"}, {"A:0", "A:1", "B:2"}},
        {"two records of the number on top", 5, {"A", "B"}, {"A", "A", "A", "B"}, {"A:0", "A:1", "A:2", "A:3", "B:4"}},
        {"another number on top", 4, {"A", "B"}, {"Z", "A", "B"}, {"A:0", "Z:1", "A:2", "B:3"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        HistoryRig t;
        t.modem.storages[kLD].total = r.total;
        t.PutAll(kLD, r.before);
        t.Load();
        t.modem.writeMode = call_test::ScriptedCallLists::Writes::Refused;
        t.modem.failAt = 2;  // the read after the write
        t.modem.failCode = RESULT_TIMEOUT;
        t.core->AddCallRecord(MakeCall(1, CCall::Active, "A", 0, 0), 1765703107);
        ASSERT_TRUE(t.modem.DeliverOne());  // the write, refused
        t.modem.storages[kLD].entries.clear();
        t.PutAll(kLD, r.filed);
        t.modem.DeliverAll();
        EXPECT_FALSE(t.core->Downloading());
        EXPECT_EQ(t.modem.Entries(kLD).size(), r.filed.size());
        EXPECT_EQ(Numbers(*t.folders[2]), r.after);
    }
}

// The list moved otherwise while a call was filed (a location holds what no
// way of filing it explains): the list is read again, but not under a
// question, whose delete would find the records it was asked for gone; the
// delete that follows reads it again when it ended.
TEST(HistoryFiling, AListThatMovedOtherwiseIsReadAgainOutsideAQuestion) {
    for (const int question : {0, 1}) {
        SCOPED_TRACE(question);
        HistoryRig t;
        t.modem.storages[kLD].total = 4;
        t.PutAll(kLD, {"A", "B", "A"});
        t.Load();
        t.core->AddCallRecord(MakeCall(1, CCall::Active, "B", 0, 0), 1765703107);
        ASSERT_TRUE(t.modem.DeliverOne());                       // the write: B A B A
        t.modem.Put(kLD, 3, QString(), QStringLiteral("Q"));     // and something else
        t.modal = question;
        ASSERT_TRUE(t.modem.DeliverOne());                       // the read of location 3
        EXPECT_EQ(t.core->Downloading(), question == 0);
        t.modal = 0;
        if (question != 0) {
            const std::vector<uint64_t> ids = Ids(Records(*t.folders[2]));
            ASSERT_TRUE(t.core->StartDelete(t.folders[2], {ids.front()}, DeleteScope::Selected));
            while (!t.core->Downloading() && t.modem.DeliverOne()) {
            }
            EXPECT_TRUE(t.core->Downloading()) << "after the delete";
        }
        t.modem.DeliverAll();
        EXPECT_EQ(Numbers(*t.folders[2]), t.modem.Entries(kLD));
    }
}

// Two calls end at once: each is written and filed in turn, so that how the
// modem filed one is read against the list as it was before it.
TEST_F(HistoryCoreTest, FinishedCallsAreWrittenAndFiledOneAtATime) {
    modem.storages[kLD].total = 4;
    PutAll(kLD, {"A", "B"});
    Load();
    core->AddCallRecord(MakeCall(1, CCall::Active, "B", 0, 0), 1765703107);
    core->AddCallRecord(MakeCall(2, CCall::Active, "A", 0, 0), 1765703108);
    EXPECT_EQ(modem.InFlight(), 1) << "the second write waits";
    EXPECT_EQ(core->PendingWrites(), 2);
    modem.DeliverAll();
    EXPECT_EQ(modem.Entries(kLD), (Rows{"A:1", "B:2", "A:3", "B:4"}));
    EXPECT_EQ(Numbers(*folders[2]), modem.Entries(kLD));
    EXPECT_EQ(core->PendingWrites(), 0);
}

TEST_F(HistoryCoreTest, NoDownloadWhileAModalWindowIsOpen) {
    modal = 1;
    core->OnPhonebookReady(true);
    EXPECT_TRUE(core->PhonebookReady());
    EXPECT_FALSE(core->Downloading());
    EXPECT_EQ(modem.InFlight(), 0);
    core->OnPhonebookReady(false);
    EXPECT_FALSE(core->PhonebookReady());
}

// The reload a ready phonebook skipped under a box runs once the last box
// has closed: once, only while the phonebook is still ready and the modem
// there, and after the phonebook page's own work (a download of it passes
// the value again when it ends).
TEST(HistoryCatchUpTest, TheSkippedReloadRunsOnceAfterTheLastBox) {
    const struct {
        const char* label;
        std::function<void(HistoryRig&)> meanwhile;  // with the box open
        bool modemReady;
        int reloads;
    } cases[] = {
        {"nothing else", {}, true, 1},
        {"a second report", [](HistoryRig& t) { t.core->OnPhonebookReady(true); }, true, 1},
        {"a not-ready report", [](HistoryRig& t) { t.core->OnPhonebookReady(false); }, true, 0},
        {"the modem goes", {}, false, 0},
        {"the phonebook page works, then passes the value again",
         [](HistoryRig& t) {
             t.core->OnPageIdleState(1, false);
             t.modal = 0;
             t.core->CatchUpReload(true);  // waits for the phonebook page
             EXPECT_FALSE(t.core->Downloading());
             t.core->OnPhonebookReady(true);
             t.core->OnPageIdleState(1, true);
         },
         true, 1},
        {"a reload runs as the box closes",
         [](HistoryRig& t) {
             t.modal = 0;
             t.core->ReloadHistory();
         },
         true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        HistoryRig t;
        t.PutAll(kMC, {"111"});
        t.modal = 1;
        t.core->OnPhonebookReady(true);
        EXPECT_FALSE(t.core->Downloading());
        if (c.meanwhile) {
            c.meanwhile(t);
        }
        t.modal = 0;
        t.core->CatchUpReload(c.modemReady);
        t.core->CatchUpReload(c.modemReady);  // a later box: nothing is left
        t.modem.DeliverAll();
        t.core->CatchUpReload(c.modemReady);
        EXPECT_EQ(std::count(t.log.begin(), t.log.end(), "clear"), c.reloads);
        EXPECT_EQ(Numbers(*t.folders[0]), c.reloads > 0 ? Rows{"111:1"} : Rows{});
        EXPECT_FALSE(t.core->ReloadRemembered());
        EXPECT_FALSE(t.core->Downloading());
    }
}

// A notice that comes while another box is open leaves the reload for the
// close of that one.
TEST_F(HistoryCoreTest, TheSkippedReloadWaitsForEveryBox) {
    modal = 1;
    core->OnPhonebookReady(true);
    modal = 2;
    core->CatchUpReload(true);
    modal = 1;
    core->CatchUpReload(true);
    EXPECT_FALSE(core->Downloading());
    EXPECT_TRUE(core->ReloadRemembered());
    modal = 0;
    core->CatchUpReload(true);
    EXPECT_TRUE(core->Downloading());
}

TEST_F(HistoryCoreTest, FinishedCallsGoToTheModemThenTheirFolder) {
    Load();
    selected = folders[0];
    core->AddCallRecord(MakeCall(1, CCall::Incoming, "5550001", 0, 1), 1765703107);
    core->AddCallRecord(MakeCall(2, CCall::Active, "+4930", 0, 0), 1765703107);
    core->AddCallRecord(MakeCall(3, CCall::Active, "", 0, 0), 1765703107);  // no number: not recorded
    EXPECT_EQ(core->PendingWrites(), 2);
    EXPECT_TRUE(Numbers(*folders[0]).empty());  // nothing before the modem took it
    modem.DeliverAll();
    EXPECT_EQ(modem.writes, 2);
    EXPECT_EQ(Numbers(*folders[0]), (Rows{"5550001:1"}));
    EXPECT_EQ(Numbers(*folders[2]), (Rows{"+4930:1"}));
    EXPECT_EQ(core->MissedCount(), 1);
    EXPECT_EQ(core->ShownKind(), kHistoryDialled);
    EXPECT_EQ(core->NewRecords(kHistoryMissed), 1);
    EXPECT_EQ(log, (Rows{"missed 1 alert", "fill 0"}));

    // A write the modem fails or the agent refuses keeps its record on the
    // PC side (an index below 1), newest first; the modem's records keep
    // their indexes.
    modem.failWriteNumber = 3;
    core->AddCallRecord(MakeCall(1, CCall::Incoming, "999", 0, 1), 0);
    modem.refuseCode = 1024;
    core->AddCallRecord(MakeCall(1, CCall::Incoming, "998", 0, 1), 0);
    modem.DeliverAll();
    EXPECT_EQ(Numbers(*folders[0]), (Rows{"998:-1", "999:0", "5550001:1"}));
    EXPECT_EQ(core->MissedCount(), 3);
    EXPECT_EQ(core->PendingWrites(), 0);

    // Showing the page clears the indication.
    core->ClearCallInd();
    EXPECT_EQ(badge, 0);
    EXPECT_EQ(core->MissedCount(), 0);
}

TEST_F(HistoryCoreTest, MissedCallBeforeTheFirstDownloadShowsAfterIt) {
    core->AddCallRecord(MakeCall(1, CCall::Incoming, "5550001", 0, 1), 0);
    modem.DeliverAll();
    EXPECT_EQ(modem.writes, 1);
    EXPECT_TRUE(Numbers(*folders[0]).empty());
    EXPECT_EQ(badge, 1);
    core->OnPhonebookReady(true);
    modem.DeliverAll();
    EXPECT_EQ(Numbers(*folders[0]), (Rows{"5550001:1"}));
    EXPECT_EQ(core->MissedCount(), 1);
    EXPECT_EQ(log.back(), "idle");
    EXPECT_NE(std::find(log.begin(), log.end(), "missed 1"), log.end());

    // A repeated download clears the indication.
    core->ReloadHistory();
    modem.DeliverAll();
    EXPECT_EQ(core->MissedCount(), 0);
    EXPECT_EQ(badge, 0);
}

TEST_F(HistoryCoreTest, ContactsChangedNamesTheShownRecords) {
    modem.Put(kRC, 1, QString(), QStringLiteral("5550001"));
    modem.Put(kRC, 2, QString(), QStringLiteral("42"));
    Load();
    selected = folders[1];
    core->OnContactsChanged();
    const auto records = Records(*folders[1]);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0]->GetName(), QStringLiteral("Ann"));
    EXPECT_EQ(records[1]->GetName(), QStringLiteral("[Unknown]"));
    EXPECT_EQ(log, (Rows{"fill 1"}));
}

TEST_F(HistoryCoreTest, CleanOfTheMissedFolderClearsTheIndication) {
    struct Row {
        int kind;
        DeleteScope scope;
        int missedAfter;
    } rows[] = {{kHistoryMissed, DeleteScope::WholeFolder, 0},
                {kHistoryMissed, DeleteScope::Selected, 1},
                {kHistoryDialled, DeleteScope::WholeFolder, 1}};
    for (const Row& r : rows) {
        HistoryRig t;
        const QString storage = HistoryStorage(r.kind);
        t.modem.Put(storage, 1, QString(), QStringLiteral("111"));
        t.modem.Put(storage, 2, QString(), QStringLiteral("222"));
        t.modem.Put(storage, 3, QString(), QStringLiteral("333"));
        t.Load();
        t.core->SetCallIndication(1);
        FolderStore* f = t.folders[static_cast<size_t>(r.kind)];
        const auto records = Records(*f);
        // "Clean" takes every record; a selection the first and the last.
        const std::vector<PhoneBookItem*> chosen =
            r.scope == DeleteScope::WholeFolder ? records : std::vector<PhoneBookItem*>{records[0], records[2]};
        ASSERT_TRUE(t.core->StartDelete(f, Ids(chosen), r.scope));
        EXPECT_FALSE(t.core->StartDelete(f, Ids(chosen), r.scope));  // one delete at a time
        t.modem.DeliverAll();
        const Rows left = r.scope == DeleteScope::WholeFolder ? Rows{} : Rows{"222:1"};
        EXPECT_EQ(Numbers(*f), left) << r.kind << " scope " << static_cast<int>(r.scope);
        // The modem holds exactly what the folder shows.
        Rows onModem;
        for (const auto& [index, e] : t.modem.storages[storage].entries) {
            QString name, number;
            e.GetNameNumber(name, number);
            onModem.push_back(number.toStdString() + ":" + std::to_string(index));
        }
        EXPECT_EQ(onModem, left) << r.kind << " scope " << static_cast<int>(r.scope);
        EXPECT_EQ(t.rowsRemoved, static_cast<int>(chosen.size()));
        EXPECT_EQ(t.core->MissedCount(), r.missedAfter) << r.kind << " scope " << static_cast<int>(r.scope);
        EXPECT_FALSE(t.core->Deleting());
    }
}

TEST_F(HistoryCoreTest, DeleteErasesExactlyTheChosenRecordsOnEitherKindOfModem) {
    // Records that share a number and have no time (27.007's lists carry
    // none); a modem that closes the gap after an erase and one that leaves
    // it. The folder shows what the modem holds, and a fresh download agrees.
    struct Row {
        const char* name;
        bool closesGap;
        Rows after;
    } rows[] = {
        {"closes gaps", true, {"5550002:1", "5550002:2"}},
        {"leaves gaps", false, {"5550002:2", "5550002:5"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        HistoryRig t;
        t.modem.closesGap = r.closesGap;
        t.PutAll(kLD, {"5550003", "5550002", "5550001", "5550002", "5550002"});
        t.Load();
        const std::vector<PhoneBookItem*> records = Records(*t.folders[kHistoryDialled]);
        ASSERT_EQ(records.size(), 5u);
        ASSERT_TRUE(t.core->StartDelete(t.folders[kHistoryDialled], Ids({records[0], records[2], records[3]}),
                                        DeleteScope::Selected));
        t.modem.DeliverAll();
        EXPECT_EQ(t.modem.erases, 3);
        EXPECT_EQ(t.modem.Entries(kLD), r.after);
        EXPECT_EQ(Numbers(*t.folders[kHistoryDialled]), r.after);
        EXPECT_EQ(t.rowsRemoved, 3);
        t.core->ReloadHistory();
        t.modem.DeliverAll();
        EXPECT_EQ(Numbers(*t.folders[kHistoryDialled]), r.after) << "after a fresh download";
    }
}

TEST_F(HistoryCoreTest, CallsTheModemStoresItselfDuringADeleteMoveNothingWrong) {
    // A modem that keeps its lists itself, with its times, stores a call at
    // location 1 while the delete runs, and once more before it began: the
    // chosen records are the ones erased, and the history is read again.
    for (const bool closesGap : {false, true}) {
        SCOPED_TRACE(closesGap ? "closes gaps" : "leaves gaps");
        HistoryRig t;
        t.modem.closesGap = closesGap;
        t.PutAll(kLD, {"101", "102", "103", "104"});
        for (auto& [at, e] : t.modem.storages[kLD].entries) {
            struct tm time {};
            time.tm_year = 124;
            time.tm_mday = 1;
            time.tm_hour = 20 - at;
            e.SetTime(time);
        }
        t.Load();
        t.modem.PushFront(kLD, QStringLiteral("901"));
        const std::vector<PhoneBookItem*> records = Records(*t.folders[kHistoryDialled]);
        ASSERT_TRUE(t.core->StartDelete(t.folders[kHistoryDialled], Ids({records[0], records[3]}),
                                        DeleteScope::Selected));
        while (t.modem.erases == 0 && t.modem.DeliverOne()) {
        }
        t.modem.PushFront(kLD, QStringLiteral("902"));
        t.modem.DeliverAll();
        EXPECT_EQ(t.modem.erases, 2);
        Rows numbers;
        for (const std::string& e : t.modem.Entries(kLD)) {
            numbers.push_back(e.substr(0, e.find(':')));
        }
        EXPECT_EQ(numbers, (Rows{"902", "901", "102", "103"}));
        EXPECT_EQ(Numbers(*t.folders[kHistoryDialled]), t.modem.Entries(kLD)) << "read again";
        EXPECT_FALSE(t.core->Downloading());
    }
}

TEST_F(HistoryCoreTest, DeleteWithoutPhonebookFailsAtOnce) {
    modem.Put(kLD, 1, QString(), QStringLiteral("111"));
    Load();
    core->OnPhonebookReady(false);
    ASSERT_TRUE(core->StartDelete(folders[2], Ids(Records(*folders[2])), DeleteScope::Selected));
    EXPECT_EQ(log, (Rows{"box Failed to delete call record(s)!", "delete ended"}));
    EXPECT_EQ(modem.erases, 0);
    EXPECT_EQ(Numbers(*folders[2]), (Rows{"111:1"}));
}

TEST_F(HistoryCoreTest, ReloadWaitsForTheEraseInFlight) {
    modem.Put(kLD, 1, QString(), QStringLiteral("111"));
    modem.Put(kLD, 2, QString(), QStringLiteral("222"));
    Load();
    ASSERT_TRUE(core->StartDelete(folders[2], Ids({Records(*folders[2]).front()}), DeleteScope::Selected));
    // The phonebook reports ready again while the run is out: the folder
    // keeps the record the run stands for.
    core->OnPhonebookReady(true);
    EXPECT_FALSE(core->Downloading());
    EXPECT_EQ(folders[2]->GetItemCount(), 2);
    while (!core->Downloading() && modem.DeliverOne()) {
    }
    EXPECT_EQ(modem.erases, 1);
    modem.DeliverAll();
    EXPECT_EQ(Numbers(*folders[2]), (Rows{"222:1"}));
}

TEST_F(HistoryCoreTest, RepliesAfterThePageIsGoneAreHarmless) {
    Load();
    core->AddCallRecord(MakeCall(1, CCall::Incoming, "5550001", 0, 1), 0);
    core->ReloadHistory();
    core.reset();
    EXPECT_GT(modem.DeliverAll(), 0);
    EXPECT_EQ(Numbers(*folders[0]).size(), 0u);
}

// The modem's entries of a list as "number:index".
Rows OnModem(call_test::ScriptedCallLists& modem, const QString& storage) {
    Rows out;
    for (const auto& [index, e] : modem.storages[storage].entries) {
        QString name, number;
        e.GetNameNumber(name, number);
        out.push_back(number.toStdString() + ":" + std::to_string(index));
    }
    return out;
}

TEST_F(HistoryCoreTest, FinishedCallDuringADeleteWaitsForItsEnd) {
    // "Clean" of the missed calls, and the caller of one of them calls again
    // while the erase runs: nothing the erase takes is freed under it, the
    // new call is written and filed between two erases (the delete pauses for
    // it), it is not erased, and it shows.
    modem.Put(kMC, 1, QString(), QStringLiteral("111"));
    modem.Put(kMC, 2, QString(), QStringLiteral("222"));
    modem.Put(kMC, 3, QString(), QStringLiteral("333"));
    Load();
    selected = folders[0];
    ASSERT_TRUE(core->StartDelete(folders[0], Ids(Records(*folders[0])), DeleteScope::WholeFolder));
    while (modem.erases == 0 && modem.DeliverOne()) {  // 333 erased; the run goes on with 222
    }
    core->AddCallRecord(MakeCall(1, CCall::Incoming, "222", 0, 1), 1765703107);
    EXPECT_EQ(core->PendingWrites(), 1);  // out once the erase step out ended
    modem.DeliverAll();
    EXPECT_FALSE(core->Deleting());
    EXPECT_EQ(modem.erases, 3);
    EXPECT_EQ(modem.writes, 1);
    EXPECT_EQ(OnModem(modem, kMC), (Rows{"222:1"}));
    EXPECT_EQ(Numbers(*folders[0]), (Rows{"222:1"}));
    EXPECT_EQ(rowsRemoved, 3);
}

TEST_F(HistoryCoreTest, CallsThatEndAsTheModemGoesDownAreAllWrittenAtOnce) {
    // One write is out and one waits behind it; the modem is about to be
    // powered down and a third call ends: the waiting one and the third go
    // out at once, ahead of the power-off, which no later reply would be.
    Load();
    core->AddCallRecord(MakeCall(1, CCall::Incoming, "5550001", 0, 1), 1765703107);
    core->AddCallRecord(MakeCall(2, CCall::Waiting, "5550002", 0, 1), 1765703108);
    ASSERT_EQ(modem.InFlight(), 1);
    goingDown = true;
    core->AddCallRecord(MakeCall(3, CCall::Incoming, "5550003", 0, 1), 1765703109);
    EXPECT_EQ(modem.InFlight(), 3);
    goingDown = false;
    modem.DeliverAll();
    EXPECT_EQ(modem.writes, 3);
}

TEST_F(HistoryCoreTest, DeleteAskedWhileAWriteIsOutErasesWhatWasChosen) {
    // The write lands first and moves the modem's locations: the erase takes
    // the chosen record at its location after the write.
    modem.Put(kMC, 1, QString(), QStringLiteral("111"));
    modem.Put(kMC, 2, QString(), QStringLiteral("222"));
    Load();
    core->AddCallRecord(MakeCall(1, CCall::Incoming, "999", 0, 1), 1765703107);
    ASSERT_EQ(core->PendingWrites(), 1);
    ASSERT_TRUE(core->StartDelete(folders[0], Ids({Records(*folders[0])[1]}), DeleteScope::Selected));
    EXPECT_TRUE(core->Deleting());
    EXPECT_EQ(modem.InFlight(), 1);  // the write only
    modem.DeliverAll();
    EXPECT_EQ(OnModem(modem, kMC), (Rows{"999:1", "111:2"}));
    EXPECT_EQ(Numbers(*folders[0]), (Rows{"999:1", "111:2"}));
    EXPECT_FALSE(core->Deleting());
}

TEST_F(HistoryCoreTest, FinishedCallDuringARepeatedDownloadShowsOnce) {
    modem.Put(kLD, 1, QString(), QStringLiteral("111"));
    modem.Put(kLD, 2, QString(), QStringLiteral("222"));
    Load();
    core->ReloadHistory();
    for (int i = 0; i < 4; ++i) {
        modem.DeliverOne();  // the counts and the first read
    }
    core->AddCallRecord(MakeCall(1, CCall::Active, "333", 0, 0), 1765703107);
    modem.DeliverAll();
    EXPECT_FALSE(core->Downloading());
    EXPECT_EQ(Numbers(*folders[2]), (Rows{"333:1", "111:2", "222:3"}));
    EXPECT_EQ(OnModem(modem, kLD), Numbers(*folders[2]));
}

TEST_F(HistoryCoreTest, CallsTheModemRefusesToStoreStayOnThePcSide) {
    modem.Put(kLD, 1, QString(), QStringLiteral("111"));
    modem.Put(kLD, 2, QString(), QStringLiteral("222"));
    Load();
    selected = folders[2];
    // Refused by the modem, refused by the agent, and a second call of the
    // first number: the newest first, each call a record of its own, the
    // modem's records at their locations.
    modem.failWriteNumber = 1;
    core->AddCallRecord(MakeCall(1, CCall::Active, "333", 0, 0), 1765703107);
    modem.DeliverAll();
    modem.refuseCode = 1024;
    core->AddCallRecord(MakeCall(1, CCall::Active, "444", 0, 0), 1765703108);
    core->AddCallRecord(MakeCall(1, CCall::Active, "333", 0, 0), 1765703109);
    modem.refuseCode = 0;
    // PC-side records have indexes below 1, unique in their folder.
    EXPECT_EQ(Numbers(*folders[2]), (Rows{"333:-2", "444:-1", "333:0", "111:1", "222:2"}));
    QString last;
    ASSERT_TRUE(core->GetLastDialledNumber(last));
    EXPECT_EQ(last, QStringLiteral("333"));
    EXPECT_EQ(log.back(), "fill 2");

    // Deleting a PC-side record and a modem record: only the latter is
    // erased on the modem.
    std::vector<PhoneBookItem*> records = Records(*folders[2]);
    ASSERT_TRUE(core->StartDelete(folders[2], Ids({records[1], records[4]}), DeleteScope::Selected));
    modem.DeliverAll();
    EXPECT_EQ(modem.erases, 1);
    EXPECT_EQ(OnModem(modem, kLD), (Rows{"111:1"}));
    EXPECT_EQ(Numbers(*folders[2]), (Rows{"333:-2", "333:0", "111:1"}));

    // The next download shows the modem's own list, and the call the agent
    // refused (the modem may have filed it itself) that the modem turns out
    // not to hold still on the PC side; the one the modem refused and did
    // not file goes.
    core->ReloadHistory();
    modem.DeliverAll();
    EXPECT_EQ(Numbers(*folders[2]), (Rows{"333:0", "111:1"}));
}

TEST_F(HistoryCoreTest, RefusedCallDuringADownloadIsAddedAfterIt) {
    modem.Put(kRC, 1, QString(), QStringLiteral("111"));
    Load();
    core->ReloadHistory();
    modem.DeliverOne();
    modem.failWriteNumber = 1;
    core->AddCallRecord(MakeCall(1, CCall::Active, "555", 0, 1), 1765703107);
    modem.DeliverAll();
    EXPECT_EQ(Numbers(*folders[1]), (Rows{"555:0", "111:1"}));
}

TEST(HistoryCommandStates, ButtonsAndMenu) {
    struct Row {
        int selected;
        bool msgIdle, pbIdle;
        int sys;
        HistoryCommandStates states;  // call, send, save, delete
    } rows[] = {
        {0, true, true, SYS_PINREADY, {false, false, false, false}},
        {1, true, true, SYS_PINREADY, {true, true, true, true}},
        {1, true, true, SYS_NOSIM, {true, true, true, true}},
        {1, true, true, SYS_NOSIM - 1, {false, true, true, true}},
        {1, false, true, SYS_PINREADY, {true, false, true, true}},
        {1, true, false, SYS_PINREADY, {true, true, false, true}},
        {2, true, true, SYS_PINREADY, {false, false, false, true}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(HistoryCommandStatesFor(r.selected, r.msgIdle, r.pbIdle, r.sys), r.states)
            << r.selected << r.msgIdle << r.pbIdle << r.sys;
    }
    EXPECT_EQ(HistoryDeleteTextsFor(kHistoryMissed).askSelected,
              QStringLiteral("Do you want to delete the missed call(s)?"));
    EXPECT_EQ(HistoryDeleteTextsFor(kHistoryReceived).askAll,
              QStringLiteral("Do you want to delete all of the received call(s)?"));
    EXPECT_EQ(HistoryDeleteTextsFor(kHistoryDialled).caption, QStringLiteral("Deleting Dialled Calls..."));
}

}  // namespace
