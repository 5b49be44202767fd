/*
 * Feeds hand-built modem reports to the units and checks what they store and what they post to
 * registered windows. The fixture creates units on demand, runs the loop by hand and counts the
 * posted values; the last two tests call the text decoder and the value types directly. The cases
 * separate units that keep a state, and so answer a new registration, from event units, which do
 * not.
 */
#include "modem/agent/urc_units.h"

#include "agent_test_util.h"
#include "modem/link/base_services.h"

#include <gtest/gtest.h>

namespace {

using agent_test::Recorder;
using agent_test::Report;

class UrcUnitTest : public ::testing::Test {
protected:
    // Recorded messages and units both hold counted values, so both go before the count is
    // compared.
    void TearDown() override {
        rec.Clear();
        units.clear();
        EXPECT_EQ(baseline, CRefCounted::LiveCount());
    }
    CUrcUnit& Unit(int id) {
        if (!units[id]) {
            units[id] = std::make_unique<CUrcUnit>(id);
        }
        return *units[id];
    }
    // Counts the messages recorded since the last Clear, not since the last call, so the expected
    // numbers within a test add up.
    size_t Delivered() {
        loop.RunPending();
        return rec.With(WM_AGENT_URC).size();
    }

    // Initialised first, so the count is taken before the fixture's recorder and units exist.
    int64_t baseline = CRefCounted::LiveCount();
    twl::ManualLoop loop;
    Recorder rec{loop};
    std::map<int, std::unique_ptr<CUrcUnit>> units;
};

TEST_F(UrcUnitTest, RegistrationAnswersCurrentValueOnlyWhenFilled) {
    CUrcUnit& u = Unit(URC_ECSQ);
    u.Register(rec.hwnd(), WM_AGENT_URC);
    EXPECT_EQ(0u, Delivered());
    const ATResult r = Report("+ECSQ", {1, 2, 3, 4, 5, 6, 7, 8});
    EXPECT_TRUE(u.Decode(&r));
    EXPECT_EQ(1u, Delivered());
    EXPECT_TRUE(u.Decode(&r));  // equal: taken, not delivered
    EXPECT_EQ(1u, Delivered());
    Recorder late(loop);
    u.Register(late.hwnd(), WM_AGENT_URC);
    loop.RunPending();
    ASSERT_EQ(1u, late.got().size());
    const auto* v = late.got()[0].As<CUrcEcsq>();
    EXPECT_EQ(twl::WPARAM{URC_ECSQ}, late.got()[0].wParam);
    EXPECT_EQ(8, v->m_value.m_n[7]);
    EXPECT_FALSE(v->IsEmpty());
}

TEST_F(UrcUnitTest, EventUnitNeverAnswersRegistration) {
    CUrcUnit& u = Unit(URC_RING);
    const ATResult r = Report("RING");
    // Decoded before a window registers: the value is stored, but an event is not replayed later.
    // The two equal reports after the registration are both delivered.
    EXPECT_TRUE(u.Decode(&r));
    u.Register(rec.hwnd(), WM_AGENT_URC);
    EXPECT_EQ(0u, Delivered());
    EXPECT_TRUE(u.Decode(&r));
    EXPECT_TRUE(u.Decode(&r));
    EXPECT_EQ(2u, Delivered());
}

TEST_F(UrcUnitTest, NeverEqualValuesAlwaysDeliver) {
    CUrcUnit& u = Unit(URC_CGREG);
    u.Register(rec.hwnd(), WM_AGENT_URC);
    const ATResult r = Report("+CGREG", {1, std::string("1A"), std::string("00C1"), 7});
    u.Decode(&r);
    u.Decode(&r);
    EXPECT_EQ(2u, Delivered());
    const auto* v = rec.got()[1].As<CUrcUssd>();
    EXPECT_EQ(1, v->m_value.first);
    EXPECT_EQ(7, v->m_value.second);
    EXPECT_EQ(QStringLiteral("00C1"), v->m_value.text);
}

TEST_F(UrcUnitTest, CgevDeliversChangesOnly) {
    CUrcUnit& u = Unit(URC_CGEV);
    u.Register(rec.hwnd(), WM_AGENT_URC);
    const ATResult deact = Report("+CGEV", {std::string("NW DEACT \"IP\"")});
    EXPECT_TRUE(u.Decode(&deact));
    EXPECT_TRUE(u.Decode(&deact));
    EXPECT_EQ(1u, Delivered());
    EXPECT_EQ(2, rec.got()[0].As<CUrcGprsEvt>()->m_value.code);
    // Unknown text and a non-text argument are taken, so Decode returns true, but they change
    // nothing and are not posted.
    const ATResult unknown = Report("+CGEV", {std::string("SOMETHING ELSE")});
    EXPECT_TRUE(u.Decode(&unknown));
    const ATResult number = Report("+CGEV", {5});
    EXPECT_TRUE(u.Decode(&number));
    EXPECT_EQ(1u, Delivered());
    const ATResult pdnAct = Report("+CGEV", {std::string("ME PDN ACT 1")});
    EXPECT_TRUE(u.Decode(&pdnAct));
    EXPECT_EQ(2u, Delivered());
    EXPECT_EQ(9, rec.got()[1].As<CUrcGprsEvt>()->m_value.code);
}

TEST_F(UrcUnitTest, SysStateDecoderLimits) {
    CUrcUnit& u = Unit(URC_SYSSTATE);
    // Starts at a state that the 64 report may raise. Once the state is PINREADY, the same report
    // is taken without lowering it.
    u.Fill(DualWord{SYS_TCMTEST, 0});
    const ATResult e64 = Report("+EIND", {64});
    EXPECT_TRUE(u.Decode(&e64));
    DualWord v;
    ASSERT_TRUE(u.Get(v));
    EXPECT_EQ(SYS_ATREADY, v.first);
    const ATResult creg = Report("+CREG", {1, std::string("1A2B"), std::string("12345")});
    EXPECT_TRUE(u.Decode(&creg));  // taken and dropped below 14
    ASSERT_TRUE(u.Get(v));
    EXPECT_EQ(SYS_ATREADY, v.first);
    u.Fill(DualWord{SYS_PINREADY, 0});
    EXPECT_TRUE(u.Decode(&e64));
    ASSERT_TRUE(u.Get(v));
    EXPECT_EQ(SYS_PINREADY, v.first);
    EXPECT_TRUE(u.Decode(&creg));
    ASSERT_TRUE(u.Get(v));
    EXPECT_EQ(DualWord({SYS_NETHOME, 0x2345}), v);
    // Status 8 has no state of its own, so NETHOME stays and just the cell changes.
    const ATResult stat8 = Report("+CREG", {8, std::string("1"), std::string("FFFF")});
    u.Decode(&stat8);
    ASSERT_TRUE(u.Get(v));
    EXPECT_EQ(DualWord({SYS_NETHOME, 0xFFFF}), v);
    const ATResult statOnly = Report("+CREG", {5});
    u.Decode(&statOnly);
    ASSERT_TRUE(u.Get(v));
    EXPECT_EQ(DualWord({SYS_NETROAMING, 0}), v);
    const ATResult other = Report("+EIND", {7});
    EXPECT_FALSE(u.Decode(&other));
}

TEST_F(UrcUnitTest, ConvCregTable) {
    // In the first row state 10 is below PINREADY and stays; status 8, 11 and -1 also leave the
    // state as it was.
    struct Row {
        int stat, state, expected;
    } rows[] = {{1, 10, 10}, {1, 14, 18}, {0, 18, 15}, {2, 14, 16}, {3, 14, 15}, {4, 14, 15}, {5, 14, 21},
                {6, 14, 19}, {7, 14, 22}, {8, 19, 19}, {9, 14, 20}, {10, 14, 23}, {11, 14, 14}, {-1, 14, 14}};
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "stat " << r.stat << " state " << r.state);
        EXPECT_EQ(r.expected, CUrcWorker::convCreg(r.stat, r.state));
    }
}

TEST_F(UrcUnitTest, ReportGoesToFirstTakingUnitInOrder) {
    struct Row {
        ATResult report;
        int unit;
    } rows[] = {
        {Report("+EIND", {128}), URC_SYSSTATE}, {Report("+EIND", {1}), URC_SMSREADY},
        {Report("+EIND", {2}), URC_PBKREADY},   {Report("+EIND", {4}), -1},
        {Report("+CMTI", {std::string("SM"), 3, 2}), URC_CMTI},
        {Report("+CUSD", {0, std::string("0041000A0042"), 72}), URC_CUSD},
        {Report("+CBM", {88, std::string("C0FFEE"), 2}), URC_CBM},
        {Report("+CME ERROR", {-1}), -1}, {Report("+CME ERROR", {30}), URC_CMEERROR},
        {Report("NO CARRIER"), URC_NOCARRIER}, {Report("+CIEV", {2, std::string("1,2")}), URC_CIEV},
    };
    // Units are tried by ascending id and the first that returns true ends the search; -1 means
    // that none took the report. Units persist across rows, so the stored values can be read back
    // after the loop.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.report.lines[0][0].text);
        int taken = -1;
        for (int id = 0; id < URC_COUNT; ++id) {
            if (Unit(id).Decode(&r.report)) {
                taken = id;
                break;
            }
        }
        EXPECT_EQ(r.unit, taken);
    }
    CMsgInd cmti;
    ASSERT_TRUE(Unit(URC_CMTI).Get(cmti));
    EXPECT_EQ(3, cmti.index);
    EXPECT_EQ(QStringLiteral("SM"), cmti.storage);
    EXPECT_EQ(2, cmti.third);
    CUssdCode ussd;
    ASSERT_TRUE(Unit(URC_CUSD).Get(ussd));
    EXPECT_EQ(QStringLiteral("A\r\nB"), ussd.text);
    EXPECT_EQ(72, ussd.second);
}

TEST_F(UrcUnitTest, ResetDeliversEmptyOnce) {
    CUrcUnit& u = Unit(URC_SMSREADY);
    u.Register(rec.hwnd(), WM_AGENT_URC);
    const ATResult r = Report("+EIND", {1});
    u.Decode(&r);
    u.Decode(&r);
    EXPECT_EQ(1u, Delivered());
    // The flag falls from 1 to 0, so the change is posted; a second Reset finds nothing to change.
    EXPECT_TRUE(u.Reset());
    EXPECT_FALSE(u.Reset());
    ASSERT_EQ(2u, Delivered());
    const auto* v = rec.got()[1].As<CUrcFlag>();
    EXPECT_TRUE(v->IsEmpty());
    EXPECT_EQ(0, v->m_value);
    EXPECT_FALSE(Unit(URC_RING).Reset());
}

TEST_F(UrcUnitTest, CopyPostedToThreeWindowsDiesWithLastRelease) {
    Recorder a(loop), b(loop), c(loop);
    CUrcUnit& u = Unit(URC_STKPCI);
    for (Recorder* r : {&a, &b, &c}) {
        u.Register(r->hwnd(), WM_AGENT_URC);
    }
    // Taken when the unit's own value already exists, so the later difference is the one copy that
    // the three messages share.
    const int64_t before = CRefCounted::LiveCount();
    const ATResult rep = Report("+STKPCI", {1, std::string("x")});
    u.Decode(&rep);
    loop.RunPending();
    EXPECT_EQ(before + 1, CRefCounted::LiveCount());
    EXPECT_EQ(3, a.got()[0].As<CUrcValue>()->RefCount());
    b.Clear();
    a.Clear();
    EXPECT_EQ(before + 1, CRefCounted::LiveCount());
    c.Clear();
    EXPECT_EQ(before, CRefCounted::LiveCount());
}

TEST_F(UrcUnitTest, PostsToGoneWindowsAreReleased) {
    CUrcUnit& u = Unit(URC_CCCM);
    {
        Recorder gone(loop);
        u.Register(gone.hwnd(), WM_AGENT_URC);
        const ATResult rep = Report("+CCCM", {std::string("00001F")});
        u.Decode(&rep);  // queued, then dropped with the window
    }
    const ATResult rep = Report("+CCCM", {std::string("000020")});
    // The registration outlives its window. The copy must still be freed when the post fails,
    // which TearDown checks.
    u.Decode(&rep);  // the window is gone: the post fails
    u.DeregisterAll();
    EXPECT_EQ(0, u.ClientCount());
}

// Modes 1 and 2 read four hex digits per character here, while mode 0 takes the text as it is. A
// line feed in mid-text gains a carriage return, but the pair 000D000A is not doubled and a
// leading 000A stays alone.
TEST(UssdDecodeTest, CarriageReturnsBeforeLoneLineFeeds) {
    struct Row {
        const char* in;
        int mode;
        const char* out;
    } rows[] = {
        {"0041000A0042", 2, "A\r\nB"}, {"0041000D000A0042", 1, "A\r\nB"}, {"000A0041", 2, "\nA"},
        {"A\nB", 0, "A\r\nB"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.in);
        CUssdCode c;
        EXPECT_EQ(0, c.Decode(r.in, r.mode));
        EXPECT_EQ(QString::fromLatin1(r.out), c.text);
    }
}

// Reset empties the value but returns true for a signal value only when its content changed:
// untouched content gives false, a 9 in one field gives true. CUrcUssd returns true even with
// untouched content.
TEST(UrcValueTest, ResetRules) {
    CUrcEcsq ecsq;
    EXPECT_FALSE(ecsq.Reset());
    ecsq.m_bEmpty = 0;
    EXPECT_FALSE(ecsq.Reset());
    EXPECT_TRUE(ecsq.IsEmpty());
    ecsq.m_bEmpty = 0;
    ecsq.m_value.m_n[3] = 9;
    EXPECT_TRUE(ecsq.Reset());
    CUrcUssd ussd;
    ussd.m_bEmpty = 0;
    EXPECT_TRUE(ussd.Reset());
    EXPECT_EQ(nullptr, CUrcWorker::Create(23));
}

}  // namespace
