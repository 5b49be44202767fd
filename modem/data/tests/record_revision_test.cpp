// Every member that writes a message, a cell broadcast page or a contact
// counts the change (what the running save compares instead of the
// records); reading one never does.

#include "modem/data/cb_message.h"
#include "modem/data/phonebook_item.h"
#include "modem/data/record_revision.h"
#include "modem/data/sms_message.h"

#include <gtest/gtest.h>

#include <array>
#include <ctime>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

// One record of each kind, filled so that the writes and reads under test have something to work
// on. Its constructor already goes through members that count, such as fields and SetNameNumber,
// so a test must read the revision only after building it.
struct Records {
    SMSMessage message;
    PhoneBookItem contact;
    CbMessage page;
    Records() {
        EmsLibInit();
        message.fields().narrowText = "hello";
        message.fields().segments = {"hello"};
        message.fields().segmentsHoldEms = true;  // as a loaded message keeps its content
        contact.SetNameNumber(QStringLiteral("Ann"), QStringLiteral("+4930123"), 0);
        page.narrowText = "page";
    }
};

// Each case gets its own records, so no write depends on what an earlier case left behind. The
// check asks for a larger count and not for exactly one more, which leaves a member free to do its
// work through other members that count too.
TEST(RecordRevision, EveryWriteOfARecordCounts) {
    const struct {
        const char* what;
        std::function<void(Records&)> write;
    } cases[] = {
        // messages
        {"SMSMessage::SetStatus", [](Records& r) { r.message.SetStatus(kSmsReceivedRead); }},
        {"SMSMessage::SetStatIndex", [](Records& r) { r.message.SetStatIndex(1); }},
        {"SMSMessage::SetSendResult", [](Records& r) { r.message.SetSendResult(0); }},
        {"SMSMessage::SetPendingOp", [](Records& r) { r.message.SetPendingOp(1); }},
        {"SMSMessage::SetUserTag", [](Records& r) { r.message.SetUserTag(4); }},
        {"SMSMessage::SetStorage", [](Records& r) { r.message.SetStorage(QStringLiteral("ME")); }},
        {"SMSMessage::SetAccessTechnology", [](Records& r) { r.message.SetAccessTechnology(7); }},
        {"SMSMessage::SetCoding", [](Records& r) { r.message.SetCoding(8); }},
        {"SMSMessage::SetTime",
         [](Records& r) {
             struct tm t {};
             // Years in struct tm count from 1900, so 101 means 2001.
             t.tm_year = 101;
             r.message.SetTime(t);
         }},
        {"SMSMessage::SetTimeNow", [](Records& r) { r.message.SetTimeNow(); }},
        {"SMSMessage::SetNumber", [](Records& r) { r.message.SetNumber(QStringLiteral("+4930999")); }},
        {"SMSMessage::SetTextA", [](Records& r) { r.message.SetTextA("new"); }},
        {"SMSMessage::SetTextW", [](Records& r) { r.message.SetTextW(QStringLiteral("new"), 1); }},
        {"SMSMessage::AttachEms", [](Records& r) { r.message.AttachEms(MakeEmsData(0).release()); }},
        {"SMSMessage::EncodeSegments", [](Records& r) { r.message.EncodeSegments(); }},
        {"SMSMessage::DecodeSegments", [](Records& r) { r.message.DecodeSegments(); }},
        {"SMSMessage::AppendPart",
         [](Records& r) {
             SMSMessage part;
             part.fields().storageIndexes = {3};
             r.message.AppendPart(part);
         }},
        {"SMSMessage::SetConcatHeader",
         [](Records& r) {
             // A concatenation element as it stands in a user data header: identifier 0, length 3,
             // then reference 1, two parts in all, this being part 1. The 5 passed with it is the
             // full size, with the identifier and length bytes included.
             const uint8_t element[] = {0, 3, 1, 2, 1};
             r.message.SetConcatHeader(element, 5);
         }},
        {"SMSMessage::fields", [](Records& r) { r.message.fields().mr = 9; }},
        {"SMSMessage assigned", [](Records& r) { r.message = SMSMessage(); }},
        // A modem operation counts however it ends (here before any command).
        {"SMSMessage::send",
         [](Records& r) {
             // The error is collected because the call needs somewhere to put it, but it is not
             // looked at: the case is about the count, not about the outcome.
             int err = 0;
             r.message.send(nullptr, err);
         }},
        {"SMSMessage::read",
         [](Records& r) {
             int err = 0;
             r.message.read(nullptr, QStringLiteral("SM"), 1, err);
         }},
        {"SMSMessage::write",
         [](Records& r) {
             int err = 0;
             r.message.write(nullptr, QStringLiteral("SM"), err);
         }},
        {"SMSMessage::EraseMsg",
         [](Records& r) {
             int err = 0;
             r.message.EraseMsg(nullptr, err);
         }},
        // contacts
        {"PhoneBookItem::SetIndex", [](Records& r) { r.contact.SetIndex(7); }},
        {"PhoneBookItem::SetStorage", [](Records& r) { r.contact.SetStorage(QStringLiteral("SM")); }},
        {"PhoneBookItem::SetName", [](Records& r) { r.contact.SetName(QStringLiteral("Bea")); }},
        {"PhoneBookItem::SetNameNumber",
         [](Records& r) { r.contact.SetNameNumber(QStringLiteral("Bea"), QStringLiteral("0301"), 1); }},
        {"PhoneBookItem::SetNumber", [](Records& r) { r.contact.SetNumber(SmsAddress{}); }},
        {"PhoneBookItem::SetTime",
         [](Records& r) {
             struct tm t {};
             t.tm_year = 101;
             r.contact.SetTime(t);
         }},
        {"PhoneBookItem::SetTimeStamp", [](Records& r) { r.contact.SetTimeStamp(SmsTimeStamp{}); }},
        {"PhoneBookItem::SetNameCoding", [](Records& r) { r.contact.SetNameCoding(2); }},
        {"PhoneBookItem::Details", [](Records& r) { r.contact.Details().birthDay = 3; }},
        {"PhoneBookItem assigned", [](Records& r) { r.contact = PhoneBookItem(); }},
        {"PhoneBookItem::read",
         [](Records& r) {
             int err = 0;
             r.contact.read(nullptr, QStringLiteral("SM"), 1, err);
         }},
        {"PhoneBookItem::write",
         [](Records& r) {
             int err = 0;
             r.contact.write(nullptr, QStringLiteral("SM"), err);
         }},
        {"PhoneBookItem::ReplaceItem",
         [](Records& r) {
             int err = 0;
             // Copying a contact into a new record must not count, as the reading test below
             // checks, so the increase seen here has to come from ReplaceItem.
             PhoneBookItem other = r.contact;
             r.contact.ReplaceItem(nullptr, err, other);
         }},
        // cell broadcast pages
        {"CbMessage::SetTimeNow", [](Records& r) { r.page.SetTimeNow(); }},
        {"CbMessage::SetPduLength", [](Records& r) { r.page.SetPduLength(40); }},
        {"CbMessage::SetRat", [](Records& r) { r.page.SetRat(2); }},
        {"CbMessage::DecodePdu", [](Records& r) { r.page.DecodePdu("00"); }},
        {"CbMessage::AppendPage", [](Records& r) { r.page.AppendPage(CbMessage()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Records r;
        // Read after Records is built and directly before the write, so that the constructor's own
        // changes are not taken for the one being tested.
        const uint64_t before = RecordRevision();
        c.write(r);
        EXPECT_GT(RecordRevision(), before);
    }
}

// What the save, the lists and the look-ups do with a record moves nothing:
// an idle program must not look like a changed one.
TEST(RecordRevision, ReadingARecordNeverCounts) {
    Records r;
    // The only write in this test. It comes before the count is read, so everything after that
    // point has to leave the count alone.
    r.message.SetTextW(QStringLiteral("Grüße"), 1);
    // The const references choose the const overloads. On a non-const message fields() hands out
    // something the caller can write to, so the call itself counts, even if the caller then only
    // reads.
    const SMSMessage& message = r.message;
    const PhoneBookItem& contact = r.contact;
    const CbMessage& page = r.page;
    const uint64_t before = RecordRevision();
    std::string narrow;
    QString wide, name, number;
    struct tm t {};
    message.GetTextA(narrow);
    message.GetTextW(wide);
    (void)message.GetEmsData();
    (void)message.fields().peer.digits;
    (void)message.GetNumber();
    (void)message.GetStatus();
    message.GetTime(t);
    std::array<uint8_t, 4> concat{};
    message.GetConcatInfo(concat);
    contact.GetNameNumber(name, number);
    (void)contact.GetDetails();
    (void)contact.GetStorage();
    contact.GetTime(t);
    page.GetTextW(wide);
    uint8_t header[6];
    page.ParsePageHeader(header);
    // Copy construction is unlike assignment, which overwrites a record that already exists and
    // therefore counts.
    const SMSMessage copy(message);  // a working copy is a new record
    const PhoneBookItem contactCopy(contact);
    EXPECT_EQ(RecordRevision(), before);
}

// Changes made while held count once for each count when the outermost
// scope ends, and only on the thread that holds them; a change outside any
// scope counts at once, as before.
TEST(RecordRevision, HeldChangesCountOnceWhenTheScopeEnds) {
    const struct {
        const char* what;
        int writes;     // contact writes made inside the scopes
        int depth;      // how many scopes nest
        uint64_t record, nameNumber;  // what each count moves by
    } cases[] = {
        {"nothing written", 0, 1, 0, 0},
        {"one write", 1, 1, 1, 1},
        {"many writes", 50, 1, 1, 1},
        {"nested scopes", 50, 3, 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Records r;
        // These are two separate counts. SetName moves both, while the page's SetRat moves only
        // RecordRevision, which is why the checks at the end use different offsets.
        const uint64_t record = RecordRevision(), nameNumber = PhoneBookItem::NameNumberRevision();
        {
            // Pointers in a vector let the loop open as many scopes as the case asks for and close
            // them from the innermost outwards with pop_back. A vector does not promise the order
            // in which it destroys its own elements, so only one may be left to it.
            std::vector<std::unique_ptr<RecordChangesHeld>> scopes;
            for (int i = 0; i < c.depth; ++i) {
                scopes.push_back(std::make_unique<RecordChangesHeld>());
                for (int w = 0; w < c.writes; ++w)
                    r.contact.SetName(QStringLiteral("N%1").arg(w));
                // Checked at every depth: neither opening a further scope nor writing inside it
                // may move a count.
                EXPECT_EQ(RecordRevision(), record);
                EXPECT_EQ(PhoneBookItem::NameNumberRevision(), nameNumber);
            }
            // Another thread's changes are its own: they count at once.
            std::thread other([&r] { r.page.SetRat(3); });
            // The join makes sure the other thread's change is complete before the count is read,
            // and keeps the two threads from using the records at the same time.
            other.join();
            EXPECT_EQ(RecordRevision(), record + 1);
            // Stops with one scope left. That outermost one ends with the vector at the closing
            // brace, and there the held changes are counted.
            while (scopes.size() > 1) {
                scopes.pop_back();
                EXPECT_EQ(RecordRevision(), record + 1);  // an inner scope ends: still held
            }
        }
        // The fixed 1 is the other thread's page write. For nested scopes, three levels of 50
        // names make 150 writes on this thread, yet they add only 1 when the last scope ends:
        // RecordRevision stands at record + 2 and the name count at nameNumber + 1.
        EXPECT_EQ(RecordRevision(), record + 1 + c.record);
        EXPECT_EQ(PhoneBookItem::NameNumberRevision(), nameNumber + c.nameNumber);
        // Outside any scope every change counts again.
        r.contact.SetName(QStringLiteral("after"));
        // One more write adds exactly one to each count, so nothing held earlier is counted a
        // second time and no hold outlives its scope.
        EXPECT_EQ(RecordRevision(), record + 2 + c.record);
        EXPECT_EQ(PhoneBookItem::NameNumberRevision(), nameNumber + c.nameNumber + 1);
    }
}

}  // namespace
