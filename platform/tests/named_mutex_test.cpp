#include "platform/named_mutex.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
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
        Save("XDG_CACHE_HOME", savedCache_);
        ::setenv("XDG_RUNTIME_DIR", lockDir_.c_str(), 1);
    }
    void TearDown() override {
        Restore("XDG_RUNTIME_DIR", savedRuntime_);
        Restore("TMPDIR", savedTmp_);
        Restore("XDG_CACHE_HOME", savedCache_);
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
    std::optional<std::string> savedCache_;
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

// Without a runtime directory of the user's alone, the user's locks go to a
// directory of the user's own in the temporary directory, made 0700.
TEST_F(NamedMutexTest, WithoutARuntimeDirectoryTheUsersOwnTempDirectoryServes) {
    const fs::path own = root_ / ("twl-" + std::to_string(::geteuid()));
    const struct {
        const char* runtime;
        std::function<void()> make;
    } cases[] = {
        {"unset", [] { ::unsetenv("XDG_RUNTIME_DIR"); }},
        {"missing", [&] { ::setenv("XDG_RUNTIME_DIR", (root_ / "missing").c_str(), 1); }},
        {"writable by all",
         [&] {
             fs::create_directory(root_ / "open");
             ::chmod((root_ / "open").c_str(), 0777);
             ::setenv("XDG_RUNTIME_DIR", (root_ / "open").c_str(), 1);
         }},
    };
    ::setenv("TMPDIR", root_.c_str(), 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.runtime);
        c.make();
        EXPECT_EQ(fs::path(twl::NamedMutexPath("x")).parent_path(), own);
        NamedMutex m("x");
        EXPECT_TRUE(m.TryLock());
        EXPECT_TRUE(fs::exists(own / twl::NamedMutexFileName("x")));
        struct stat st {};
        ASSERT_EQ(::lstat(own.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

// Runs f as the unprivileged user "nobody" in a child process (root only);
// f's result is the exit code.
int AsAnotherUser(const std::function<int()>& f) {
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(::setgid(65534) == 0 && ::setuid(65534) == 0 ? f() : 99);
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 98;
}

// What another user leaves where this user's locks would go cannot stop the
// user taking them: such a directory is not used, one of the user's own
// cache directory is.
TEST_F(NamedMutexTest, AnotherUsersFilesCannotStandInTheWay) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to leave files as another user";
    ::chmod(root_.c_str(), 01777);
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", root_.c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    const fs::path own = root_ / ("twl-" + std::to_string(::geteuid()));
    const fs::path cache = root_ / "cache" / "tarnwell-locks";
    const struct {
        const char* left;
        std::function<void()> plant;
        fs::path dir;
    } cases[] = {
        {"nothing", [] {}, own},
        {"a directory of its own",
         [&] { ASSERT_EQ(AsAnotherUser([&] { return ::mkdir(own.c_str(), 0777) == 0 ? 0 : 1; }), 0); }, cache},
        {"a symbolic link to a directory of the user's",
         [&] {
             fs::create_directory(root_ / "mine");
             ::chmod((root_ / "mine").c_str(), 0700);
             ASSERT_EQ(AsAnotherUser([&] { return ::symlink((root_ / "mine").c_str(), own.c_str()) == 0 ? 0 : 1; }), 0);
         },
         cache},
        {"a runtime directory of its own",
         [&] {
             const fs::path theirs = root_ / "theirs";
             ASSERT_EQ(AsAnotherUser([&] { return ::mkdir(theirs.c_str(), 0700) == 0 ? 0 : 1; }), 0);
             ::setenv("XDG_RUNTIME_DIR", theirs.c_str(), 1);  // as su leaves it
         },
         own},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.left);
        std::error_code ec;
        for (const char* name : {"theirs", "mine", "cache"})
            fs::remove_all(root_ / name, ec);
        fs::remove_all(own, ec);
        ::unsetenv("XDG_RUNTIME_DIR");
        c.plant();
        EXPECT_EQ(fs::path(twl::NamedMutexPath("instance")).parent_path(), c.dir);
        NamedMutex m("instance");
        EXPECT_TRUE(m.TryLock());
        struct stat st {};
        ASSERT_EQ(::lstat(c.dir.c_str(), &st), 0);
        EXPECT_EQ(st.st_uid, ::geteuid());
        EXPECT_EQ(st.st_mode & 0777, 0700u);
    }
}

// A name that starts with "Global\\" is one lock for every user: whoever
// made its file, any user takes it once it is free, and none while it is
// held.
TEST_F(NamedMutexTest, ASharedLockIsOneEveryUserCanTake) {
    ::setenv("TMPDIR", root_.c_str(), 1);
    ::chmod(root_.c_str(), 01777);
    const char* name = "Global\\KORVANTA_3G_DATA_CARD";
    EXPECT_EQ(fs::path(twl::NamedMutexPath(name)).parent_path(), root_);
    EXPECT_EQ(twl::NamedMutexFileName(name), "twl-global-KORVANTA_3G_DATA_CARD.lock");
    EXPECT_NE(twl::NamedMutexPath(name), twl::NamedMutexPath("KORVANTA_3G_DATA_CARD"));
    {
        const mode_t old = ::umask(077);  // a user's strict umask does not make it theirs alone
        NamedMutex m(name);
        ASSERT_TRUE(m.TryLock());
        ::umask(old);
        struct stat st {};
        ASSERT_EQ(::stat(twl::NamedMutexPath(name).c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0666u);
        if (::geteuid() == 0) {
            EXPECT_EQ(AsAnotherUser([&] { return NamedMutex(name).TryLock() ? 1 : 0; }), 0) << "held: not taken";
        }
    }
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to take it as another user";
    EXPECT_EQ(AsAnotherUser([&] {
                  NamedMutex other(name);
                  return other.TryLock() && NamedMutex::IsHeldElsewhere(name) ? 0 : 1;
              }),
              0)
        << "another user takes it once it is free";
}

TEST_F(NamedMutexTest, WithoutAnyDirectoryOfItsOwnALockFailsCleanly) {
    // The user's temporary directory name is a file, the cache directory
    // cannot be made, and there is no runtime directory.
    ::unsetenv("XDG_RUNTIME_DIR");
    ::setenv("TMPDIR", root_.c_str(), 1);
    std::ofstream(root_ / ("twl-" + std::to_string(::geteuid()))) << "in the way";
    std::ofstream(root_ / "plain") << "not a directory";
    ::setenv("XDG_CACHE_HOME", (root_ / "plain").c_str(), 1);
    EXPECT_EQ(twl::NamedMutexPath("x"), "");
    NamedMutex m("x");
    EXPECT_FALSE(m.TryLock());
    EXPECT_FALSE(m.Lock(10));
    EXPECT_FALSE(m.IsHeld());
    EXPECT_FALSE(NamedMutex::IsHeldElsewhere("x"));
    m.Unlock();  // harmless when not held
}

}  // namespace

namespace {

// A lock given by its file (a data folder's): whatever the lock directory,
// two holders of the same file exclude each other, the holder's note reaches
// whoever reads it, and this process knows what it holds.
TEST_F(NamedMutexTest, ALockFileExcludesWhateverTheLockDirectoryAndCarriesItsHoldersNote) {
    const twl::LockFile file{(root_ / "data" / ".folder.lock").string()};
    fs::create_directory(root_ / "data");
    std::optional<NamedMutex> first(std::in_place, file);
    ASSERT_TRUE(first->TryLock());
    EXPECT_TRUE(NamedMutex::IsHeldInThisProcess(file));
    EXPECT_TRUE(first->WriteNote("/run/user/1000/a-longer-channel.sock"));
    EXPECT_TRUE(first->WriteNote("/tmp/twl-0/channel.sock"));  // replaces, never leaves a tail
    // Another session's start: another lock directory, the same folder.
    ::setenv("XDG_RUNTIME_DIR", root_.c_str(), 1);
    NamedMutex second(file);
    EXPECT_FALSE(second.TryLock());
    EXPECT_FALSE(second.WriteNote("not the holder"));
    EXPECT_TRUE(NamedMutex::IsHeldElsewhere(file));
    EXPECT_EQ(NamedMutex::ReadNote(file), "/tmp/twl-0/channel.sock");
    first.reset();
    EXPECT_FALSE(NamedMutex::IsHeldInThisProcess(file));
    EXPECT_FALSE(NamedMutex::IsHeldElsewhere(file));
    EXPECT_TRUE(second.TryLock());
    EXPECT_TRUE(NamedMutex::IsHeldInThisProcess(file));
    EXPECT_EQ(NamedMutex::ReadNote(twl::LockFile{(root_ / "data" / "none.lock").string()}), "");
}

}  // namespace
