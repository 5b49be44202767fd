#include "pages/call/call_history.h"
#include "pages/call/history_eraser.h"

#include "app/core/folder_store.h"
#include "modem/data/phonebook_item.h"
#include "pages/call/tests/call_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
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

TEST(CallHistory, RecordOfAFinishedCall) {
    CCall call = MakeCall(1, CCall::Active, "12345", 0, 0);
    call.SetDtmf(QStringLiteral("p678"));
    const std::time_t now = 1765703107;  // 2025-12-14 09:05:07 UTC
    const auto record = MakeHistoryRecord(call, now);
    ASSERT_NE(record, nullptr);
    QString name, number;
    record->GetNameNumber(name, number);
    EXPECT_EQ(number, QStringLiteral("12345p678"));
    EXPECT_EQ(record->GetStorage(), QStringLiteral("LD"));
    EXPECT_EQ(record->GetIndex(), 0);
    struct tm t {};
    record->GetTime(t);
    EXPECT_EQ(t.tm_year, 125);
    EXPECT_EQ(t.tm_mon, 11);
    EXPECT_EQ(t.tm_mday, 14);
    EXPECT_EQ(t.tm_hour, 9);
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
    setenv("TZ", "UTC", 1);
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

// --- deleting records ---

class FakeEraserHost : public HistoryEraserHost {
public:
    bool PhonebookReady() const override { return ready; }
    int ErasePbk(const PhoneBookItem& record, int position) override {
        QString name, number;
        record.GetNameNumber(name, number);
        log.push_back("erase " + number.toStdString() + ":" + std::to_string(record.GetIndex()) + " @" +
                      std::to_string(position));
        return refuse;
    }
    void StepDone() override { ++steps; }
    void RecordErased(const PhoneBookItem*) override { log.push_back("row"); }
    void ShowEraseFailure() override { log.push_back("failed"); }
    void EraseFinished() override { log.push_back("finished"); }

    bool ready = true;
    int refuse = 0;
    int steps = 0;
    std::vector<std::string> log;
};

class HistoryEraserTest : public ::testing::Test {
protected:
    void SetUp() override {
        for (int i = 1; i <= 5; ++i) {
            records.push_back(Record(std::to_string(100 + i).c_str(), i));
            folder.AddItem(records.back());
        }
    }
    FolderStore folder;
    std::vector<PhoneBookItem*> records;
    FakeEraserHost host;
};

TEST_F(HistoryEraserTest, ErasesOneAfterTheOtherRenumberingOnConfirmation) {
    HistoryEraser eraser(host, folder, {1, 3, 4});
    eraser.Start();
    EXPECT_EQ(host.log, (Rows{"erase 101:1 @0"}));
    // Nothing moves before the modem confirmed.
    EXPECT_EQ(Dump(folder), (Rows{"101:1", "102:2", "103:3", "104:4", "105:5"}));
    eraser.OnEraseReply(0, true);
    EXPECT_EQ(Dump(folder), (Rows{"102:1", "103:2", "104:3", "105:4"}));
    EXPECT_EQ(host.log.back(), "erase 103:2 @1");
    eraser.OnEraseReply(1, true);
    EXPECT_EQ(host.log.back(), "erase 104:2 @2");
    eraser.OnEraseReply(2, true);
    EXPECT_EQ(Dump(folder), (Rows{"102:1", "105:2"}));
    EXPECT_EQ(host.log.back(), "finished");
    EXPECT_EQ(eraser.ErasedCount(), 3);
    EXPECT_EQ(host.steps, 3);
}

TEST_F(HistoryEraserTest, CancelLetsTheEraseInFlightFinish) {
    HistoryEraser eraser(host, folder, {1, 2});
    eraser.Start();
    eraser.Cancel();
    EXPECT_TRUE(eraser.Running());
    EXPECT_TRUE(eraser.EraseInFlight());
    EXPECT_EQ(folder.GetItemCount(), 5);  // the record the request points at is still there
    eraser.OnEraseReply(0, true);
    EXPECT_FALSE(eraser.Running());
    EXPECT_EQ(Dump(folder), (Rows{"102:1", "103:2", "104:3", "105:4"}));
    EXPECT_EQ(host.log, (Rows{"erase 101:1 @0", "row", "finished"}));
}

TEST_F(HistoryEraserTest, FailuresStopTheRunAndKeepWhatWasErased) {
    struct Row {
        const char* name;
        bool ready;
        int refuse;
        bool confirm;
        Rows log;
    } rows[] = {
        {"phonebook not ready", false, 0, true, {"failed", "finished"}},
        {"refused", true, 1024, true, {"erase 101:1 @0", "failed", "finished"}},
        {"not confirmed", true, 0, false, {"erase 101:1 @0", "failed", "finished"}},
    };
    for (const Row& r : rows) {
        FolderStore f;
        PhoneBookItem* a = Record("101", 1);
        f.AddItem(a);
        f.AddItem(Record("102", 2));
        FakeEraserHost h;
        h.ready = r.ready;
        h.refuse = r.refuse;
        HistoryEraser eraser(h, f, {a->GetIndex()});
        eraser.Start();
        if (eraser.EraseInFlight()) {
            eraser.OnEraseReply(0, r.confirm);
        }
        EXPECT_EQ(h.log, r.log) << r.name;
        EXPECT_EQ(Dump(f), (Rows{"101:1", "102:2"})) << r.name;
        EXPECT_FALSE(eraser.Running()) << r.name;
    }
}

TEST_F(HistoryEraserTest, StaleAndForeignRepliesAreIgnored) {
    HistoryEraser eraser(host, folder, {1, 2});
    eraser.Start();
    eraser.OnEraseReply(1, true);  // not the position in flight
    EXPECT_EQ(folder.GetItemCount(), 5);
    // A record removed from the folder meanwhile is skipped, not erased.
    folder.DeleteItem(records[1]);
    eraser.OnEraseReply(0, true);
    EXPECT_EQ(host.log, (Rows{"erase 101:1 @0", "row", "finished"}));
}

}  // namespace
