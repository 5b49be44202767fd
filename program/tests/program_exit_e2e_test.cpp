// The program as a process against the modem simulator, ended the ways a
// desktop ends it: SIGTERM (logout, shutdown), SIGINT and SIGHUP run the
// exit procedure and end with status 0; kill -9 loses at most the last few
// seconds; a second user's copy starts beside the first.

// The simulator first: Qt's headers define "emit" as a macro, which its
// member of that name must not meet.
#include "tools/modemsim/simulator.h"

#include "app/tests/program_process.h"

#include "app/core/data_file.h"
#include "app/tarnwell_app.h"
#include "modem/data/phonebook_item.h"
#include "pages/message/tests/cb_page_pdu.h"
#include "platform/ini.h"
#include "platform/named_mutex.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using program_test::ReadFile;
using program_test::WaitFor;

constexpr char kContactNumber[] = "0912345678";
const QString kBroadcast = QStringLiteral("road closed");

// What a data file holds of the test's contact and broadcast.
struct Held {
    LoadResult result = LoadResult::Missing;
    bool contact = false;
    bool broadcast = false;
};

Held ReadDataFile(const QString& path) {
    FolderStore sms, cb, pbk;
    NamedIntMap table;
    DataFileRoots roots{&sms, &cb, &pbk, &table};
    Held held;
    held.result = LoadStoreFile(path, roots);
    held.contact = FindItemRecursive<PhoneBookItem>(&pbk, [](const PhoneBookItem& c) {
                       QString name, number;
                       c.GetNameNumber(name, number);
                       return number == QLatin1String(kContactNumber);
                   }) != nullptr;
    held.broadcast = FindItemRecursive<CbMessage>(&cb, [](const CbMessage& m) {
                         QString text;
                         m.GetTextW(text);
                         return text.startsWith(kBroadcast);
                     }) != nullptr;
    return held;
}

class ProgramExitTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string error;
        ASSERT_TRUE(sim.start(&error)) << error;
        ASSERT_TRUE(home.isValid() && runtime.isValid() && out.isValid());
        QFile::setPermissions(runtime.path(),
                              QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        trace = out.filePath("trace.txt");
        env = QProcessEnvironment::systemEnvironment();
        env.insert("TWL_DEV_ROOT", QString::fromStdString(sim.devRoot()));
        env.insert("TWL_SYSFS_ROOT", QString::fromStdString(sim.sysfsRoot()));
        env.insert("TWL_HOME", home.path());
        env.insert("XDG_RUNTIME_DIR", runtime.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("TWL_AUDIO", "null");
        env.insert("TWL_TRACE", trace);
        env.insert(modemsim::kPinPauseVariable, "0");
        SeedContact();
    }
    void TearDown() override {
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished(10000);
        }
        sim.stop();
    }

    // A data file from an earlier run with the contact in the PC folder.
    void SeedContact() {
        FolderStore sms, cb, pbk;
        NamedIntMap table;
        for (const char* n : {"Handset Folder", "PC Folder", "Trash Can"}) {
            pbk.AddSubfolder(new FolderStore, n, FolderAttr{});
        }
        auto* contact = new PhoneBookItem;
        contact->SetNameNumber(QStringLiteral("Ann"), QString::fromLatin1(kContactNumber), 0);
        pbk.GetSubfolderAt(1)->AddItem(contact);
        DataFileRoots roots{&sms, &cb, &pbk, &table};
        std::ofstream file(DataFile().toStdString(), std::ios::binary);
        WriteStore(file, roots);
    }
    QString DataFile() const { return home.filePath("TWL.bin"); }

    ::testing::AssertionResult Start(QProcess::ProcessChannelMode channels = QProcess::ForwardedChannels) {
        startLog = sim.commandCount();
        program.setProcessEnvironment(env);
        program.setProcessChannelMode(channels);
        program.start(TWL_TARNWELL_EXE, {});
        if (!program.waitForStarted(10000)) {
            return ::testing::AssertionFailure() << "the program did not start";
        }
        if (!WaitFor([&] { return ReadFile(trace).contains("Tool version: "); }, 60000)) {
            return ::testing::AssertionFailure() << "the program did not finish its start-up";
        }
        return ::testing::AssertionSuccess();
    }

    // A broadcast arrives and is stored; the running program writes it to
    // the data file on its own within seconds.
    ::testing::AssertionResult BroadcastReachesTheFile() {
        // Broadcasts reach the program once its session has asked for them.
        if (!sim.waitForCommand("AT+CNMI=", 60000, startLog)) {
            return ::testing::AssertionFailure() << "the program never asked for the modem's reports";
        }
        for (int attempt = 0; attempt < 12; ++attempt) {
            // The session may still be opening: sent again until it is taken.
            sim.cellBroadcast(msgtest::CbPagePdu(1, 1, kBroadcast), true);
            if (WaitFor([&] { return ReadDataFile(DataFile()).broadcast; }, 5000)) {
                return ::testing::AssertionSuccess();
            }
        }
        return ::testing::AssertionFailure() << "the broadcast never reached TWL.bin while the program ran";
    }

    modemsim::Simulator sim;
    QTemporaryDir home, runtime, out;
    QString trace;
    size_t startLog = 0;  // the simulator's command log when the program started
    QProcessEnvironment env;
    QProcess program;
};

TEST_F(ProgramExitTest, TermIntAndHupRunTheExitProcedureAndKeepWhatWasStored) {
    for (const int signo : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(strsignal(signo));
        QFile::remove(trace);
        SeedContact();  // without the last run's broadcast
        ASSERT_TRUE(Start());
        ASSERT_TRUE(BroadcastReachesTheFile());
        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), signo), 0);
        ASSERT_TRUE(program.waitForFinished(90000)) << "the program did not end";
        EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.exitCode(), 0);
        const QByteArray log = ReadFile(trace);
        EXPECT_TRUE(log.contains("[Tarnwell] exit: closing the modem session"));
        const Held held = ReadDataFile(DataFile());
        EXPECT_EQ(held.result, LoadResult::Loaded);
        EXPECT_TRUE(held.contact);
        EXPECT_TRUE(held.broadcast);
        // The settings written at the exit.
        EXPECT_TRUE(ReadFile(home.filePath("config.ini")).contains("ActivePage="));
    }
}

TEST_F(ProgramExitTest, KillNineLosesNothingSavedSecondsAfterTheChange) {
    std::ofstream(home.filePath(".TWL.bin.tarnwell-save-Qz81kP").toStdString()) << "an interrupted save";
    ASSERT_TRUE(Start());
    // The data file's load, which follows the window's first paint, removes it.
    EXPECT_TRUE(WaitFor([&] { return !QFile::exists(home.filePath(".TWL.bin.tarnwell-save-Qz81kP")); }, 10000))
        << "the leftover temporary file is gone";
    ASSERT_TRUE(BroadcastReachesTheFile());
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGKILL), 0);
    ASSERT_TRUE(program.waitForFinished(10000));
    const Held held = ReadDataFile(DataFile());
    EXPECT_EQ(held.result, LoadResult::Loaded);
    EXPECT_TRUE(held.contact);
    EXPECT_TRUE(held.broadcast);
}

TEST_F(ProgramExitTest, ASecondStartThatCannotReachTheFirstSaysSoAndFails) {
    // The first copy's lock held, with no one behind its channel.
    qputenv("XDG_RUNTIME_DIR", runtime.path().toUtf8());
    twl::NamedMutex held(CTWLApp::InstanceName());
    ASSERT_TRUE(held.TryLock());
    // The wait for the first copy's end, 30 s, shortened for the test.
    env.insert("TWL_TEST_EXIT_WAIT_MS", "1000");
    program.setProcessEnvironment(env);
    QElapsedTimer waited;
    waited.start();
    program.start(TWL_TARNWELL_EXE, {});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_GE(waited.elapsed(), 1000) << "it ended before its wait was over";
    EXPECT_EQ(program.exitCode(), 1);
    const QByteArray said = program.readAllStandardError();
    EXPECT_TRUE(said.contains("already running for this user")) << said.toStdString();
    EXPECT_TRUE(said.contains("did not end within 1 seconds")) << said.toStdString();
}

// An older version's lock file, owned by uid, held by this process (as the
// copy that made it would); -1 when it cannot be made.
int PlantHeldLockFile(const QString& path, uid_t uid) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || ::fchown(fd, uid, uid) != 0 || ::fcntl(fd, F_OFD_SETLK, &lock) != 0) {
        if (fd >= 0) {
            ::close(fd);
        }
        return -1;
    }
    return fd;
}

// Without XDG_RUNTIME_DIR both users' copies start side by side, also when
// each finds, where its locks would go, what the other user left there: the
// lock file an older version kept in the shared temporary directory, held,
// and a directory by the name its locks take.
TEST_F(ProgramExitTest, AnotherUsersCopyStartsBesideTheFirst) {
    if (::geteuid() != 0 || !QFile::exists("/usr/bin/setpriv")) {
        GTEST_SKIP() << "needs root and setpriv to start a copy as another user";
    }
    // The other user must be able to reach the program and its libraries in
    // the build tree (a checkout under a private directory is not).
    for (QDir dir = QFileInfo(TWL_TARNWELL_EXE).absoluteDir(); !dir.isRoot(); dir.cdUp()) {
        if (!QFileInfo(dir.path()).permission(QFileDevice::ExeOther)) {
            GTEST_SKIP() << "another user cannot enter " << dir.path().toStdString();
        }
    }
    constexpr uid_t kOther = 65534;
    for (const bool planted : {false, true}) {
        SCOPED_TRACE(planted ? "each user's lock files and directory left by the other" : "nothing left behind");
        QTemporaryDir shared, otherHome, cache;
        ASSERT_TRUE(shared.isValid() && otherHome.isValid() && cache.isValid());
        ASSERT_EQ(::chmod(shared.path().toLocal8Bit().constData(), 01777), 0);
        ASSERT_EQ(::chown(otherHome.path().toLocal8Bit().constData(), kOther, kOther), 0);
        env.remove("XDG_RUNTIME_DIR");
        env.insert("TMPDIR", shared.path());
        env.insert("XDG_CACHE_HOME", cache.path());
        std::vector<int> held;
        if (planted) {
            for (const uid_t user : {uid_t{0}, kOther}) {
                const uid_t planter = user == 0 ? kOther : 0;
                const std::string instance = std::string(kFrameClassName) + "-uid" + std::to_string(user);
                held.push_back(PlantHeldLockFile(
                    shared.filePath(QString::fromStdString(twl::NamedMutexFileName(instance))), planter));
                ASSERT_GE(held.back(), 0);
                const QByteArray dir = QFile::encodeName(shared.filePath(QStringLiteral("twl-%1").arg(user)));
                ASSERT_EQ(::mkdir(dir.constData(), 0700), 0);
                ASSERT_EQ(::chown(dir.constData(), planter, planter), 0);
            }
        }
        QFile::remove(trace);
        ASSERT_TRUE(Start());

        const QString otherTrace = otherHome.filePath("trace.txt");
        QProcessEnvironment otherEnv = env;
        otherEnv.insert("HOME", otherHome.path());
        otherEnv.remove("XDG_CACHE_HOME");
        otherEnv.insert("TWL_HOME", otherHome.filePath("tarnwell"));
        otherEnv.insert("TWL_TRACE", otherTrace);
        otherEnv.insert("XDG_CONFIG_HOME", otherHome.filePath("config"));
        otherEnv.insert("TWL_SYSFS_ROOT", otherHome.path());  // no modem for this one
        otherEnv.remove("TWL_DEV_ROOT");
        QProcess other;
        other.setProcessEnvironment(otherEnv);
        other.setProcessChannelMode(QProcess::ForwardedChannels);
        other.start("/usr/bin/setpriv", {"--reuid=65534", "--regid=65534", "--clear-groups", "--", TWL_TARNWELL_EXE});
        ASSERT_TRUE(other.waitForStarted(10000));
        const bool started = WaitFor([&] { return ReadFile(otherTrace).contains("Tool version: "); }, 60000);
        EXPECT_TRUE(started) << "the other user's copy did not start (exit code " << other.exitCode() << ")";
        if (other.state() != QProcess::NotRunning) {
            ::kill(static_cast<pid_t>(other.processId()), SIGTERM);
            EXPECT_TRUE(other.waitForFinished(60000));
            EXPECT_EQ(other.exitCode(), 0);
        }
        ::kill(static_cast<pid_t>(program.processId()), SIGTERM);
        ASSERT_TRUE(program.waitForFinished(90000));
        EXPECT_EQ(program.exitCode(), 0);
        for (const int fd : held) {
            ::close(fd);
        }
    }
}

// A save the system refuses (here: the data file is larger than the program
// may write, RLIMIT_FSIZE) at a SIGTERM: nobody is at the screen to click a
// box, so the program ends at once, says why on standard error and leaves
// the file as it was.
TEST_F(ProgramExitTest, ATermWhoseSaveFailsEndsAtOnceAndSaysWhyOnStandardError) {
    constexpr rlim_t kLargestFile = 1 << 20;
    {
        FolderStore sms, cb, pbk;
        NamedIntMap table;
        for (const char* n : {"Handset Folder", "PC Folder", "Trash Can"}) {
            pbk.AddSubfolder(new FolderStore, n, FolderAttr{});
        }
        for (int i = 0; i < 300; ++i) {  // 300 contacts of 4 KiB each
            auto* contact = new PhoneBookItem;
            contact->SetNameNumber(QString(2000, QChar(u'a' + i % 26)), QStringLiteral("0912%1").arg(i), 0);
            pbk.GetSubfolderAt(1)->AddItem(contact);
        }
        DataFileRoots roots{&sms, &cb, &pbk, &table};
        std::ofstream file(DataFile().toStdString(), std::ios::binary);
        WriteStore(file, roots);
    }
    const QByteArray seeded = ReadFile(DataFile());
    ASSERT_GT(seeded.size(), static_cast<qsizetype>(kLargestFile));
    // No modem: the trace stays far below the limit.
    env.remove("TWL_DEV_ROOT");
    env.insert("TWL_SYSFS_ROOT", out.path());
    program.setChildProcessModifier([] {
        const rlimit limit{kLargestFile, kLargestFile};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        ::signal(SIGXFSZ, SIG_IGN);  // a write past the limit fails with EFBIG instead
    });
    ASSERT_TRUE(Start(QProcess::SeparateChannels));
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.waitForFinished(30000)) << "the exit waits for a click";
    EXPECT_EQ(program.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.exitCode(), 0);
    const QString errors = QString::fromLocal8Bit(program.readAllStandardError());
    const QString said = "Tarnwell: Failed to save user data: " + QString::fromLocal8Bit(strerror(EFBIG)) + ".";
    EXPECT_EQ(errors.count(said), 1) << errors.toStdString();
    EXPECT_TRUE(ReadFile(DataFile()) == seeded) << "the old file stays whole";
}

// The user's settings file in the encodings the settings are read in: the
// program starts on the page it names and writes it back at the exit, with
// the user's comment.
TEST_F(ProgramExitTest, ALatin1OrUtf16SettingsFileKeepsItsSettings) {
    const QString text = QString::fromUtf8("; mes réglages\r\n[software]\r\nActivePage=3\r\n");
    QByteArray utf16("\xFF\xFE");
    for (const QChar c : text) {
        utf16.append(static_cast<char>(c.unicode() & 0xFF));
        utf16.append(static_cast<char>(c.unicode() >> 8));
    }
    const struct {
        const char* encoding;
        QByteArray bytes;
        QByteArray comment;  // as the file holds it after the exit
    } files[] = {
        {"Latin-1", text.toLatin1(), QString::fromUtf8("; mes réglages").toUtf8()},
        {"UTF-16", utf16, utf16.mid(2, 2 * 14)},
    };
    env.remove("TWL_DEV_ROOT");  // no modem needed
    env.insert("TWL_SYSFS_ROOT", out.path());
    const QString config = home.filePath("config.ini");
    for (const auto& f : files) {
        SCOPED_TRACE(f.encoding);
        QFile::remove(trace);
        {
            QFile file(config);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(f.bytes);
        }
        ASSERT_TRUE(Start());
        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
        ASSERT_TRUE(program.waitForFinished(60000));
        EXPECT_EQ(program.exitCode(), 0);
        EXPECT_TRUE(QDir(home.path()).entryList({"config.ini.damaged-*"}, QDir::Files).isEmpty());
        EXPECT_EQ(twl::GetPrivateProfileInt("software", "ActivePage", -1, config), 3);
        EXPECT_TRUE(ReadFile(config).contains(f.comment)) << ReadFile(config).toHex().toStdString();
    }
}

}  // namespace
