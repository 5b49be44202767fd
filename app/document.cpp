#include "app/document.h"

#include "app/core/core_services.h"
#include "app/core/record_funcs.h"
#include "app/frame_messages.h"
#include "app/skin.h"
#include "app/ui/ui_services.h"

#include "managers/dev_mgr.h"
#include "managers/dev_roles.h"
#include "modem/link/base_services.h"
#include "modem/link/debug_out.h"
#include "platform/ini.h"
#include "platform/msg_window.h"

#include <QDateTime>
#include <QFile>
#include <QRegularExpression>
#include <QXmlStreamReader>

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <utility>


namespace {

const char kSeparator[] = "\n======================================\n";

int DevChangeTrampoline(int role, int comNumber, void* context) {
    static_cast<twl::CTwlDoc*>(context)->OnDevChange(role, comNumber);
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

// Gives the root's first three folders (as far as they go) the names of the
// current string table and adds those missing (a damaged file may end early).
template <size_t N>
void EnsureDefaultFolders(FolderStore& root, const DefaultFolder (&table)[N], FolderStore* (*newFolder)()) {
    for (size_t i = static_cast<size_t>(root.GetSubfolderCount()); i < N; ++i) {
        const DefaultFolder& f = table[i];
        FolderStore* folder = newFolder();
        if (!folder) {
            return;  // told by newFolder
        }
        root.AddSubfolder(folder, AppString(f.nameId), FolderAttr::Make(0, 0, f.image, f.selected, f.flags));
    }
    for (size_t i = 0; i < N; ++i) {
        if (FolderStore* folder = root.GetSubfolderAt(static_cast<int>(i))) {
            folder->SetName(AppString(table[i].nameId));
        }
    }
}

}  // namespace

namespace twl {

CTwlDoc::CTwlDoc(twl::MessageLoop& loop, Connection& conn, DevMgr& devMgr, std::unique_ptr<VoiceService> voice,
                 std::unique_ptr<ConnService> connMgr)
    : m_loop(loop),
      m_devMgr(devMgr),
      m_agent(loop, conn),
      m_voiceMgr(voice ? std::move(voice) : std::make_unique<AbsentVoice>()),
      m_connMgr(connMgr ? std::move(connMgr) : std::make_unique<AbsentConnections>()) {}

CTwlDoc::~CTwlDoc() {
    if (m_loader.joinable()) {
        m_loader.join();  // the stores go with the document
    }
    if (m_saveTimerWnd) {
        twl::DestroyWindow(m_saveTimerWnd);
    }
    if (m_noticeWnd) {
        twl::DestroyWindow(m_noticeWnd);
    }
    m_writer.reset();  // writes what is waiting
    if (m_bCallbackSet) {
        // The device manager outlives the document: leave it no callback into
        // a document that is gone.
        m_devMgr.SetDevChangeCallBack(nullptr, nullptr);
    }
}

bool CTwlDoc::OnNewDocument(DocFrame* frame) {
    BeginDocument(frame);
    StartDataLoad();
    FinishDocument();
    return true;
}

void CTwlDoc::StartDataLoad() {
    if (m_dataLoadStarted) {
        return;
    }
    m_dataLoadStarted = true;
    m_dataDir = ModuleDir();
    if (m_dataDir.isEmpty()) {
        OnDataJoined();
        return;
    }
    m_dataJoined = false;
    // The loader gets its own roots: the phonebook's state pointers are the
    // main thread's, and a loaded file carries none of the handset folders'
    // state anyway.
    DataFileRoots roots;
    roots.sms = &m_stores.sms;
    roots.cb = &m_stores.cb;
    roots.pbk = &m_stores.pb;
    roots.table = &m_stores.table;
    const QDateTime now = QDateTime::currentDateTime();
    m_loader = std::thread([this, roots, now]() mutable {
        // A missing file is no error; of a damaged one, what was read stays
        // and the file is kept beside it.
        m_loadCheck = LoadDataFileAtStart(m_dataDir, roots, now);
    });
}

void CTwlDoc::JoinDataLoad() const {
    // The document is only ever made as a non-const object.
    auto* self = const_cast<CTwlDoc*>(this);
    // Asked for before the start-up began the load: it begins now, and is
    // waited for here, so that stores in use are never loaded into.
    self->StartDataLoad();
    if (m_dataJoined) {
        return;
    }
    self->m_dataJoined = true;
    if (self->m_loader.joinable()) {
        self->m_loader.join();
    }
    self->OnDataJoined();
}

void CTwlDoc::OnDataJoined() {
    m_dataJoined = true;
    if (!m_joinedNotices.empty()) {
        PostDataJoined();  // run once this join has returned
    }
    // A file loaded whole holds what was loaded: what the default folders
    // change of it (a name from another string table, a folder missing) is
    // saved once. Anything else starts from the folders as they are made.
    const bool loaded = m_loadCheck.result == LoadResult::Loaded;
    if (loaded) {
        m_savedMark = DataFileMark::Of(SavedRoots());
    }
    MakeDefaultFolders();
    if (m_dataDir.isEmpty() || !m_loadCheck.MaySave()) {
        return;
    }
    // From here on a change reaches the files within a few seconds.
    m_writer = std::make_unique<DataFileWriter>(m_dataDir);
    if (!loaded) {
        m_savedMark = DataFileMark::Of(SavedRoots());
    }
}

void CTwlDoc::WhenDataJoined(std::function<void()> notice) {
    m_joinedNotices.push_back(std::move(notice));
    if (DataJoined()) {
        PostDataJoined();
    }
}

namespace {
constexpr twl::UINT kMsgJoinedNotices = twl::WM_USER;
constexpr twl::UINT kMsgTellWaiting = twl::WM_USER + 1;
}  // namespace

twl::HWND CTwlDoc::NoticeWindow() {
    if (!m_noticeWnd) {
        m_noticeWnd = twl::CreateMessageWindow(m_loop, [this](twl::HWND h, twl::UINT m, twl::WPARAM w,
                                                              twl::LPARAM l) -> twl::LRESULT {
            if (m == kMsgJoinedNotices) {
                RunDataJoinedNotices();
                return 0;
            }
            if (m == kMsgTellWaiting) {
                TellWaiting();
                return 0;
            }
            return twl::DefWindowProc(h, m, w, l);
        });
    }
    return m_noticeWnd;
}

void CTwlDoc::PostDataJoined() {
    twl::PostMessage(NoticeWindow(), kMsgJoinedNotices, 0, 0);
}

void CTwlDoc::TellWaiting() {
    for (const QString& text : std::exchange(m_toTell, {})) {
        ShowAppMessage(text);
    }
}

void CTwlDoc::RunDataJoinedNotices() {
    if (!DataJoined()) {
        return;
    }
    // A notice may ask for another: it waits for its own run.
    const std::vector<std::function<void()>> notices = std::exchange(m_joinedNotices, {});
    for (const std::function<void()>& notice : notices) {
        notice();
    }
}

int CTwlDoc::StoredActivePage() {
    // A hand-edited number is kept to the pages there are: one below the
    // first shows the main page, one beyond the last the last page.
    const int stored = GetConfigInt(QStringLiteral("software"), QStringLiteral("ActivePage"), 0);
    return ID_PAGE_MAIN + std::clamp(stored, 0, kPageCount - 1);
}

void CTwlDoc::BeginDocument(DocFrame* frame) {
    m_frame = frame;
    const QString software = QStringLiteral("software");
    m_nActivePage = StoredActivePage();
    m_nAutoDisconn = GetConfigInt(QStringLiteral("connection"), QStringLiteral("auto_disconn"), 0);
    m_nMiniToTray = GetConfigInt(software, QStringLiteral("mini_to_tray"), 0);
    if (!ModuleDir().isEmpty()) {
        const int read[3] = {m_nActivePage - 32771, m_nAutoDisconn, m_nMiniToTray};
        std::copy(std::begin(read), std::end(read), std::begin(m_writtenSettings));
    }

    DebugOutW("\nBegin init Brenvik\n");
    m_agent.Initialize(QString(), 0, QString(), QString(), QString(), QString(), 1);
}

void CTwlDoc::StartConnections() {
    if (m_connStarted) {
        return;
    }
    m_connStarted = true;
    // The sound devices first: a modem the connections find may attach its
    // voice port at once. Opening them can wait on a sound server, so this
    // too follows the first paint.
    DebugOutW("\nBegin init Voice Manager\n");
    m_voiceMgr->Init(m_frame ? m_frame->FrameHwnd() : nullptr);
    DebugOutW("\nBegin init Connection Manager\n");
    m_connMgr->Init();
}

void CTwlDoc::FinishDocument() {
    StartConnections();
    StartDataLoad();  // nothing when it ran
    JoinDataLoad();
    if (!m_dataDir.isEmpty() && !m_saveTimerWnd) {
        m_saveTimerWnd = twl::CreateMessageWindow(m_loop, [this](twl::HWND h, twl::UINT m, twl::WPARAM w,
                                                                 twl::LPARAM l) -> twl::LRESULT {
            if (m == twl::WM_TIMER) {
                AutoSaveTick();
                return 0;
            }
            return twl::DefWindowProc(h, m, w, l);
        });
        twl::SetTimer(m_saveTimerWnd, 1, kAutoSaveCheckMs);
    }
    DebugOutW("\nBegin set DevChangeCallBack\n");
    m_bCallbackSet = true;
    m_devMgr.SetDevChangeCallBack(&DevChangeTrampoline, this);
    DebugOutW("\nEnd init Connection\n");
    if (m_frame) {
        m_frame->RegisterForReports(*this);
    }
}

DataFileRoots CTwlDoc::SavedRoots() {
    DataFileRoots roots = DataRoots();
    roots.omitHandset = true;
    return roots;
}

namespace {

// A config.ini the user made read-only (or a link to a drive not there) is
// said once at start: its writes are not tried, nor their failures told.
bool SettingsFileKept() {
    const twl::Replaceable state = twl::ReplaceableState(GetConfigPath());
    return state == twl::Replaceable::ReadOnly || state == twl::Replaceable::LinkToMissingFolder;
}

}  // namespace

bool CTwlDoc::SaveSettingsIfChanged() {
    if (SettingsFileKept()) {
        return true;
    }
    const QString software = QStringLiteral("software");
    const struct {
        QString section;
        QString key;
        int now;
    } settings[3] = {{software, QStringLiteral("ActivePage"), m_nActivePage - 32771},
                     {QStringLiteral("connection"), QStringLiteral("auto_disconn"), m_nAutoDisconn},
                     {software, QStringLiteral("mini_to_tray"), m_nMiniToTray}};
    bool written = true;
    for (int i = 0; i < 3; ++i) {
        if (settings[i].now == m_writtenSettings[i]) {
            continue;
        }
        // Only a value that reached the file counts as written: the others
        // are tried again at the next look.
        if (WriteConfigInt(settings[i].section, settings[i].key, settings[i].now)) {
            m_writtenSettings[i] = settings[i].now;
            m_configFailureSaid = false;
        } else {
            DebugOutW("\n[Tarnwell] cannot write %ls to config.ini\n", qUtf16Printable(settings[i].key));
            written = false;
        }
    }
    return written;
}

bool CTwlDoc::SetExitOption(ExitOption option, int value, QString* failure) {
    const bool disconnect = option == ExitOption::AutoDisconnect;
    const QString section = disconnect ? QStringLiteral("connection") : QStringLiteral("software");
    const QString key = disconnect ? QStringLiteral("auto_disconn") : QStringLiteral("mini_to_tray");
    if (!WriteConfigInt(section, key, value)) {
        DebugOutW("\n[Tarnwell] cannot write %ls to config.ini\n", qUtf16Printable(key));
        // Said once while the writes keep failing: the user clicking again
        // on a full disk learns nothing new.
        if (failure && !m_configFailureSaid) {
            *failure = QStringLiteral("The setting could not be saved: config.ini cannot be written (the disk may "
                                      "be full). The page shows the setting that is stored.");
        }
        m_configFailureSaid = true;
        return false;
    }
    m_configFailureSaid = false;
    (disconnect ? m_nAutoDisconn : m_nMiniToTray) = value;
    m_writtenSettings[disconnect ? 1 : 2] = value;
    return true;
}

void CTwlDoc::AutoSaveTick() {
    // A message box opened inside the timer's handler would hold every later
    // look (and save) until it is closed: what this look tells waits for it.
    std::vector<QString> told;
    const AppMessageHandler previous =
        SetAppMessageHandler([&told](const QString& text) { told.push_back(text); });
    AutoSaveLook();
    SetAppMessageHandler(previous);
    if (!told.empty()) {
        m_toTell.insert(m_toTell.end(), told.begin(), told.end());
        twl::PostMessage(NoticeWindow(), kMsgTellWaiting, 0, 0);
    }
}

void CTwlDoc::AutoSaveLook() {
    JoinDataLoad();
    // Said once while config.ini keeps refusing, an option's click included.
    if (!SaveSettingsIfChanged() && !m_configFailureSaid) {
        m_configFailureSaid = true;
        ShowAppMessage(QStringLiteral("The settings could not be saved: config.ini cannot be written (the disk "
                                      "may be full). They are saved as soon as it can be written."));
    }
    Conn().SaveChanges();
    if (!m_writer) {
        return;
    }
    int error = 0;
    bool savedSince = false;
    const int failures = m_writer->TakeFailures(&error, &savedSince);
    if (savedSince) {
        m_saveFailureShown = false;  // a failure after a save that worked is said again
    }
    if (failures > 0) {
        m_savedMark = DataFileMark();  // tried again at the next look
        // Said once while the saves keep failing.
        if (!m_saveFailureShown) {
            m_saveFailureShown = true;
            ShowAppMessage(SaveFailureText(SaveResult::WriteFailed, error));
        }
    }
    if (m_autoSaveHeld) {
        return;  // looked at again once the hold ends
    }
    // The stores count their changes: nothing is walked while nothing changed.
    DataFileRoots roots = SavedRoots();
    if (!m_savedMark.Differs(roots)) {
        return;
    }
    DataFileMark mark = DataFileMark::Of(roots);
    std::string image = StoreImage(roots);
    if (!image.empty()) {  // else a tree too deep to write: looked at again after the next change
        m_writer->Submit(std::move(image));
        // The file no longer holds what SaveDataNow wrote: the close writes
        // even stores that came back to that image.
        m_saveNowDigest.clear();
    }
    m_savedMark = std::move(mark);
}

bool CTwlDoc::SaveDataNow(const SaveTeller& tell) {
    JoinDataLoad();
    SaveSettingsIfChanged();
    Conn().SaveChanges();
    if (!m_writer) {
        return false;
    }
    m_writer->Flush();
    DataFileRoots roots = SavedRoots();
    DataFileMark mark = DataFileMark::Of(roots);
    const std::string image = StoreImage(roots);
    DataFileIo io;
    m_saveNowFailure.clear();
    io.tell = [this, tell](const QString& text) {
        m_saveNowFailure = text;
        if (tell) {
            tell(text);
        } else {
            DebugOutW("\n[Tarnwell] the data file could not be written: %ls\n", qUtf16Printable(text));
        }
    };
    const SaveResult result = SaveDataImage(ModuleDir(), image, io);
    // Only what reached the disk spares the close its save: after a failure
    // it writes again.
    m_saveNowDigest = image.empty() ? QByteArray() : ImageDigest(image);
    m_saveNowWorked = result == SaveResult::Saved;
    if (result != SaveResult::Saved) {
        return false;
    }
    m_savedMark = std::move(mark);
    return true;
}

void CTwlDoc::StopAutoSave() {
    if (m_saveTimerWnd) {
        twl::DestroyWindow(m_saveTimerWnd);
        m_saveTimerWnd = nullptr;
    }
}

namespace {

// What the exit tells when it cannot write the settings it keeps.
constexpr char kSettingsNotSavedText[] =
    "Failed to save the settings to config.ini: the page shown and the exit options are not kept.";

}  // namespace

void CTwlDoc::OnCloseDocument(const SaveTeller& tell) {
    JoinDataLoad();
    const QString software = QStringLiteral("software");
    const bool settingsKept = SettingsFileKept();
    bool settingsWritten =
        settingsKept || WriteConfigInt(software, QStringLiteral("ActivePage"), m_nActivePage - 32771);
    StopAutoSave();
    DataFileRoots roots = DataRoots();
    DataFileIo io;
    io.tell = tell;
    if (m_writer) {
        m_writer->Flush();
        ClearHandsetFolder(roots);
        const std::string image = StoreImage(roots);
        const bool sameImage = !image.empty() && ImageDigest(image) == m_saveNowDigest;
        if (sameImage && m_saveNowWorked) {
            DebugOutW("\n[Tarnwell] the data file was saved at the start of the exit\n");
        } else {
            if (sameImage && tell) {
                // Tried again (room may have been made meanwhile); the same
                // failure of the same data is not told twice.
                io.tell = [this, tell](const QString& text) {
                    if (text == m_saveNowFailure) {
                        DebugOutW("\n[Tarnwell] the data file could not be written again: %ls\n",
                                  qUtf16Printable(text));
                    } else {
                        tell(text);
                    }
                };
            }
            SaveDataImage(ModuleDir(), image, io);
        }
    } else if (!ModuleDir().isEmpty() && !m_loadCheck.MaySave()) {
        DebugOutW("\n[Tarnwell] the data file is left as it is\n");
    } else {
        SaveStore(roots, ModuleDir(), io);
    }
    if (!settingsKept) {
        settingsWritten &=
            WriteConfigInt(QStringLiteral("connection"), QStringLiteral("auto_disconn"), m_nAutoDisconn);
        settingsWritten &= WriteConfigInt(software, QStringLiteral("mini_to_tray"), m_nMiniToTray);
    }
    if (!settingsWritten) {
        DebugOutW("\n[Tarnwell] the settings could not be written at the exit\n");
        (tell ? tell : SaveTeller(ShowAppMessage))(QString::fromLatin1(kSettingsNotSavedText));
    }
    QString connFailure;
    if (!Conn().Save(&connFailure)) {
        DebugOutW("\n[Tarnwell] the connection settings could not be written at the exit\n");
        (tell ? tell : SaveTeller(ShowAppMessage))(
            QStringLiteral("Failed to save the connection settings (%1).").arg(connFailure));
    }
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
    Conn().RefreshWiFi();
    Conn().ScanNdisIntf();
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
    EnsureDefaultFolders(m_stores.pb, kPhonebookFolders, &NewContactFolder);
    EnsureDefaultFolders(m_stores.call, kCallFolders, &NewOtherFolder);
}

DataFileRoots CTwlDoc::DataRoots() {
    Stores& stores = JoinedStores();
    DataFileRoots roots;
    roots.sms = &stores.sms;
    roots.cb = &stores.cb;
    roots.pbk = &stores.pb;
    roots.table = &stores.table;
    roots.handsetIndex = m_pHandsetIndex;
    roots.downloadComplete = m_pDownloadComplete;
    return roots;
}

bool CTwlDoc::FindContactByNumber(const QString& number, QString& name) const {
    JoinDataLoad();
    return m_numberNames.FindByTail(number, name);
}

void CTwlDoc::ResolveNumberListNames(const QString& list, QString& names) const {
    JoinDataLoad();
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
        name = ProviderNameForCode(code).left(31);
        return !name.isEmpty();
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
    name = ProviderNameForCode(code).left(31);
    return !name.isEmpty();
}

QString ProviderDatabasePath() {
    const QString env = qEnvironmentVariable("TWL_PROVIDER_DB");
    return env.isEmpty() ? QStringLiteral("/usr/share/mobile-broadband-provider-info/serviceproviders.xml") : env;
}

QString ProviderNameForCode(const QString& code) {
    // Read once per database path.
    static std::mutex mutex;
    static QString readFrom;
    static std::map<QString, QString> names;
    std::lock_guard lock(mutex);
    const QString path = ProviderDatabasePath();
    if (path != readFrom) {
        readFrom = path;
        names.clear();
        std::map<QString, QString>& out = names;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            DebugOutA("[Tarnwell] no operator names: %s cannot be read\n", qPrintable(path));
        }
        // <provider><name>..</name> .. <network-id mcc=".." mnc=".."/> ..</provider>
        QXmlStreamReader xml(&file);
        QString provider;
        while (file.isOpen() && !xml.atEnd()) {
            if (!xml.readNextStartElement()) {
                continue;
            }
            if (xml.name() == QLatin1String("provider")) {
                provider.clear();
            } else if (xml.name() == QLatin1String("name") && provider.isEmpty()) {
                provider = xml.readElementText().trimmed();
            } else if (xml.name() == QLatin1String("network-id")) {
                const QString key = xml.attributes().value(QLatin1String("mcc")).toString() +
                                    xml.attributes().value(QLatin1String("mnc")).toString();
                if (!provider.isEmpty()) {
                    out.emplace(key, provider);  // the first provider of a network names it
                }
            }
        }
    }
    const auto it = names.find(code);
    return it == names.end() ? QString() : it->second;
}
