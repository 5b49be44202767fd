// The phonebook storages through the control port: SIM and modem books in
// the three character sets, the call lists filled by calls, and the limits.

#include <gtest/gtest.h>

#include "tools/modemsim/tests/sim_client.h"

namespace modemsim::test {
namespace {

// Drives a simulated modem's phonebook commands over its control port and compares the answers,
// line ends included. The fixture builds a new simulator for a test, and SetUp holds the test back
// until the port is open, the modem is registered and numeric errors are on. Tests that need other
// options build their own SimFixture and repeat the parts of that set-up they use. The selected
// storage, the character set and the entries last from one command to the next, so the order of
// lines within a test matters. Calls are made through the simulator object and read back as
// phonebook entries.
class Phonebooks : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(f.at && f.at->isOpen());
        ASSERT_TRUE(f.waitRegistered());
        ASSERT_EQ(ask("AT+CMEE=1"), "\r\nOK\r\n");
    }
    std::string ask(std::string_view line) { return f.at->command(line); }
    SimFixture f;
};

TEST_F(Phonebooks, ListsItsStoragesWithCounts) {
    EXPECT_EQ(ask("AT+CPBS=?"), "\r\n+CPBS: (\"SM\",\"ME\",\"LD\",\"MC\",\"RC\")\r\n\r\nOK\r\n");
    struct Case {
        const char* storage;
        const char* status;
        const char* range;
    } cases[] = {
        {"SM", "+CPBS: \"SM\",0,250", "+CPBR: (1-250),40,14"},
        {"ME", "+CPBS: \"ME\",0,500", "+CPBR: (1-500),40,30"},
        {"LD", "+CPBS: \"LD\",0,10", "+CPBR: (1-10),40,14"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.storage);
        // The selection has to come first: both queries below answer for the storage selected
        // last.
        EXPECT_EQ(ask(std::string("AT+CPBS=\"") + c.storage + "\""), "\r\nOK\r\n");
        EXPECT_EQ(ask("AT+CPBS?"), "\r\n" + std::string(c.status) + "\r\n\r\nOK\r\n");
        EXPECT_EQ(ask("AT+CPBR=?"), "\r\n" + std::string(c.range) + "\r\n\r\nOK\r\n");
    }
    EXPECT_EQ(ask("AT+CPBS=\"FD\""), "\r\n+CME ERROR: 4\r\n");
}

// 27.007 lets AT+CPBS? leave out the used and total counts; the range
// still comes from AT+CPBR=?.
TEST(PhonebookStatus, AnswersTheStorageAloneWithoutCounts) {
    Options options = fastOptions();
    options.modem.dialect = Dialect::Standard;
    options.modem.cpbsWithoutCounts = true;
    SimFixture f(options);
    ASSERT_TRUE(f.at && f.at->isOpen());
    ASSERT_TRUE(f.waitRegistered());
    // One entry is stored first, so the status below leaves out a used count that is not zero.
    EXPECT_EQ(f.at->command("AT+CSCS=\"IRA\";+CPBS=\"SM\";+CPBW=1,\"0301\",129,\"Ann\""), "\r\nOK\r\n");
    EXPECT_EQ(f.at->command("AT+CPBS?"), "\r\n+CPBS: \"SM\"\r\n\r\nOK\r\n");
    EXPECT_EQ(f.at->command("AT+CPBR=?"), "\r\n+CPBR: (1-250),40,14\r\n\r\nOK\r\n");
}

TEST_F(Phonebooks, NamesTravelInTheSelectedCharacterSet) {
    struct Case {
        const char* charset;
        // In the 0x81 form, 81 is the tag, 03 the number of characters and 08 the base, shifted
        // left by 7 to 0x0400. Bytes below 0x80 are plain letters (41, 62); 91 has the top bit
        // set, so its low seven bits, 0x11, are added to the base, giving 0x0411 as in readUcs2.
        const char* written;   // the name as the client sends it
        const char* readUcs2;  // the same name read back in UCS2
    } cases[] = {
        {"IRA", "Ann", "0041006E006E"},
        {"UCS2", "0042006A00F60072006E", "0042006A00F60072006E"},
        {"UCS2_0x81", "810308416291", "004100620411"},
    };
    int index = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.charset);
        EXPECT_EQ(ask(std::string("AT+CSCS=\"") + c.charset + "\""), "\r\nOK\r\n");
        // The number goes in with a plus and is read back without it; type 145, international,
        // carries that meaning.
        EXPECT_EQ(ask("AT+CPBW=" + std::to_string(index) + ",\"+4912345\",145,\"" + c.written + "\""), "\r\nOK\r\n");
        // Switching to UCS2 on the same line makes the read independent of the set the name was
        // written in. The next pass selects its own set again.
        EXPECT_EQ(ask("AT+CSCS=\"UCS2\";+CPBR=" + std::to_string(index)),
                  "\r\n+CPBR: " + std::to_string(index) + ",\"4912345\",145,\"" + c.readUcs2 + "\"\r\n\r\nOK\r\n");
        ++index;
    }
    EXPECT_EQ(ask("AT+CSCS=\"UCS2_0x81\";+CPBR=3"), "\r\n+CPBR: 3,\"4912345\",145,\"810308416291\"\r\n\r\nOK\r\n");
    // Entry 2 comes back with ö as the single byte F6. The last letter of entry 3, U+0411, has no
    // such byte and turns into a question mark.
    EXPECT_EQ(ask("AT+CSCS=\"IRA\";+CPBR=1,3"),
              "\r\n+CPBR: 1,\"4912345\",145,\"Ann\"\r\n\r\n+CPBR: 2,\"4912345\",145,\"Bj\xF6rn\"\r\n"
              "\r\n+CPBR: 3,\"4912345\",145,\"Ab?\"\r\n\r\nOK\r\n");
    // Two hex digits are half of a four-digit UCS2 unit, so the text is refused.
    EXPECT_EQ(ask("AT+CSCS=\"UCS2\";+CPBW=4,\"1\",129,\"04\""), "\r\n+CME ERROR: 25\r\n") << "not UCS2 text";
}

TEST_F(Phonebooks, WritesToTheFirstFreeLocationAndErases) {
    EXPECT_EQ(ask("AT+CPBW=1,\"111\",129,\"A\""), "\r\nOK\r\n");
    // An empty index asks the modem to choose: location 1 is taken, so the entry lands at 2.
    EXPECT_EQ(ask("AT+CPBW=,\"222\",129,\"B\""), "\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CPBR=1,3"), "\r\n+CPBR: 1,\"111\",129,\"A\"\r\n\r\n+CPBR: 2,\"222\",129,\"B\"\r\n\r\nOK\r\n");
    // An index with nothing after it erases that location.
    EXPECT_EQ(ask("AT+CPBW=1"), "\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CPBR=1"), "\r\nOK\r\n") << "an empty location answers OK alone";
    EXPECT_EQ(ask("AT+CPBW=1"), "\r\nOK\r\n") << "erasing it again succeeds";
    EXPECT_EQ(ask("AT+CPBS?"), "\r\n+CPBS: \"SM\",1,250\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CPBS=\"ME\";+CPBR=1,500"), "\r\nOK\r\n") << "the modem's book is apart from the SIM's";
}

TEST_F(Phonebooks, RefusesWhatDoesNotFit) {
    // The limits are those AT+CPBR=? reports for SM: index 251 of 250, a number of 41 digits where
    // 40 fit, a name of 15 letters where 14 fit. The LD line comes last because its storage
    // selection stays in force and would change what the other lines are tested against.
    struct Case {
        const char* line;
        const char* answer;
    } cases[] = {
        {"AT+CPBW=251,\"1\",129,\"A\"", "\r\n+CME ERROR: 21\r\n"},
        {"AT+CPBR=0", "\r\n+CME ERROR: 21\r\n"},
        {"AT+CPBR=5,4", "\r\n+CME ERROR: 21\r\n"},
        {"AT+CPBW=1,\"12345678901234567890123456789012345678901\",129,\"A\"", "\r\n+CME ERROR: 26\r\n"},
        {"AT+CPBW=1,\"1\",129,\"ABCDEFGHIJKLMNO\"", "\r\n+CME ERROR: 24\r\n"},
        {"AT+CPBW=1,\"12a\",129,\"A\"", "\r\n+CME ERROR: 4\r\n"},
        {"AT+CPBS=\"LD\";+CPBW=1,\"1\",129,\"A\"", "\r\n+CME ERROR: 3\r\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ask(c.line), c.answer);
    }
}

TEST(PhonebookFull, AnswersMemoryFull) {
    Options o = fastOptions();
    // With two locations, the two writes below fill the book and the third finds no free one.
    o.modem.pbSimCapacity = 2;
    SimFixture f(o);
    ASSERT_TRUE(f.at);
    ASSERT_TRUE(f.waitRegistered());
    EXPECT_EQ(f.at->command("AT+CMEE=1;+CPBW=,\"1\",129,\"A\";+CPBW=,\"2\",129,\"B\""), "\r\nOK\r\n");
    EXPECT_EQ(f.at->command("AT+CPBW=,\"3\",129,\"C\""), "\r\n+CME ERROR: 20\r\n");
}

TEST_F(Phonebooks, CallListsRecordDialledMissedAndReceivedCalls) {
    EXPECT_EQ(ask("ATD+4911;"), "\r\nOK\r\n");
    EXPECT_EQ(ask("ATH"), "\r\nOK\r\n");
    EXPECT_EQ(ask("ATD22;"), "\r\nOK\r\n");
    EXPECT_EQ(ask("ATH"), "\r\nOK\r\n");
    ASSERT_TRUE(f.sim.incomingCall("333"));
    EXPECT_TRUE(f.sim.remoteHangUp(1));
    // Reading up to the end of the call also takes its reports off the port, so they cannot mix
    // with the next call's RING.
    EXPECT_EQ(f.at->readUntil("NO CARRIER\r\n"), "\r\nRING\r\n\r\nNO CARRIER\r\n");
    ASSERT_TRUE(f.sim.incomingCall("444"));
    EXPECT_EQ(f.at->readUntil("RING\r\n"), "\r\nRING\r\n");
    // Answering is what files 444 under RC instead of MC. The call is still up when the lists are
    // read.
    EXPECT_EQ(ask("ATA"), "\r\nOK\r\n");
    auto entries = [&](const char* book) {
        std::string answer = ask(std::string("AT+CPBS=\"") + book + "\";+CPBR=1,10");
        std::vector<std::string> numbers;
        for (const std::string& l : lines(answer)) {
            if (l.rfind("+CPBR: ", 0) != 0) continue;
            size_t q = l.find('"');
            // Takes the text between the first two quotes: in +CPBR: 1,"22" they stand at 9 and
            // 12, so two characters are copied from position 10.
            numbers.push_back(l.substr(q + 1, l.find('"', q + 1) - q - 1));
            EXPECT_EQ(std::count(l.begin(), l.end(), ','), 5) << "index, number, type, name, time with its comma";
        }
        return numbers;
    };
    EXPECT_EQ(entries("LD"), (std::vector<std::string>{"22", "4911"})) << "newest first";
    EXPECT_EQ(entries("MC"), std::vector<std::string>{"333"});
    EXPECT_EQ(entries("RC"), std::vector<std::string>{"444"});
}

TEST(HostCallLists, TheHostWritesAtTheHeadAndErasesCloseTheGap) {
    Options o = fastOptions();
    o.modem.callListsByHost = true;
    SimFixture f(o);
    ASSERT_TRUE(f.at);
    ASSERT_TRUE(f.waitRegistered());
    auto ask = [&](const std::string& line) { return f.at->command(line); };
    ASSERT_EQ(ask("AT+CMEE=1"), "\r\nOK\r\n");
    // The modem keeps no call of its own.
    ASSERT_TRUE(f.sim.incomingCall("333"));
    EXPECT_TRUE(f.sim.remoteHangUp(1));
    EXPECT_EQ(f.at->readUntil("NO CARRIER\r\n"), "\r\nRING\r\n\r\nNO CARRIER\r\n");
    EXPECT_EQ(ask("AT+CPBS=\"MC\";+CPBS?"), "\r\n+CPBS: \"MC\",0,10\r\n\r\nOK\r\n");
    auto numbers = [&] {
        std::string out;
        for (const std::string& l : lines(ask("AT+CPBR=1,10"))) {
            // Keeps the index with its quoted number. Searching for the comma from the first quote
            // on skips the one after the index, so +CPBR: 1,"3",129 gives 1,"3".
            if (l.rfind("+CPBR: ", 0) == 0) out += l.substr(7, l.find(',', l.find('"')) - 7) + " ";
        }
        return out;
    };
    for (const char* n : {"1", "2", "3"}) {
        // In this list an empty index means the head, not the first free location as in the SIM
        // book; older entries move down by one.
        EXPECT_EQ(ask(std::string("AT+CPBW=,\"") + n + "\",129,\"\""), "\r\nOK\r\n");
    }
    EXPECT_EQ(numbers(), "1,\"3\" 2,\"2\" 3,\"1\" ") << "newest first";
    EXPECT_EQ(ask("AT+CPBW=2"), "\r\nOK\r\n");
    EXPECT_EQ(numbers(), "1,\"3\" 2,\"1\" ");
}

}  // namespace
}  // namespace modemsim::test
