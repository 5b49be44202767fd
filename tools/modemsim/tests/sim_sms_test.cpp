// Messages through the control port: the one index space over SIM and modem
// storage, the PDU line after +CMGR and +CMT without its own CR LF, the
// "> " prompt of the two-stage commands, and new-message indications.

#include <gtest/gtest.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <memory>

#include "tools/modemsim/tests/sim_client.h"

namespace modemsim::test {
namespace {

// A stored DELIVER: service centre +12065550100, from +12065550123, "hellohello".
const char* const kDeliver = "07912160550501F0040B912160550521F30000521052010300000AE8329BFD4697D9EC37";
// The length given to AT+CMGW and shown by +CMGR leaves out the service centre: the PDU has 36
// octets, of which the first 8 are the centre's length octet and the 7 octets it counts, so 28
// remain.
const int kDeliverTpdu = 28;
// A SUBMIT without service centre to +46708251358; 0x31 asks for a status report.
const char* const kSubmit = "0011000B916407281553F80000AA0AE8329BFD4697D9EC37";
const char* const kSubmitWithReport = "0031000B916407281553F80000AA0AE8329BFD4697D9EC37";

// Fixture for tests on a registered modem with the default storage sizes. Message failures are
// expected as "+CMS ERROR: n" without any setting made here. Tests that need a small storage build
// their own SimFixture, because the capacities are options read at its construction.
class Sms : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(f.at && f.at->isOpen());
        ASSERT_TRUE(f.waitRegistered());
    }
    std::string ask(std::string_view line) { return f.at->command(line); }
    // Stores a PDU through AT+CMGW and returns the whole exchange.
    std::string write(const std::string& pdu, int tpdu, int stat) {
        // The exchange has two stages: the command line returns at the prompt and not at an OK.
        // tpdu is the announced length, which may be wrong on purpose, and stat the status to
        // store: 0 unread, 1 read, 2 unsent, 3 sent.
        std::string prompt = ask("AT+CMGW=" + std::to_string(tpdu) + "," + std::to_string(stat));
        EXPECT_EQ(prompt, "\r\n> ");
        // Ctrl-Z (0x1A) ends the PDU; without it the modem would go on waiting for input.
        return f.at->command(pdu + "\x1a");
    }
    SimFixture f;
};

TEST(SmsSmallStorage, SimThenModemLocationsFormOneIndexSpace) {
    Options o = fastOptions();
    // Capacities of 2 and 3 keep the index space small: 1 and 2 are on the SIM, 3 to 5 in the
    // modem, and "MT" counts 5 places.
    o.modem.smsSimCapacity = 2;
    o.modem.smsMeCapacity = 3;
    SimFixture small(o);
    ASSERT_TRUE(small.at);
    auto& at = *small.at;
    // The third pair stays at 0 of 2, because the command names only two storages and the one for
    // received messages is still the SIM.
    EXPECT_EQ(at.command("AT+CPMS=\"MT\",\"MT\""), "\r\n+CPMS: 0,5,0,5,0,2\r\n\r\nOK\r\n");
    for (int i = 1; i <= 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(at.command("AT+CMGW=28,1"), "\r\n> ");
        EXPECT_EQ(at.command(std::string(kDeliver) + "\x1a"), "\r\n+CMGW: " + std::to_string(i) + "\r\n\r\nOK\r\n");
    }
    ASSERT_EQ(at.command("AT+CMGW=28,1"), "\r\n> ");
    EXPECT_EQ(at.command(std::string(kDeliver) + "\x1a"), "\r\n+CMS ERROR: 322\r\n") << "both storages full";
    EXPECT_EQ(at.command("AT+EQSI=\"SM\""), "\r\n+EQSI: \"SM\",1,2,2\r\n\r\nOK\r\n");
    // The modem's own locations begin at 3: the numbering goes on from the SIM and doesn't
    // restart.
    EXPECT_EQ(at.command("AT+EQSI=\"ME\""), "\r\n+EQSI: \"ME\",3,5,3\r\n\r\nOK\r\n");
    EXPECT_EQ(at.command("AT+CPMS=\"ME\",\"ME\";+CPMS?"),
              "\r\n+CPMS: 3,3,3,3,2,2\r\n\r\n+CPMS: \"ME\",3,3,\"ME\",3,3,\"SM\",2,2\r\n\r\nOK\r\n");
    EXPECT_EQ(at.command("AT+CMGR=1"), "\r\n+CMS ERROR: 321\r\n") << "index 1 is a SIM location";
    EXPECT_EQ(at.command("AT+CMGD=4;+CMGR=4"), "\r\nOK\r\n") << "an empty location answers OK alone";
    // The commands on a line run in order, so the answer to +CPMS is already sent when +CMGR
    // fails. Index 3 lies in the modem, not on the selected SIM.
    EXPECT_EQ(at.command("AT+CPMS=\"SM\",\"SM\";+CMGR=3"), "\r\n+CPMS: 2,2,2,2,2,2\r\n\r\n+CMS ERROR: 321\r\n");
}

TEST_F(Sms, ReadSendsThePduLineWithoutItsOwnLineStart) {
    EXPECT_EQ(write(kDeliver, kDeliverTpdu, 0), "\r\n+CMGW: 1\r\n\r\nOK\r\n");
    // The header line ends in CR LF and the PDU follows at once. The empty line after it belongs
    // to the start of OK.
    std::string want = "\r\n+CMGR: 0,,28\r\n" + std::string(kDeliver) + "\r\n\r\nOK\r\n";
    EXPECT_EQ(ask("AT+CMGR=1"), want);
    // The first read changed the status from 0 to 1. Fifteen characters reach just past the 28:
    // two for CR LF, seven for the name, five for the values and one CR.
    EXPECT_EQ(ask("AT+CMGR=1").substr(0, 15), "\r\n+CMGR: 1,,28\r") << "a read message is no longer unread";
    // The listing puts the index in front, so 1,1 is index 1 with status 1.
    EXPECT_EQ(ask("AT+CMGL=4"), "\r\n+CMGL: 1,1,,28\r\n" + std::string(kDeliver) + "\r\n\r\nOK\r\n");
}

TEST_F(Sms, WriteChecksTheLengthAgainstThePdu) {
    // 29 is announced for a PDU of 28. The prompt still comes, because the mismatch only shows
    // once the PDU has been sent.
    EXPECT_EQ(write(kDeliver, kDeliverTpdu + 1, 2), "\r\n+CMS ERROR: 304\r\n");
    EXPECT_EQ(ask("AT+CMGW=6"), "\r\n+CMS ERROR: 304\r\n") << "shorter than any TPDU: no prompt";
    EXPECT_EQ(ask("AT+CMGW=28"), "\r\n> ");
    EXPECT_EQ(f.at->command("NOTHEX\x1a"), "\r\n+CMS ERROR: 304\r\n");
    // None of the refused attempts has used a location.
    EXPECT_EQ(ask("AT+CPMS?"), "\r\n+CPMS: \"SM\",0,50,\"SM\",0,50,\"SM\",0,50\r\n\r\nOK\r\n");
}

TEST_F(Sms, EscapeAbandonsTheMessage) {
    EXPECT_EQ(ask("AT+CMGW=28"), "\r\n> ");
    // Escape (0x1B) ends the input with an OK, not an error, so only the storage count shows that
    // the message was dropped.
    EXPECT_EQ(f.at->command(std::string(kDeliver) + "\x1b"), "\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CPMS?"), "\r\n+CPMS: \"SM\",0,50,\"SM\",0,50,\"SM\",0,50\r\n\r\nOK\r\n");
}

TEST_F(Sms, SendAnswersAReferenceAndAStatusReportFollows) {
    // The fourth value, 1, asks for status reports to be sent as +CDS lines.
    EXPECT_EQ(ask("AT+CNMI=2,1,2,1,1"), "\r\nOK\r\n");
    // 23 is the 24 octets of the PDU less its single zero octet for the service centre.
    EXPECT_EQ(ask("AT+CMGS=23"), "\r\n> ");
    EXPECT_EQ(f.at->command(std::string(kSubmit) + "\x1a"), "\r\n+CMGS: 0\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CMGS=23"), "\r\n> ");
    // Both PDUs carry reference 0, yet the answers are 0 and 1: the modem counts the references
    // itself.
    EXPECT_EQ(f.at->command(std::string(kSubmitWithReport) + "\x1a"), "\r\n+CMGS: 1\r\n\r\nOK\r\n");
    std::string report = f.at->readUntil("\r\n+CDS: ");
    // readUntil stops at the report's name, so the rest of the header and the PDU line are
    // collected afterwards.
    report += f.at->readFor(50);
    // The report must be the first thing read, so the first message, sent without the request bit,
    // caused none.
    ASSERT_EQ(report.rfind("\r\n+CDS: ", 0), 0u) << report;
    auto parts = lines(report);
    ASSERT_EQ(parts.size(), 2u) << report;
    // The first 16 digits are the service centre, 06 is the first octet of a status report and 01
    // the reference.
    EXPECT_EQ(parts[1].substr(0, 20), "07912160550501F00601") << "a status report for reference 1";
    // The lambda returns the list by value, so the comparison works on a copy of the modem's
    // state.
    auto sent = f.sim.withState([](ModemState& st) { return st.sms.sent; });
    EXPECT_EQ(sent, (std::vector<std::string>{kSubmit, kSubmitWithReport}));
}

TEST_F(Sms, SendingNeedsTheNetwork) {
    f.sim.setRegistration(0);
    // The prompt comes even without a network; error 331 follows only after the PDU.
    EXPECT_EQ(ask("AT+CMGS=23"), "\r\n> ");
    EXPECT_EQ(f.at->command(std::string(kSubmit) + "\x1a"), "\r\n+CMS ERROR: 331\r\n");
}

TEST_F(Sms, NewMessagesAreIndicatedAsCnmiAsks) {
    // "MT" counts both storages, hence 150 places where the SIM alone has 50.
    EXPECT_EQ(ask("AT+CPMS=\"SM\",\"SM\",\"MT\";+CNMI=2,1,2,1,1"), "\r\n+CPMS: 0,50,0,50,0,150\r\n\r\nOK\r\n");
    // receiveSms returns the index where the message was stored, 0 when it was only shown, and -1
    // when it was not taken.
    EXPECT_EQ(f.sim.receiveSms(kDeliver), 1);
    EXPECT_EQ(f.at->readUntil("\"SM\",1\r\n"), "\r\n+CMTI: \"SM\",1\r\n");
    EXPECT_EQ(ask("AT+CNMI=2,2,2,1,1"), "\r\nOK\r\n");
    EXPECT_EQ(f.sim.receiveSms(kDeliver), 0) << "shown, not stored";
    EXPECT_EQ(f.at->readUntil(std::string(kDeliver) + "\r\n"), "\r\n+CMT: ,28\r\n" + std::string(kDeliver) + "\r\n");
    EXPECT_EQ(ask("AT+CNMI=0,0"), "\r\nOK\r\n");
    // Index 2 and not 3: the message shown by +CMT took no place.
    EXPECT_EQ(f.sim.receiveSms(kDeliver), 2) << "stored without an indication";
    EXPECT_EQ(f.sim.receiveSms("XYZ"), -1);
}

TEST_F(Sms, ReceiveTextBuildsADeliverPdu) {
    EXPECT_EQ(ask("AT+CNMI=2,1"), "\r\nOK\r\n");
    EXPECT_EQ(f.sim.receiveText("+4912345678", "hellohello"), 1);
    f.at->readUntil("+CMTI");
    std::string answer = ask("AT+CMGR=1");
    auto parts = lines(answer);
    ASSERT_EQ(parts.size(), 3u) << answer;
    // 0A is the count of ten characters and the rest their packed text. The whole PDU isn't
    // compared because its time stamp varies.
    EXPECT_NE(parts[1].find("0AE8329BFD4697D9EC37"), std::string::npos) << parts[1];
}

// The service-centre time stamp of each DELIVER PDU as gammu reads it, in
// seconds since 1970 (one python start for all); empty without python-gammu.
std::vector<long long> gammuStamps(const std::vector<std::string>& pdus) {
    const char* const python = "/usr/bin/python3";
    std::vector<long long> out;
    if (access(python, X_OK) != 0) return out;
    // The script stands in single quotes for the shell, so it may use double quotes but no single
    // ones. The PDUs are hex digits and need no quoting.
    std::string cmd = std::string(python) +
                      " -c 'import sys, gammu\n"
                      "for pdu in sys.argv[1:]:\n"
                      "    print(int(gammu.DecodePDU(bytes.fromhex(pdu))[\"DateTime\"].timestamp()))'";
    for (const std::string& p : pdus) cmd += " " + p;
    // With the error output dropped, a failed import simply gives no lines, and the empty result
    // makes the caller skip.
    cmd += " 2>/dev/null";
    // pclose runs when the pointer goes out of scope; if popen fails the pointer is null, the
    // deleter isn't called and the loop doesn't start.
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(cmd.c_str(), "r"), pclose);
    std::array<char, 64> buf{};
    while (pipe && fgets(buf.data(), buf.size(), pipe.get())) out.push_back(std::atoll(buf.data()));
    return out;
}

// Time let pass on the network stamps what the service centre sends later
// (a long text's parts, a message stored, a PDU a test builds) by as much;
// the stamps before it stay.
TEST_F(Sms, TimeLetPassStampsTheNetworksLaterMessagesLater) {
    EXPECT_EQ(ask("AT+CNMI=2,1"), "\r\nOK\r\n");
    // 200 characters exceed the 160 of one message, so the network makes two parts.
    const std::string text(200, 'x');
    std::vector<std::string> pdus = f.sim.longTextPdus("+4912345678", text, 7);
    ASSERT_EQ(pdus.size(), 2u);
    const int hours = 5;
    f.sim.letTimePass(hours * 3600);
    for (const std::string& p : f.sim.longTextPdus("+4912345678", text, 7)) pdus.push_back(p);
    const int at = f.sim.receiveText("+4912345678", "later");
    ASSERT_EQ(at, 1);
    // The list now holds parts 0 and 1 from before the wait, 2 and 3 from after it, the stored
    // message at 4 and, after the next line, the built PDU at 5.
    pdus.push_back(f.sim.withState([](ModemState& st) { return st.sms.messages[1].pdu; }));
    pdus.push_back(*makeDeliverPdu("+12065550100", "+4912345678", u"built", f.sim.networkTime()));
    const std::vector<long long> stamps = gammuStamps(pdus);
    if (stamps.empty()) GTEST_SKIP() << "python3-gammu is not installed";
    ASSERT_EQ(stamps.size(), pdus.size());
    // One second is allowed in case the clock ticks between the two.
    EXPECT_LE(stamps[1] - stamps[0], 1) << "the parts of one text are stamped together";
    for (size_t i = 2; i < stamps.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_GE(stamps[i] - stamps[0], hours * 3600);
        // Five hours are 18000 s, so differences from 18000 to 18060 pass; the minute covers the
        // time the test itself takes.
        EXPECT_LE(stamps[i] - stamps[0], hours * 3600 + 60);
    }
}

TEST(SmsSmallStorage, FullStorageRaisesTheIndicator) {
    Options o = fastOptions();
    o.modem.smsSimCapacity = 1;
    SimFixture small(o);
    ASSERT_TRUE(small.at);
    ASSERT_TRUE(small.waitRegistered());
    auto& at = *small.at;
    // AT+CMER turns on the +CIEV lines, without which the indicator would change silently.
    EXPECT_EQ(at.command("AT+CMER=1,0,0,1;+CNMI=2,1"), "\r\nOK\r\n");
    EXPECT_EQ(small.sim.receiveSms(kDeliver), 1);
    // One message fills the storage of one place. The indication of the message comes first, then
    // indicator 7 with value 3 for full.
    EXPECT_EQ(lines(at.readUntil("+CIEV: 7,3")), (std::vector<std::string>{"+CMTI: \"SM\",1", "+CIEV: 7,3"}));
    EXPECT_EQ(small.sim.receiveSms(kDeliver), -1) << "no room: the message is lost";
    EXPECT_EQ(at.command("AT+CMGD=1"), "\r\nOK\r\n");
    EXPECT_EQ(at.readUntil("+CIEV: 7,0\r\n"), "\r\n+CIEV: 7,0\r\n") << "room again";
}

TEST_F(Sms, DeleteFlagsChooseByStatus) {
    // The statuses 0 to 3 land at indexes 1 to 4: unread, read, unsent, sent.
    for (int stat : {0, 1, 2, 3}) write(kDeliver, kDeliverTpdu, stat);
    // With a delete flag the index is ignored, so 0 will do here.
    EXPECT_EQ(ask("AT+CMGD=0,1"), "\r\nOK\r\n");
    auto left = [&] {
        return f.sim.withState([](ModemState& st) {
            std::vector<int> idx;
            // Lists the occupied indexes. Deleting doesn't renumber the rest, so gaps stay
            // visible.
            for (auto& [i, r] : st.sms.messages) idx.push_back(i);
            return idx;
        });
    };
    EXPECT_EQ(left(), (std::vector<int>{1, 3, 4})) << "read ones went";
    EXPECT_EQ(ask("AT+CMGD=0,2"), "\r\nOK\r\n");
    // Flag 2 removes read and sent messages; the unread one at 1 and the unsent one at 3 remain.
    EXPECT_EQ(left(), (std::vector<int>{1, 3})) << "and sent ones";
    EXPECT_EQ(ask("AT+CMGD=0,4"), "\r\nOK\r\n");
    EXPECT_EQ(left(), std::vector<int>{});
}

TEST_F(Sms, ServiceCentreAndSettings) {
    EXPECT_EQ(ask("AT+CSCA=\"+4917100000\",145;+CSCA?"), "\r\n+CSCA: \"+4917100000\",145\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CSCA=\"12;3\""), "\r\n+CMS ERROR: 304\r\n");
    EXPECT_EQ(ask("AT+CNMI=2,1,2,1,1;+CNMI?"), "\r\n+CNMI: 2,1,2,1,1\r\n\r\nOK\r\n");
    // Error 302 refuses a value outside the command's range, while the malformed number above
    // gives 304.
    EXPECT_EQ(ask("AT+CNMI=2,1,2,9"), "\r\n+CMS ERROR: 302\r\n");
    EXPECT_EQ(ask("AT+CPMS=\"XX\""), "\r\n+CMS ERROR: 302\r\n");
    EXPECT_EQ(ask("AT+ESMSS=1;+CMGF=0"), "\r\nOK\r\n");
}

}  // namespace
}  // namespace modemsim::test
