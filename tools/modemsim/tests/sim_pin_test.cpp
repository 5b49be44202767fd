// SIM codes through the control port: PIN and PUK attempts counted down,
// the SIM blocked for good, PIN2 and PUK2, the SIM lock and code changes,
// and the readiness reports that follow an unlock.

#include <gtest/gtest.h>

#include "tools/modemsim/tests/sim_client.h"

namespace modemsim::test {
namespace {

// Tests how a simulated SIM guards its codes, by sending right and wrong ones over the control
// port and reading back the state, the attempts left and the errors. withSim picks the state the
// SIM starts in; SimPin starts with the PIN asked for, and ReadySim reuses its set-up with a SIM
// that asks for nothing. Attempts used and codes changed last for the whole test, so a test is a
// sequence whose later answers depend on the earlier lines. Where an answer cannot show a changed
// code, the test reads the simulator's state directly.
Options withSim(SimSetup setup) {
    Options o = fastOptions();
    o.modem.sim = setup;
    return o;
}

class SimPin : public ::testing::Test {
protected:
    // The default argument gives the test framework the constructor without arguments it needs,
    // while ReadySim can pass another state. The setup has to be known here because the simulator
    // is built together with f.
    explicit SimPin(SimSetup setup = SimSetup::Pin) : f(withSim(setup)) {}
    // Does not wait for registration; the test that needs it waits after its unlock.
    void SetUp() override {
        ASSERT_TRUE(f.at && f.at->isOpen());
        ASSERT_EQ(f.at->command("AT+CMEE=1"), "\r\nOK\r\n");
    }
    std::string ask(std::string_view line) { return f.at->command(line); }
    SimFixture f;
};

TEST_F(SimPin, WrongPinsCountDownToPuk) {
    EXPECT_EQ(ask("AT+CPIN?"), "\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n");
    // Message commands report errors in their own family: 311 here and 11 for the phonebook below
    // both mean that the PIN is required.
    EXPECT_EQ(ask("AT+CPMS?"), "\r\n+CMS ERROR: 311\r\n") << "no messages before the PIN";
    EXPECT_EQ(ask("AT+CPBS?"), "\r\n+CME ERROR: 11\r\n");
    EXPECT_EQ(ask("AT+CPIN=\"0000\""), "\r\n+CME ERROR: 16\r\n");
    // The four counts are for PIN, PIN2, PUK and PUK2, in that order. One wrong PIN takes the
    // first from 3 to 2.
    EXPECT_EQ(ask("AT+EPINC?"), "\r\n+EPINC: 2, 3, 10, 10\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CPIN=\"0000\""), "\r\n+CME ERROR: 16\r\n");
    EXPECT_EQ(ask("AT+CPIN=\"0000\""), "\r\n+CME ERROR: 16\r\n");
    EXPECT_EQ(ask("AT+CPIN?"), "\r\n+CPIN: SIM PUK\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+EPINC?"), "\r\n+EPINC: 0, 3, 10, 10\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CPIN=\"1234\""), "\r\n+CME ERROR: 12\r\n") << "the right PIN no longer helps";
    // In the PUK state the command takes the PUK and a new PIN. A wrong PUK lowers the third count
    // from 10 to 9.
    EXPECT_EQ(ask("AT+CPIN=\"11111111\",\"4321\""), "\r\n+CME ERROR: 16\r\n");
    EXPECT_EQ(ask("AT+EPINC?"), "\r\n+EPINC: 0, 3, 9, 10\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CPIN=\"12345678\",\"4321\""), "\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CPIN?"), "\r\n+CPIN: READY\r\n\r\nOK\r\n");
    // The right PUK restores the PIN count as well as its own.
    EXPECT_EQ(ask("AT+EPINC?"), "\r\n+EPINC: 3, 3, 10, 10\r\n\r\nOK\r\n");
    EXPECT_EQ(f.sim.withState([](ModemState& st) { return st.sim.pin; }), "4321");
}

// The standard count of attempts left: one code, a family of codes (a
// trailing *), or all; the count follows wrong codes as AT+EPINC's does.
TEST_F(SimPin, StandardAttemptsCountFollowsWrongCodes) {
    // The first number is the attempts left, the second the full count, which stays at 3 when one
    // is used.
    EXPECT_EQ(ask("AT+CPINR=\"SIM PIN\""), "\r\n+CPINR: SIM PIN,3,3\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CPIN=\"0000\""), "\r\n+CME ERROR: 16\r\n");
    EXPECT_EQ(ask("AT+CPINR=\"SIM PIN\""), "\r\n+CPINR: SIM PIN,2,3\r\n\r\nOK\r\n");
    // The part before the star is matched as a prefix, so SIM PU* selects SIM PUK and SIM PUK2.
    EXPECT_EQ(ask("AT+CPINR=\"SIM PU*\""),
              "\r\n+CPINR: SIM PUK,10,10\r\n\r\n+CPINR: SIM PUK2,10,10\r\n\r\nOK\r\n");
    // Without a name all four are listed, PUK before PIN2, unlike the order of AT+EPINC.
    EXPECT_EQ(ask("AT+CPINR"), "\r\n+CPINR: SIM PIN,2,3\r\n\r\n+CPINR: SIM PUK,10,10\r\n\r\n+CPINR: SIM PIN2,3,3\r\n"
                               "\r\n+CPINR: SIM PUK2,10,10\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CPINR=\"PH-SIM PIN\""), "\r\n+CME ERROR: 4\r\n");
}

TEST_F(SimPin, RightPinUnlocksAndReportsReadiness) {
    // Turns the readiness reports on before the unlock, so that none is missed.
    EXPECT_EQ(ask("AT+EIND=255"), "\r\nOK\r\n");
    EXPECT_EQ(ask("AT+EIND"), "\r\n+EIND: 192\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CPIN=\"1234\""), "\r\nOK\r\n");
    EXPECT_EQ(lines(f.at->readUntil("+EIND: 2", 2000)), (std::vector<std::string>{"+EIND: 1", "+EIND: 2"}));
    // The value is a sum of bits: the two reports add 1 and 2 to the earlier 192, giving 195.
    // Asking before both had arrived could give less.
    EXPECT_EQ(ask("AT+EIND"), "\r\n+EIND: 195\r\n\r\nOK\r\n");
    EXPECT_TRUE(f.waitRegistered()) << "with the radio on, the unlocked SIM registers";
    EXPECT_EQ(ask("AT+CPIN=\"1234\""), "\r\n+CME ERROR: 3\r\n") << "nothing is asked for any more";
}

TEST_F(SimPin, UsedUpPukBlocksTheSimForGood) {
    // Uses up the PIN attempts so that the PUK is asked for.
    for (int i = 0; i < 3; ++i) ask("AT+CPIN=\"9999\"");
    for (int left = 10; left > 0; --left) {
        SCOPED_TRACE(left);
        EXPECT_EQ(ask("AT+CPIN=\"00000000\",\"1111\""), "\r\n+CME ERROR: 16\r\n");
    }
    EXPECT_EQ(ask("AT+CPIN?"), "\r\n+CME ERROR: 262\r\n");
    // Even the right PUK is refused after ten wrong ones, and with 262 instead of the 16 for a
    // wrong code.
    EXPECT_EQ(ask("AT+CPIN=\"12345678\",\"1111\""), "\r\n+CME ERROR: 262\r\n");
    EXPECT_EQ(ask("AT+CIMI"), "\r\n+CME ERROR: 262\r\n");
}

TEST_F(SimPin, Epin1UnblocksWithThePuk) {
    for (int i = 0; i < 3; ++i) ask("AT+CPIN=\"9999\"");
    // The new PIN's length is refused with 3, not with the wrong-code error 16, and the right PUK
    // still works on the next line.
    EXPECT_EQ(ask("AT+EPIN1=\"12345678\",\"12\""), "\r\n+CME ERROR: 3\r\n") << "a new PIN has 4 to 8 digits";
    EXPECT_EQ(ask("AT+EPIN1=\"12345678\",\"5555\""), "\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CPIN?"), "\r\n+CPIN: READY\r\n\r\nOK\r\n");
}

class ReadySim : public SimPin {
protected:
    ReadySim() : SimPin(SimSetup::Ready) {}
};

TEST_F(ReadySim, SimLockNeedsThePinAndHoldsOverAPowerCycle) {
    EXPECT_EQ(ask("AT+CLCK=\"SC\",2"), "\r\n+CLCK: 0\r\n\r\nOK\r\n");
    // A wrong PIN given to the lock command uses up the same attempts as one given to AT+CPIN, as
    // the count below shows.
    EXPECT_EQ(ask("AT+CLCK=\"SC\",1,\"1111\""), "\r\n+CME ERROR: 16\r\n");
    EXPECT_EQ(ask("AT+EPINC?"), "\r\n+EPINC: 2, 3, 10, 10\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CLCK=\"SC\",1,\"1234\""), "\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CLCK=\"SC\",2"), "\r\n+CLCK: 1\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+EPINC?"), "\r\n+EPINC: 3, 3, 10, 10\r\n\r\nOK\r\n") << "a right PIN restores the count";
    // Restarts the modem. The lock set above must outlast this, so the SIM that started ready now
    // asks for its PIN.
    EXPECT_EQ(ask("AT+CFUN=1,1"), "\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CPIN?"), "AT+CPIN?\r\r\n+CPIN: SIM PIN\r\n\r\nOK\r\n") << "the reset turned echo on";
}

TEST_F(ReadySim, ChangesCodesWithTheOldOne) {
    EXPECT_EQ(ask("AT+CPWD=\"SC\",\"0000\",\"2222\""), "\r\n+CME ERROR: 16\r\n");
    EXPECT_EQ(ask("AT+CPWD=\"SC\",\"1234\",\"2222\""), "\r\nOK\r\n");
    // P2 changes PIN2 and AB the network password for call barring; each command needs the old
    // code of its own facility.
    EXPECT_EQ(ask("AT+CPWD=\"P2\",\"5678\",\"8765\""), "\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CPWD=\"AB\",\"7391\",\"1357\""), "\r\nOK\r\n");
    EXPECT_EQ(ask("AT+CPWD=\"XX\",\"1\",\"2\""), "\r\n+CME ERROR: 4\r\n");
    // Joins the three codes into one string, so a single comparison shows that each change reached
    // its own field.
    auto codes = f.sim.withState([](ModemState& st) { return st.sim.pin + st.sim.pin2 + st.ss.networkPassword; });
    EXPECT_EQ(codes, "222287651357");
}

TEST_F(ReadySim, Pin2BlocksToPuk2AndUnblocks) {
    EXPECT_EQ(ask("AT+EPIN2?"), "\r\n+EPIN2: \"SIM PIN2\"\r\n\r\nOK\r\n");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(ask("AT+EPIN2=\"0000\""), "\r\n+CME ERROR: 16\r\n");
    EXPECT_EQ(ask("AT+EPIN2?"), "\r\n+EPIN2: \"SIM PUK2\"\r\n\r\nOK\r\n");
    // PIN2 has its own count: it is at 0 while the PIN still has 3 attempts.
    EXPECT_EQ(ask("AT+EPINC?"), "\r\n+EPINC: 3, 0, 10, 10\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+EPIN2=\"11111111\",\"2468\""), "\r\n+CME ERROR: 16\r\n");
    EXPECT_EQ(ask("AT+EPINC?"), "\r\n+EPINC: 3, 0, 10, 9\r\n\r\nOK\r\n");
    EXPECT_EQ(ask("AT+EPIN2=\"87654321\",\"2468\""), "\r\nOK\r\n");
    EXPECT_EQ(ask("AT+EPIN2?"), "\r\n+EPIN2: \"READY\"\r\n\r\nOK\r\n");
    // The command carries no code itself; it relies on the PIN2 state reached just above.
    EXPECT_EQ(ask("AT+CACM"), "\r\nOK\r\n") << "PIN2 entered: the meter may be reset";
}

TEST(SimPinSetups, AbsentAndBlockedSims) {
    SimFixture absent(withSim(SimSetup::Absent));
    ASSERT_TRUE(absent.at);
    EXPECT_EQ(absent.at->command("AT+CMEE=1;+CPIN?"), "\r\n+CME ERROR: 10\r\n");
    EXPECT_EQ(absent.at->command("AT+ESIMS?"), "\r\n+ESIMS: 0\r\n\r\nOK\r\n");
    EXPECT_EQ(absent.at->command("AT+CPMS?"), "\r\n+CMS ERROR: 310\r\n");
    // A second simulator runs while the first still exists, so the two must not share ports or
    // state.
    SimFixture puk(withSim(SimSetup::Puk));
    ASSERT_TRUE(puk.at);
    EXPECT_EQ(puk.at->command("AT+CPIN?"), "\r\n+CPIN: SIM PUK\r\n\r\nOK\r\n");
}

TEST(SimPinSetups, HotPlugReportsCarryOneComma) {
    SimFixture f;
    ASSERT_TRUE(f.at);
    ASSERT_TRUE(f.waitRegistered());
    f.sim.removeSim();
    // Comparing the first line exactly also shows that nothing came before the report.
    EXPECT_EQ(lines(f.at->readUntil("+ESIMS: 0,13")).front(), "+ESIMS: 0,13");
    EXPECT_EQ(f.at->command("AT+CMEE=1;+CPIN?"), "\r\n+CME ERROR: 10\r\n");
    f.sim.insertSim();
    EXPECT_EQ(lines(f.at->readUntil("+ESIMS: 1,9")).front(), "+ESIMS: 1,9");
    // The inserted SIM has to register again without any command from the client.
    EXPECT_TRUE(f.waitRegistered());
}

}  // namespace
}  // namespace modemsim::test
