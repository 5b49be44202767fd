/*
 * Turns one sender call into a record of its effects. The harness answers the write with the given
 * information lines and OK, and once the sender returns, the writes, the captured trace and the
 * rendered result are read. The table checkers do this for each row, one expecting code 0 and the
 * row's values, the other code 100 and no write.
 */
#include "sender_table.h"

#include "at_test_util.h"
#include "engine_harness.h"

#include "platform/trace.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <mutex>

int TimeoutFromTrace(const std::string& trace) {
    const std::string key = ", timeout = ";
    const size_t at = trace.rfind(key);
    return at == std::string::npos ? -1 : std::atoi(trace.c_str() + at + key.size());
}

Sent RunSender(const Sender& send, const std::string& info) {
    EngineHarness h;
    Sent s;
    h.onWrite = [&](const std::string&) {
        {
            // Read while the command still waits for its reply; the inner block gives the lock
            // back before Feed hands that reply in.
            std::lock_guard<std::recursive_mutex> lock(h.me()->AtProcLock);
            s.prefix = h.me()->expectedPrefix;
        }
        h.Feed(info + "\r\nOK\r\n");
    };
    twl::TraceCapture trace;
    ATResult r;
    s.code = send(h.me(), &r);
    const auto writes = h.Writes();
    s.writes = writes.size();
    s.line = writes.empty() ? std::string() : writes.front();
    s.timeoutMs = TimeoutFromTrace(trace.text());
    s.parsed = RenderResult(r);
    return s;
}

void ExpectSenderTable(std::span<const SenderCase> cases) {
    for (const SenderCase& c : cases) {
        SCOPED_TRACE(c.name);
        const Sent s = RunSender(c.send, c.info);
        EXPECT_EQ(s.code, 0);
        EXPECT_EQ(s.line, c.line);
        EXPECT_EQ(s.prefix, c.prefix);
        EXPECT_EQ(s.timeoutMs, c.timeoutMs);
        EXPECT_EQ(s.parsed, c.parsed);
    }
}

void ExpectRefusedUnsent(std::span<const RefusedSender> cases) {
    for (const auto& [name, send] : cases) {
        SCOPED_TRACE(name);
        const Sent s = RunSender(send);
        EXPECT_EQ(s.code, 100);
        EXPECT_EQ(s.writes, 0u);
    }
}
