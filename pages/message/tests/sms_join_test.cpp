// Joining the parts of concatenated messages, the "+CMTI" queue and the
// read marks of new messages.

#include "pages/message/sms_join.h"
#include "pages/message/sms_rows.h"

#include "ems_test_util.h"
#include "modem/data/sms_message.h"
#include "modem/data/sms_pdu.h"
#include "platform/trace.h"

#include "app/core/tests/qstring_print.h"

#include "message_texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using msg::FileNewMessage;
using msg::JoinSmsParts;

QString LongText() {
    QString text;
    for (int i = 0; i < 30; ++i)
        text += QStringLiteral("part%1 text ").arg(i, 2, 10, QLatin1Char('0'));
    return text;  // 360 septets: three parts
}

const QString kGap = QStringLiteral("(.....)");

// The received parts of one concatenated message, as the modem reads them,
// stamped by the service centre at noon of the day given.
std::vector<SMSMessage> ReceivedParts(const QString& text, uint8_t reference, int firstIndex,
                                      const QString& number = QStringLiteral("+4915550199"), bool wide = false,
                                      uint8_t day = 1, uint8_t minute = 0) {
    // Slices of 150 characters fit a part with either header element.
    std::vector<QString> slices;
    for (qsizetype at = 0; at < text.size(); at += 150)
        slices.push_back(text.mid(at, 150));
    std::vector<SMSMessage> parts;
    for (size_t i = 0; i < slices.size(); ++i) {
        SMSMessage p;
        p.SetNumber(number);
        p.SetTextW(slices[i], 0);
        // A DELIVER carries the service centre's stamp.
        p.fields().secondStamp = SmsTimeStamp{0, 25, 1, day, 12, minute, static_cast<uint8_t>(i), 1};
        const uint8_t total = static_cast<uint8_t>(slices.size());
        const uint8_t seq = static_cast<uint8_t>(i + 1);
        // A 16-bit reference whose two octets read like the 8-bit element's
        // reference and the second octet an 8-bit key is given.
        const uint8_t narrow[] = {0, 3, reference, total, seq};
        const uint8_t wideElement[] = {8, 4, reference, 2, total, seq};
        if (wide)
            p.SetConcatHeader(wideElement, 6);
        else
            p.SetConcatHeader(narrow, 5);
        std::string pdu;
        EXPECT_TRUE(BuildDeliverPdu(p.fields(), SmsSettings{}, pdu));
        SMSMessage received;
        EXPECT_TRUE(DecodeSmsPdu(received.fields(), pdu));
        received.fields().storageIndexes = {firstIndex + static_cast<int>(i)};
        received.SetStatIndex(1);
        parts.push_back(received);
    }
    return parts;
}

SMSMessage Single(const QString& text, int index) {
    SMSMessage m;
    m.SetNumber(QStringLiteral("+4915550100"));
    m.SetTextW(text, 0);
    std::string pdu;
    EXPECT_TRUE(BuildDeliverPdu(m.fields(), SmsSettings{}, pdu));
    SMSMessage received;
    EXPECT_TRUE(DecodeSmsPdu(received.fields(), pdu));
    received.fields().storageIndexes = {index};
    received.SetStatIndex(1);
    return received;
}

using msgtest::Texts;

SMSMessage* First(const FolderStore& folder) {
    SMSMessage* first = nullptr;
    folder.ForEachItemLocked<SMSMessage>([&first](SMSMessage* m) {
        if (!first)
            first = m;
    });
    return first;
}

TEST(NewMessageFiling, PartsAreJoinedOnceAllHaveArrivedInAnyOrder) {
    emstest::EnsureLibrary();
    const QString text = LongText();
    // The last part shows what is there; a part that comes after it joins
    // that message in place, which is no new message.
    const struct {
        const char* label;
        std::vector<int> order;
        std::vector<int> filed;
        int waited;
    } cases[] = {{"in order", {0, 1, 2}, {0, 0, 1}, 2},  {"3, 1, 2", {2, 0, 1}, {1, 0, 0}, 0},
                 {"2, 3, 1", {1, 2, 0}, {0, 1, 0}, 1},   {"1, 3, 2", {0, 2, 1}, {0, 1, 0}, 1},
                 {"2, 1, 3", {1, 0, 2}, {0, 0, 1}, 2},   {"3, 2, 1", {2, 1, 0}, {1, 0, 0}, 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const std::vector<SMSMessage> parts = ReceivedParts(text, 0x2A, 4);
        ASSERT_EQ(parts.size(), 3u);
        FolderStore staging, inbox;
        NamedIntMap marks;
        std::vector<int> filed;
        twl::TraceCapture trace;
        for (int i : c.order)
            filed.push_back(FileNewMessage(parts[i], QStringLiteral("SM"), 4 + i, staging, inbox, marks));
        EXPECT_EQ(filed, c.filed) << "one new message, shown once its last part came";
        std::string waits;
        for (int i = 0; i < c.waited; ++i)
            waits += "message not complete yet.\n";
        EXPECT_EQ(trace.text(), waits);
        ASSERT_EQ(Texts(inbox), std::vector<QString>{text});
        EXPECT_EQ(staging.GetItemCount(), 0);
        SMSMessage* joined = First(inbox);
        EXPECT_EQ(joined->GetIndexList(), (std::vector<int>{4, 5, 6})) << "parts in sequence order";
        ASSERT_NE(joined->GetEmsData(), nullptr);
        EXPECT_EQ(emstest::Text(joined->GetEmsData()), text);
        EXPECT_EQ(joined->GetStatus(), 1);
    }
}

TEST(NewMessageFiling, AnIncompleteMessageDoesNotHoldBackOthers) {
    emstest::EnsureLibrary();
    const QString a = LongText();
    const QString b = QStringLiteral("second ") + LongText();
    const std::vector<SMSMessage> pa = ReceivedParts(a, 1, 10);
    const std::vector<SMSMessage> pb = ReceivedParts(b, 2, 20);
    FolderStore staging, inbox;
    NamedIntMap marks;
    const QString sm = QStringLiteral("SM");
    QString a3, b1, b3;
    pa[2].GetTextW(a3);
    pb[0].GetTextW(b1);
    pb[2].GetTextW(b3);
    EXPECT_EQ(FileNewMessage(pa[2], sm, 12, staging, inbox, marks), 1) << "a last part shows what is there";
    EXPECT_EQ(FileNewMessage(pb[0], sm, 20, staging, inbox, marks), 0);
    EXPECT_EQ(FileNewMessage(pb[2], sm, 22, staging, inbox, marks), 1);
    EXPECT_EQ(FileNewMessage(Single(QStringLiteral("hello"), 30), sm, 30, staging, inbox, marks), 1)
        << "a single message is filed at once";
    EXPECT_EQ(Texts(inbox), (std::vector<QString>{kGap + kGap + a3, b1 + kGap + b3, QStringLiteral("hello")}))
        << "every missing part is marked where it belongs";
    std::vector<SMSMessage*> completed;
    EXPECT_EQ(FileNewMessage(pb[1], sm, 21, staging, inbox, marks, &completed), 0) << "no new message";
    EXPECT_EQ(Texts(inbox), (std::vector<QString>{kGap + kGap + a3, b, QStringLiteral("hello")}))
        << "the missing part joins its message in place";
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(staging.GetItemCount(), 1) << "part 3 of the first message waits for the rest";
    EXPECT_EQ(FileNewMessage(pa[0], sm, 10, staging, inbox, marks), 0);
    EXPECT_EQ(FileNewMessage(pa[1], sm, 11, staging, inbox, marks), 0);
    EXPECT_EQ(Texts(inbox), (std::vector<QString>{a, b, QStringLiteral("hello")}));
    EXPECT_EQ(staging.GetItemCount(), 0);
    EXPECT_EQ(First(inbox)->GetIndexList(), (std::vector<int>{10, 11, 12}));
}

// A part delivered twice is one part, and a part left from an older
// message with the same key never joins a later one.
TEST(NewMessageFiling, APartIsFiledOnceAndNeverJoinsALaterMessage) {
    emstest::EnsureLibrary();
    const QString older = LongText();
    const QString later = QStringLiteral("later ") + LongText();
    const std::vector<SMSMessage> a = ReceivedParts(older, 0x2A, 1);
    const std::vector<SMSMessage> b = ReceivedParts(later, 0x2A, 11, QStringLiteral("+4915550199"), false, 2);
    const QString sm = QStringLiteral("SM");
    // Part 1 delivered again: in the same memory or the other, while its
    // message waits or once it is filed. The later message's parts come 2,
    // 1, 3, so a copy left waiting would be joined into it.
    const struct {
        const char* label;
        QString storage;
        int index;
        bool afterFiling;
    } copies[] = {
        {"again in the SIM, while the rest is awaited", sm, 9, false},
        {"again in the modem's memory", QStringLiteral("ME"), 60, false},
        {"again after its message was filed", sm, 9, true},
    };
    for (const auto& c : copies) {
        SCOPED_TRACE(c.label);
        FolderStore staging, inbox;
        NamedIntMap marks;
        msg::FiledParts filed;  // what the receiver keeps of the parts it filed
        SMSMessage copy = a[0];
        copy.fields().storageIndexes = {c.index};
        EXPECT_EQ(FileNewMessage(a[0], sm, 1, staging, inbox, marks, nullptr, &filed), 0);
        if (!c.afterFiling) {
            EXPECT_EQ(FileNewMessage(copy, c.storage, c.index, staging, inbox, marks, nullptr, &filed), 0);
        }
        EXPECT_EQ(FileNewMessage(a[1], sm, 2, staging, inbox, marks, nullptr, &filed), 0);
        EXPECT_EQ(FileNewMessage(a[2], sm, 3, staging, inbox, marks, nullptr, &filed), 1);
        if (c.afterFiling) {
            EXPECT_EQ(FileNewMessage(copy, c.storage, c.index, staging, inbox, marks, nullptr, &filed), 0);
        }
        EXPECT_EQ(Texts(inbox), std::vector<QString>{older});
        std::vector<int> held = First(inbox)->GetIndexList();
        std::sort(held.begin(), held.end());
        EXPECT_EQ(held, (std::vector<int>{1, 2, 3, c.index})) << "erasing it frees the copy too";
        EXPECT_EQ(staging.GetItemCount(), 0);
        // The later message with the same reference is whole.
        for (const size_t i : {1, 0, 2})
            FileNewMessage(b[i], sm, 11 + static_cast<int>(i), staging, inbox, marks, nullptr, &filed);
        EXPECT_EQ(Texts(inbox), (std::vector<QString>{older, later}));
    }
    {
        SCOPED_TRACE("an older message's part 1 never completed");
        FolderStore staging, inbox;
        NamedIntMap marks;
        EXPECT_EQ(FileNewMessage(a[0], sm, 1, staging, inbox, marks), 0);
        EXPECT_EQ(FileNewMessage(b[0], sm, 11, staging, inbox, marks), 1) << "the old part is filed as it is";
        QString p1;
        a[0].GetTextW(p1);
        p1 += kGap + kGap;
        EXPECT_EQ(Texts(inbox), std::vector<QString>{p1});
        EXPECT_EQ(FileNewMessage(b[1], sm, 12, staging, inbox, marks), 0);
        EXPECT_EQ(FileNewMessage(b[2], sm, 13, staging, inbox, marks), 1);
        EXPECT_EQ(Texts(inbox), (std::vector<QString>{p1, later}));
    }
}

// New messages go to the SIM until it is full, then to the modem's memory
// (one index space: the SIM's locations first): a long message arriving
// meanwhile has parts in both. Shown with a gap once its last part came, it
// takes the part that comes late in place, whatever memory each part is in.
TEST(NewMessageFiling, APartInTheOtherMemoryJoinsItsMessageInPlace) {
    emstest::EnsureLibrary();
    const QString text = LongText();
    const QString sm = QStringLiteral("SM");
    const QString me = QStringLiteral("ME");
    const struct {
        const char* label;
        std::vector<QString> storages;  // of parts 1, 2, 3
        std::vector<int> indexes;
        std::vector<int> order;
        bool prints;  // the receiver's prints of the parts filed, or none
    } cases[] = {
        {"part 1 on the SIM, part 2 late in the modem", {sm, me, me}, {25, 51, 52}, {0, 2, 1}, true},
        {"the same without prints", {sm, me, me}, {25, 51, 52}, {0, 2, 1}, false},
        {"part 1 late on the SIM, the row in the modem", {sm, me, me}, {25, 51, 52}, {1, 2, 0}, true},
        {"the same without prints", {sm, me, me}, {25, 51, 52}, {1, 2, 0}, false},
        {"part 3 in the modem, part 1 late", {sm, sm, me}, {24, 25, 51}, {1, 2, 0}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        std::vector<SMSMessage> parts = ReceivedParts(text, 0x44, 0);
        ASSERT_EQ(parts.size(), 3u);
        for (size_t i = 0; i < parts.size(); ++i) {
            parts[i].SetStorage(c.storages[i]);
            parts[i].fields().storageIndexes = {c.indexes[i]};
        }
        FolderStore staging, inbox;
        NamedIntMap marks;
        msg::FiledParts prints;
        std::vector<SMSMessage*> completed;
        std::vector<int> filed;
        for (const int i : c.order)
            filed.push_back(FileNewMessage(parts[i], c.storages[i], c.indexes[i], staging, inbox, marks, &completed,
                                           c.prints ? &prints : nullptr));
        EXPECT_EQ(filed, (std::vector<int>{0, 1, 0})) << "one new message, the late part no new one";
        EXPECT_EQ(Texts(inbox), std::vector<QString>{text}) << "one row, whole";
        EXPECT_EQ(completed.size(), 1u);
        if (inbox.GetItemCount() != 1 || completed.size() != 1)
            continue;
        EXPECT_EQ(completed[0], First(inbox));
        std::vector<int> held = First(inbox)->GetIndexList();
        std::sort(held.begin(), held.end());
        EXPECT_EQ(held, c.indexes) << "erasing the row frees every part";
        EXPECT_EQ(staging.GetItemCount(), 0);
    }
}

// A part of another message with the same key (the sender's older message,
// delivered late) never takes a part away from the row that shows it: the
// row keeps its parts and their locations, a repeat of one of its parts
// stays with it, and every location ends up listed.
TEST(NewMessageFiling, AnOlderMessagesLatePartNeverTakesPartsFromAShownRow) {
    emstest::EnsureLibrary();
    const QString sm = QStringLiteral("SM");
    const QString shown = LongText();
    const QString older = QStringLiteral("older ") + LongText();
    // The shown message stamped at 12:09, the older one at 12:00: close
    // enough to be taken for parts of one message.
    const std::vector<SMSMessage> a = ReceivedParts(shown, 0x51, 1, QStringLiteral("+4915550199"), false, 1, 9);
    const std::vector<SMSMessage> y = ReceivedParts(older, 0x51, 4);
    QString a1, a3, y1, y3;
    a[0].GetTextW(a1);
    a[2].GetTextW(a3);
    y[0].GetTextW(y1);
    y[2].GetTextW(y3);
    const struct {
        const char* label;
        size_t late;  // the older message's part that comes first
        size_t rest;  // its part that comes after the shown row is whole
        int olderShown;  // it waits unlisted until the shown row's part comes
    } cases[] = {
        {"its part 1 late", 0, 2, 1},
        {"its part 3 late", 2, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FolderStore staging, inbox;
        NamedIntMap marks;
        msg::FiledParts prints;
        const auto file = [&](const SMSMessage& part) {
            const int index = part.GetIndexList().front();
            return FileNewMessage(part, sm, index, staging, inbox, marks, nullptr, &prints);
        };
        EXPECT_EQ(file(a[0]), 0);
        EXPECT_EQ(file(a[2]), 1) << "shown with its gap";
        ASSERT_EQ(Texts(inbox), std::vector<QString>{a1 + kGap + a3});
        SMSMessage* row = First(inbox);

        file(y[c.late]);
        EXPECT_EQ(Texts(inbox).front(), a1 + kGap + a3) << "the shown row keeps its parts";
        std::vector<int> held = row->GetIndexList();
        std::sort(held.begin(), held.end());
        EXPECT_EQ(held, (std::vector<int>{1, 3}));

        SMSMessage repeat = a[0];
        repeat.fields().storageIndexes = {9};
        EXPECT_EQ(file(repeat), 0) << "a repeat of its part 1";
        EXPECT_EQ(file(a[1]), c.olderShown)
            << "its missing part completes it, not the older message nearby, which is shown as it is";
        EXPECT_EQ(Texts(inbox).front(), shown);
        held = row->GetIndexList();
        std::sort(held.begin(), held.end());
        EXPECT_EQ(held, (std::vector<int>{1, 2, 3, 9})) << "every copy of its parts goes with it";

        file(y[c.rest]);
        EXPECT_EQ(Texts(inbox), (std::vector<QString>{shown, y1 + kGap + y3}));
        std::vector<int> listed;
        inbox.ForEachItemLocked<SMSMessage>([&listed](SMSMessage* m) {
            for (const int i : m->GetIndexList())
                listed.push_back(i);
        });
        std::sort(listed.begin(), listed.end());
        EXPECT_EQ(listed, (std::vector<int>{1, 2, 3, 4, 6, 9})) << "no location left unlisted";
    }
}

// The prints of filed parts are kept to know a repeated part: those of a
// record the inbox still holds stay, those of a record gone stay while a
// repeat can still come, and go once parts stamped over a day later came.
TEST(NewMessageFiling, ThePrintsOfPartsWhoseRecordsWentGoOnceADayHasPassed) {
    emstest::EnsureLibrary();
    const QString sm = QStringLiteral("SM");
    const std::vector<SMSMessage> gone = ReceivedParts(LongText(), 0x30, 1);
    const std::vector<SMSMessage> kept =
        ReceivedParts(QStringLiteral("kept ") + LongText(), 0x31, 4, QStringLiteral("+4915550198"));
    const std::vector<SMSMessage> later =
        ReceivedParts(QStringLiteral("later ") + LongText(), 0x32, 7, QStringLiteral("+4915550199"), false, 3);
    FolderStore staging, inbox;
    NamedIntMap marks;
    msg::FiledParts filed;
    const auto fileAll = [&](const std::vector<SMSMessage>& parts, int first) {
        for (size_t i = 0; i < parts.size(); ++i)
            FileNewMessage(parts[i], sm, first + static_cast<int>(i), staging, inbox, marks, nullptr, &filed);
    };
    const auto printsOf = [&filed](uint16_t reference) {
        return std::count_if(filed.begin(), filed.end(),
                             [reference](const auto& f) { return f.second.key.reference == reference; });
    };
    fileAll(gone, 1);
    SMSMessage* goneRecord = First(inbox);
    ASSERT_NE(goneRecord, nullptr);
    fileAll(kept, 4);
    ASSERT_EQ(inbox.GetItemCount(), 2);
    inbox.DeleteItem(goneRecord);
    // A repeat the same day is known: filed on its own, never left to wait.
    SMSMessage copy = gone[0];
    copy.fields().storageIndexes = {20};
    EXPECT_EQ(FileNewMessage(copy, sm, 20, staging, inbox, marks, nullptr, &filed), 1);
    EXPECT_EQ(printsOf(0x30), 3);
    fileAll(later, 7);
    EXPECT_EQ(printsOf(0x30), 0) << "its record went, and a day has passed";
    EXPECT_EQ(printsOf(0x31), 3) << "its record is still listed";
    EXPECT_EQ(printsOf(0x32), 3);
}

TEST(NewMessageFiling, ReadMarksArePerStorageAndAReusedIndexStartsUnread) {
    emstest::EnsureLibrary();
    FolderStore staging, inbox;
    NamedIntMap marks;
    marks.pairs[msg::ReadMarkKey(QStringLiteral("SM"), 3)] = 1;  // an old message the user had read
    marks.pairs[msg::ReadMarkKey(QStringLiteral("ME"), 5)] = 1;
    EXPECT_EQ(FileNewMessage(Single(QStringLiteral("new"), 3), QStringLiteral("SM"), 3, staging, inbox, marks), 1);
    EXPECT_EQ(First(inbox)->GetStatus(), 1) << "the reused index does not inherit the old mark";
    EXPECT_EQ(First(inbox)->GetUserTag(), 3);
    EXPECT_EQ(marks.pairs[msg::ReadMarkKey(QStringLiteral("SM"), 3)], 0);
    EXPECT_EQ(marks.pairs[msg::ReadMarkKey(QStringLiteral("ME"), 5)], 1) << "the modem's mark is its own";
    EXPECT_NE(msg::ReadMarkKey(QStringLiteral("SM"), 5), msg::ReadMarkKey(QStringLiteral("ME"), 5));
}

TEST(JoinSmsParts, JoinsPartsWithDifferentReadMarksAndOneCopyOfEachPart) {
    emstest::EnsureLibrary();
    const QString text = LongText();
    std::vector<SMSMessage> parts = ReceivedParts(text, 7, 1);
    parts[1].SetStatIndex(0);  // part 2 was read, the others not
    // Another message of the sender with the same reference: its part 1 has
    // the same key and other content.
    const SMSMessage other = ReceivedParts(QStringLiteral("other ") + LongText().left(300), 7, 20)[0];
    SMSMessage copy = parts[0];  // part 1 delivered twice
    copy.fields().storageIndexes = {8};
    FolderStore folder;
    folder.AddItem(new SMSMessage(parts[2]));
    folder.AddItem(new SMSMessage(Single(QStringLiteral("alone"), 9)));
    folder.AddItem(new SMSMessage(parts[1]));
    folder.AddItem(new SMSMessage(parts[0]));
    folder.AddItem(new SMSMessage(copy));
    folder.AddItem(new SMSMessage(other));
    JoinSmsParts(folder);
    std::vector<QString> texts = Texts(folder);
    ASSERT_EQ(texts.size(), 3u);
    EXPECT_EQ(texts[0], text) << "the three parts make one message, where its first part to come stood";
    EXPECT_EQ(First(folder)->GetIndexList(), (std::vector<int>{1, 8, 2, 3})) << "with the copy's location";
    EXPECT_EQ(texts[1], QStringLiteral("alone"));
    QString otherText;
    other.GetTextW(otherText);
    EXPECT_EQ(texts[2], otherText + kGap + kGap)
        << "a part of another message with the same key stays a message of its own";
}

// The sender used the same reference for a later message (the reference
// is a byte): a download finds both in the memory, each joined of its own
// parts, whatever order the later one's came in.
TEST(JoinSmsParts, AReusedReferenceJoinsEachMessageOfItsOwnParts) {
    emstest::EnsureLibrary();
    const QString older = LongText();
    const QString later = QStringLiteral("later ") + LongText().left(300);
    const QString number = QStringLiteral("+4915550199");
    const std::vector<SMSMessage> a = ReceivedParts(older, 5, 1);
    const std::vector<SMSMessage> b = ReceivedParts(later, 5, 4, number, false, 2);
    {
        FolderStore folder;
        for (const SMSMessage* p : {&a[0], &a[1], &a[2], &b[1], &b[0], &b[2]})
            folder.AddItem(new SMSMessage(*p));
        msg::FiledParts prints;
        JoinSmsParts(folder, &prints);
        EXPECT_EQ(Texts(folder), (std::vector<QString>{older, later}));
        EXPECT_EQ(prints.size(), 6u) << "every part joined is known by its print";
    }
    // The older message lost its part 2: its parts 1 and 3 never join the
    // later one's, in whatever order the memory holds them; a part stored
    // twice is one part.
    QString a1, a3;
    a[0].GetTextW(a1);
    a[2].GetTextW(a3);
    const struct {
        const char* label;
        std::vector<const SMSMessage*> memory;
    } cases[] = {
        {"older first", {&a[0], &a[2], &b[0], &b[1], &b[2]}},
        {"later first", {&b[0], &b[1], &b[2], &a[0], &a[2]}},
        {"mixed", {&b[1], &a[0], &b[0], &a[2], &b[2]}},
        {"mixed backwards", {&a[2], &b[2], &b[1], &a[0], &b[0]}},
        {"a part stored twice", {&a[0], &b[0], &a[0], &b[1], &a[2], &b[2]}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        FolderStore folder;
        int location = 1;
        for (const SMSMessage* p : c.memory) {
            auto* stored = new SMSMessage(*p);
            stored->fields().storageIndexes = {location++};
            folder.AddItem(stored);
        }
        const std::vector<SMSMessage> incomplete = msg::IncompleteParts(folder);
        EXPECT_EQ(incomplete.size(), c.memory.size() - 3) << "only the older message's parts wait for the rest";
        for (const SMSMessage& part : incomplete)
            EXPECT_EQ(part.fields().timeStamp.day, 1);
        JoinSmsParts(folder);
        std::vector<QString> texts = Texts(folder);
        std::vector<QString> expected{a1 + kGap + a3, later};
        std::sort(texts.begin(), texts.end());
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(texts, expected);
    }
}

TEST(JoinSmsParts, MissingPartsAreMarkedAndSequenceZeroIsNoPart) {
    emstest::EnsureLibrary();
    const QString text = LongText();
    std::vector<SMSMessage> parts = ReceivedParts(text, 9, 1);
    FolderStore folder;
    folder.AddItem(new SMSMessage(parts[2]));
    folder.AddItem(new SMSMessage(parts[0]));
    JoinSmsParts(folder);
    ASSERT_EQ(folder.GetItemCount(), 1);
    QString joined;
    First(folder)->GetTextW(joined);
    QString p1, p3;
    parts[0].GetTextW(p1);
    parts[2].GetTextW(p3);
    EXPECT_EQ(joined, p1 + kGap + p3);
    ASSERT_NE(First(folder)->GetEmsData(), nullptr);
    EXPECT_EQ(msg::ContentOf(*First(folder)).text, p1 + kGap + p3) << "the read view shows the gap too";

    SMSMessage zero = parts[1];
    const uint8_t element[] = {0, 3, 9, 3, 0};
    zero.SetConcatHeader(element, 5);
    EXPECT_FALSE(msg::ConcatKey(zero).has_value());
    const uint8_t beyond[] = {0, 3, 9, 3, 4};
    zero.SetConcatHeader(beyond, 5);
    EXPECT_FALSE(msg::ConcatKey(zero).has_value());
}

TEST(JoinSmsParts, PartsOfOtherSendersAndReferenceWidthsStayApart) {
    emstest::EnsureLibrary();
    const QString textA = LongText();
    const QString textB = QStringLiteral("other ") + LongText();
    const struct {
        const char* label;
        std::vector<SMSMessage> a, b;
    } cases[] = {
        {"same reference from two senders", ReceivedParts(textA, 0x21, 1, QStringLiteral("+15550001")),
         ReceivedParts(textB, 0x21, 4, QStringLiteral("+15550002"))},
        {"8-bit and 16-bit reference of the same octets", ReceivedParts(textA, 0x21, 1),
         ReceivedParts(textB, 0x21, 4, QStringLiteral("+4915550199"), true)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        ASSERT_EQ(c.a.size(), 3u);
        ASSERT_EQ(c.b.size(), 3u);
        FolderStore folder;
        for (size_t i = 0; i < 3; ++i) {
            folder.AddItem(new SMSMessage(c.a[i]));
            folder.AddItem(new SMSMessage(c.b[i]));
        }
        JoinSmsParts(folder);
        std::vector<QString> texts = Texts(folder);
        std::sort(texts.begin(), texts.end());
        EXPECT_EQ(texts, (std::vector<QString>{textB, textA}));

        // Filed as they arrive: each message is moved when its own parts are in.
        FolderStore staging, inbox;
        NamedIntMap marks;
        int filed = 0;
        for (size_t i = 0; i < 3; ++i) {
            filed += FileNewMessage(c.a[i], QStringLiteral("SM"), 1 + static_cast<int>(i), staging, inbox, marks);
            filed += FileNewMessage(c.b[i], QStringLiteral("SM"), 4 + static_cast<int>(i), staging, inbox, marks);
        }
        EXPECT_EQ(filed, 2);
        EXPECT_EQ(staging.GetItemCount(), 0) << "no part is stuck";
        texts = Texts(inbox);
        std::sort(texts.begin(), texts.end());
        EXPECT_EQ(texts, (std::vector<QString>{textB, textA}));
    }
}

TEST(JoinSmsParts, AThirteenPartMessageShowsItsWholeText) {
    emstest::EnsureLibrary();
    QString text;
    while (text.size() < 1840)
        text += QStringLiteral("word%1 ").arg(text.size() % 97, 2, 10, QLatin1Char('0'));
    text.truncate(1840);
    std::vector<SMSMessage> parts = ReceivedParts(text, 0x33, 1);
    ASSERT_EQ(parts.size(), 13u);
    FolderStore folder;
    for (const SMSMessage& p : parts)
        folder.AddItem(new SMSMessage(p));
    JoinSmsParts(folder);
    ASSERT_EQ(folder.GetItemCount(), 1);
    const msg::ShownContent shown = msg::ContentOf(*First(folder));
    EXPECT_EQ(shown.text.size(), 1840);
    EXPECT_EQ(shown.text, text);

    // A message the object holds whole shows the object.
    FolderStore small;
    for (const SMSMessage& p : ReceivedParts(LongText(), 0x34, 1))
        small.AddItem(new SMSMessage(p));
    JoinSmsParts(small);
    const msg::ShownContent whole = msg::ContentOf(*First(small));
    EXPECT_NE(whole.ems, nullptr);
    EXPECT_EQ(whole.text, LongText());
}

TEST(NewMessageQueue, OneReadInFlightAtATime) {
    msg::NewMessageQueue q;
    const auto first = q.Push({QStringLiteral("SM"), 1, 2});
    ASSERT_TRUE(first);
    EXPECT_EQ(first->index, 1);
    EXPECT_FALSE(q.Push({QStringLiteral("ME"), 2, 4})) << "a report during a read only queues";
    EXPECT_FALSE(q.Push({QStringLiteral("SM"), 3, 2}));
    EXPECT_EQ(q.Waiting(), 2u);
    const auto second = q.Done();
    ASSERT_TRUE(second);
    EXPECT_EQ(second->storage, QStringLiteral("ME"));
    EXPECT_EQ(second->rat, 4);
    EXPECT_EQ(q.Done()->index, 3);
    EXPECT_FALSE(q.Done());
    EXPECT_FALSE(q.InFlight());
    EXPECT_TRUE(q.Push({QStringLiteral("SM"), 4, 2})) << "an idle queue reads at once";
}

TEST(ReadMarks, AnotherSimDropsTheMarks) {
    NamedIntMap table;
    table.pairs[1] = 1;
    EXPECT_TRUE(msg::AdoptSim(table, QStringLiteral("262011234567890")));
    EXPECT_TRUE(table.pairs.empty()) << "marks of no known SIM are dropped";
    table.pairs[1] = 1;
    EXPECT_FALSE(msg::AdoptSim(table, QStringLiteral("262011234567890")));
    EXPECT_EQ(table.pairs.size(), 1u);
    EXPECT_TRUE(msg::AdoptSim(table, QStringLiteral("262011234567891")));
    EXPECT_FALSE(table.pairs.count(1)) << "another SIM has none of the marks";
    EXPECT_EQ(table.name, QStringLiteral("262011234567891"));
}

// A SIM that comes back, also after others and after a save, has its read
// marks and access technologies again (the modem's read marked its messages
// read); the marks of the SIM in meanwhile stay its own.
TEST(ReadMarks, ASimThatComesBackHasItsMarks) {
    const QString first = QStringLiteral("001010123456789");
    const QString second = QStringLiteral("262019999999998");
    const int32_t unread = msg::ReadMarkKey(QStringLiteral("SM"), 3);
    const int32_t read = msg::ReadMarkKey(QStringLiteral("SM"), 7);
    const int32_t rat = msg::RatMarkKey(QStringLiteral("SM"), 3);
    NamedIntMap table;
    msg::AdoptSim(table, first);
    table.pairs[unread] = 0;
    table.pairs[read] = 1;
    table.pairs[rat] = 7;
    ASSERT_TRUE(msg::AdoptSim(table, second));
    EXPECT_FALSE(table.pairs.count(unread));
    EXPECT_FALSE(table.pairs.count(read));
    EXPECT_FALSE(table.pairs.count(rat));
    table.pairs[unread] = 1;
    NamedIntMap saved = table;  // a save and a restart keep every pair
    ASSERT_TRUE(msg::AdoptSim(saved, first.toLower()));
    EXPECT_EQ(saved.pairs.count(unread) ? saved.pairs.at(unread) : -1, 0) << "the second SIM's mark is kept apart";
    EXPECT_EQ(saved.pairs.count(read) ? saved.pairs.at(read) : -1, 1);
    EXPECT_EQ(msg::KeptRat(saved, QStringLiteral("SM"), 3), 7);
    EXPECT_EQ(msg::KeptRat(saved, QStringLiteral("SM"), 3), 7);
    ASSERT_TRUE(msg::AdoptSim(saved, second));
    EXPECT_EQ(saved.pairs.count(unread) ? saved.pairs.at(unread) : -1, 1) << "the second SIM's own mark";
    // Eight SIMs with marks after it, the first SIM's marks are the oldest
    // kept and make room.
    for (int i = 0; i < 8; ++i) {
        saved.pairs[unread] = i;
        ASSERT_TRUE(msg::AdoptSim(saved, QStringLiteral("26201000000000%1").arg(i)));
    }
    ASSERT_TRUE(msg::AdoptSim(saved, first));
    EXPECT_FALSE(saved.pairs.count(unread)) << "the oldest SIM's marks made room";
    ASSERT_TRUE(msg::AdoptSim(saved, QStringLiteral("262010000000006")));
    EXPECT_EQ(saved.pairs.count(unread) ? saved.pairs.at(unread) : -1, 7) << "the latest SIM's marks are kept";
    ASSERT_TRUE(msg::AdoptSim(saved, second));
    EXPECT_EQ(saved.pairs.count(unread) ? saved.pairs.at(unread) : -1, 0);
}

// The modem's own memory stays in the modem when the SIM changes: its
// messages keep their marks (the modem's read marked them read) and access
// technologies through every SIM in and out, a save and a restart.
TEST(ReadMarks, TheModemsOwnMemoryKeepsItsMarksWhenTheSimChanges) {
    const QString first = QStringLiteral("001010123456789");
    const QString second = QStringLiteral("262019999999998");
    const int32_t onSim = msg::ReadMarkKey(QStringLiteral("SM"), 4);
    const int32_t unread = msg::ReadMarkKey(QStringLiteral("ME"), 4);
    const int32_t read = msg::ReadMarkKey(QStringLiteral("ME"), 9);
    NamedIntMap table;
    msg::AdoptSim(table, first);
    table.pairs[onSim] = 1;
    table.pairs[unread] = 0;
    table.pairs[read] = 1;
    table.pairs[msg::RatMarkKey(QStringLiteral("ME"), 4)] = 7;
    ASSERT_TRUE(msg::AdoptSim(table, second));
    EXPECT_FALSE(table.pairs.count(onSim)) << "the SIM's mark left with it";
    EXPECT_EQ(table.pairs.count(unread) ? table.pairs.at(unread) : -1, 0);
    EXPECT_EQ(table.pairs.count(read) ? table.pairs.at(read) : -1, 1);
    EXPECT_EQ(msg::KeptRat(table, QStringLiteral("ME"), 4), 7);
    // Read while the second SIM is in, saved, then the first SIM is back.
    table.pairs[unread] = 1;
    NamedIntMap saved = table;
    ASSERT_TRUE(msg::AdoptSim(saved, first));
    EXPECT_EQ(saved.pairs.count(onSim) ? saved.pairs.at(onSim) : -1, 1) << "the SIM's own mark is back";
    EXPECT_EQ(saved.pairs.count(unread) ? saved.pairs.at(unread) : -1, 1) << "the mark set meanwhile holds";
    EXPECT_EQ(saved.pairs.count(read) ? saved.pairs.at(read) : -1, 1);
    EXPECT_EQ(msg::KeptRat(saved, QStringLiteral("ME"), 4), 7);
}

}  // namespace
