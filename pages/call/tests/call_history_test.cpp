#include "pages/call/call_history.h"
#include "pages/call/history_eraser.h"
#include "pages/call/kept_calls.h"

#include "app/core/folder_store.h"
#include "libs/testing/ini_kill_states.h"
#include "modem/data/phonebook_item.h"
#include "pages/call/tests/call_fixtures.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

using call_test::MakeCall;

PhoneBookItem* Record(const char* number, int index, const char* storage = "LD") {
    auto* r = new PhoneBookItem;
    r->SetNameNumber(QString(), QString::fromLatin1(number), 1);
    r->SetIndex(index);
    r->SetStorage(QString::fromLatin1(storage));
    return r;
}

// "number:index" of every record in folder order.
std::vector<std::string> Dump(const FolderStore& f) {
    std::vector<std::string> out;
    f.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
        QString name, number;
        p->GetNameNumber(name, number);
        out.push_back(number.toStdString() + ":" + std::to_string(p->GetIndex()));
    });
    return out;
}

using Rows = std::vector<std::string>;

TEST(CallHistory, StorageOfAFinishedCall) {
    struct Row {
        int state;
        int dir;
        const char* storage;
    } rows[] = {
        {CCall::Active, 0, "LD"},   {CCall::Dialing, 0, "LD"},  {CCall::Incoming, 1, "MC"},
        {CCall::Waiting, 1, "MC"},  {CCall::Released, 1, "MC"}, {CCall::Active, 1, "RC"},
        {CCall::Held, 1, "RC"},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(StorageForCall(MakeCall(1, r.state, "555", 0, r.dir)).toStdString(), r.storage)
            << "state " << r.state << " dir " << r.dir;
    }
}

// The record keeps the called number without its DTMF tail and the local
// time, as a modem stamps the calls it files (here UTC+05:30).
TEST(CallHistory, RecordOfAFinishedCall) {
    setenv("TZ", "IST-5:30", 1);
    tzset();
    CCall call = MakeCall(1, CCall::Active, "12345", 0, 0);
    call.SetDtmf(QStringLiteral("p678"));
    const std::time_t now = 1765703107;  // 2025-12-14 09:05:07 UTC
    const auto record = MakeHistoryRecord(call, now);
    setenv("TZ", "UTC", 1);
    tzset();
    ASSERT_NE(record, nullptr);
    QString name, number;
    record->GetNameNumber(name, number);
    EXPECT_EQ(number, QStringLiteral("12345"));
    EXPECT_EQ(record->GetStorage(), QStringLiteral("LD"));
    EXPECT_EQ(record->GetIndex(), 0);
    struct tm t {};
    record->GetTime(t);
    EXPECT_EQ(t.tm_year, 125);
    EXPECT_EQ(t.tm_mon, 11);
    EXPECT_EQ(t.tm_mday, 14);
    EXPECT_EQ(t.tm_hour, 14);
    EXPECT_EQ(t.tm_min, 35);
    EXPECT_EQ(t.tm_sec, 7);
    EXPECT_EQ(MakeHistoryRecord(MakeCall(1, CCall::Incoming, "", 0, 1), 0), nullptr);
}

TEST(CallHistory, NewRecordReplacesTheSameNumberInAnyForm) {
    struct Row {
        const char* number;
        Rows expect;
    } rows[] = {
        {"4955", {"4955:1", "111:2", "abc:3", "333:4"}},            // plus dropped
        {"+333", {"+333:1", "111:2", "+4955:3", "abc:4"}},          // plus added
        {"ABC", {"ABC:1", "111:2", "+4955:3", "333:4"}},            // letter case
        {"999", {"999:1", "111:2", "+4955:3", "abc:4", "333:5"}},   // a new number
    };
    for (const Row& r : rows) {
        FolderStore f;
        f.AddItem(Record("111", 1));
        f.AddItem(Record("+4955", 2));
        f.AddItem(Record("abc", 3));
        f.AddItem(Record("333", 4));
        std::unique_ptr<PhoneBookItem> fresh(Record(r.number, 0));
        InsertHistoryRecord(f, *fresh, 10);
        EXPECT_EQ(Dump(f), r.expect) << r.number;
    }
}

TEST(CallHistory, DuplicateStopsTheRenumbering) {
    FolderStore f;
    f.AddItem(Record("111", 1));
    f.AddItem(Record("4955", 2));
    f.AddItem(Record("333", 3));
    std::unique_ptr<PhoneBookItem> fresh(Record("+4955", 0));
    InsertHistoryRecord(f, *fresh, 10);
    EXPECT_EQ(Dump(f), (Rows{"+4955:1", "111:2", "333:3"}));
}

TEST(CallHistory, EleventhRecordDropsTheOldest) {
    FolderStore f;
    for (int i = 1; i <= 10; ++i) {
        f.AddItem(Record(std::to_string(100 + i).c_str(), i));
    }
    std::unique_ptr<PhoneBookItem> fresh(Record("999", 0));
    InsertHistoryRecord(f, *fresh, 10);
    const Rows got = Dump(f);
    ASSERT_EQ(got.size(), 10u);
    EXPECT_EQ(got.front(), "999:1");
    EXPECT_EQ(got.back(), "109:10");
}

TEST(CallHistory, VisibleRecordsAndLastDialled) {
    FolderStore f;
    QString number;
    EXPECT_FALSE(FirstRecordNumber(f, number));
    for (int i = 1; i <= 12; ++i) {
        f.AddItem(Record(std::to_string(100 + i).c_str(), i));
    }
    const auto shown = VisibleHistoryRecords(f, 10);
    ASSERT_EQ(shown.size(), 10u);
    EXPECT_EQ(shown.back()->GetIndex(), 10);
    EXPECT_EQ(VisibleHistoryRecords(f, 12).size(), 12u);
    ASSERT_TRUE(FirstRecordNumber(f, number));
    EXPECT_EQ(number, QStringLiteral("101"));
}

TEST(CallHistory, TimeTextAndNames) {
    // A list's time is local already: shown as it stands in any zone.
    setenv("TZ", "IST-5:30", 1);
    tzset();
    struct tm t {};
    t.tm_year = 126;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    EXPECT_EQ(FormatHistoryTime(t), QStringLiteral("2026/12/14 09:05:07"));
    struct tm bad = t;
    bad.tm_mon = 12;
    EXPECT_TRUE(FormatHistoryTime(bad).isEmpty());
    bad = t;
    bad.tm_sec = 60;
    EXPECT_TRUE(FormatHistoryTime(bad).isEmpty());
    setenv("TZ", "UTC", 1);
    tzset();

    const ContactLookup lookup = [](const QString& n, QString& name) {
        if (n == u"12345") {
            name = QStringLiteral("Ann");
            return true;
        }
        return false;
    };
    EXPECT_EQ(ResolveHistoryName(QStringLiteral("12345p678"), lookup), QStringLiteral("Ann"));
    EXPECT_EQ(ResolveHistoryName(QStringLiteral("12345"), lookup), QStringLiteral("Ann"));
    EXPECT_EQ(ResolveHistoryName(QStringLiteral("p12345"), lookup), QStringLiteral("[Unknown]"));
    EXPECT_EQ(ResolveHistoryName(QStringLiteral("555"), lookup), QStringLiteral("[Unknown]"));
    EXPECT_EQ(HistoryStatusText(kHistoryDialled, 3), QStringLiteral("3 Dialled Call(s)"));
    EXPECT_EQ(HistoryStatusText(-1, 0), QStringLiteral("Ready"));
}

// The calls kept for a modem without call lists come back from their file
// as written, newest first, with their times; a line that does not read so
// is left out, and a missing file holds none.
TEST(KeptCalls, AreReadBackAsWrittenAndBadLinesAreLeftOut) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("CallHistory.txt"));
    EXPECT_TRUE(LoadKeptCalls(path)[0].empty());
    const auto make = [](const char* number, const char* storage, int year, int hour) {
        PhoneBookItem r;
        r.SetNameNumber(QString(), QString::fromLatin1(number), 1);
        r.SetStorage(QString::fromLatin1(storage));
        SmsTimeStamp t;
        t.year = static_cast<uint16_t>(year);
        t.month = year == 0 ? 0 : 12;
        t.day = year == 0 ? 0 : 14;
        t.hour = static_cast<uint8_t>(hour);
        t.minute = 5;
        t.second = 7;
        r.SetTimeStamp(t);
        return r;
    };
    std::array<std::vector<PhoneBookItem>, 3> lists;
    lists[kHistoryMissed] = {make("5550123", "MC", 126, 23), make("+4930", "MC", 0, 0)};
    lists[kHistoryDialled] = {make("*100#", "LD", 126, 9)};
    ASSERT_TRUE(SaveKeptCalls(path, lists));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append | QIODevice::Text));
        file.write("XX\t5550000\t126 12 14 1 2 3\n"   // no such list
                   "MC\t\t126 12 14 1 2 3\n"          // no number
                   "MC\t5550001\t126 13 14 1 2 3\n"   // month 13
                   "RC\t5550002\t126 12 14\n"         // a time cut short
                   "garbage\n");
    }
    const auto back = LoadKeptCalls(path);
    for (int kind = kHistoryMissed; kind <= kHistoryDialled; ++kind) {
        SCOPED_TRACE(kind);
        const auto& want = lists[static_cast<size_t>(kind)];
        const auto& got = back[static_cast<size_t>(kind)];
        ASSERT_EQ(got.size(), want.size());
        for (size_t i = 0; i < want.size(); ++i) {
            EXPECT_EQ(HistoryNumber(got[i]), HistoryNumber(want[i]));
            EXPECT_EQ(got[i].GetStorage(), want[i].GetStorage());
            EXPECT_TRUE(SameHistoryTime(got[i].GetTimeStamp(), want[i].GetTimeStamp()));
            EXPECT_EQ(got[i].GetTimeStamp().year, want[i].GetTimeStamp().year);
        }
    }
}

// CallHistory.txt is replaced in one step: a kill at any moment of a save
// leaves the calls as they were or as saved, whole, never a part of either
// or no file; the new file goes in by the file layer's one replace.
TEST(KeptCalls, AKillWhileTheyAreSavedLeavesTheOldOrTheNewFileWhole) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("CallHistory.txt"));
    const auto lists = [](std::initializer_list<const char*> missed) {
        std::array<std::vector<PhoneBookItem>, 3> out;
        for (const char* number : missed) {
            PhoneBookItem r;
            r.SetNameNumber(QString(), QString::fromLatin1(number), 1);
            r.SetStorage(QStringLiteral("MC"));
            out[kHistoryMissed].push_back(r);
        }
        return out;
    };
    const auto numbers = [](const std::array<std::vector<PhoneBookItem>, 3>& l) {
        std::vector<std::string> out;
        for (const PhoneBookItem& r : l[kHistoryMissed]) {
            out.push_back(HistoryNumber(r).toStdString());
        }
        return out;
    };
    const std::vector<std::string> before{"5550002", "5550001"};
    const std::vector<std::string> saved{"5550003", "5550002", "5550001"};
    for (const bool first : {true, false}) {
        SCOPED_TRACE(first ? "no file yet" : "a file before");
        QFile::remove(path);
        if (!first) {
            ASSERT_TRUE(SaveKeptCalls(path, lists({"5550002", "5550001"})));
        }
        IniKillStates kill({path.toStdString()});
        ASSERT_TRUE(SaveKeptCalls(path, lists({"5550003", "5550002", "5550001"})));
        const std::vector<IniKillStates::Files> states = kill.Finish();
        EXPECT_EQ(kill.Replaces(path.toStdString()), 1);
        ASSERT_GE(states.size(), 2u);
        for (size_t i = 0; i < states.size(); ++i) {
            IniKillStates::Restore(states[i]);
            const bool none = !states[i].at(path.toStdString());
            const std::vector<std::string> loaded = numbers(LoadKeptCalls(path));
            const bool whole = loaded == saved || (!first && loaded == before) || (first && none);
            EXPECT_TRUE(whole) << "state " << i << ":\n" << states[i].at(path.toStdString()).value_or("<none>");
        }
        EXPECT_EQ(numbers(LoadKeptCalls(path)), saved);
    }
}

// --- deleting records ---

// The eraser's host over a small call list: requests wait until the test
// answers them, the list keeps or closes gaps as the test says.
class FakeEraserHost : public HistoryEraserHost {
public:
    bool PhonebookReady() const override { return ready; }
    int ReadLocation(int index) override {
        log.push_back("read " + std::to_string(index));
        if (refuse == 0) {
            pending.push_back({false, index});
        }
        return refuse;
    }
    int EraseLocation(const PhoneBookItem& record) override {
        log.push_back("erase " + HistoryNumber(record).toStdString() + ":" + std::to_string(record.GetIndex()));
        if (refuse == 0) {
            pending.push_back({true, record.GetIndex()});
        }
        return refuse;
    }
    bool HasModemTime(const PhoneBookItem& record) const override { return record.GetTimeStamp().year != 0; }
    void StepDone() override { ++steps; }
    void RecordErased(const PhoneBookItem*) override { log.push_back("row"); }
    void ShowEraseFailure() override { log.push_back("failed"); }
    void ShowListChanged() override { log.push_back("list changed"); }
    void ShowListUnread() override { log.push_back("list unread"); }
    void ShowKeptRecordErased() override { log.push_back("kept record erased"); }
    void ShowListMoved() override { log.push_back("list moved"); }
    bool MayErase() override { return mayErase; }
    uint64_t CallsEnded() const override { return callsEnded; }
    void ErasePaused() override { log.push_back("paused"); }
    void EraseFinished(bool stale) override { log.push_back(stale ? "finished, stale" : "finished"); }

    // Answers the oldest request from the list; code: the agent's result.
    bool Answer(HistoryEraser& eraser, bool confirm = true, int code = 0) {
        if (pending.empty()) {
            return false;
        }
        const auto [erase, index] = pending.front();
        pending.erase(pending.begin());
        if (erase) {
            if (confirm) {
                list.erase(index);
                if (closesGap) {
                    std::map<int, PhoneBookItem> moved;
                    for (auto& [at, e] : list) {
                        moved.emplace(at > index ? at - 1 : at, e);
                    }
                    list = std::move(moved);
                }
            }
            eraser.OnEraseReply(confirm);
        } else {
            const auto it = code != 0 ? list.end() : list.find(index);
            eraser.OnReadReply(code, it != list.end(), it != list.end() ? it->second : PhoneBookItem());
        }
        return true;
    }
    void AnswerAll(HistoryEraser& eraser) {
        while (Answer(eraser)) {
        }
    }
    Rows List() const {
        Rows out;
        for (const auto& [at, e] : list) {
            out.push_back(HistoryNumber(e).toStdString() + ":" + std::to_string(at));
        }
        return out;
    }

    bool ready = true;
    bool mayErase = true;
    uint64_t callsEnded = 0;
    int refuse = 0;
    bool closesGap = true;
    int steps = 0;
    std::map<int, PhoneBookItem> list;
    std::vector<std::pair<bool, int>> pending;  // erase?, location
    Rows log;
};

// An entry of the modem's list.
PhoneBookItem Entry(const char* number, int index) {
    const std::unique_ptr<PhoneBookItem> r(Record(number, index));
    return *r;
}

// A folder, the modem's list and the eraser's host.
struct EraserRig {
    // The folder and the modem's list alike: "numbers" at locations 1, 2, ...
    void Fill(const std::vector<const char*>& numbers) {
        int index = 1;
        for (const char* n : numbers) {
            records.push_back(Record(n, index));
            if (timed) {
                // The modem's own time, one hour apart for each location.
                struct tm t {};
                t.tm_year = 124;
                t.tm_mday = 1;
                t.tm_hour = 23 - index;
                records.back()->SetTime(t);
            }
            folder.AddItem(records.back());
            host.list[index] = *records.back();
            ++index;
        }
    }
    std::vector<uint64_t> IdsAt(std::initializer_list<int> positions) const {
        std::vector<uint64_t> out;
        for (int p : positions) {
            out.push_back(records[static_cast<size_t>(p)]->Id());
        }
        return out;
    }
    FolderStore folder;
    std::vector<PhoneBookItem*> records;
    FakeEraserHost host;
    bool timed = false;  // Fill gives the records the modem's times
};

class HistoryEraserTest : public ::testing::Test, public EraserRig {};

TEST_F(HistoryEraserTest, ErasesHighestFirstAndFollowsTheModemsGaps) {
    // Locations 1, 3 and 4 of five, with records that share a number and
    // have no time; a modem that closes gaps and one that leaves them.
    struct Row {
        bool closesGap;
        Rows folder, modem, first;
    } rows[] = {
        {true, {"555:1", "777:2"}, {"555:1", "777:2"}, {"read 4", "erase 555:4", "row", "read 4", "read 3"}},
        {false,
         {"555:2", "777:5"},
         {"555:2", "777:5"},
         {"read 4", "erase 555:4", "row", "read 4", "read 5", "read 3"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.closesGap ? "closes gaps" : "leaves gaps");
        EraserRig t;
        t.host.closesGap = r.closesGap;
        t.Fill({"555", "555", "555", "555", "777"});
        HistoryEraser eraser(t.host, t.folder, t.IdsAt({0, 2, 3}), 10);
        eraser.Start();
        EXPECT_EQ(t.host.log, (Rows{"read 4"}));
        t.host.AnswerAll(eraser);
        EXPECT_EQ(Dump(t.folder), r.folder);
        EXPECT_EQ(t.host.List(), r.modem);
        EXPECT_EQ(eraser.ErasedCount(), 3);
        EXPECT_EQ(t.host.steps, 3);
        EXPECT_EQ(t.host.log.back(), "finished");
        // Erased from the top down, each location read before its erase;
        // after an erase the location is read again (and the one above when
        // it is empty: whether the modem closed the gap, and that the
        // chosen record did not move up), then the one below.
        EXPECT_EQ(Rows(t.host.log.begin(), t.host.log.begin() + static_cast<ptrdiff_t>(r.first.size())), r.first);
    }
}

TEST_F(HistoryEraserTest, ARecordNotWhereTheFolderHasItIsFoundWhereItMoved) {
    // The modem stored two calls itself: its list moved up two places.
    timed = true;
    Fill({"101", "102", "103"});
    host.list.clear();
    host.list[1] = Entry("901", 1);
    host.list[2] = Entry("902", 2);
    host.list[3] = *records[0];
    host.list[4] = *records[1];
    host.list[5] = *records[2];
    HistoryEraser eraser(host, folder, IdsAt({1, 2}), 10);
    eraser.Start();
    host.AnswerAll(eraser);
    EXPECT_EQ(host.List(), (Rows{"901:1", "902:2", "101:3"}));
    EXPECT_EQ(Dump(folder), (Rows{"101:1"}));  // read again after the run
    EXPECT_EQ(host.log.back(), "finished, stale");
    EXPECT_TRUE(eraser.Stale());
    // The second record was looked for where the first one moved.
    EXPECT_EQ(host.log, (Rows{"read 3", "read 4", "read 5", "erase 103:5", "row", "read 5", "read 6", "read 4",
                              "erase 102:4", "row", "read 4", "read 5", "finished, stale"}));
}

TEST_F(HistoryEraserTest, ARecordWithAModemTimeMustHaveThatTime) {
    Fill({"555", "555"});
    struct tm t {};
    t.tm_year = 124;
    t.tm_mday = 1;
    t.tm_hour = 9;
    records[0]->SetTime(t);
    host.list[1] = *records[0];
    t.tm_hour = 8;
    records[1]->SetTime(t);
    host.list[2] = *records[1];
    // The modem has the calls the other way round: the record is erased
    // where its time is.
    std::swap(host.list[1], host.list[2]);
    HistoryEraser eraser(host, folder, IdsAt({0}), 2);
    eraser.Start();
    host.AnswerAll(eraser);
    EXPECT_EQ(host.log, (Rows{"read 1", "read 2", "erase 555:2", "row", "read 2", "read 3", "finished, stale"}));
    ASSERT_EQ(host.list.size(), 1u);
    EXPECT_EQ(host.list.begin()->second.GetTimeStamp().hour, 8);
}

// An empty answer does not prove a location empty: a record no read found
// is not erased, the user is told, and the folder is read again (stale).
TEST_F(HistoryEraserTest, ARecordNoReadFoundIsNotErasedAndTheRunSaysSo) {
    timed = true;
    Fill({"101", "102"});
    host.list.erase(2);
    HistoryEraser eraser(host, folder, IdsAt({1}), 3);
    eraser.Start();
    host.AnswerAll(eraser);
    EXPECT_EQ(host.log, (Rows{"read 2", "read 3", "read 1", "list changed", "finished, stale"}));
    EXPECT_EQ(Dump(folder), (Rows{"101:1", "102:2"}));
}

// Without the modem's time a record that is not where it was cannot be told
// from another of its number: the modem filed a call, the oldest 555 fell
// off and the newer 555 moved to 2. Nothing is erased, and the user is told.
TEST_F(HistoryEraserTest, AnUntimedRecordNotWhereItWasIsNotLookedForByNumber) {
    Fill({"555", "102", "555"});
    host.list = {{1, Entry("901", 1)}, {2, Entry("555", 2)}, {3, Entry("102", 3)}};
    HistoryEraser eraser(host, folder, IdsAt({2}), 3);
    eraser.Start();
    host.AnswerAll(eraser);
    EXPECT_EQ(host.log, (Rows{"read 3", "list changed", "finished, stale"}));
    EXPECT_EQ(host.List(), (Rows{"901:1", "555:2", "102:3"}));
}

// Nothing is read or erased while the host says a call is under way or
// being filed; a call that ended between the check read and the erase makes
// the record checked again, and the folder read again after the run.
TEST_F(HistoryEraserTest, ThePauseForCallsAndACallEndedUnderTheRead) {
    Fill({"101", "102", "103"});
    HistoryEraser eraser(host, folder, IdsAt({2}), 10);
    host.mayErase = false;
    eraser.Start();
    EXPECT_EQ(host.log, (Rows{"paused"}));
    EXPECT_TRUE(eraser.Paused());
    EXPECT_FALSE(eraser.RequestOut());
    host.mayErase = true;
    eraser.Resume();
    ASSERT_EQ(host.log.back(), "read 3");
    ++host.callsEnded;  // a call ended while the read was out
    ASSERT_TRUE(host.Answer(eraser));
    EXPECT_EQ(host.log.back(), "read 3") << "checked again";
    host.AnswerAll(eraser);
    EXPECT_EQ(host.List(), (Rows{"101:1", "102:2"}));
    EXPECT_EQ(host.log.back(), "finished");
}

TEST_F(HistoryEraserTest, CancelLetsTheRequestInFlightFinish) {
    struct Row {
        const char* name;
        int answersBeforeCancel;
        Rows folder;
    } rows[] = {
        {"during the first read", 0, {"101:1", "102:2", "103:3"}},
        {"during the first erase", 1, {"101:1", "102:2"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        EraserRig t;
        t.Fill({"101", "102", "103"});
        HistoryEraser eraser(t.host, t.folder, t.IdsAt({1, 2}), 10);
        eraser.Start();
        for (int i = 0; i < r.answersBeforeCancel; ++i) {
            t.host.Answer(eraser);
        }
        eraser.Cancel();
        EXPECT_TRUE(eraser.Running());
        EXPECT_TRUE(eraser.RequestOut());
        EXPECT_EQ(t.folder.GetItemCount(), 3);  // the record the request stands for is still there
        t.host.AnswerAll(eraser);
        EXPECT_FALSE(eraser.Running());
        EXPECT_EQ(Dump(t.folder), r.folder);
        EXPECT_EQ(t.host.log.back(), "finished");
    }
}

TEST_F(HistoryEraserTest, FailuresStopTheRunAndKeepWhatWasErased) {
    struct Row {
        const char* name;
        bool ready;
        int refuse;
        int readCode;  // the read's result
        bool confirm;
        Rows log;
    } rows[] = {
        {"phonebook not ready", false, 0, 0, true, {"failed", "finished"}},
        {"refused", true, 1024, 0, true, {"read 2", "failed", "finished"}},
        {"not confirmed", true, 0, 0, false, {"read 2", "erase 102:2", "failed", "finished"}},
        // The modem went (unplugged) or stopped answering: the location is
        // not taken for empty, nothing is looked for or taken out.
        {"read cancelled", true, 0, 32514, true, {"read 2", "failed", "finished"}},
        {"read timed out", true, 0, 32512, true, {"read 2", "failed", "finished"}},
    };
    for (const Row& r : rows) {
        EraserRig t;
        t.Fill({"101", "102"});
        t.host.ready = r.ready;
        t.host.refuse = r.refuse;
        HistoryEraser eraser(t.host, t.folder, t.IdsAt({1}), 10);
        eraser.Start();
        t.host.Answer(eraser, true, r.readCode);
        t.host.Answer(eraser, r.confirm);
        EXPECT_EQ(t.host.log, r.log) << r.name;
        EXPECT_EQ(Dump(t.folder), (Rows{"101:1", "102:2"})) << r.name;
        EXPECT_FALSE(eraser.Running()) << r.name;
    }
}

TEST_F(HistoryEraserTest, RecordsLeftTheFolderAreSkippedAndPcSideOnesNeedNoRequest) {
    Fill({"101", "102", "103"});
    PhoneBookItem* local = Record("999", -1);
    folder.AddItem(local);
    std::vector<uint64_t> ids = IdsAt({0, 2});
    ids.push_back(local->Id());
    HistoryEraser eraser(host, folder, ids, 10);
    eraser.Start();
    EXPECT_EQ(host.log, (Rows{"row", "read 3"}));  // the PC-side record goes at once
    // The record the run reads for leaves the folder meanwhile: skipped,
    // never erased; and the one after it is erased.
    folder.DeleteItem(records[2]);
    host.AnswerAll(eraser);
    EXPECT_EQ(host.log, (Rows{"row", "read 3", "read 1", "erase 101:1", "row", "read 1", "finished"}));
    EXPECT_EQ(Dump(folder), (Rows{"102:1"}));
    EXPECT_EQ(host.steps, 3);
}

}  // namespace
