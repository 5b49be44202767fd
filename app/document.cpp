#include "app/document.h"

#include "app/skin.h"
#include "app/ui/ui_services.h"

#include "managers/dev_mgr.h"
#include "managers/dev_roles.h"
#include "modem/link/base_services.h"
#include "modem/link/debug_out.h"

#include <QFile>

namespace {

const char kSeparator[] = "\n======================================\n";

int DevChangeTrampoline(int role, int comNumber, void* context) {
    static_cast<CTWLDoc*>(context)->OnDevChange(role, comNumber);
    return 0;
}

// The default folders: name string id, image, selected image and the five
// attribute flags.
struct DefaultFolder {
    int nameId;
    uint32_t image;
    uint32_t selected;
    uint8_t flags[5];
};
constexpr DefaultFolder kPhonebookFolders[] = {
    {34658, 0, 0, {0, 0, 1, 0, 1}},
    {34659, 1, 1, {1, 0, 1, 1, 1}},
    {34660, 2, 2, {1, 0, 1, 1, 1}},
};
constexpr DefaultFolder kCallFolders[] = {
    {34719, 1, 1, {0, 0, 1, 0, 1}},
    {34720, 0, 0, {0, 0, 1, 0, 1}},
    {34721, 2, 2, {0, 0, 1, 0, 1}},
};

// Creates the three folders under an empty root, or gives the root's first
// three folders (as far as they go) the names of the current string table.
template <size_t N>
void EnsureDefaultFolders(FolderStore& root, const DefaultFolder (&table)[N]) {
    if (root.GetSubfolderCount() == 0) {
        for (const DefaultFolder& f : table) {
            FolderAttr attr;
            attr.image = f.image;
            attr.selectedImage = f.selected;
            attr.f0 = f.flags[0];
            attr.f1 = f.flags[1];
            attr.f2 = f.flags[2];
            attr.f3 = f.flags[3];
            attr.shown = f.flags[4];
            root.AddSubfolder(new FolderStore, AppString(f.nameId), attr);
        }
        return;
    }
    for (size_t i = 0; i < N; ++i) {
        if (FolderStore* folder = root.GetSubfolderAt(static_cast<int>(i))) {
            folder->SetName(AppString(table[i].nameId));
        }
    }
}

// Depth first: a folder's contacts, then its subfolders in order.
template <class Match>
bool FindContact(const FolderStore& root, Match&& match, QString& name) {
    const PhoneBookItem* found = FindItemRecursive<PhoneBookItem>(&root, [&](const PhoneBookItem& item) {
        QString itemName, itemNumber;
        item.GetNameNumber(itemName, itemNumber);
        return match(itemNumber);
    });
    if (!found) {
        return false;
    }
    QString number;
    found->GetNameNumber(name, number);
    return true;
}

}  // namespace

namespace twl {

CTwlDoc::CTwlDoc(twl::MessageLoop& loop, Connection& conn, DevMgr& devMgr, std::unique_ptr<VoiceService> voice,
                 std::unique_ptr<ConnService> connMgr)
    : m_loop(loop),
      m_devMgr(devMgr),
      m_voiceMgr(voice ? std::move(voice) : std::make_unique<AbsentVoice>()),
      m_connMgr(connMgr ? std::move(connMgr) : std::make_unique<AbsentConnections>()),
      m_agent(loop, conn) {}

CTwlDoc::~CTwlDoc() {
    if (m_bCallbackSet) {
        // The device manager outlives the document: leave it no callback into
        // a document that is gone.
        m_devMgr.SetDevChangeCallBack(nullptr, nullptr);
    }
}

bool CTwlDoc::OnNewDocument(DocFrame* frame) {
    m_frame = frame;
    const QString software = QStringLiteral("software");
    m_nActivePage = GetConfigInt(software, QStringLiteral("ActivePage"), 0) + 32771;
    m_nAutoDisconn = GetConfigInt(QStringLiteral("connection"), QStringLiteral("auto_disconn"), 0);
    m_nMiniToTray = GetConfigInt(software, QStringLiteral("mini_to_tray"), 0);

    if (!ModuleDir().isEmpty()) {
        // A missing file is no error; of a damaged one, what was read stays.
        DataFileRoots roots = DataRoots();
        LoadStoreFile(DataFilePath(), roots);
    }
    MakeDefaultFolders();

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

void CTwlDoc::OnCloseDocument() {
    const QString software = QStringLiteral("software");
    WriteConfigInt(software, QStringLiteral("ActivePage"), m_nActivePage - 32771);
    DataFileRoots roots = DataRoots();
    SaveStore(roots, ModuleDir());
    WriteConfigInt(QStringLiteral("connection"), QStringLiteral("auto_disconn"), m_nAutoDisconn);
    WriteConfigInt(software, QStringLiteral("mini_to_tray"), m_nMiniToTray);
    m_connMgr->Save();
    m_voiceMgr->ReleasePort();
}

void CTwlDoc::OnDevChange(int role, int comNumber) {
    if (role == DEV_ROLE_CONTROL || role == DEV_ROLE_VOICE) {
        m_follower.OnDevChange(role, comNumber);
    }
}

void CTwlDoc::RescanDevices(bool forget) {
    twl::TraceToolVersion();
    m_devMgr.Rescan(forget);
    m_connMgr->RefreshWiFi();
    m_connMgr->ScanNdisIntf();
}

void CTwlDoc::StartSession(int comNumber) {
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

void CTwlDoc::StopSession() {
    DebugOutW(kSeparator);
    DebugOutW("device(COM%d) removed!", m_nAtPort);
    DebugOutW(kSeparator);
    m_nAtPort = -1;
    m_agent.StopDevice();
}

bool CTwlDoc::AttachVoicePort(int comNumber) {
    return m_voiceMgr->AttachPort(comNumber);
}

void CTwlDoc::ReleaseVoicePort() {
    m_voiceMgr->ReleasePort();
}

void CTwlDoc::MakeDefaultFolders() {
    EnsureDefaultFolders(m_pbStore, kPhonebookFolders);
    EnsureDefaultFolders(m_callStore, kCallFolders);
}

DataFileRoots CTwlDoc::DataRoots() {
    DataFileRoots roots;
    roots.sms = &m_smsStore;
    roots.cb = &m_cbStore;
    roots.pbk = &m_pbStore;
    roots.table = &m_intTable;
    return roots;
}

bool CTwlDoc::FindContactByNumber(const QString& number, QString& name) const {
    constexpr int kTail = 7;
    return FindContact(
        m_pbStore,
        [&](const QString& itemNumber) {
            if (number.size() <= kTail) {
                return number.compare(itemNumber, Qt::CaseInsensitive) == 0;
            }
            return itemNumber.size() > kTail &&
                   number.right(kTail).compare(itemNumber.right(kTail), Qt::CaseInsensitive) == 0;
        },
        name);
}

void CTwlDoc::ResolveNumberListNames(const QString& list, QString& names) const {
    names.clear();
    // The pieces between commas and semicolons; empty ones are skipped.
    const qsizetype size = list.size();
    for (qsizetype start = 0; start < size;) {
        qsizetype end = start;
        while (end < size && list[end] != u',' && list[end] != u';')
            ++end;
        if (end > start) {
            const QString piece = list.mid(start, end - start);
            QString name;
            const bool found = m_numberNames.Find(piece, name);
            if (!names.isEmpty()) {
                names += QStringLiteral("; ");
            }
            names += found ? name : piece;
        }
        start = end + 1;
    }
}

}  // namespace twl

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
