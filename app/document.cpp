#include "app/document.h"

#include "managers/dev_mgr.h"
#include "managers/dev_roles.h"
#include "modem/link/base_services.h"
#include "modem/link/debug_out.h"

#include <QFile>

namespace {

const char kSeparator[] = "\n======================================\n";
const char kToolVersion[] = "Tarnwell Version 1.1332.00";

int DevChangeTrampoline(int role, int comNumber, void* context) {
    static_cast<CTWLDoc*>(context)->OnDevChange(role, comNumber);
    return 0;
}

}  // namespace

CTWLDoc::CTWLDoc(twl::MessageLoop& loop, Connection& conn, DevMgr& devMgr, std::unique_ptr<VoiceService> voice,
                 std::unique_ptr<ConnService> connMgr)
    : m_loop(loop),
      m_devMgr(devMgr),
      m_voiceMgr(voice ? std::move(voice) : std::make_unique<AbsentVoice>()),
      m_connMgr(connMgr ? std::move(connMgr) : std::make_unique<AbsentConnections>()),
      m_agent(loop, conn) {}

CTWLDoc::~CTWLDoc() {
    if (m_bCallbackSet) {
        // The device manager outlives the document: leave it no callback into
        // a document that is gone.
        m_devMgr.SetDevChangeCallBack(nullptr, nullptr);
    }
}

bool CTWLDoc::OnNewDocument(DocFrame* frame) {
    m_frame = frame;
    const QString software = QStringLiteral("software");
    m_nActivePage = GetConfigInt(software, QStringLiteral("ActivePage"), 0) + 32771;
    m_nAutoDisconn = GetConfigInt(QStringLiteral("connection"), QStringLiteral("auto_disconn"), 0);
    m_nMiniToTray = GetConfigInt(software, QStringLiteral("mini_to_tray"), 0);

    DebugOutW("\nBegin init Voice Manager\n");
    m_voiceMgr->Init(m_frame ? m_frame->FrameHwnd() : nullptr);
    DebugOutW("\nBegin init Brenvik\n");
    m_agent.Initialize(QString(), 0, QString(), QString(), QString(), QString(), 1);
    DebugOutW("\nBegin init Connection Manager\n");
    m_connMgr->Init();
    DebugOutW("\nBegin set DevChangeCallBack\n");
    m_bCallbackSet = true;
    m_devMgr.SetDevChangeCallBack(&DevChangeTrampoline, this);
    DebugOutW("\nEnd init Connection\n");
    if (m_frame) {
        m_frame->RegisterForReports(*this);
    }
    return true;
}

void CTWLDoc::OnCloseDocument() {
    const QString software = QStringLiteral("software");
    WriteConfigInt(software, QStringLiteral("ActivePage"), m_nActivePage - 32771);
    WriteConfigInt(QStringLiteral("connection"), QStringLiteral("auto_disconn"), m_nAutoDisconn);
    WriteConfigInt(software, QStringLiteral("mini_to_tray"), m_nMiniToTray);
    m_connMgr->Save();
    m_voiceMgr->ReleasePort();
}

void CTWLDoc::OnDevChange(int role, int comNumber) {
    if (role == DEV_ROLE_CONTROL || role == DEV_ROLE_VOICE) {
        m_follower.OnDevChange(role, comNumber);
    }
}

void CTWLDoc::RescanDevices(bool forget) {
    DebugOutW("Tool version: %s\n", kToolVersion);
    m_devMgr.Rescan(forget);
    m_connMgr->RefreshWiFi();
    m_connMgr->ScanNdisIntf();
}

void CTWLDoc::StartSession(int comNumber) {
    DebugOutW(kSeparator);
    DebugOutW("device(COM%d) plugged in: system status = %d", comNumber, m_agent.State());
    DebugOutW(kSeparator);
    const QString port = QStringLiteral("\\\\.\\COM%1").arg(comNumber);
    m_agent.Initialize(port, 0, QString(), QString(), QString(), QString(), 1);
    m_nAtPort = comNumber;
    if (m_frame) {
        m_frame->ShowAndActivate();
    }
}

void CTWLDoc::StopSession() {
    DebugOutW(kSeparator);
    DebugOutW("device(COM%d) removed!", m_nAtPort);
    DebugOutW(kSeparator);
    m_nAtPort = -1;
    m_agent.StopDevice();
}

bool CTWLDoc::AttachVoicePort(int comNumber) {
    return m_voiceMgr->AttachPort(comNumber);
}

void CTWLDoc::ReleaseVoicePort() {
    m_voiceMgr->ReleasePort();
}

bool LookupPlmnName(const QString& code, QString& name) {
    if (code.isEmpty()) {
        return false;
    }
    bool digits = code.size() == 5 || code.size() == 6;
    for (const QChar c : code) {
        digits = digits && c >= QLatin1Char('0') && c <= QLatin1Char('9');
    }
    if (!digits) {
        name = code;
        return true;
    }
    name.clear();
    QFile file(GetConfigPath(QStringLiteral("plmnlist.txt")));
    if (!file.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray bytes = file.readAll();
    // UTF-16 (little-endian) after a two-byte byte-order mark.
    const qsizetype units = bytes.size() < 2 ? 0 : (bytes.size() - 2) / 2;
    const QString text = QString::fromUtf16(reinterpret_cast<const char16_t*>(bytes.constData() + 2), units);
    constexpr int kLineChars = 126;
    for (QStringView rest(text); !rest.isEmpty();) {
        qsizetype end = rest.indexOf(QLatin1Char('\n'));
        QStringView line = rest.left(end < 0 ? rest.size() : end);
        rest = end < 0 ? QStringView() : rest.mid(end + 1);
        // A longer line is read in pieces; every piece is a line of its own.
        while (!line.isEmpty()) {
            const QStringView piece = line.left(kLineChars);
            line = line.mid(piece.size());
            const qsizetype eq = piece.indexOf(QLatin1Char('='));
            if (eq <= 0) {
                continue;  // "%[^=]=" needs a code before the sign
            }
            QStringView value = piece.mid(eq + 1);
            const qsizetype cr = value.indexOf(QLatin1Char('\r'));
            value = value.left(cr < 0 ? value.size() : cr);
            if (value.isEmpty()) {
                continue;  // "%[^\r]" needs at least one character
            }
            if (piece.left(eq).left(9) == code) {
                name = value.left(31).toString();
                return !name.isEmpty();
            }
        }
    }
    return !name.isEmpty();
}
