// Cell broadcast pages joined in the store, and ETWS warnings.

#include "pages/message/cb_join.h"

#include "app/core/tests/qstring_print.h"
#include "modem/data/gsm_alphabet.h"
#include "modem/data/pdu_stream.h"
#include "modem/data/sms_record.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>

namespace {

using msg::JoinBroadcastPages;

// The body is cut or padded to exactly 93 GSM codes before packing, so a longer text loses its end
// and "Hello" is followed by 88 carriage returns. 93 codes of 7 bits make 651 bits, which need 82
// octets.
std::string GsmContent(const QString& text) {
    std::string codes = GsmEncodeText(text);
    codes.resize(93, '\r');
    PduWriter w;
    w.SetMark();
    w.WriteSeptets(codes);
    std::string hex;
    w.ToHex(hex);
    return hex;
}

// Works on the low eight bits only, so Page can pass a 16-bit number whole for its second byte:
// 0x0132 gives "32".
std::string Hex2(int v) {
    static const char* kHex = "0123456789ABCDEF";
    return {kHex[(v >> 4) & 0xF], kHex[v & 0xF]};
}

// One GSM 7-bit page as the modem reports it.
CbMessage* Page(uint16_t serial, uint16_t id, int page, int total, const QString& text) {
    // The caller has to find an owner for the raw pointer: the tests either hand the page to a
    // store or wrap it in a unique_ptr. A page that fails to decode is still returned, because the
    // fatal ASSERT macros cannot be used in a function that returns a value.
    auto* m = new CbMessage;
    // Serial number and channel go in high byte first, then the coding byte, then page and total
    // as one nibble each, so neither may exceed 15. Page(0x40, 50, 2, 3, ...) starts with
    // "00400032", "0F", "23".
    const std::string hex = Hex2(serial >> 8) + Hex2(serial) + Hex2(id >> 8) + Hex2(id) + "0F" +
                            Hex2((page << 4) | total) + GsmContent(text);
    EXPECT_TRUE(m->DecodePdu(hex));
    return m;
}

// Walks the store's list only, so pages held as pending do not appear. Trimming takes off the
// carriage returns of the padding, and the mark in front tells a page still waiting in the list
// from a whole message.
std::vector<QString> Listed(const FolderStore& store) {
    std::vector<QString> out;
    store.ForEachItemLocked<CbMessage>([&out](CbMessage* m) {
        QString t;
        m->GetTextW(t);
        out.push_back((m->complete ? QString() : QStringLiteral("(incomplete) ")) + t.trimmed());
    });
    return out;
}

// A broadcast already listed: a page of it again is a repeat; another text
// under the same numbers, or a message still incomplete, is not.
TEST(BroadcastJoin, ARepeatedBroadcastIsKnownByItsNumbersAndText) {
    FolderStore store;
    store.AddItem(Page(0x32, 50, 1, 1, QStringLiteral("road closed")));
    for (int p = 1; p <= 3; ++p)
        store.AddItem(Page(0x40, 50, p, 3, QStringLiteral("page %1").arg(p)));
    // Page 1 of 2 without its partner: the join below leaves this one incomplete, next to a single
    // page and a message joined from three.
    store.AddItem(Page(0x41, 50, 1, 2, QStringLiteral("waiting")));
    JoinBroadcastPages(store);
    // The joined message is tested with its page 2 alone, so a repeat has to be recognised from
    // one page, before the others have come again.
    const struct {
        const char* label;
        CbMessage* page;
        bool repeated;
    } cases[] = {
        {"the single page again", Page(0x32, 50, 1, 1, QStringLiteral("road closed")), true},
        {"another text, same numbers", Page(0x32, 50, 1, 1, QStringLiteral("bridge open")), false},
        {"another serial number", Page(0x33, 50, 1, 1, QStringLiteral("road closed")), false},
        {"another channel", Page(0x32, 51, 1, 1, QStringLiteral("road closed")), false},
        {"page 2 of the joined message again", Page(0x40, 50, 2, 3, QStringLiteral("page 2")), true},
        {"page 1 of the message still waiting", Page(0x41, 50, 1, 2, QStringLiteral("waiting")), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // All the pages were allocated when the table was built; each gets its owner here and is
        // freed at the end of its turn.
        std::unique_ptr<CbMessage> page(c.page);
        EXPECT_EQ(msg::IsRepeatedBroadcast(store, *page), c.repeated);
    }
    // Held by what it is: the record a join put in place of another is found.
    const std::unique_ptr<CbMessage> other(Page(0x40, 50, 1, 3, QStringLiteral("other")));
    EXPECT_EQ(msg::FindBroadcast(store, msg::BroadcastRefOf(*other)), nullptr) << "the text is part of what it is";
    std::unique_ptr<CbMessage> single(Page(0x32, 50, 1, 1, QStringLiteral("road closed")));
    // The reference is taken from the listed record and not from the probe, then looked up again,
    // so it has to lead back to a record without holding its address.
    const msg::BroadcastRef ref = msg::BroadcastRefOf(*msg::FindBroadcastOf(store, *single));
    EXPECT_NE(msg::FindBroadcast(store, ref), nullptr);
}

// With a total of 1 there is no other page to wait for, so one join is enough to have the text
// listed and unmarked.
TEST(BroadcastJoin, SinglePageIsCompleteAtOnce) {
    FolderStore store;
    store.AddItem(Page(1, 50, 1, 1, QStringLiteral("Hello")));
    const auto r = JoinBroadcastPages(store);
    EXPECT_TRUE(r.allComplete);
    EXPECT_EQ(Listed(store), std::vector<QString>{QStringLiteral("Hello")});
}

TEST(BroadcastJoin, PagesInAnyOrderJoinInPageOrder) {
    FolderStore store;
    const QString p[] = {QStringLiteral("one "), QStringLiteral("two "), QStringLiteral("three")};
    store.AddItem(Page(7, 50, 2, 3, p[1]));
    // The join runs after each page, so the state in between can be checked: the lone page 2
    // leaves the list and is held as pending until pages 1 and 3 are there.
    auto r = JoinBroadcastPages(store);
    EXPECT_TRUE(r.joined.empty());
    EXPECT_EQ(store.Pending().size(), 1u);
    store.AddItem(Page(7, 50, 1, 3, p[0]));
    r = JoinBroadcastPages(store);
    EXPECT_TRUE(r.joined.empty());
    EXPECT_EQ(store.GetItemCount(), 0) << "pending pages are not listed";
    store.AddItem(Page(7, 50, 3, 3, p[2]));
    r = JoinBroadcastPages(store);
    EXPECT_TRUE(r.allComplete);
    ASSERT_EQ(r.joined.size(), 1u);
    EXPECT_TRUE(r.joined[0]->joined);
    ASSERT_EQ(store.GetItemCount(), 1);
    QString text;
    r.joined[0]->GetTextW(text);
    // Checks the beginning and the order of the parts instead of the whole text, so it does not
    // matter what the padding of each page leaves between them.
    EXPECT_TRUE(text.startsWith(QStringLiteral("one"))) << text.toStdString();
    EXPECT_LT(text.indexOf(QStringLiteral("two")), text.indexOf(QStringLiteral("three")));
    EXPECT_TRUE(store.Pending().empty());

    // The same broadcast again: the new copy replaces the old one.
    for (int page : {3, 1, 2})
        store.AddItem(Page(7, 50, page, 3, p[page - 1]));
    // All three pages are waiting in the list now, in the order 3, 1, 2, and this single call has
    // to join them and take the older message out.
    r = JoinBroadcastPages(store);
    ASSERT_EQ(r.removed.size(), 1u);
    // The result still holds the old record, so both records exist at the same time and different
    // addresses really mean different records.
    EXPECT_NE(r.removed[0].get(), r.joined[0]);
    EXPECT_EQ(msg::FindBroadcastOf(store, *r.joined[0]), r.joined[0]);
    EXPECT_EQ(store.GetItemCount(), 1);
}

TEST(BroadcastJoin, AnIncompleteMessageDoesNotHoldBackAComplete) {
    FolderStore store;
    // Message 9/60 lacks its page 2 and sorts before message 7/61 in the map.
    store.AddItem(Page(9, 60, 1, 2, QStringLiteral("held")));
    store.AddItem(Page(7, 61, 1, 2, QStringLiteral("whole ")));
    store.AddItem(Page(7, 61, 2, 2, QStringLiteral("message")));
    const auto r = JoinBroadcastPages(store);
    // The message missing a page comes first in the order of the map; a join that stopped there
    // would leave this list empty.
    ASSERT_EQ(r.joined.size(), 1u);
    EXPECT_EQ(r.joined[0]->GetMessageId(), 61);
    // The flag speaks of the records in the list. A page held as pending does not clear it, while
    // an incomplete copy left in the list does, as the next test shows.
    EXPECT_TRUE(r.allComplete) << "the waiting page is not in the list";
    EXPECT_EQ(store.Pending().size(), 1u);
}

TEST(BroadcastJoin, ASecondCopyOfAPendingPageStaysIncompleteUntilTheJoinTakesItAway) {
    FolderStore store;
    store.AddItem(Page(3, 70, 1, 2, QStringLiteral("a")));
    store.AddItem(Page(3, 70, 1, 2, QStringLiteral("a")));
    auto r = JoinBroadcastPages(store);
    // The first copy is held as pending. The second finds its place taken and stays in the list,
    // incomplete, which clears the flag and leaves one item.
    EXPECT_FALSE(r.allComplete);
    EXPECT_EQ(store.GetItemCount(), 1);
    const std::unique_ptr<CbMessage> probe(Page(3, 70, 1, 2, QString()));
    EXPECT_EQ(msg::FindBroadcastOf(store, *probe), nullptr)
        << "an incomplete copy is not a listed record";
    store.AddItem(Page(3, 70, 2, 2, QStringLiteral("b")));
    // Page 2 completes the pending page 1. The joined message goes into the list and the spare
    // copy comes out, so the count stays at one.
    r = JoinBroadcastPages(store);
    EXPECT_TRUE(r.allComplete);
    EXPECT_EQ(r.removed.size(), 1u) << "the second copy is handed back, not freed under a row";
    EXPECT_EQ(store.GetItemCount(), 1);
}

// The data file keeps the store's list: a second copy of a page whose
// broadcast never came whole is saved with it. Read back (the program
// started again), the copy waits for its other pages as it did: it is
// neither listed as a broadcast of its own when the next broadcast comes,
// nor announced, and joins its pages once they come.
TEST(BroadcastJoin, AnIncompletePageReadBackFromTheDataFileStaysIncomplete) {
    FolderStore before;
    before.AddItem(Page(0x21, 80, 1, 3, QStringLiteral("one")));
    before.AddItem(Page(0x21, 80, 1, 3, QStringLiteral("one")));
    JoinBroadcastPages(before);
    std::ostringstream saved;
    // Only listed records are written. The first copy is pending and therefore not saved, so the
    // stream holds a single record and one read below is enough.
    before.ForEachItemLocked<CbMessage>([&saved](CbMessage* m) { WriteCbRecord(saved, *m); });
    ASSERT_EQ(before.GetItemCount(), 1) << "the copy stays in the list, incomplete";

    FolderStore store;
    std::istringstream in(saved.str());
    auto back = std::make_unique<CbMessage>();
    ASSERT_TRUE(static_cast<bool>(ReadCbRecord(in, *back)));
    EXPECT_EQ(back->complete, 0);
    // In this new store nothing is pending for 0x21/80, so the join can move the page that was
    // read back out of the list and hold it.
    store.AddItem(back.release());
    store.AddItem(Page(0x30, 90, 1, 1, QStringLiteral("next")));
    auto r = JoinBroadcastPages(store);
    EXPECT_EQ(Listed(store), std::vector<QString>{QStringLiteral("next")}) << "the old page is not a broadcast";
    const std::unique_ptr<CbMessage> probe(Page(0x21, 80, 1, 3, QString()));
    EXPECT_EQ(msg::FindBroadcastOf(store, *probe), nullptr);
    EXPECT_TRUE(r.joined.empty());

    store.AddItem(Page(0x21, 80, 3, 3, QStringLiteral("three")));
    store.AddItem(Page(0x21, 80, 2, 3, QStringLiteral("two")));
    r = JoinBroadcastPages(store);
    ASSERT_EQ(r.joined.size(), 1u);
    QString whole;
    r.joined[0]->GetTextW(whole);
    EXPECT_TRUE(whole.startsWith(QStringLiteral("one"))) << whole.toStdString();
    EXPECT_TRUE(whole.trimmed().endsWith(QStringLiteral("three"))) << whole.toStdString();
    // The two items are "next" and the message joined from the saved page and the two that came
    // later.
    EXPECT_EQ(store.GetItemCount(), 2);
    EXPECT_TRUE(r.allComplete);
}

TEST(EtwsWarning, TextAndDuplicates) {
    // The type is in the bits above the lowest nine: 0x0600 >> 9 is 3 and 0x0A80 >> 9 is 5. 0x0100
    // is the alert bit and 0x0080 the popup bit; in the serial number the popup bit is 0x1000,
    // which is why 0x0600 and 0x0800 still give a text.
    const struct {
        int value;
        uint16_t serial;
        const char* text;
    } cases[] = {
        {0x0180, 0, "Earthquake."},         // type 0, popup and alert
        {0x0280, 0, "Tsunami."},
        {0x0600, 0x1000, "Test ETWS."},  // popup from the serial number
        {0x0800, 0x1000, "Emergency Warning"},
        {0x0000, 0, ""},                 // no popup
        {0x0A80, 0, ""},                 // type 5: no text
    };
    for (const auto& c : cases) {
        EtwsMessage w(4352, "first", c.serial, c.value, "second");
        w.SetRat(2);
        QString rat;
        w.GetRatText(rat);
        // The network part follows even when the warning text is empty. Its wording is taken from
        // the message itself, so the test does not depend on it.
        EXPECT_EQ(msg::WarningText(w), QString::fromLatin1(c.text) + QStringLiteral("  NET=") + rat)
            << std::hex << c.value;
    }
    FolderStore store;
    EtwsMessage w(4352, "first", 5, 0x0180, "second");
    EXPECT_FALSE(msg::IsDuplicateWarning(store, w));
    // The store gets a heap copy, because w lives on the stack and is still needed for the
    // comparison.
    store.AddItem(new EtwsMessage(w));
    EXPECT_TRUE(msg::IsDuplicateWarning(store, w));
    // Changing one number is enough to make a new warning: the serial number here, the first
    // number in the next check.
    EXPECT_FALSE(msg::IsDuplicateWarning(store, EtwsMessage(4352, "first", 6, 0x0180, "second")));
    EXPECT_FALSE(msg::IsDuplicateWarning(store, EtwsMessage(4353, "first", 5, 0x0180, "second")));
}

}  // namespace
