// Phonebook storage, counts and entries against the modem simulator.

#include "modem/link/connection.h"

#include "at_test_util.h"
#include "sim_fixture.h"

#include <gtest/gtest.h>

#include <array>

namespace {

using Counts = std::array<int, 4>;

class PhonebookE2e : public SimSession {
protected:
    void SetUp() override {
        modemsim::Options options;
        options.voiceTone = false;
        ASSERT_NO_FATAL_FAILURE(StartModem(options));
        ASSERT_NO_FATAL_FAILURE(Open(1));
        ASSERT_NO_FATAL_FAILURE(QuietByCommands());
    }

    // Reads from the storage selected at the time, so a test must select one first. The check is
    // an EXPECT because a fatal assertion cannot be used in a function that returns a value.
    std::string Read(int index) {
        ATResult r;
        EXPECT_EQ(conn.ReadPbkEntry(index, &r), 0);
        return RenderResult(r);
    }
};

TEST_F(PhonebookE2e, StoragesAndCounts) {
    std::vector<QString> names;
    EXPECT_EQ(conn.GetPhonebookStorages(names), 0);
    EXPECT_EQ(names, (std::vector<QString>{"SM", "ME", "LD", "MC", "RC"}));

    // The four counts are the capacity, the used entries, the longest number and the longest name.
    // Mode 3 does not ask for the lengths, which is why ME shows 20 and 20.
    Counts counts = {};
    EXPECT_EQ(conn.GetTotalPhonebookNumber(QStringLiteral("SM"), counts.data(), 255), 0);
    EXPECT_EQ(counts, (Counts{250, 0, 40, 14}));
    EXPECT_EQ(conn.GetTotalPhonebookNumber(QStringLiteral("ME"), counts.data(), 3), 0);
    EXPECT_EQ(counts, (Counts{500, 0, 20, 20}));
    EXPECT_EQ(conn.GetTotalPhonebookNumber(QStringLiteral("XX"), counts.data(), 255), 4);
    // The refused storage also clears the remembered name, so the next selection is sent again.
    EXPECT_TRUE(conn.m_strPbkMem.isEmpty());
}

TEST_F(PhonebookE2e, WriteAndReadInIraAndUcs2) {
    ASSERT_EQ(conn.SelectPhonebookStorage(QStringLiteral("SM")), 0);
    ATResult w;
    // IRA text, an international number and a location the modem chooses.
    ASSERT_EQ(conn.SetCharacterSet("IRA"), 0);
    // With location -1 the text is sent as it stands, and its empty first field lets the modem
    // choose. The entry reads back without the plus; type 145 keeps the number international.
    EXPECT_EQ(conn.WritePbkEntry(-1, ",\"+4915550199\",145,\"Anna B.\"", &w), 0);
    EXPECT_EQ(Read(1), "\"+CPBR\" 1 \"4915550199\" 145 \"Anna B.\"");
    // UCS2 text at a chosen location: "A" and U+00F6.
    ASSERT_EQ(conn.SetCharacterSet("UCS2"), 0);
    EXPECT_EQ(conn.WritePbkEntry(-1, "7,\"5550100\",129,\"004100F6\"", &w), 0);
    EXPECT_EQ(Read(7), "\"+CPBR\" 7 \"5550100\" 129 \"004100F6\"");
    // The entry written as IRA text now reads as UCS2, four hex digits for each character, so "A"
    // is 0041.
    EXPECT_EQ(Read(1), "\"+CPBR\" 1 \"4915550199\" 145 \"0041006E006E006100200042002E\"");

    Counts counts = {};
    EXPECT_EQ(conn.GetTotalPhonebookNumber(QStringLiteral("SM"), counts.data(), 3), 0);
    EXPECT_EQ(counts[1], 2);

    // Erase, then the location reads empty.
    EXPECT_EQ(conn.WritePbkEntry(7, nullptr, &w), 0);
    ATResult r;
    // An empty location succeeds with no lines; only an index beyond the 250 places is an error.
    EXPECT_EQ(conn.ReadPbkEntry(7, &r), 0);
    EXPECT_TRUE(r.lines.empty());
    EXPECT_EQ(conn.ReadPbkEntry(251, &r), 21);  // invalid index
    // A name that does not fit the SIM's 14 characters.
    EXPECT_EQ(conn.WritePbkEntry(-1, ",\"1\",129,\"0041004100410041004100410041004100410041004100410041004100410041\"",
                                 &w),
              24);
}

TEST_F(PhonebookE2e, TheSimAlphabetProbe) {
    ASSERT_EQ(conn.SetCharacterSet("UCS2"), 0);
    EXPECT_EQ(conn.InternalSupport0x81Charset(), 0);
    EXPECT_EQ(conn.m_bUcs2_0x81, 1);
    // The probe must leave the character set at the UCS2 chosen above, or later texts would be
    // read wrongly.
    EXPECT_EQ(sim->withState([](modemsim::ModemState& st) { return st.settings.cscs; }), "UCS2");
}

}  // namespace
