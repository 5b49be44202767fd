// The phonebook's widget-free cores against a scripted modem and real
// folder stores: name fitting, the read loop, the contact jobs, find and the
// contact file.

#include "pages/phonebook/contact_csv.h"
#include "pages/phonebook/contact_job.h"
#include "pages/phonebook/contact_ops.h"
#include "pages/phonebook/pbk_reader.h"
#include "pages/phonebook/pbk_rules.h"
#include "pages/phonebook/tests/fake_pbk_modem.h"
#include "pages/phonebook/tests/pbk_test_items.h"

#include "app/core/folder_store.h"
#include "modem/data/phonebook_item.h"

#include <QDir>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>

namespace {

using pbktest::FreeList;
using pbktest::Items;
using pbktest::Names;
using pbktest::NewContact;

const QString kSm = QStringLiteral("SM");
const QString kPc = QStringLiteral("PC");

// ---------------------------------------------------------------- names

struct FitCase {
    const char* what;
    QString name;
    QString storage;
    int maxLength;
    bool takes0x81;
    QString fitted;
    int coding;
    bool cut;
};

TEST(PbkNameFit, FitsEachCodingToItsStorage) {
    const QString cyr11 = QString::fromUtf8("Дмитрий Ива");      // 11 Cyrillic/space characters
    const QString cyr12 = QString::fromUtf8("Дмитрий Иван");
    const QString han7 = QString::fromUtf8("张伟李娜王芳刘");
    const FitCase cases[] = {
        {"plain 20 on 14", QStringLiteral("ABCDEFGHIJKLMNOPQRST"), kSm, 14, true, QStringLiteral("ABCDEFGHIJKLMN"), 0, true},
        {"plain that fits", QStringLiteral("Alice"), kSm, 14, true, QStringLiteral("Alice"), 0, false},
        {"plain, [ counts two and goes whole", QStringLiteral("ABCDEFGHIJKLM["), kSm, 14, true, QStringLiteral("ABCDEFGHIJKLM"), 0, true},
        {"UCS2 7 on 14", han7, kSm, 14, true, han7.left(6), 1, true},
        {"0x81 12 on 14", cyr12, kSm, 14, true, cyr12.left(11), 2, true},
        {"0x81 11 fits", cyr11, QStringLiteral("ME"), 14, true, cyr11, 2, false},
        {"0x81 refused: UCS2", cyr12, kSm, 14, false, cyr12.left(6), 1, true},
        {"unknown length: 14", QStringLiteral("ABCDEFGHIJKLMNOPQRST"), kSm, 0, true, QStringLiteral("ABCDEFGHIJKLMN"), 0, true},
        {"PC never cut", han7, kPc, 14, true, han7, 1, false},
        // Names the plain or the 0x81 form cannot carry go out as UCS2 and
        // are measured so.
        {"a double quote: UCS2", QStringLiteral("O\"Neil Smith"), kSm, 14, true, QStringLiteral("O\"Neil"), 1, true},
        {"a backslash: UCS2", QStringLiteral("Back\\slash"), kSm, 14, true, QStringLiteral("Back\\s"), 1, true},
        {"0x81 form without [: UCS2", QString::fromUtf8("Иван [x]"), kSm, 14, true, QString::fromUtf8("Иван ["), 1,
         true},
    };
    for (const FitCase& c : cases) {
        const PbkNameFit fit = FitPbkName(c.name, c.storage, c.maxLength, c.takes0x81);
        EXPECT_EQ(c.fitted, fit.name) << c.what;
        EXPECT_EQ(c.coding, fit.coding) << c.what;
        EXPECT_EQ(c.cut, fit.cut) << c.what;
    }
}

// The coding a name is measured in is the one its write sends it in.
TEST(PbkNameFit, MeasuresTheCodingTheNameIsSentIn) {
    const QString names[] = {
        QStringLiteral("Alice"), QStringLiteral("O\"Neil"), QStringLiteral("C:\\x"), QStringLiteral("Tab\tName"),
        QStringLiteral("a[b]"), QString::fromUtf8("Иван"), QString::fromUtf8("Иван `x`"), QString::fromUtf8("张伟"),
        QString::fromUtf8("Jürgen"), QString::fromUtf8("Иван\"")};
    for (const QString& name : names) {
        for (const bool takes0x81 : {true, false}) {
            const int measured = MeasurePbkName(name, takes0x81).coding;
            PhoneBookItem item;
            item.SetNameNumber(name, QStringLiteral("1"), static_cast<uint8_t>(measured));
            std::string text;
            const int sent = item.EncodePbkText([](const char*) { return 0; }, takes0x81, text);
            EXPECT_EQ(sent, measured) << name.toStdString() << (takes0x81 ? " 0x81" : "");
        }
    }
}

TEST(PbkNameFit, AllowedLengthPerCoding) {
    EXPECT_EQ(14, AllowedNameLength(0, 14));
    EXPECT_EQ(6, AllowedNameLength(1, 14));
    EXPECT_EQ(11, AllowedNameLength(2, 14));
}

// ---------------------------------------------------------------- read loop

class ReaderTest : public ::testing::Test {
protected:
    FolderStore handset;
    PbkSyncState sync;
    FakePbkModem modem;
    bool done = false;

    void Read(int total, int used) {
        reader = std::make_unique<PbkReader>(handset, sync, modem);
        reader->AddRange(kSm, (static_cast<uint32_t>(total) << 16) | static_cast<uint32_t>(used));
        reader->onDone = [this] { done = true; };
        sync.freeLocations.Add(kSm, 99);  // left from an earlier download
        reader->Start();
    }
    std::unique_ptr<PbkReader> reader;
};

TEST_F(ReaderTest, StopsAtTheUsedCountAndRecordsTheRestFree) {
    modem.storages[kSm].total = 10;
    modem.Put(kSm, 2, QStringLiteral("Bob"), QStringLiteral("2"));
    modem.Put(kSm, 5, QStringLiteral("Eve"), QStringLiteral("5"));
    Read(10, 2);
    modem.DeliverAll();
    ASSERT_TRUE(done);
    EXPECT_EQ(5, modem.reads);  // 1..5, then the used count is reached
    EXPECT_EQ((std::vector<QString>{QStringLiteral("Bob"), QStringLiteral("Eve")}), Names(handset));
    EXPECT_EQ((std::vector<int>{1, 3, 4, 6, 7, 8, 9, 10}), FreeList(sync, kSm));
    EXPECT_TRUE(sync.downloadComplete);
}

TEST_F(ReaderTest, EmptyStorageReadsNothing) {
    Read(5, 0);
    EXPECT_EQ(0, modem.DeliverAll());
    EXPECT_TRUE(done);
    EXPECT_EQ((std::vector<int>{1, 2, 3, 4, 5}), FreeList(sync, kSm));
    EXPECT_TRUE(sync.downloadComplete);
}

TEST_F(ReaderTest, CancelAndRefusalLeaveTheDownloadIncomplete) {
    for (bool refuse : {false, true}) {
        SCOPED_TRACE(refuse ? "refused" : "cancelled");
        handset.ClearItems();
        done = false;
        modem = FakePbkModem();
        modem.storages[kSm].total = 10;
        for (int i = 1; i <= 6; ++i)
            modem.Put(kSm, i, QStringLiteral("N%1").arg(i), QStringLiteral("%1").arg(i));
        modem.refuseCode = refuse ? 1024 : 0;
        Read(10, 6);
        if (!refuse) {
            modem.DeliverOne();
            modem.DeliverOne();
            reader->Cancel();
            modem.DeliverAll();
        }
        EXPECT_TRUE(done);
        EXPECT_FALSE(sync.downloadComplete);
        EXPECT_TRUE(FreeList(sync, kSm).empty());
        EXPECT_EQ(refuse ? 0 : 3, handset.GetItemCount());
    }
}

// ---------------------------------------------------------------- jobs

class JobTest : public ::testing::Test {
protected:
    FolderStore handset, pc, trash;
    PbkSyncState sync;
    FakePbkModem modem;
    bool ready = true;
    ContactJob job{sync, modem, [this] { return ready; }};
    std::vector<QString> shown;
    int doneId = -1;
    std::vector<PhoneBookItem*> doneList;

    void SetUp() override {
        sync.downloadComplete = true;
        job.showMessage = [this](const QString& t) { shown.push_back(t); };
        job.onDone = [this](int id, const std::vector<PhoneBookItem*>& d) {
            doneId = id;
            doneList = d;
        };
        modem.storages[kSm].total = 20;
    }
    void FreeSim(int from, int to) {
        for (int i = from; i <= to; ++i)
            sync.ReturnLocation(kSm, i);
    }
    std::vector<PhoneBookItem*> PcContacts(int n) {
        for (int i = 1; i <= n; ++i)
            pc.AddItem(NewContact(QStringLiteral("P%1").arg(i), QStringLiteral("10%1").arg(i)));
        return Items(pc);
    }
};

TEST_F(JobTest, CancelledCopyWritesOnlyUpToTheRunningRequest) {
    FreeSim(1, 10);
    PreparedContacts p = PrepareForHandset(PcContacts(10), false, sync, 14, true, nullptr);
    ASSERT_EQ(10u, p.items.size());
    ASSERT_TRUE(job.StartSet(kJobCopyIn, p.items, &pc, &handset));
    modem.DeliverOne();
    modem.DeliverOne();
    job.Cancel();  // the third write is out
    modem.DeliverAll();
    EXPECT_EQ(kJobCopyIn, doneId);
    EXPECT_EQ(3, modem.writes);
    EXPECT_EQ(3u, modem.storages[kSm].entries.size());
    EXPECT_EQ(3, handset.GetItemCount());
    EXPECT_EQ(10, pc.GetItemCount());
    EXPECT_EQ((std::vector<int>{4, 5, 6, 7, 8, 9, 10}), FreeList(sync, kSm));
    EXPECT_TRUE(job.Idle());
}

TEST_F(JobTest, FailedWriteStopsTheCopyAndMarksTheDownloadStale) {
    FreeSim(1, 5);
    modem.failWriteNumber = 2;
    PreparedContacts p = PrepareForHandset(PcContacts(5), false, sync, 14, true, nullptr);
    job.StartSet(kJobCopyIn, p.items, &pc, &handset);
    modem.DeliverAll();
    EXPECT_EQ(2, modem.writes);
    EXPECT_EQ(1, handset.GetItemCount());
    EXPECT_EQ((std::vector<QString>{QStringLiteral("Failed to write contact(s)!")}), shown);
    EXPECT_FALSE(sync.downloadComplete);
    EXPECT_EQ((std::vector<int>{2, 3, 4, 5}), FreeList(sync, kSm));
}

TEST_F(JobTest, MoveInMovesWrittenContactsAndKeepsTheRestOnThePc) {
    FreeSim(1, 3);
    modem.failWriteNumber = 3;
    std::vector<PhoneBookItem*> pcItems = PcContacts(4);
    PreparedContacts p = PrepareForHandset(pcItems, true, sync, 14, true, nullptr);
    EXPECT_EQ(3u, p.items.size());
    EXPECT_EQ(1, p.notPlaced);
    job.StartSet(kJobMoveIn, p.items, &pc, &handset, true, p.originals);
    modem.DeliverAll();
    EXPECT_EQ(kJobMoveIn, doneId);
    EXPECT_EQ((std::vector<QString>{QStringLiteral("P1"), QStringLiteral("P2")}), Names(handset));
    EXPECT_EQ((std::vector<QString>{QStringLiteral("P3"), QStringLiteral("P4")}), Names(pc));
    for (PhoneBookItem* c : Items(pc))
        EXPECT_EQ(kPc, c->GetStorage());
    EXPECT_EQ((std::vector<int>{3}), FreeList(sync, kSm));
    EXPECT_EQ((std::vector<QString>{QStringLiteral("Failed to move contact(s)!")}), shown);
}

TEST_F(JobTest, MoveOutErasesAndFreesTheLocations) {
    modem.Put(kSm, 4, QStringLiteral("A"), QStringLiteral("1"));
    modem.Put(kSm, 7, QStringLiteral("B"), QStringLiteral("2"));
    handset.AddItem(new PhoneBookItem(modem.storages[kSm].entries[4]));
    handset.AddItem(new PhoneBookItem(modem.storages[kSm].entries[7]));
    std::vector<PhoneBookItem*> dropped;
    job.dropFromClipboard = [&](PhoneBookItem* c) { dropped.push_back(c); };
    std::vector<PhoneBookItem*> items = Items(handset);
    items.insert(items.begin() + 1, nullptr);  // an empty entry is skipped
    job.StartSet(kJobMoveOut, items, &handset, &trash, false);
    modem.DeliverAll();
    EXPECT_EQ(2, modem.erases);
    EXPECT_TRUE(modem.storages[kSm].entries.empty());
    EXPECT_EQ(0, handset.GetItemCount());
    ASSERT_EQ(2, trash.GetItemCount());
    for (PhoneBookItem* c : Items(trash))
        EXPECT_EQ(kPc, c->GetStorage());
    EXPECT_EQ(2u, dropped.size());
    EXPECT_EQ((std::vector<int>{4, 7}), FreeList(sync, kSm));
}

TEST_F(JobTest, SingleWriteHandsTheContactBackWrittenOrNot) {
    std::unique_ptr<PhoneBookItem> got;
    bool written = false;
    ASSERT_TRUE(job.StartWrite(std::unique_ptr<PhoneBookItem>(NewContact(QStringLiteral("N"), QStringLiteral("1"), kSm, 3)),
                               [&](std::unique_ptr<PhoneBookItem> c, bool ok) { got = std::move(c), written = ok; }));
    modem.DeliverAll();
    ASSERT_NE(nullptr, got);
    EXPECT_TRUE(written);
    EXPECT_EQ(1u, modem.storages[kSm].entries.count(3));

    ready = false;  // refused: the location comes back at once, the contact to the caller
    got.reset();
    job.StartWrite(std::unique_ptr<PhoneBookItem>(NewContact(QStringLiteral("M"), QStringLiteral("2"), kSm, 8)),
                   [&](std::unique_ptr<PhoneBookItem> c, bool ok) { got = std::move(c), written = ok; });
    ASSERT_NE(nullptr, got);
    EXPECT_FALSE(written);
    EXPECT_EQ(QStringLiteral("M"), got->GetName());
    EXPECT_EQ((std::vector<int>{8}), FreeList(sync, kSm));
    EXPECT_FALSE(sync.downloadComplete);
    EXPECT_EQ(1u, shown.size());
}

TEST_F(JobTest, ReplaceReportsTheFreedLocationOnlyWhenTheStorageChanged) {
    modem.Put(kSm, 2, QStringLiteral("Old"), QStringLiteral("1"));
    auto* listContact = new PhoneBookItem(modem.storages[kSm].entries[2]);
    handset.AddItem(listContact);
    ReplaceResult r;
    auto edited = std::make_unique<PhoneBookItem>(*listContact);
    edited->SetName(QStringLiteral("New"));
    job.StartReplace(5, listContact, std::move(edited), [&](const ReplaceResult& x) { r = x; });
    modem.DeliverAll();
    EXPECT_EQ(5, r.row);
    EXPECT_EQ(0, r.freedLocation);
    EXPECT_EQ(QStringLiteral("New"), listContact->GetName());

    auto moved = std::make_unique<PhoneBookItem>(*listContact);
    moved->SetStorage(QStringLiteral("ME"));
    moved->SetIndex(9);
    ready = false;
    job.StartReplace(5, listContact, std::move(moved), [&](const ReplaceResult& x) { r = x; });
    EXPECT_EQ(-1, r.row);
    EXPECT_EQ(9, r.freedLocation);
    EXPECT_EQ(QStringLiteral("ME"), r.freedStorage);
}

// A replace that reads its location first (the listed contacts may be
// another SIM's) goes out only while the location holds the listed contact,
// name and number as listed; otherwise nothing is written, the list's
// contact stays as it was and the result says so.
TEST_F(JobTest, AReplaceThatReadsFirstGoesOutOnlyOntoTheListedContact) {
    struct Case {
        const char* what;
        const char* name;    // at the location now (null: empty)
        const char* number;
        bool refused;        // the read is refused at once
        bool replaced;
    };
    const Case cases[] = {
        {"the listed contact", "Old", "1", false, true},
        {"another name", "Ada", "1", false, false},
        {"another number", "Old", "2", false, false},
        {"an empty location", nullptr, nullptr, false, false},
        {"a read refused", "Old", "1", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        modem.storages[kSm].entries.clear();
        modem.refuseCode = 0;
        modem.Put(kSm, 2, QStringLiteral("Old"), QStringLiteral("1"));
        auto* listContact = new PhoneBookItem(modem.storages[kSm].entries[2]);
        handset.AddItem(listContact);
        modem.storages[kSm].entries.clear();
        if (c.name)
            modem.Put(kSm, 2, QString::fromUtf8(c.name), QString::fromUtf8(c.number));
        const std::map<int, PhoneBookItem> before = modem.storages[kSm].entries;
        modem.refuseCode = c.refused ? 3 : 0;
        auto edited = std::make_unique<PhoneBookItem>(*listContact);
        edited->SetName(QStringLiteral("New"));
        std::optional<ReplaceResult> r;
        ASSERT_TRUE(job.StartReplace(5, listContact, std::move(edited), [&](const ReplaceResult& x) { r = x; },
                                     &handset, true));
        modem.DeliverAll();
        ASSERT_TRUE(r.has_value());
        EXPECT_TRUE(job.Idle());
        EXPECT_EQ(c.replaced ? 5 : -1, r->row);
        EXPECT_EQ(!c.replaced, r->moved);
        EXPECT_FALSE(r->unanswered);
        EXPECT_EQ(c.replaced ? QStringLiteral("New") : QStringLiteral("Old"), listContact->GetName());
        if (c.replaced) {
            EXPECT_EQ(QStringLiteral("New"), modem.storages[kSm].entries[2].GetName());
        } else {
            ASSERT_EQ(before.size(), modem.storages[kSm].entries.size());
            if (c.name) {
                EXPECT_EQ(QString::fromUtf8(c.name), modem.storages[kSm].entries[2].GetName());
            }
        }
    }
}

// Every kind of change whose request the modem never answers (it timed
// out, or the modem went): the modem may have done it. The handset list is
// marked incomplete (so the next change into the handset downloads first),
// no location the request touched is taken for free again, a contact being
// erased is kept on the PC, the user is told once and the job stops there.
TEST_F(JobTest, AChangeTheModemNeverAnsweredMarksTheListIncompleteAndFreesNothing) {
    const QString notAnswered = QStringLiteral(
        "The modem did not answer, so it is not known whether it changed the contact(s). The phonebook is read "
        "again before the next change into the Handset Folder.");
    enum Kind { kWrite, kReplaceHere, kReplaceElsewhere, kCopy, kMoveIn, kMoveOut };
    const struct {
        const char* label;
        Kind kind;
        std::vector<int> freeAfter;  // the SIM's free locations afterwards
        std::vector<QString> handset, pc, trash;
    } cases[] = {
        {"a new contact", kWrite, {4, 5}, {QStringLiteral("A"), QStringLiteral("B")}, {}, {}},
        {"an edit in place", kReplaceHere, {3, 4, 5}, {QStringLiteral("A"), QStringLiteral("B")}, {}, {}},
        {"an edit into the modem's memory", kReplaceElsewhere, {3, 4, 5}, {QStringLiteral("A"), QStringLiteral("B")}, {}, {}},
        {"a copy of two", kCopy, {4, 5}, {QStringLiteral("A"), QStringLiteral("B")}, {QStringLiteral("P1"), QStringLiteral("P2")}, {}},
        {"a move in of two", kMoveIn, {4, 5}, {QStringLiteral("A"), QStringLiteral("B")}, {QStringLiteral("P1"), QStringLiteral("P2")}, {}},
        {"a move out of two", kMoveOut, {3, 4, 5}, {QStringLiteral("B")}, {}, {QStringLiteral("A")}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FakePbkModem modem;
        modem.storages[kSm].total = 5;
        modem.unansweredChange = 1;
        PbkSyncState state;
        state.downloadComplete = true;
        for (int i = 3; i <= 5; ++i)
            state.ReturnLocation(kSm, i);
        state.ReturnLocation(QStringLiteral("ME"), 9);
        FolderStore inHandset, onPc, inTrash;
        for (int i = 1; i <= 2; ++i) {
            modem.Put(kSm, i, i == 1 ? QStringLiteral("A") : QStringLiteral("B"), QStringLiteral("%1").arg(i));
            inHandset.AddItem(new PhoneBookItem(modem.storages[kSm].entries[i]));
        }
        ContactJob job(state, modem, [] { return true; });
        std::vector<QString> told;
        job.showMessage = [&](const QString& t) { told.push_back(t); };
        ReplaceResult replaced;
        replaced.row = 7;
        bool written = true;
        std::unique_ptr<PhoneBookItem> back;
        PhoneBookItem* a = Items(inHandset)[0];
        switch (c.kind) {
            case kWrite:
                ASSERT_TRUE(job.StartWrite(std::unique_ptr<PhoneBookItem>(NewContact(QStringLiteral("N"), QStringLiteral("9"), kSm,
                                                                                     state.TakeLocation(kSm))),
                                           [&](std::unique_ptr<PhoneBookItem> x, bool ok) {
                                               back = std::move(x);
                                               written = ok;
                                           }));
                break;
            case kReplaceHere:
            case kReplaceElsewhere: {
                auto edited = std::make_unique<PhoneBookItem>(*a);
                edited->SetName(QStringLiteral("A2"));
                if (c.kind == kReplaceElsewhere) {
                    edited->SetStorage(QStringLiteral("ME"));
                    edited->SetIndex(state.TakeLocation(QStringLiteral("ME")));
                }
                ASSERT_TRUE(job.StartReplace(0, a, std::move(edited), [&](const ReplaceResult& r) { replaced = r; }));
                break;
            }
            case kCopy:
            case kMoveIn: {
                for (int i = 1; i <= 2; ++i)
                    onPc.AddItem(NewContact(QStringLiteral("P%1").arg(i), QStringLiteral("10%1").arg(i)));
                PreparedContacts p = PrepareForHandset(Items(onPc), c.kind == kMoveIn, state, 14, true, nullptr);
                ASSERT_EQ(2u, p.items.size());
                ASSERT_TRUE(job.StartSet(c.kind == kMoveIn ? kJobMoveIn : kJobCopyIn, p.items, &onPc, &inHandset,
                                         true, p.originals));
                break;
            }
            case kMoveOut:
                ASSERT_TRUE(job.StartSet(kJobMoveOut, Items(inHandset), &inHandset, &inTrash));
                break;
        }
        modem.DeliverAll();
        EXPECT_TRUE(job.Idle());
        EXPECT_EQ(1, modem.changes) << "the job stops at the change not answered";
        EXPECT_FALSE(state.downloadComplete);
        std::vector<int> freeNow = FreeList(state, kSm);
        std::sort(freeNow.begin(), freeNow.end());
        EXPECT_EQ(c.freeAfter, freeNow);
        EXPECT_EQ(c.kind == kReplaceElsewhere ? std::vector<int>{} : std::vector<int>{9},
                  FreeList(state, QStringLiteral("ME")));
        EXPECT_EQ(std::vector<QString>{notAnswered}, told);
        EXPECT_EQ(c.handset, Names(inHandset));
        EXPECT_EQ(c.pc, Names(onPc));
        EXPECT_EQ(c.trash, Names(inTrash));
        for (PhoneBookItem* kept : Items(inTrash))
            EXPECT_EQ(kPc, kept->GetStorage());
        if (c.kind == kWrite) {
            EXPECT_FALSE(written);
            ASSERT_NE(nullptr, back) << "what was typed comes back";
            EXPECT_EQ(QStringLiteral("N"), back->GetName());
        }
        if (c.kind == kReplaceHere || c.kind == kReplaceElsewhere) {
            EXPECT_EQ(-1, replaced.row);
            EXPECT_TRUE(replaced.unanswered);
            EXPECT_EQ(0, replaced.freedLocation);
            EXPECT_EQ(QStringLiteral("A"), a->GetName()) << "the list's contact changes only when stored";
        }
    }
}

// ---------------------------------------------------------------- preparing

TEST(PrepareForHandset, AsksAboutLongNamesAndKeepsToAllAnswers) {
    struct Case {
        const char* what;
        std::vector<ShortenAnswer> answers;
        int prepared;
        int asked;
    };
    const Case cases[] = {
        {"yes each", {ShortenAnswer::Yes, ShortenAnswer::Yes, ShortenAnswer::Yes}, 4, 3},
        {"yes to all", {ShortenAnswer::YesToAll}, 4, 1},
        {"no to all", {ShortenAnswer::NoToAll}, 1, 1},
        {"no then closed", {ShortenAnswer::No, ShortenAnswer::Closed, ShortenAnswer::No}, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PbkSyncState sync;
        for (int i = 1; i <= 10; ++i)
            sync.ReturnLocation(kSm, i);
        FolderStore pc;
        pc.AddItem(NewContact(QStringLiteral("Long name number one"), QStringLiteral("1")));
        pc.AddItem(NewContact(QStringLiteral("Short"), QStringLiteral("2")));
        pc.AddItem(NewContact(QStringLiteral("Long name number two"), QStringLiteral("3")));
        pc.AddItem(NewContact(QStringLiteral("Long name number six"), QStringLiteral("4")));
        size_t asked = 0;
        PreparedContacts p = PrepareForHandset(Items(pc), false, sync, 14, true, [&](const QString&, const QString& cut) {
            EXPECT_EQ(14, cut.size());
            return c.answers.at(asked++);
        });
        EXPECT_EQ(c.prepared, static_cast<int>(p.items.size()));
        EXPECT_EQ(c.asked, static_cast<int>(asked));
        EXPECT_EQ(10 - c.prepared, static_cast<int>(FreeList(sync, kSm).size()));
        for (PhoneBookItem* item : p.items) {
            EXPECT_EQ(kSm, item->GetStorage());
            delete item;
        }
    }
}

TEST(ClassifyTransfer, ByTheHandsetFolder) {
    FolderStore h, a, b;
    EXPECT_EQ(0, ClassifyTransfer(&h, &h, &h));
    EXPECT_EQ(1, ClassifyTransfer(&h, &a, &h));
    EXPECT_EQ(2, ClassifyTransfer(&a, &h, &h));
    EXPECT_EQ(3, ClassifyTransfer(&a, &b, &h));
}

// ---------------------------------------------------------------- find

TEST(FindContacts, WalksEveryFolderAndHonoursTheChecks) {
    FolderStore root;
    auto* handset = new FolderStore;
    auto* pc = new FolderStore;
    auto* sub = new FolderStore;
    auto* trash = new FolderStore;
    root.AddSubfolder(handset, QStringLiteral("Handset Folder"), {});
    root.AddSubfolder(pc, QStringLiteral("PC Folder"), {});
    root.AddSubfolder(trash, QStringLiteral("Trash Can"), {});
    pc->AddSubfolder(sub, QStringLiteral("Friends"), {});
    handset->AddItem(NewContact(QStringLiteral("ANNA"), QStringLiteral("111"), kSm, 1));
    sub->AddItem(NewContact(QStringLiteral("Joanne"), QStringLiteral("222")));
    trash->AddItem(NewContact(QStringLiteral("Bob"), QStringLiteral("3ann")));
    pc->AddItem(NewContact(QStringLiteral("Carl"), QStringLiteral("4112")));

    const std::vector<ContactRow> ann = FindContacts(root, QStringLiteral("ann"), true, false, false);
    EXPECT_EQ((std::vector<ContactRow>{{QStringLiteral("ANNA"), QStringLiteral("111")},
                                       {QStringLiteral("Joanne"), QStringLiteral("222")}}),
              ann);
    EXPECT_EQ(1u, FindContacts(root, QStringLiteral("ann"), true, false, true).size());
    EXPECT_TRUE(FindContacts(root, QStringLiteral("ann"), false, false, false).empty());
    // Numbers: the trash can is searched too.
    EXPECT_EQ((std::vector<ContactRow>{{QStringLiteral("ANNA"), QStringLiteral("111")},
                                       {QStringLiteral("Carl"), QStringLiteral("4112")}}),
              FindContacts(root, QStringLiteral("11"), false, true, false));
    EXPECT_EQ(4, CountContactsDeep(root));
}

TEST(JoinRecipientNumbers, SkipsEmptyNumbersAndKeepsDuplicates) {
    EXPECT_EQ(QStringLiteral("1;2;1"),
              JoinRecipientNumbers({{QStringLiteral("a"), QStringLiteral("1")},
                                    {QStringLiteral("b"), QString()},
                                    {QStringLiteral("c"), QStringLiteral("2")},
                                    {QStringLiteral("a"), QStringLiteral("1")}}));
    EXPECT_EQ(QString(), JoinRecipientNumbers({}));
}

// ---------------------------------------------------------------- contact file

TEST(ContactFile, ExportThenImportKeepsEveryContactInOrder) {
    QTemporaryDir dir;
    FolderStore pc, handset, into;
    auto* sub = new FolderStore;
    pc.AddSubfolder(sub, QStringLiteral("Sub"), {});
    PhoneBookItem* full = NewContact(QStringLiteral("Ann, \"the\" 1st"), QStringLiteral("+4412"));
    full->Details().texts[kPbkHome] = QStringLiteral("555");
    full->Details().texts[kPbkEmail] = QStringLiteral("a@b.cc");
    full->Details().birthYear = 1980;
    full->Details().birthMonth = 2;
    full->Details().birthDay = 29;
    pc.AddItem(full);
    sub->AddItem(NewContact(QStringLiteral("Sub one"), QStringLiteral("77")));
    handset.AddItem(NewContact(QString::fromUtf8("张伟"), QStringLiteral("88"), kSm, 4));

    for (const bool withIni : {false, true}) {
        SCOPED_TRACE(withIni ? "titles" : "no ContactField.ini");
        const QString ini = dir.filePath(QStringLiteral("ContactField.ini"));
        if (withIni) {
            QFile f(ini);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write("[NUM]\nFieldCount=2\n[Chinese]\n1=Name\n2=Phone\n");
        }
        const QStringList titles = ReadContactFieldTitles(ini);
        EXPECT_EQ(withIni ? 2 : 0, titles.size());
        const QString path = dir.filePath(QStringLiteral("c.csv"));
        ASSERT_TRUE(ExportContactsToPath(path, titles, &pc, &handset));
        into.ClearItems();
        ASSERT_TRUE(ImportContacts(path, into));
        const std::vector<PhoneBookItem*> back = Items(into);
        ASSERT_EQ(3u, back.size());
        EXPECT_EQ(full->GetName(), back[0]->GetName());
        EXPECT_EQ(full->GetDetails(), back[0]->GetDetails());
        QString n, num;
        back[0]->GetNameNumber(n, num);
        EXPECT_EQ(QStringLiteral("+4412"), num);
        EXPECT_EQ(QStringLiteral("Sub one"), back[1]->GetName());
        EXPECT_EQ(QString::fromUtf8("张伟"), back[2]->GetName());
    }
    EXPECT_FALSE(ImportContacts(dir.filePath(QStringLiteral("missing.csv")), into));
}

}  // namespace
