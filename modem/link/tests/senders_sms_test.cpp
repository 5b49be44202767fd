/*
 * Checks the phonebook parameter filter and the SMS senders that work in two stages. IsCpbwParams
 * judges a string on its own, while AtCmdCmgs and AtCmdCmgw run against the harness, which plays
 * the modem by feeding the prompt and then the final reply.
 */
#include "modem/link/at_senders_sms.h"

#include "at_test_util.h"
#include "engine_harness.h"

#include <gtest/gtest.h>

namespace {

TEST(CpbwParams, AcceptsWhatThePhonebookItemBuildsAndNothingThatBreaksTheLine) {
    struct Case {
        const char* params;
        bool ok;
    };
    const Case cases[] = {
        {"5,\"12345\",129,\"0041\"", true},
        {",\"12345\",129,\"0041\"", true},  // the modem chooses the location
        {"5,\"8613800\",145,\"Ann, B.\"", true},  // a comma inside quotes is text
        {"12,\"*21#\",129,\"810308416291\",\"24/03/01,12:30:00\"", true},
        {"5,\"\",129,\"0041\"", true},  // an empty number
        {"5,\"12p3w4\",129,\"\"", true},
        {"", false},
        {"5", false},  // would erase location 5
        {"5,", false},
        {"5,12345,129,\"a\"", false},  // the number must be quoted
        {"5,\"12x45\",129,\"a\"", false},  // not dial characters
        {"5,\"123\",129,\"a\"b\"", false},  // a quote inside the name
        {"5,\"123\",129,\"a", false},  // unclosed quote
        {"5,\"123\",129,\"a\";+CFUN=0", false},
        {"5,\"123\",129,\"a\"\r", false},
        {"5,\"123\",129,\"a\r\"", false},
        {"5,\"123\",129,\"a\x1a\"", false},
        {"5,\"123\",-129,\"a\"", false},
        {"5,\"123\",,\"a\"", false},
        {"5 ,\"123\",129,\"a\"", false},
        {"x,\"123\",129,\"a\"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.params);
        EXPECT_EQ(IsCpbwParams(c.params), c.ok);
    }
}

class TwoStageSenders : public testing::Test {
protected:
    // The PDU has 48 hex digits, or 24 octets. The tests pass 23 because the length leaves out the
    // leading service centre octet, 00.
    EngineHarness h;
    static constexpr const char* kPdu = "0011000B916407281553F80000AA0AE8329BFD4697D9EC37";
};

// The PDU may go out only after the "> " prompt, and the closing Ctrl-Z tells the modem that it is
// complete.
TEST_F(TwoStageSenders, SendWritesCommandThenPduAfterPrompt) {
    ATResult r;
    auto f = h.Start([&] { return AtCmdCmgs(h.me(), 23, kPdu, &r); });
    EXPECT_EQ(h.WaitWrite(0), "AT+CMGS=23\r");
    h.Feed("\r\n> ");
    EXPECT_EQ(h.WaitWrite(1), std::string(kPdu) + "\x1a");
    h.Feed("\r\n+CMGS: 42\r\n\r\nOK\r\n");
    EXPECT_EQ(f.get(), RESULT_OK);
    // The reply carries one number, so the second integer of the result stays at -1.
    EXPECT_EQ(RenderResult(r), "\"+CMGS\" 42 -1");
}

TEST_F(TwoStageSenders, WriteCarriesStatusAndReportsStorageIndex) {
    ATResult r;
    auto f = h.Start([&] { return AtCmdCmgw(h.me(), 23, 2, kPdu, &r); });
    EXPECT_EQ(h.WaitWrite(0), "AT+CMGW=23,2\r");
    h.Feed("\r\n> ");
    EXPECT_EQ(h.WaitWrite(1), std::string(kPdu) + "\x1a");
    h.Feed("\r\n+CMGW: 9\r\n\r\nOK\r\n");
    EXPECT_EQ(f.get(), RESULT_OK);
    EXPECT_EQ(RenderResult(r), "\"+CMGW\" 9 -1");
}

TEST_F(TwoStageSenders, PduThatIsNotHexIsRefused) {
    ATResult r;
    // The literal is split because the A of AT is a hex digit and would otherwise join the \x1a
    // escape. The call runs directly, without Start, as a refusal waits for no reply.
    EXPECT_EQ(AtCmdCmgs(h.me(), 1, "00\x1a" "AT+CFUN=0", &r), RESULT_ERROR);
    EXPECT_EQ(AtCmdCmgw(h.me(), 1, 2, "00\r", &r), RESULT_ERROR);
    EXPECT_TRUE(h.Writes().empty());
}

}  // namespace
