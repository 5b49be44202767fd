#include "app/tarnwell_app.h"

#include "app/core/core_services.h"
#include "app/manager_adapters.h"
#include "app/skin.h"
#include "app/ui/ui_services.h"
#include "app/view.h"

#include "managers/dev_mgr.h"
#include "modem/agent/session/brenvik.h"
#include "modem/data/ems_lib.h"
#include "modem/link/debug_out.h"
#include "platform/named_mutex.h"
#include "platform/paths.h"

#include <QAbstractEventDispatcher>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>

namespace {

// The channel a second start uses to bring the first one's window forward.
QString ActivationChannel() {
    return QString::fromStdString(twl::NamedMutexPath(kFrameClassName)) + QStringLiteral(".sock");
}

}  // namespace

QString PrepareProgramDir() {
    const QString env = qEnvironmentVariable("TWL_HOME");
    QString dir = env;
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) + QStringLiteral("/tarnwell");
    }
    QDir().mkpath(dir);
    // The settings files and the sounds (Tones/) the user may replace.
    const struct {
        const char* folder;
        QStringList patterns;
    } seeded[] = {{"", {QStringLiteral("*.ini"), QStringLiteral("*.txt")}},
                  {"Tones", {QStringLiteral("*.wav")}}};
    for (const auto& [folder, patterns] : seeded) {
        const QString sub = QString::fromLatin1(folder);
        const QDir defaults(ResourceDir() + sub);
        const QString targetDir = sub.isEmpty() ? dir : dir + QLatin1Char('/') + sub;
        for (const QFileInfo& file : defaults.entryInfoList(patterns, QDir::Files)) {
            const QString target = targetDir + QLatin1Char('/') + file.fileName();
            if (!QFile::exists(target)) {
                QDir().mkpath(targetDir);
                QFile::copy(file.absoluteFilePath(), target);
                QFile(target).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            }
        }
    }
    if (env.isEmpty()) {
        qputenv("TWL_HOME", QFile::encodeName(dir));
        twl::ResetProgramDirForTests();
    }
    return dir;
}

CTWLApp::CTWLApp(AppSetup setup) : setup_(std::move(setup)) {}

CTWLApp::~CTWLApp() {
    frame_.reset();
    doc_.reset();
    ExitInstance();
}

bool CTWLApp::TakeInstance() {
    instance_ = std::make_unique<twl::NamedMutex>(kFrameClassName);
    if (instance_->TryLock()) {
        server_ = std::make_unique<QLocalServer>();
        QLocalServer::removeServer(ActivationChannel());
        server_->setSocketOptions(QLocalServer::UserAccessOption);
        server_->listen(ActivationChannel());
        QObject::connect(server_.get(), &QLocalServer::newConnection, server_.get(),
                         [this] { OnActivationRequest(); });
        return true;
    }
    instance_.reset();
    // Another copy runs: ask it to come to the front, then end quietly.
    QLocalSocket socket;
    socket.connectToServer(ActivationChannel());
    if (socket.waitForConnected(2000)) {
        socket.write("activate\n");
        socket.waitForBytesWritten(2000);
        socket.disconnectFromServer();
    }
    return false;
}

void CTWLApp::OnActivationRequest() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        QObject::connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        if (frame_) {
            DebugOutW("\n[Tarnwell] brought to the front by a second start\n");
            frame_->showNormal();
            frame_->raise();
            frame_->activateWindow();
        }
    }
}

bool CTWLApp::InitInstance() {
    if (!TakeInstance()) {
        return false;
    }
    PrepareProgramDir();
    // The core's messages (a failed save of the data file) as message boxes.
    SetAppMessageHandler([](const QString& text) { twl::AppMessageBox(nullptr, text, QString(), twl::kMbOk); });
    if (EmsLibInit() != 0) {
        twl::AppMessageBox(nullptr, QStringLiteral("Error: Failed to load EMS library!"), QString(), twl::kMbOk);
        return false;
    }
    options_.Load();
    DevMgr& devMgr = setup_.devMgr ? *setup_.devMgr : TheDevMgr();
    if (!setup_.voice) setup_.voice = MakeProgramVoiceService();
    if (!setup_.conn) {
        // The document is made below; the agent is asked for when the
        // managers start, through the application's document.
        setup_.conn = MakeProgramConnService(loop_, [this] { return doc_ ? &doc_->GetAgent() : nullptr; });
    }
    doc_ = std::make_unique<CTWLDoc>(loop_, TheConnection(), devMgr, std::move(setup_.voice), std::move(setup_.conn));
    frame_ = std::make_unique<CMainFrame>(*doc_, loop_, std::move(setup_.frame));
    doc_->OnNewDocument(frame_.get());
    frame_->OnInitialUpdate();
    // Idle processing: each time the event queue runs empty.
    if (auto* dispatcher = QAbstractEventDispatcher::instance()) {
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, frame_.get(),
                         [this] { frame_->View().OnIdle(); });
    }
    frame_->show();
    frame_->setWindowTitle(QStringLiteral("Korvanta - Tarnwell"));
    twl::TraceToolVersion();
    return true;
}

int CTWLApp::ExitInstance() {
    server_.reset();
    instance_.reset();
    return 0;
}
