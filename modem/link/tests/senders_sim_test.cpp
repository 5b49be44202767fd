/*
 * Runs each SIM command that carries a PIN, PUK or password against the test engine and compares
 * two outputs, the bytes written to the modem and the captured trace.
 */
#include "modem/link/at_senders_sim.h"

#include "engine_harness.h"

#include "platform/trace.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

// Every command that carries a code shows it in no trace; the modem still
// receives it whole.
TEST(SecretSenders, CodesReachTheModemButNoTrace) {
    struct Case {
        const char* name;
        std::function<int(MeDrv*, ATResult*)> send;
        // Each must appear in the written bytes and be absent from the trace.
        std::vector<std::string> secrets;
    };
    const Case cases[] = {
        {"PIN", [](MeDrv* me, ATResult* r) { return AtCmdCpin(me, "7391", "", r); }, {"7391"}},
        {"PUK and new PIN", [](MeDrv* me, ATResult* r) { return AtCmdCpin(me, "55129384", "8264", r); },
         {"55129384", "8264"}},
        {"PIN2 change", [](MeDrv* me, ATResult* r) { return AtCmdEpin2(me, "6402", "9117", r); }, {"6402", "9117"}},
        {"PUK unblock", [](MeDrv* me, ATResult* r) { return AtCmdUnblock(me, "80314455", "2718", "SC", r); },
         {"80314455", "2718"}},
        {"PUK2 unblock", [](MeDrv* me, ATResult* r) { return AtCmdUnblock(me, "90314455", "3718", "P2", r); },
         {"90314455", "3718"}},
        {"password change", [](MeDrv* me, ATResult* r) { return AtCmdCpwd(me, "SC", "4826", "9035", r); },
         {"4826", "9035"}},
        {"lock with PIN", [](MeDrv* me, ATResult* r) { return AtCmdClck(me, "SC", 1, "6653", -1, r); }, {"6653"}},
        {"barring lock with class", [](MeDrv* me, ATResult* r) { return AtCmdClck(me, "AO", 1, "7742", 1, r); },
         {"7742"}},
    };
    EngineHarness h;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new capture for each row keeps the trace of one command from being searched for the
        // codes of another.
        twl::TraceCapture trace;
        // The harness is shared by all rows, so the count of earlier writes is the index of this
        // command's write.
        const size_t before = h.Writes().size();
        ATResult r;
        auto f = h.Start([&] { return c.send(h.me(), &r); });
        // Waiting for the write before feeding OK makes sure the reply arrives while the command
        // is pending.
        const std::string written = h.WaitWrite(before);
        h.Feed("\r\nOK\r\n");
        EXPECT_EQ(f.get(), RESULT_OK);
        // Guards the search below: with an empty trace, the check that no code appears would pass
        // without proving anything.
        EXPECT_NE(trace.text().find("To set timer"), std::string::npos);
        for (const std::string& secret : c.secrets) {
            EXPECT_NE(written.find(secret), std::string::npos) << written;
            EXPECT_EQ(trace.text().find(secret), std::string::npos) << trace.text();
        }
    }
}

}  // namespace
