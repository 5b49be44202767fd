#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using twl::NamedMutex;

// Points the lock directory at a fresh directory of the test's own.
class NamedMutexTest : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/twl-named-mutex-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root_ = pattern;
        lockDir_ = root_ / "run";
        fs::create_directory(lockDir_);
        Save("XDG_RUNTIME_DIR", savedRuntime_);
        Save("TMPDIR", savedTmp_);
        ::setenv("XDG_RUNTIME_DIR", lockDir_.c_str(), 1);
    }
    void TearDown() override {
        Restore("XDG_RUNTIME_DIR", savedRuntime_);
        Restore("TMPDIR", savedTmp_);
        std::error_code ec;
        fs::remove_all(root_, ec);
    }

    static void Save(const char* name, std::optional<std::string>& slot) {
        if (const char* value = std::getenv(name))
            slot = value;
    }
    static void Restore(const char* name, const std::optional<std::string>& slot) {
        if (slot)
            ::setenv(name, slot->c_str(), 1);
        else
            ::unsetenv(name);
    }

    fs::path root_;
    fs::path lockDir_;
    std::optional<std::string> savedRuntime_;
    std::optional<std::string> savedTmp_;
};

TEST_F(NamedMutexTest, TwoObjectsOfOneProcessExcludeEachOther) {
    NamedMutex a("KORVANTA_3G_DATA_CARD");
    NamedMutex b("KORVANTA_3G_DATA_CARD");
    EXPECT_FALSE(NamedMutex::IsHeldElsewhere("KORVANTA_3G_DATA_CARD"));
    EXPECT_TRUE(a.TryLock());
    EXPECT_TRUE(a.IsHeld());
    EXPECT_TRUE(a.TryLock());  // already held by this object: still true
    EXPECT_FALSE(b.TryLock());
    EXPECT_FALSE(b.IsHeld());
    EXPECT_TRUE(NamedMutex::IsHeldElsewhere("KORVANTA_3G_DATA_CARD"));
    a.Unlock();
    EXPECT_FALSE(a.IsHeld());
    EXPECT_FALSE(NamedMutex::IsHeldElsewhere("KORVANTA_3G_DATA_CARD"));
    EXPECT_TRUE(b.TryLock());
    EXPECT_FALSE(a.TryLock());
}

TEST_F(NamedMutexTest, DestructionReleases) {
    NamedMutex b("instance");
    {
        NamedMutex a("instance");
        ASSERT_TRUE(a.TryLock());
        EXPECT_FALSE(b.TryLock());
    }
    EXPECT_TRUE(b.TryLock());
}

TEST_F(NamedMutexTest, DifferentNamesDoNotExcludeEachOther) {
    NamedMutex a("a/b"), b("a_b"), c("A/B");
    EXPECT_TRUE(a.TryLock());
    EXPECT_TRUE(b.TryLock());
    EXPECT_TRUE(c.TryLock());
}

TEST_F(NamedMutexTest, LockTimesOutWhileHeldAndSucceedsOnceReleased) {
    NamedMutex holder("#QRV-TWL-FRAME-CLASS#");
    NamedMutex waiter("#QRV-TWL-FRAME-CLASS#");
    ASSERT_TRUE(holder.TryLock());
    EXPECT_FALSE(waiter.Lock(30));
    EXPECT_FALSE(waiter.Lock(0));
    EXPECT_FALSE(waiter.IsHeld());

    for (int timeout : {10000, -1}) {
        SCOPED_TRACE(timeout);
        ASSERT_TRUE(holder.TryLock());
        bool got = false;
        std::thread t([&] { got = waiter.Lock(timeout); });
        holder.Unlock();
        t.join();
        EXPECT_TRUE(got);
        EXPECT_TRUE(waiter.IsHeld());
        waiter.Unlock();
    }
}

// A child process takes the mutex and holds it until told to go: the parent
// sees it held meanwhile and gets it once the child has ended.
TEST_F(NamedMutexTest, HeldAcrossProcesses) {
    int toParent[2], toChild[2];
    ASSERT_EQ(::pipe(toParent), 0);
    ASSERT_EQ(::pipe(toChild), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        NamedMutex m("device");
        const char status = m.TryLock() ? 'L' : 'F';
        char go = 0;
        const bool ok = ::write(toParent[1], &status, 1) == 1 && ::read(toChild[0], &go, 1) == 1;
        ::_exit(ok ? 0 : 1);  // exiting drops the lock without running the destructor
    }
    char status = 0;
    ASSERT_EQ(::read(toParent[0], &status, 1), 1);
    EXPECT_EQ(status, 'L');
    NamedMutex m("device");
    EXPECT_FALSE(m.TryLock());
    EXPECT_FALSE(m.Lock(20));
    EXPECT_TRUE(NamedMutex::IsHeldElsewhere("device"));
    const char go = 'g';
    ASSERT_EQ(::write(toChild[1], &go, 1), 1);
    int wstatus = 0;
    ASSERT_EQ(::waitpid(child, &wstatus, 0), child);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    EXPECT_TRUE(m.Lock(10000));

    // And the other way round: the parent holds it, a child cannot take it.
    const pid_t second = ::fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        NamedMutex other("device");
        ::_exit(!other.TryLock() && NamedMutex::IsHeldElsewhere("device") ? 0 : 1);
    }
    ASSERT_EQ(::waitpid(second, &wstatus, 0), second);
    EXPECT_TRUE(WIFEXITED(wstatus) && WEXITSTATUS(wstatus) == 0);
    for (int fd : {toParent[0], toParent[1], toChild[0], toChild[1]})
        ::close(fd);
}

TEST_F(NamedMutexTest, NamesNeverLeaveTheLockDirectory) {
    const std::string names[] = {
        "a/b", "../../escape", "..", ".", "/etc/passwd", "", "#QRV-TWL-FRAME-CLASS#",
        "line\nbreak", "dir/../..", std::string(300, 'x'), std::string(300, '/'),
    };
    std::set<std::string> files;
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const std::string file = twl::NamedMutexFileName(name);
        EXPECT_EQ(file.find('/'), std::string::npos);
        EXPECT_NE(file, ".");
        EXPECT_NE(file, "..");
        EXPECT_LE(file.size(), 255u);
        EXPECT_EQ(fs::path(twl::NamedMutexPath(name)).parent_path(), lockDir_);
        NamedMutex m(name);
        EXPECT_TRUE(m.TryLock());
        files.insert(file);
    }
    EXPECT_EQ(files.size(), std::size(names));  // distinct names, distinct files
    std::size_t created = 0;
    for (const auto& entry : fs::directory_iterator(lockDir_)) {
        EXPECT_TRUE(files.count(entry.path().filename().string())) << entry.path();
        ++created;
    }
    EXPECT_EQ(created, files.size());
    // Nothing appeared beside the lock directory.
    for (const auto& entry : fs::directory_iterator(root_))
        EXPECT_EQ(entry.path(), lockDir_);
}

TEST_F(NamedMutexTest, PlainNamesKeepTheirOwnFileName) {
    EXPECT_EQ(twl::NamedMutexFileName("KORVANTA_3G_DATA_CARD"), "twl-KORVANTA_3G_DATA_CARD.lock");
    const std::string replaced = twl::NamedMutexFileName("#QRV-TWL-FRAME-CLASS#");
    EXPECT_EQ(replaced.rfind("twl-_QRV-TWL-FRAME-CLASS_-", 0), 0u) << replaced;
}

TEST_F(NamedMutexTest, TempDirectoryServesWhenNoRuntimeDirectory) {
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", root_.c_str(), 1);
    EXPECT_EQ(fs::path(twl::NamedMutexPath("x")).parent_path(), root_);
    NamedMutex m("x");
    EXPECT_TRUE(m.TryLock());
    EXPECT_TRUE(fs::exists(root_ / twl::NamedMutexFileName("x")));
}

TEST_F(NamedMutexTest, MissingLockDirectoryFailsCleanly) {
    ::setenv("XDG_RUNTIME_DIR", (root_ / "missing").c_str(), 1);
    NamedMutex m("x");
    EXPECT_FALSE(m.TryLock());
    EXPECT_FALSE(m.Lock(10));
    EXPECT_FALSE(m.IsHeld());
    EXPECT_FALSE(NamedMutex::IsHeldElsewhere("x"));
    m.Unlock();  // harmless when not held
}

}  // namespace
