#include "app/tarnwell_app.h"

#include "app/activation_channel.h"
#include "app/core/core_services.h"
#include "app/core/data_file_guard.h"
#include "app/exit_signals.h"
#include "app/frame_messages.h"
#include "app/manager_adapters.h"
#include "app/skin.h"
#include "app/startup_warmup.h"
#include "app/ui/ui_services.h"
#include "app/view.h"

#include "managers/dev_mgr.h"
#include "modem/agent/session/brenvik.h"
#include "modem/data/ems_lib.h"
#include "modem/link/base_services.h"
#include "modem/link/debug_out.h"
#include "platform/folder_sync.h"
#include "platform/ini.h"
#include "platform/named_mutex.h"
#include "platform/paths.h"

#include <QAbstractEventDispatcher>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTimer>

#include <unistd.h>
#include <algorithm>

#include <csignal>
#include <cstdlib>
#include <cstdio>
#include <optional>

namespace {

// Whether the user's copy of a settings file can be read as the ini files
// read it (UTF-8, Latin-1, or UTF-16 with its byte-order mark).
bool ReadableSettings(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) && twl::IsProfileText(file.readAll());
}

}  // namespace

QString PrepareProgramDir(QString* notice) {
    const QString shipped = ResourceDir() + QStringLiteral("config.ini");
    SetShippedConfigPath(QFile::exists(shipped) ? shipped : QString());
    const bool fromEnv = !qEnvironmentVariable("TWL_HOME").isEmpty();
    const QString dir = CTWLApp::DataFolder();
    QDir().mkpath(dir);
    // What the settings writes of a killed run left behind.
    twl::RemoveStaleProfileTemps(dir);
    // A user's config.ini that cannot be read is kept aside; a fresh copy of
    // the shipped one takes its place.
    const QString userConfig = QDir(dir).filePath(QStringLiteral("config.ini"));
    // The user's own arrangements stand: a config.ini made read-only, or a
    // link to a folder not there yet, is neither replaced nor written.
    const twl::Replaceable configState = twl::ReplaceableState(userConfig);
    const bool configOurs = configState == twl::Replaceable::Yes;
    if (configOurs && QFile::exists(userConfig) && !ReadableSettings(userConfig)) {
        const QString aside = userConfig + QStringLiteral(".damaged-") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        // A power cut during a write usually leaves the text followed by NUL
        // bytes: the whole file is kept aside as a copy, and the lines before
        // the NULs stay the user's settings.
        std::optional<QByteArray> before;
        {
            QFile file(userConfig);
            if (file.open(QIODevice::ReadOnly))
                before = twl::LinesBeforeNulTail(file.readAll());
        }
        if (before && !QFile::exists(aside) && QFile::copy(userConfig, aside) &&
            twl::WriteProfileFile(userConfig, *before)) {
            DebugOutA("[Tarnwell] config.ini ended in NUL bytes; the lines before them are kept, the file as %s\n",
                      qPrintable(aside));
            if (notice) {
                *notice = QStringLiteral("The end of your settings file config.ini was damaged. The settings before "
                                         "the damage are kept; the whole file was kept as %1.")
                              .arg(QDir::toNativeSeparators(aside));
            }
            before.reset();
        }
    }
    if (configOurs && QFile::exists(userConfig) && !ReadableSettings(userConfig)) {
        const QString aside = userConfig + QStringLiteral(".damaged-") +
                              QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-hhmmss"));
        const bool kept = !QFile::exists(aside) && QFile::rename(userConfig, aside);
        // The rename lasts through a power cut only once the folder is synced.
        if (kept && !twl::SyncParentFolder(QFile::encodeName(userConfig).toStdString()))
            DebugOutA("[Tarnwell] the settings folder could not be synced\n");
        DebugOutA("[Tarnwell] config.ini cannot be read; %s\n", kept ? qPrintable(aside) : "left as it is");
        if (notice) {
            *notice = kept ? QStringLiteral("Your settings file config.ini could not be read. It was kept as %1, "
                                            "and the program's defaults are used.")
                                 .arg(QDir::toNativeSeparators(aside))
                           : QStringLiteral("Your settings file config.ini could not be read; the program's "
                                            "defaults are used.");
        }
    }
    // The settings files and the sounds (Tones/) the user may replace: the
    // files whose names end so, in any case, as name filters would pick them
    // (without a pattern compiled for each).
    const struct {
        const char* folder;
        QStringList suffixes;
    } seeded[] = {{"", {QStringLiteral(".ini"), QStringLiteral(".txt")}}, {"Tones", {QStringLiteral(".wav")}}};
    for (const auto& [folder, suffixes] : seeded) {
        const QString sub = QString::fromLatin1(folder);
        const QDir defaults(ResourceDir() + sub);
        const QString targetDir = sub.isEmpty() ? dir : dir + QLatin1Char('/') + sub;
        for (const QFileInfo& file : defaults.entryInfoList(QDir::Files)) {
            const QString name = file.fileName();
            if (std::none_of(suffixes.begin(), suffixes.end(), [&](const QString& suffix) {
                    return name.size() > suffix.size() && name.endsWith(suffix, Qt::CaseInsensitive);
                })) {
                continue;
            }
            const QString target = targetDir + QLatin1Char('/') + name;
            // A link is the user's, also one whose file is not there (yet).
            const QFileInfo there(target);
            if (!there.exists() && !there.isSymLink()) {
                QDir().mkpath(targetDir);
                QFile::copy(file.absoluteFilePath(), target);
                QFile(target).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            }
        }
    }
    if (!configOurs && notice) {
        const QString said =
            configState == twl::Replaceable::ReadOnly
                ? QStringLiteral("Your settings file config.ini is read-only")
            : configState == twl::Replaceable::NotAFile
                ? QStringLiteral("config.ini in %1 is not a plain file").arg(QDir::toNativeSeparators(dir))
                : QStringLiteral("Your settings file config.ini is a link to %1, which is not there (a drive not "
                                 "mounted?)")
                      .arg(QDir::toNativeSeparators(QFileInfo(userConfig).symLinkTarget()));
        const QString text = said + QStringLiteral(": settings you change are not saved.");
        *notice = notice->isEmpty() ? text : *notice + QStringLiteral("\n\n") + text;
    }
    if (!fromEnv) {
        qputenv("TWL_HOME", QFile::encodeName(dir));
        twl::ResetProgramDirForTests();
    }
    return dir;
}

namespace {
CTWLApp* g_app = nullptr;
// How long a start waits for a copy that holds the instance lock but does
// not answer (its exit is under way) to end.
constexpr int kExitWaitMs = 30000;
}  // namespace

int CTWLApp::ExitWaitMs() {
    const char* text = std::getenv("TWL_TEST_EXIT_WAIT_MS");
    if (text == nullptr || *text == '\0') return kExitWaitMs;
    char* end = nullptr;
    const long ms = std::strtol(text, &end, 10);
    return *end == '\0' && ms >= 0 && ms <= kExitWaitMs ? static_cast<int>(ms) : kExitWaitMs;
}

AppOptions& GetAppOptions() {
    if (g_app) {
        return g_app->Options();
    }
    static AppOptions standalone = [] {
        AppOptions options;
        options.Load();
        return options;
    }();
    return standalone;
}

CTWLApp::CTWLApp(AppSetup setup) : setup_(std::move(setup)) {
    g_app = this;
}

std::string CTWLApp::InstanceName() {
    // One copy per user: the lock lives in the user's own lock directory.
    return std::string(kFrameClassName) + "-uid" + std::to_string(::getuid());
}

QString CTWLApp::ActivationChannel() {
    return QString::fromStdString(twl::NamedMutexPath(InstanceName())) + QStringLiteral(".sock");
}

QString CTWLApp::DataFolder() {
    // Where PrepareProgramDir puts the user's files.
    const QString env = qEnvironmentVariable("TWL_HOME");
    return env.isEmpty()
               ? QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tarnwell")
               : env;
}

CTWLApp::~CTWLApp() {
    if (g_app == this) {
        g_app = nullptr;
    }
    signals_.reset();
    frame_.reset();
    doc_.reset();
    ExitInstance();
}

bool CTWLApp::TakeInstance() {
    // A copy that runs brings its window forward and this start ends
    // quietly; a copy whose exit is under way is waited for.
    const int waitMs = ExitWaitMs();
    const int waitS = (waitMs + 999) / 1000;
    const auto onWait = [waitS] {
        DebugOutA("\n[Tarnwell] the running copy does not answer; waiting up to %d s for it to end\n", waitS);
    };
    InstanceTurn turn = TakeInstanceTurn(InstanceName(), ActivationChannel(), waitMs, onWait);
    std::string lockPath = twl::NamedMutexPath(InstanceName());
    QString folder;
    if (turn.result == InstanceTurn::kTaken) {
        // One data folder has one writer, also when another session of the
        // user (su, ssh, cron: another lock directory) runs a copy on it: the
        // folder's own lock says which copy that is, and where it listens.
        instance_ = std::move(turn.lock);
        folder = DataFolder();
        QDir().mkpath(folder);
        const twl::LockFile folderLock = DataFolderLock(folder);
        turn = TakeInstanceTurn(
            folderLock, [&folderLock] { return QString::fromStdString(twl::NamedMutex::ReadNote(folderLock)); },
            waitMs, onWait);
        lockPath = folderLock.path;
        if (turn.result == InstanceTurn::kTaken) {
            folderLock_ = std::move(turn.lock);
            ListenForActivation();
            folderLock_->WriteNote(ActivationChannel().toStdString());
            return true;
        }
        instance_.reset();
    }
    switch (turn.result) {
    case InstanceTurn::kTaken:
        break;
    case InstanceTurn::kBroughtForward:
        startExitCode_ = 0;
        return false;
    case InstanceTurn::kNoAnswer:
        if (folder.isEmpty()) {
            std::fprintf(stderr,
                         "Tarnwell is already running for this user, but it does not answer and did not end "
                         "within %d seconds.\n",
                         waitS);
        } else {
            std::fprintf(stderr,
                         "Tarnwell is already running for this user on the data folder %s (in another session), "
                         "but it does not answer and did not end within %d seconds.\n",
                         qPrintable(QDir::toNativeSeparators(folder)), waitS);
        }
        startExitCode_ = 1;
        return false;
    case InstanceTurn::kNoLock:
        break;
    }
    if (!folder.isEmpty() &&
        (!QFileInfo(folder).isDir() || ::access(QFile::encodeName(folder).constData(), W_OK) != 0)) {
        // Started from a desktop menu, only a box is seen.
        const QString text = QStringLiteral("Tarnwell cannot start: its data folder %1 cannot be made or written. "
                                            "Make it a folder you can write, or name another one in TWL_HOME.")
                                 .arg(QDir::toNativeSeparators(folder));
        std::fprintf(stderr, "%s\n", qPrintable(text));
        twl::AppMessageBox(nullptr, text, QString(), twl::kMbOk | twl::kMbIconError);
        startExitCode_ = 1;
        return false;
    }
    std::fprintf(stderr, "Tarnwell cannot take its lock %s.\n",
                 lockPath.empty() ? "(no directory of this user's own in XDG_RUNTIME_DIR, the temporary directory or "
                                    "the cache directory)"
                                  : lockPath.c_str());
    startExitCode_ = 1;
    return false;
}

bool CTWLApp::ListenForActivation() {
    if (!server_) {
        server_ = std::make_unique<ActivationServer>([this] { OnActivationRequest(); });
    }
    return server_->Listen(ActivationChannel());
}

void CTWLApp::OnExitUnderWay(bool underWay) {
    if (!folderLock_ || !server_) {
        return;
    }
    // Once the exit is under way a second start waits for this copy to end
    // instead of bringing forward a window that is going; an exit that stops
    // short is brought forward again.
    if (underWay) {
        DebugOutW("\n[Tarnwell] exit under way: no longer brought to the front\n");
        server_->Stop();
    } else if (ListenForActivation()) {
        DebugOutW("\n[Tarnwell] exit stopped short: brought to the front again\n");
    }
}

void CTWLApp::OnActivationRequest() {
    if (frame_) {
        DebugOutW("\n[Tarnwell] brought to the front by a second start\n");
        frame_->FinishStartup();
        frame_->ShowAndActivate();
    }
}

namespace {

void KeepConcatReferenceAcrossStarts() {
    // The concatenation reference goes on from the last start's, in the
    // user's settings: two long messages to one person sent after two starts
    // must not share it.
    const QString settings = GetConfigPath();
    const QString section = QStringLiteral("SMSSetting");
    const QString key = QStringLiteral("ConcatReference");
    EmsSetConcatReferenceStore(twl::GetPrivateProfileInt(section, key, -1, settings),
                               [settings, section, key](uint8_t reference) {
                                   twl::WritePrivateProfileString(section, key, QString::number(reference), settings);
                               });
}

}  // namespace

bool CTWLApp::InitInstance() {
    if (!TakeInstance()) {
        return false;
    }
    QString settingsNotice;
    PrepareProgramDir(&settingsNotice);
    // The first paint's bitmaps render while the rest of the start-up runs;
    // which page it shows the command line says, else the user's settings.
    const int firstPage = setup_.firstPage >= 0 && setup_.firstPage < kPageCount ? ID_PAGE_MAIN + setup_.firstPage
                                                                                 : twl::CTwlDoc::StoredActivePage();
    setup_.frame.imagesAhead = CMainFrame::StartImagesAhead(firstPage);
    // The core's messages (a failed save of the data file) as message boxes.
    SetAppMessageHandler([](const QString& text) { twl::AppMessageBox(nullptr, text, QString(), twl::kMbOk); });
    if (EmsLibInit() != 0) {
        twl::AppMessageBox(nullptr, QStringLiteral("Error: Failed to load EMS library!"), QString(), twl::kMbOk);
        startExitCode_ = 1;
        return false;
    }
    KeepConcatReferenceAcrossStarts();
    if (setup_.exitOnSignals) {
        // Logout, shutdown and Ctrl+C end the program as File > Exit does.
        signals_ = std::make_unique<ExitSignals>([this](int signo) {
            if (frame_) {
                frame_->RequestExit(signo == SIGTERM ? "SIGTERM" : signo == SIGINT ? "SIGINT" : "SIGHUP");
            }
        });
    }
    options_.Load();
    DevMgr& devMgr = setup_.devMgr ? *setup_.devMgr : TheDevMgr();
    if (!setup_.voice) setup_.voice = MakeProgramVoiceService();
    if (!setup_.conn) {
        // The document is made below; the agent is asked for when the
        // managers start, through the application's document.
        setup_.conn = MakeProgramConnService(loop_, [this] { return doc_ ? &doc_->GetAgent() : nullptr; });
    }
    doc_ = std::make_unique<twl::CTwlDoc>(loop_, TheConnection(), devMgr, std::move(setup_.voice), std::move(setup_.conn));
    // When the first page shown needs the stored data to be built, the data
    // file loads while the window is built (the stores are the loader's until
    // the document joins it). The message page paints before the data and
    // fills its folders afterwards: its load begins at the first paint, so
    // that it takes no processor from the window's building. Otherwise the
    // file loads after the first paint, which its work would slow
    // (CMainFrame's start-up steps begin it).
    if (CTWLView::PagePaintsBeforeData(firstPage)) {
        doc_->StartDataLoadAtFirstPaint();
    } else if (CTWLView::PageShowsStoredData(firstPage)) {
        doc_->StartDataLoad();
    }
    // The frame is the first to use fonts on this thread.
    StartupWarmup::WaitForFonts();
    setup_.frame.onExitUnderWay = [this](bool underWay) { OnExitUnderWay(underWay); };
    frame_ = std::make_unique<CMainFrame>(*doc_, loop_, std::move(setup_.frame));
    doc_->BeginDocument(frame_.get());
    doc_->m_nActivePage = firstPage;  // the settings' page unless the command line chose another
    // Now only what the first paint shows; the rest of the start-up follows
    // it (CMainFrame::BeginInitialUpdate).
    frame_->BeginInitialUpdate([this, settingsNotice] {
        doc_->FinishDocument();
        TellStartupNotice(settingsNotice);
        // What the warm-up leaves until the window and its pages are built.
        StartupWarmup::StartupComplete();
    });
    // Idle processing: each time the event queue runs empty.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, frame_.get(),
                         [this] { frame_->OnIdle(); });
    }
    frame_->show();
    frame_->setWindowTitle(AppString(34715));
    twl::TraceToolVersion();
    return true;
}

void CTWLApp::TellStartupNotice(const QString& settingsNotice) {
    QString notice = doc_->LoadCheck().Notice();
    if (!settingsNotice.isEmpty()) {
        notice = notice.isEmpty() ? settingsNotice : notice + QStringLiteral("\n\n") + settingsNotice;
    }
    if (notice.isEmpty()) {
        return;
    }
    // Told once, when the window is there to stand in front of.
    if (setup_.notice) {
        setup_.notice(notice);
    } else {
        QTimer::singleShot(0, frame_.get(), [this, notice] {
            twl::AppMessageBox(frame_.get(), notice, QString(), twl::kMbOk | twl::kMbIconInformation);
        });
    }
}

int CTWLApp::ExitInstance() {
    server_.reset();
    folderLock_.reset();
    instance_.reset();
    return 0;
}
