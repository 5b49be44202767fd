#include "pages/call/history_download.h"

#include "app/core/folder_store.h"
#include "modem/data/phonebook_item.h"
#include "pages/call/tests/call_fixtures.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace {

using Log = std::vector<std::string>;

class FakeHost : public HistoryDownloadHost {
public:
    int CountStorage(int kind) override {
        log.push_back("count " + std::to_string(kind));
        return refuseCount;
    }
    int ReadRecord(int kind, int index) override {
        log.push_back("read " + std::to_string(kind) + ":" + std::to_string(index));
        return refuseRead;
    }
    void Progress(int, int, int) override {}
    void ListRefused(int kind, int code) override {
        log.push_back("no list " + std::to_string(kind) + " (" + std::to_string(code) + ")");
    }
    void Finished() override { log.push_back("finished"); }

    int refuseCount = 0;
    int refuseRead = 0;
    Log log;
};

PhoneBookItem Entry(const char* number) {
    PhoneBookItem item;
    item.SetNameNumber(QString(), QString::fromLatin1(number), 1);
    return item;
}

class HistoryDownloadTest : public ::testing::Test {
protected:
    FakeHost host;
    FolderStore missed, received, dialled;
    HistoryDownload download{host};

    // Answers every read: a record for the listed locations, empty otherwise.
    void AnswerReads(int reads) {
        for (int i = 0; i < reads && download.Running(); ++i) {
            download.OnReadReply(0, i % 2 == 0, Entry("555"));
        }
    }
    void Take() { download.GiveRecords({&missed, &received, &dialled}); }
};

TEST_F(HistoryDownloadTest, ReadsEveryListUpToItsCount) {
    ASSERT_TRUE(download.Start());
    download.OnCountReply(0, 0, 3);
    download.OnCountReply(1, 0, 0);
    download.OnCountReply(2, 0, 2);
    AnswerReads(6);
    EXPECT_EQ(host.log, (Log{"count 0", "count 1", "count 2", "read 0:1", "read 0:2", "read 0:3", "read 1:1",
                             "read 2:1", "read 2:2", "finished"}));
    EXPECT_FALSE(download.Failed());
    Take();
    // Reads alternate record / empty: MC 1 and 3, LD 1 held records.
    EXPECT_EQ(missed.GetItemCount(), 2);
    EXPECT_EQ(received.GetItemCount(), 0);
    EXPECT_EQ(dialled.GetItemCount(), 1);
    EXPECT_EQ(download.Limit(0), 3);
    EXPECT_EQ(download.Limit(2), 2);
    FolderPos pos = missed.GetFirstItemPos();
    missed.GetNextItem(pos);
    const auto* second = missed.GetNextItemAs<PhoneBookItem>(pos);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(second->GetIndex(), 3);
    EXPECT_EQ(second->GetStorage(), QStringLiteral("MC"));
}

TEST_F(HistoryDownloadTest, CancelEndsAfterTheCurrentRead) {
    download.Start();
    download.OnCountReply(0, 0, 5);
    download.OnCountReply(1, 0, 5);
    download.OnCountReply(2, 0, 5);
    download.OnReadReply(0, true, Entry("1"));
    download.Cancel();
    download.OnReadReply(0, true, Entry("2"));
    EXPECT_FALSE(download.Running());
    EXPECT_FALSE(download.Failed());
    Take();
    EXPECT_EQ(missed.GetItemCount(), 2);  // what was read stays
    EXPECT_EQ(host.log.back(), "finished");
}

// Cancelled while the missed list is read: the list is checked as after its
// last read. What was read of it stands when the list stood; a list that
// moved (the modem filed a call meanwhile: a record read would be listed
// twice) keeps what the history held, as do the lists not read yet.
TEST_F(HistoryDownloadTest, ACancelKeepsWhatWasReadOnlyOfAListThatStood) {
    const struct {
        const char* name;
        int checkCount;
        const char* checkFirst;  // location 1 read again
        std::vector<std::string> missed;
    } rows[] = {
        {"the list stood", 3, "1", {"1", "2"}},
        {"a call on top", 3, "9", {"old"}},
        {"the count moved", 4, nullptr, {"old"}},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        FolderStore m, rc, ld;
        for (auto [folder, number] : {std::pair{&m, "old"}, {&rc, "oldR"}, {&ld, "oldD"}}) {
            auto* item = new PhoneBookItem(Entry(number));
            item->SetIndex(1);
            folder->AddItem(item);
        }
        HistoryDownload checked(host, true);
        ASSERT_TRUE(checked.Start());
        for (int kind = 0; kind < 3; ++kind) {
            checked.OnCountReply(kind, 0, 3);
        }
        checked.OnReadReply(0, true, Entry("1"));
        checked.Cancel();
        checked.OnReadReply(0, true, Entry("2"));
        ASSERT_TRUE(checked.Running()) << "the list is checked";
        checked.OnCountReply(0, 0, r.checkCount);
        if (r.checkFirst != nullptr) {
            ASSERT_TRUE(checked.Running());
            checked.OnReadReply(0, true, Entry(r.checkFirst));
        }
        EXPECT_FALSE(checked.Running());
        EXPECT_FALSE(checked.Failed());
        checked.GiveRecords({&m, &rc, &ld});
        EXPECT_EQ(call_test::FolderNumbers(m), r.missed);
        EXPECT_EQ(call_test::FolderNumbers(rc), (std::vector<std::string>{"oldR"}));
        EXPECT_EQ(call_test::FolderNumbers(ld), (std::vector<std::string>{"oldD"}));
    }
}

TEST_F(HistoryDownloadTest, ListsTheModemDoesNotKeepAreLeftOut) {
    struct Row {
        const char* name;
        std::array<int, 3> codes;  // each list's count result
        Log log;
    } rows[] = {
        {"no missed list", {4, 0, 0},
         {"count 0", "no list 0 (4)", "count 1", "count 2", "read 1:1", "read 1:2", "read 2:1", "read 2:2",
          "finished"}},
        {"no received list", {0, 100, 0},
         {"count 0", "count 1", "no list 1 (100)", "count 2", "read 0:1", "read 0:2", "read 2:1", "read 2:2",
          "finished"}},
        {"no list at all", {4, 4, 4},
         {"count 0", "no list 0 (4)", "count 1", "no list 1 (4)", "count 2", "no list 2 (4)", "finished"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        host.log.clear();
        ASSERT_TRUE(download.Start());
        for (int kind = 0; kind < 3; ++kind) {
            download.OnCountReply(kind, r.codes[static_cast<size_t>(kind)], 2);
        }
        AnswerReads(6);
        EXPECT_EQ(host.log, r.log);
        EXPECT_FALSE(download.Running());
        EXPECT_TRUE(download.Counted());
        for (int kind = 0; kind < 3; ++kind) {
            EXPECT_EQ(download.Refused(kind), r.codes[static_cast<size_t>(kind)] != 0) << kind;
        }
    }
}

// A list the modem counted at the download before whose count is refused
// (a late answer to an earlier request can come as the count's) is asked
// once more: counted then, it is read; refused again, it is left out.
TEST_F(HistoryDownloadTest, AListKeptBeforeIsCountedAgainWhenRefused) {
    struct Row {
        const char* name;
        std::vector<int> missedCounts;  // the missed list's count results, in turn
        bool refused;
        Log log;
    } rows[] = {
        {"counted the second time", {100, 0}, false,
         {"count 0", "count 0", "count 1", "count 2", "read 0:1", "read 0:2", "read 1:1", "read 1:2", "read 2:1",
          "read 2:2", "finished"}},
        {"refused twice", {100, 4}, true,
         {"count 0", "count 0", "no list 0 (4)", "count 1", "count 2", "read 1:1", "read 1:2", "read 2:1",
          "read 2:2", "finished"}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        host.log.clear();
        download.SetKeptBefore({true, true, true});
        ASSERT_TRUE(download.Start());
        for (const int code : r.missedCounts) {
            download.OnCountReply(0, code, 2);
        }
        download.OnCountReply(1, 0, 2);
        download.OnCountReply(2, 0, 2);
        AnswerReads(6);
        EXPECT_EQ(host.log, r.log);
        EXPECT_FALSE(download.Running());
        EXPECT_FALSE(download.Failed());
        EXPECT_EQ(download.Refused(0), r.refused);
    }
}

TEST_F(HistoryDownloadTest, ARequestWithoutAnAnswerFailsTheDownload) {
    // What happens at the n-th reply (1-3 the counts, 4 on the reads of a
    // list of 3): a time-out, a cancel (the modem went), an agent that
    // refuses the next request, an error (an empty location, not a failure).
    struct Row {
        const char* name;
        int at;
        int code;          // the reply's result
        int refuse;        // the next request's refusal
        int failCode;      // 0: the download did not fail
    } rows[] = {
        {"count timed out", 1, 32512, 0, 32512},
        {"count cancelled", 2, 32514, 0, 32514},
        {"next count refused", 1, 0, 1024, 1024},
        {"read timed out", 5, 32512, 0, 32512},
        {"read cancelled", 4, 32514, 0, 32514},
        {"next read refused", 5, 0, 1024, 1024},
        {"read answered with an error", 5, 100, 0, 0},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        host.log.clear();
        host.refuseCount = host.refuseRead = 0;
        ASSERT_TRUE(download.Start());
        for (int n = 1; download.Running(); ++n) {
            const bool here = n == r.at;
            if (here && r.refuse != 0) {
                host.refuseCount = host.refuseRead = r.refuse;
            }
            const int code = here ? r.code : 0;
            if (n <= 3) {
                download.OnCountReply(n - 1, code, 3);
            } else {
                download.OnReadReply(code, code == 0, Entry("555"));
            }
            ASSERT_LT(n, 20);
        }
        EXPECT_EQ(host.log.back(), "finished");
        EXPECT_EQ(download.Failed(), r.failCode != 0);
        EXPECT_EQ(download.FailCode(), r.failCode);
    }
    // A refused first count reports false.
    host.refuseCount = 1024;
    EXPECT_FALSE(download.Start());
}

// Checked after its reads, a list whose count changed (the modem filed a
// call into it) is read again from location 1; one that stands is left.
TEST_F(HistoryDownloadTest, AListThatMovedWhileReadIsReadAgain) {
    HistoryDownload checked(host, true);
    ASSERT_TRUE(checked.Start());
    checked.OnCountReply(0, 0, 2);
    checked.OnCountReply(1, 0, 0);
    checked.OnCountReply(2, 0, 0);
    const auto answer = [&](std::initializer_list<const char*> numbers) {
        for (const char* n : numbers) {
            checked.OnReadReply(0, n != nullptr, Entry(n != nullptr ? n : ""));
        }
    };
    answer({"5550002", "5550001"});
    checked.OnCountReply(0, 0, 3);  // a call was filed meanwhile
    answer({"5550009", "5550002", "5550001"});
    checked.OnCountReply(0, 0, 3);
    answer({"5550009"});  // the first record stands
    answer({nullptr});
    checked.OnCountReply(1, 0, 0);
    answer({nullptr, nullptr});
    checked.OnCountReply(2, 0, 0);
    answer({nullptr});
    EXPECT_EQ(host.log, (Log{"count 0", "count 1", "count 2", "read 0:1", "read 0:2", "count 0", "read 0:1",
                             "read 0:2", "read 0:3", "count 0", "read 0:1", "read 1:1", "count 1", "read 1:1",
                             "read 2:1", "count 2", "read 2:1", "finished"}));
    checked.GiveRecords({&missed, &received, &dialled});
    std::vector<std::string> numbers;
    missed.ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
        QString name, number;
        p->GetNameNumber(name, number);
        numbers.push_back(number.toStdString() + ":" + std::to_string(p->GetIndex()));
    });
    EXPECT_EQ(numbers, (std::vector<std::string>{"5550009:1", "5550002:2", "5550001:3"}));
}

// A modem that drops the older record of a number when it files a call
// again, filing calls while the missed list is read: two calls filed during
// the reads, the last of them of the number on top, move the list without
// changing its count or location 1. A list read that holds a number twice
// without times that tell the records apart is read once more and stands
// once two reads agree; a list still moving after the last read again is
// said to may hold a call twice.
TEST_F(HistoryDownloadTest, ANumberReadTwiceIsReadAgainUntilTwoReadsAgree) {
    struct Rec {
        std::string number;
        int second;  // the modem's time (a second of one minute); -1: none
    };
    using List = std::vector<Rec>;
    // Files a call of the number on top, dropping its older record.
    const auto file = [](List& list, std::string number) {
        list.erase(std::remove_if(list.begin(), list.end(), [&](const Rec& r) { return r.number == number; }),
                   list.end());
        list.insert(list.begin(), Rec{number, -1});
    };
    using Filing = std::function<void(List&, int readNo, int location)>;
    const List abcd{{"A", -1}, {"B", -1}, {"C", -1}, {"D", -1}};
    const struct {
        const char* name;
        List list;
        Filing filing;  // before each read of the list
        std::vector<std::string> listed;
        int reads;  // of the list, the checks' reads of location 1 included
        bool mayHoldTwice;
    } rows[] = {
        {"a record read twice and one missed", abcd,
         [&](List& l, int readNo, int) {
             if (readNo == 3) file(l, "C");
             if (readNo == 4) file(l, "A");
         },
         {"A", "C", "B", "D"}, 10, false},
        {"a number the modem holds twice", {{"A", -1}, {"B", -1}, {"A", -1}, {"D", -1}}, nullptr,
         {"A", "B", "A", "D"}, 10, false},
        {"one number at two times of the modem", {{"A", 1}, {"B", 1}, {"A", 0}}, nullptr, {"A", "B", "A"}, 4, false},
        {"a list that keeps moving", abcd,
         [&](List& l, int, int location) {
             if (location == 3) file(l, l[2].number);
             if (location == 4) file(l, l[1].number);
         },
         {"A", "C", "C", "D"}, 20, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        List list = r.list;
        host.log.clear();
        HistoryDownload checked(host, true);
        ASSERT_TRUE(checked.Start());
        int reads = 0;
        for (int steps = 0; checked.Running(); ++steps) {
            ASSERT_LT(steps, 100);
            const std::string asked = host.log.back();
            if (asked.rfind("count ", 0) == 0) {
                const int kind = asked.back() - '0';
                checked.OnCountReply(kind, 0, kind == 0 ? static_cast<int>(list.size()) : 0);
                continue;
            }
            ASSERT_EQ(asked.rfind("read ", 0), 0u) << asked;
            if (asked[5] != '0') {
                checked.OnReadReply(0, false, Entry(""));
                continue;
            }
            const int location = std::stoi(asked.substr(7));
            if (r.filing) {
                r.filing(list, ++reads, location);
            } else {
                ++reads;
            }
            if (location > static_cast<int>(list.size())) {
                checked.OnReadReply(0, false, Entry(""));
                continue;
            }
            const Rec& at = list[static_cast<size_t>(location - 1)];
            PhoneBookItem item = Entry(at.number.c_str());
            if (at.second >= 0) {
                SmsTimeStamp time;
                time.year = 26;
                time.month = 12;
                time.day = 14;
                time.hour = 10;
                time.second = static_cast<uint8_t>(at.second);
                item.SetTimeStamp(time);
            }
            checked.OnReadReply(0, true, item);
        }
        EXPECT_FALSE(checked.Failed());
        EXPECT_EQ(reads, r.reads) << ::testing::PrintToString(host.log);
        EXPECT_EQ(checked.MayHoldTwice(), r.mayHoldTwice);
        checked.GiveRecords({&missed, &received, &dialled});
        EXPECT_EQ(call_test::FolderNumbers(missed), r.listed);
    }
}

}  // namespace
