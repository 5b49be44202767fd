// The static address setter with the real `ip` inside a network namespace of
// its own (a user namespace makes the test root there). Skipped where the
// platform does not allow such namespaces.

#include "pages/settings/static_ip_setter.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>

namespace twl::conn {
namespace {

constexpr int kSkip = 77;

bool WriteFile(const char* path, const std::string& text) {
    const int fd = open(path, O_WRONLY);
    if (fd < 0)
        return false;
    const bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    return ok;
}

// Runs body in a child inside new user and network namespaces; its return
// value is the child's exit code (kSkip when the namespaces cannot be made).
int InNamespace(const std::function<int()>& body) {
    const uid_t uid = getuid();
    const gid_t gid = getgid();
    const pid_t pid = fork();
    if (pid == 0) {
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            _exit(kSkip);
        WriteFile("/proc/self/setgroups", "deny");
        if (!WriteFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
            !WriteFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1"))
            _exit(kSkip);
        _exit(body());
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 100;
}

TEST(StaticIpNamespace, SetsTheAddressAndRouteAndReportsAFailingCommand) {
    const int code = InNamespace([] {
        QProcessRunner runner(10000);
        std::atomic<bool> stop{false};
        if (runner.Run({"ip", "link", "set", "lo", "up"}, stop).exitCode != 0)
            return kSkip;
        StaticIpSetter setter(runner, [](const QString&) { return true; });
        SetterRun run = setter.Run("lo", {"10.77.0.5", "", "", "", "", ""}, stop);
        if (run.outcome != SetterOutcome::Done)
            return 10;
        const ProcessResult addr = runner.Run({"ip", "-4", "addr", "show", "dev", "lo"}, stop);
        if (!addr.output.contains("10.77.0.5/24"))
            return 11;
        const ProcessResult route = runner.Run({"ip", "-4", "route", "show", "default"}, stop);
        if (!route.output.contains("via 10.77.0.6"))
            return 12;
        // Nothing differs now: nothing is asked and nothing is run.
        run = setter.Run("lo", {"10.77.0.5", "", "", "", "", ""}, stop);
        if (run.outcome != SetterOutcome::NothingToSet)
            return 13;
        // DNS servers need a resolver service that the namespace lacks (or
        // that refuses the namespace's interface): the run fails instead of
        // claiming success.
        run = setter.Run("lo", {"10.77.0.5", "", "192.0.2.1", "192.0.2.2", "", ""}, stop);
        if (run.outcome != SetterOutcome::Failed || !run.failedCommand.startsWith("resolvectl dns lo"))
            return 14;
        // The dial-up step: a link that is gone is not found by the real
        // `ip`; one that exists fails the same way without a resolver.
        if (setter.SetIpv6Dns("ppp9", "2001:db8::53", stop).outcome != SetterOutcome::NotFound)
            return 15;
        run = setter.SetIpv6Dns("lo", "2001:db8::53", stop);
        if (run.outcome != SetterOutcome::Failed || run.failedCommand != "resolvectl dns lo 2001:db8::53")
            return 16;
        return 0;
    });
    if (code == kSkip)
        GTEST_SKIP() << "user and network namespaces are not available here";
    EXPECT_EQ(code, 0) << "10 setter, 11 address, 12 route, 13 second run, 14 DNS failure, 15 missing link, 16 dial-up DNS failure";
}

}  // namespace
}  // namespace twl::conn
