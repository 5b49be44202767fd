/*
 * Checks the rules for single calls and for the list that holds them, using calls built in memory
 * by one helper. The list tests fill a list, and several then hand it a second one, standing for a
 * newer report, to merge or compare. Results are read back through lookups, predicates and the
 * status word, which must follow each append, merge or erase.
 */
#include "modem/agent/call_list.h"

#include <gtest/gtest.h>

namespace {

// The defaults give an outgoing voice call outside any multiparty call. A dir of 1 makes it
// incoming, and a mode of 1 makes Append refuse it. Values must fit in 16 bits.
CCall MakeCall(int index, int state, QString number = QStringLiteral("5551234"), int mpty = 0, int dir = 0,
               int mode = 0) {
    CCall c;
    c.m_nIndex = static_cast<int16_t>(index);
    c.m_nDir = static_cast<int16_t>(dir);
    c.m_nState = static_cast<int16_t>(state);
    c.m_nMode = static_cast<int16_t>(mode);
    c.m_nMpty = static_cast<int16_t>(mpty);
    c.m_strNumber = std::move(number);
    c.m_nType = 129;
    return c;
}

// One leading plus is ignored on either side, then the whole text must match: "++112" still has a
// plus left over, and "1120" is not accepted for its first three digits.
TEST(CallTest, CompareNumTable) {
    struct Row {
        const char* a;
        const char* b;
        bool equal;
    } rows[] = {
        {"112", "+112", true}, {"+112", "112", true}, {"", "", true},   {"", "112", false},
        {"112", "", false},    {"1120", "112", false}, {"++112", "112", false}, {"911", "911", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(std::string(r.a) + " vs " + r.b);
        EXPECT_EQ(r.equal, CCall::CompareNum(QString::fromLatin1(r.a), QString::fromLatin1(r.b)));
    }
    EXPECT_TRUE(CCall::IsEmergency(QStringLiteral("+999")));
    EXPECT_FALSE(CCall::IsEmergency(QStringLiteral("110")));
}

// An emergency number counts as connected while still dialing; the default number in the same
// state does not.
TEST(CallTest, EmergencyDialingCountsAsConnected) {
    EXPECT_TRUE(MakeCall(1, CCall::Dialing, QStringLiteral("112")).IsConnected());
    EXPECT_FALSE(MakeCall(1, CCall::Dialing).IsConnected());
    EXPECT_TRUE(MakeCall(1, CCall::Held).IsConnected());
}

TEST(CallTest, DurationDropsTheDay) {
    CCall c = MakeCall(1, CCall::Active);
    // 90061 seconds is 25:01:01; the text drops the full day and leaves the hour unpadded, giving
    // 1:01:01.
    c.SetDuration(86400 + 3600 + 60 + 1);
    QString text;
    EXPECT_TRUE(c.GetDuration(text));
    EXPECT_EQ(QStringLiteral("1:01:01"), text);
    CCall ringing = MakeCall(2, CCall::Incoming);
    // The text is overwritten even when the result is false, so the earlier value does not linger.
    EXPECT_FALSE(ringing.GetDuration(text));
    EXPECT_EQ(QStringLiteral("0:00:00"), text);
    c.UpdateDuration();
    // The stored total still includes the day; only the text leaves it out.
    EXPECT_EQ(86400 + 3600 + 60 + 2, c.m_nDuration);
}

TEST(CallTest, AssignmentKeepsEarlierStartAndDtmf) {
    CCall a = MakeCall(1, CCall::Active);
    a.m_tStart = 100;
    CCall b = MakeCall(1, CCall::Held);
    b.m_tStart = 200;
    b.SetDtmf(QStringLiteral("12"));
    // Assignment merges: the start stays 100 because it is earlier than 200, while the DTMF text
    // comes over from b.
    a = b;
    EXPECT_EQ(100, a.m_tStart);
    ASSERT_TRUE(a.m_pDtmf.has_value());
    EXPECT_EQ(QStringLiteral("12"), *a.m_pDtmf);
    // An empty string clears the optional instead of storing empty text.
    a.SetDtmf(QString());
    EXPECT_FALSE(a.m_pDtmf.has_value());
}

class CallListTest : public ::testing::Test {
protected:
    CCallList list;
};

TEST_F(CallListTest, AppendKeepsOnlyVoiceCalls) {
    EXPECT_TRUE(list.Append(MakeCall(1, CCall::Active)));
    EXPECT_FALSE(list.Append(MakeCall(2, CCall::Active, QStringLiteral("1"), 0, 0, 1)));
    EXPECT_EQ(1, list.Count());
    EXPECT_EQ(uint32_t{kCallActive}, list.StatusWord());
}

TEST_F(CallListTest, MergeErasesMissingCallAndRecalculates) {
    list.Append(MakeCall(1, CCall::Active));
    list.Append(MakeCall(2, CCall::Held));
    CCallList fresh;
    fresh.Append(MakeCall(1, CCall::Active));
    // Call 2 is absent from the newer list, so it is erased and its held bit leaves the status
    // word.
    EXPECT_TRUE(list.Update(fresh));
    EXPECT_EQ(1, list.Count());
    EXPECT_EQ(nullptr, list.Get(2));
    EXPECT_EQ(uint32_t{kCallActive}, list.StatusWord());
    // Merging the same list again changes nothing, and Update reports that as false.
    EXPECT_FALSE(list.Update(fresh));
}

// Zero and negative indices are merged like others: -1 is missing from the newer list and goes, 0
// and -5 are added, and 3 turns from held to active, which leaves three calls.
TEST_F(CallListTest, MergeEndsForMissingOrNonPositiveIndices) {
    list.Append(MakeCall(-1, CCall::Active));
    list.Append(MakeCall(3, CCall::Held));
    CCallList fresh;
    fresh.Append(MakeCall(0, CCall::Incoming));
    fresh.Append(MakeCall(-5, CCall::Waiting));
    fresh.Append(MakeCall(3, CCall::Active));
    EXPECT_TRUE(list.Update(fresh));
    EXPECT_EQ(3, list.Count());
    EXPECT_EQ(nullptr, list.Get(-1));
    EXPECT_EQ(CCall::Active, list.Status(3));
    EXPECT_EQ(CCall::Incoming, list.Status(0));
    EXPECT_EQ(uint32_t{kCallActive | kCallIncoming | kCallWaiting}, list.StatusWord());
}

TEST_F(CallListTest, MergeKeepsStartAndTakesAlpha) {
    CCall mine = MakeCall(1, CCall::Dialing);
    mine.m_tStart = 10;
    list.Append(mine);
    CCall now = MakeCall(1, CCall::Active);
    now.m_tStart = 50;
    now.m_strAlpha = QStringLiteral("Bob");
    CCallList fresh;
    fresh.Append(now);
    // Assigning a list merges it too; a plain copy would replace the start of 10 with 50.
    list = fresh;
    const CCall* c = list.Get(1);
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(10, c->m_tStart);
    EXPECT_EQ(QStringLiteral("Bob"), c->m_strAlpha);
    EXPECT_NE(0, c->m_tConnected);
    // No call here has index 0; passing 0 asks about the list as a whole.
    EXPECT_TRUE(list.IsActive(0));
}

// Two lists holding the same call still compare unequal, so this operator can't show that a filled
// list is unchanged; use the result of Update for that.
TEST_F(CallListTest, EqualityOnlyForEmptyLists) {
    CCallList other;
    EXPECT_TRUE(list == other);
    list.Append(MakeCall(1, CCall::Active));
    other.Append(MakeCall(1, CCall::Active));
    EXPECT_FALSE(list == other);
}

TEST_F(CallListTest, MultipartyPredicates) {
    list.Append(MakeCall(1, CCall::Active, QStringLiteral("1"), 1));
    list.ReCalcGlobalStatus();
    // One active call with the multiparty flag is not yet a multiparty call; the second one makes
    // it so.
    EXPECT_FALSE(list.IsMptyActive(0));
    list.Append(MakeCall(2, CCall::Active, QStringLiteral("2"), 1));
    list.ReCalcGlobalStatus();
    EXPECT_TRUE(list.IsMptyActive(0));
    EXPECT_TRUE(list.IsMptyActive(2));
    EXPECT_FALSE(list.IsMptyHeld(0));
    EXPECT_FALSE(list.JoinTest());
    list.Append(MakeCall(3, CCall::Held, QStringLiteral("3")));
    // Joining needs a held call beside the active multiparty one, so the answer turns from false
    // to true here.
    EXPECT_TRUE(list.JoinTest());
    EXPECT_FALSE(list.IsSingle());
    list.Erase(3);
    list.Append(MakeCall(4, CCall::Held, QStringLiteral("4"), 1));
    list.Append(MakeCall(5, CCall::Held, QStringLiteral("5")));
    list.ReCalcGlobalStatus();
    EXPECT_FALSE(list.JoinTest());  // a multiparty call is held
}

// A call can't go from active back to dialing, so index 1 must be a different call: it counts both
// as lost and as new.
TEST_F(CallListTest, NewAndLostCallsSeeReusedIndex) {
    list.Append(MakeCall(1, CCall::Active));
    list.Append(MakeCall(2, CCall::Held));
    CCallList fresh;
    fresh.Append(MakeCall(1, CCall::Dialing));  // index 1 reused by a new dial
    fresh.Append(MakeCall(3, CCall::Incoming, QStringLiteral("7"), 0, 1));
    CCallList out;
    EXPECT_TRUE(list.GetNewCalls(out, fresh));
    EXPECT_EQ(2, out.Count());
    EXPECT_NE(nullptr, out.Get(1));
    EXPECT_NE(nullptr, out.Get(3));
    EXPECT_TRUE(list.GetLostCalls(out, fresh));
    // The same output list is reused: a count of 2 shows that calls 1 and 3 from the previous
    // query were replaced, not added to.
    EXPECT_EQ(2, out.Count());
    EXPECT_NE(nullptr, out.Get(1));
    EXPECT_NE(nullptr, out.Get(2));
}

TEST_F(CallListTest, GetByNumberTakesLatestMobileOriginated) {
    CCall a = MakeCall(1, CCall::Held, QStringLiteral("+4912"));
    a.m_tStart = 5;
    CCall b = MakeCall(2, CCall::Active, QStringLiteral("4912"));
    b.m_tStart = 9;
    CCall mt = MakeCall(3, CCall::Active, QStringLiteral("4912"), 0, 1);
    mt.m_tStart = 20;
    list.Append(a);
    list.Append(b);
    list.Append(mt);
    // Call 3 has the latest start, 20, but is incoming and is passed over; of the outgoing two, 9
    // beats 5.
    const CCall* c = list.Get(QStringLiteral("4912"));
    ASSERT_NE(nullptr, c);
    EXPECT_EQ(2, c->m_nIndex);
}

TEST_F(CallListTest, EmergencyBitAndDtmf) {
    list.Append(MakeCall(1, CCall::Alerting, QStringLiteral("+112")));
    EXPECT_TRUE(list.IsEmCall(0));
    EXPECT_TRUE(list.IsConnected(0));
    EXPECT_TRUE(list.IsDtmfAvailable(1));
    EXPECT_TRUE(list.IsOutgoing(0));
    EXPECT_FALSE(list.IsRinging());
    CCall popped;
    EXPECT_TRUE(list.Pop(popped));
    EXPECT_EQ(1, popped.m_nIndex);
    // The first Pop removed the only call, so an empty list answers false.
    EXPECT_FALSE(list.Pop(popped));
}

}  // namespace
