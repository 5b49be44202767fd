#pragma once
// Runs the independent tools that tests check formats against (ImageMagick,
// netpbm, sox), with an argument vector and no shell; captures stdout.

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

extern char** environ;

namespace twl::testing {

struct ToolRun {
    int exitCode = -1;  // -1: could not be started or did not exit normally
    std::string out;
};

enum class ToolStderr { kInherit, kCapture };

// Runs args[0] (looked up on PATH) with args; stdout, and stderr when asked,
// come back in out.
inline ToolRun RunTool(const std::vector<std::string>& args, ToolStderr err = ToolStderr::kInherit) {
    ToolRun run;
    // ImageMagick's worker threads spin while they wait; beside a parallel
    // test run that turns a tenth of a second into several.
    setenv("MAGICK_THREAD_LIMIT", "1", 0);
    setenv("OMP_NUM_THREADS", "1", 0);
    int fds[2];
    if (args.empty() || pipe2(fds, O_CLOEXEC) != 0)
        return run;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    if (err == ToolStderr::kCapture)
        posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    std::vector<char*> argv;
    for (const std::string& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    if (rc == 0) {
        char buf[65536];
        ssize_t n;
        while ((n = read(fds[0], buf, sizeof buf)) > 0)
            run.out.append(buf, size_t(n));
    }
    close(fds[0]);
    int status = 0;
    if (rc == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

// True when the program is found on PATH.
inline bool HaveTool(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string dirs = path ? path : "";
    size_t start = 0;
    while (start <= dirs.size()) {
        size_t end = dirs.find(':', start);
        if (end == std::string::npos)
            end = dirs.size();
        std::string file = dirs.substr(start, end - start) + "/" + name;
        if (access(file.c_str(), X_OK) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

}  // namespace twl::testing
