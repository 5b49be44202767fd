#pragma once
// The program's single document: it owns what lives as long as the program
// (the modem agent, the voice and connection managers, the device manager's
// callback, the settings it keeps) and follows the modem's ports as the
// device manager reports them.

#include "app/core/data_file.h"
#include "app/core/data_file_guard.h"
#include "app/core/folder_store.h"
#include "app/core/name_index.h"
#include "app/manager_services.h"

#include "managers/dev_change.h"
#include "modem/agent/session/brenvik.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <thread>
#include <vector>

class Connection;
class DevMgr;
namespace twl {
class CTwlDoc;
}

// What the document needs of the main frame.
class DocFrame {
public:
    virtual ~DocFrame() = default;
    virtual twl::HWND FrameHwnd() const = 0;
    // Shows the window normally and brings it to the foreground.
    virtual void ShowAndActivate() = 0;
    // The frame's own report and listener registrations, last at start-up.
    virtual void RegisterForReports(twl::CTwlDoc& doc) = 0;
};

namespace twl {

class CTwlDoc final : public DevChangeTarget {
public:
    CTwlDoc(twl::MessageLoop& loop, Connection& conn, DevMgr& devMgr, std::unique_ptr<VoiceService> voice,
            std::unique_ptr<ConnService> connMgr);
    ~CTwlDoc() override;
    CTwlDoc(const CTwlDoc&) = delete;
    CTwlDoc& operator=(const CTwlDoc&) = delete;

    // Start-up: settings, the managers and the agent's window, the data
    // file and the default folders, then the auto-save timer, the device
    // manager's callback and the frame's registrations in order.
    // frame may be null (no window yet). Always true.
    bool OnNewDocument(DocFrame* frame);

    // The same start-up in pieces, so that the window can paint while the
    // data file loads:
    // - StartDataLoad: the data file of the program directory is read on a
    //   worker thread (nothing when the directory is unknown or a load ran);
    //   the program begins it before the window when the first page shown
    //   needs the data, else after the window's first paint;
    // - BeginDocument: the settings and the agent's own window (the pages
    //   register with it and the voice manager when built);
    // - StartConnections: the voice manager's sound devices, then the
    //   connection managers' start (their libraries, services and stored
    //   profiles); none of the pages the first paint shows needs them, so the
    //   frame runs it first after that paint, and Conn() runs it before any
    //   earlier use;
    // - FinishDocument: the connections started (when not yet), the load
    //   joined, the auto-save timer, the device manager's callback (which may
    //   start the modem session) and the frame's report registrations last.
    // OnNewDocument is all of them in turn.
    void StartDataLoad();
    void BeginDocument(DocFrame* frame);
    // The page command the settings keep as the last active page (what
    // BeginDocument makes m_nActivePage).
    static int StoredActivePage();
    void StartConnections();
    void FinishDocument();
    // Waits for the loader's thread when one runs (beginning the load when
    // none has) and makes the stores the main thread's: default folders, the
    // writer and the mark to compare with. Main thread only; const for the
    // look-ups (the document itself is never const). Nothing once joined.
    void JoinDataLoad() const;
    // Whether the loader's stores have been handed to the main thread.
    bool DataJoined() const { return m_dataLoadStarted && m_dataJoined; }
    // Whether the data file's load has begun (StartDataLoad).
    bool DataLoadStarted() const { return m_dataLoadStarted; }
    // The load begins at the first paint of the page shown first (the view
    // calls StartDataLoad then), which paints before the data.
    void StartDataLoadAtFirstPaint() { m_dataLoadAtPaint = true; }
    bool DataLoadAtFirstPaint() const { return m_dataLoadAtPaint && !m_dataLoadStarted; }
    // Whether the stores are still to come from a load begun or due at the
    // first paint: what is built now fills itself once they are joined.
    bool DataLoadPending() const { return (m_dataLoadStarted || m_dataLoadAtPaint) && !DataJoined(); }
    // Runs notice on the main thread from its message loop once the load is
    // joined (queued at once when it is): for what was built before, to take
    // up the stores. A notice that may outlive its receiver checks for it.
    void WhenDataJoined(std::function<void()> notice);
    // Runs the notices still waiting now, when the load is joined (the
    // start-up completed at once: the exit saves what they make of the
    // stores).
    void RunDataJoinedNotices();
    // How a failed save of the data file is told (null: a message box).
    using SaveTeller = std::function<void(const QString& text)>;

    // Shut-down after the exit task closed the agent's session. The data
    // file is written unless the last SaveDataNow wrote just what it would
    // write and the auto-save has written nothing since: an exit saves
    // once, and again after a save that failed (the same failure of the
    // same data told once). The settings it cannot write are told too.
    void OnCloseDocument(const SaveTeller& tell = {});

    // Writes the data file now as it stands (the handset folders' records
    // left out, as always), after any write in progress; the exit procedure
    // calls it before anything that can wait on the modem. False when it
    // could not be written (told through tell when given, else only traced)
    // or may not be written over.
    bool SaveDataNow(const SaveTeller& tell = {});
    // Stops the auto-save's looks for changes (the exit's saves follow).
    void StopAutoSave();
    // While held, the auto-save's looks write no data file: one saved for a
    // job on the modem (a move's copies, saved before its first erase)
    // stays on disk until the job has ended, whatever the stores hold
    // meanwhile.
    void HoldAutoSave(bool hold) { m_autoSaveHeld = hold; }
    // Hands an image of the stored data to the writer thread when the
    // stores counted a change since the last (nothing is walked otherwise),
    // and writes changed settings and dial-up profiles; the document's timer
    // calls it every kAutoSaveCheckMs. What it has to tell (a failed save)
    // is told from the message loop after it: a box left open holds no save,
    // and the looks go on meanwhile.
    void AutoSaveTick();
    static constexpr int kAutoSaveCheckMs = 2000;
    // What the start-up made of the data file (Notice() for the user).
    const DataFileCheck& LoadCheck() const {
        JoinDataLoad();
        return m_loadCheck;
    }

    CBrenvik& GetAgent() { return m_agent; }
    // The loop the agent and the pages' message windows run on.
    twl::MessageLoop& Loop() { return m_loop; }
    VoiceService& Voice() { return *m_voiceMgr; }
    // Started first (StartConnections) when nothing has started them yet.
    ConnService& Conn() {
        StartConnections();
        return *m_connMgr;
    }

    // The device manager's callback (role, COM number).
    void OnDevChange(int role, int comNumber);
    // Asks the device manager to look at the ports again.
    void RescanDevices(bool forget);

    // The contact name for a phone number (the last seven characters decide
    // for longer numbers); false when no contact has it.
    bool FindContactByNumber(const QString& number, QString& name) const;
    // A list of numbers separated by commas or semicolons turned into names
    // (the number itself when no contact has it), joined with "; ".
    void ResolveNumberListNames(const QString& list, QString& names) const;
    // Changes whenever ResolveNumberListNames may answer otherwise.
    uint64_t NamesRevision() const {
        JoinDataLoad();
        return m_numberNames.Revision();
    }
    // The roots and table the data file reads and writes, with the
    // phonebook's free-location index and download flag when the phonebook
    // gave them (emptying the handset folders resets both).
    DataFileRoots DataRoots();
    void SetPhonebookState(NameIndex* handsetIndex, bool* downloadComplete) {
        m_pHandsetIndex = handsetIndex;
        m_pDownloadComplete = downloadComplete;
    }

    // DevChangeTarget
    bool IsSessionOpen() const override { return m_nAtPort > 0; }
    void StartSession(int comNumber) override;
    void StopSession() override;
    bool AttachVoicePort(int comNumber) override;
    void ReleaseVoicePort() override;

    int AtPort() const { return m_nAtPort; }
    int VoicePort() const { return m_follower.VoicePort(); }

    // The stored folders and the data file's table. From StartDataLoad until
    // the load is joined they belong to the loader's thread; each accessor
    // joins it first (on the main thread: the load, the default folders, the
    // data file's writer), so nothing else can reach them in between. A
    // pointer or reference taken from them is only as good as that.
    FolderStore& CbStore() { return JoinedStores().cb; }
    FolderStore& EtwsStore() { return JoinedStores().etws; }
    FolderStore& SmsStore() { return JoinedStores().sms; }
    FolderStore& PbStore() { return JoinedStores().pb; }
    FolderStore& CallStore() { return JoinedStores().call; }
    NamedIntMap& IntTable() { return JoinedStores().table; }

    // The exit options the General page sets (m_nAutoDisconn, m_nMiniToTray):
    // the value is written to config.ini at once. False when the write
    // failed: the option keeps the value it had, and *failure says so once
    // (empty while config.ini's writes keep failing, the auto-save's
    // included, until one works again).
    enum class ExitOption { AutoDisconnect, MinimiseToTray };
    bool SetExitOption(ExitOption option, int value, QString* failure);

    int m_nActivePage = 32771;
    int m_nAutoDisconn = 0;
    int m_nMiniToTray = 0;
    FolderStore* m_pLastSmsFolder = nullptr;
    FolderStore* m_pLastPbFolder = nullptr;
    int m_nModemType = 0;

private:
    struct Stores {
        FolderStore cb;
        FolderStore etws;
        FolderStore sms;
        FolderStore pb;
        FolderStore call;
        NamedIntMap table;
    };
    Stores& JoinedStores() {
        JoinDataLoad();
        return m_stores;
    }
    void OnDataJoined();
    // Queues a run of the waiting notices.
    void PostDataJoined();
    // The window that runs the joined notices and tells what a look found.
    twl::HWND NoticeWindow();
    void AutoSaveLook();
    void TellWaiting();
    void MakeDefaultFolders();
    // The roots as a running save writes them (the handset records left out).
    DataFileRoots SavedRoots();
    // Writes the document's own settings (active page, automatic
    // disconnection, minimise to tray) that changed since last written.
    // False when a write failed (tried again at the next call).
    bool SaveSettingsIfChanged();

    twl::MessageLoop& m_loop;
    DevMgr& m_devMgr;
    DocFrame* m_frame = nullptr;
    // Only the loader's thread touches these until it is joined.
    Stores m_stores;
    QString m_dataDir;
    std::thread m_loader;
    bool m_dataJoined = true;
    bool m_dataLoadStarted = false;
    bool m_dataLoadAtPaint = false;
    bool m_connStarted = false;
    // Before the managers: they stop (and deregister from it) before it goes.
    CBrenvik m_agent;
    std::unique_ptr<VoiceService> m_voiceMgr;
    std::unique_ptr<ConnService> m_connMgr;
    DevChangeFollower m_follower{*this};
    // The phonebook's names by number, for ResolveNumberListNames.
    NumberNameIndex m_numberNames{m_stores.pb};
    int m_nAtPort = -1;
    bool m_bCallbackSet = false;
    NameIndex* m_pHandsetIndex = nullptr;
    bool* m_pDownloadComplete = nullptr;
    DataFileCheck m_loadCheck;
    std::unique_ptr<DataFileWriter> m_writer;
    DataFileMark m_savedMark;  // the stores as last handed to the writer (or loaded)
    // Of the image SaveDataNow last wrote or tried to; cleared when the
    // auto-save writes another.
    QByteArray m_saveNowDigest;
    bool m_saveNowWorked = false;  // whether that write worked
    bool m_autoSaveHeld = false;
    QString m_saveNowFailure;      // what its failure told
    twl::HWND m_saveTimerWnd = nullptr;
    std::vector<std::function<void()>> m_joinedNotices;
    twl::HWND m_noticeWnd = nullptr;
    std::vector<QString> m_toTell;  // what the auto-save's looks have to tell
    bool m_saveFailureShown = false;
    bool m_configFailureSaid = false;  // a refused write of config.ini was said (until one works)
    int m_writtenSettings[3] = {-1, -1, -1};
};

}  // namespace twl

// The operator name for an MCC+MNC code: from plmnlist.txt in the program
// directory when it has the code (UTF-16 with a byte-order mark, lines
// "code=name"), else from the mobile broadband provider database.
bool LookupPlmnName(const QString& code, QString& name);

// The provider database (serviceproviders.xml of mobile-broadband-provider-info).
QString ProviderDatabasePath();
// The name of the first provider in the database whose networks include the
// MCC+MNC code (five or six digits); empty when none does or there is no
// database. Read once, at the first call.
QString ProviderNameForCode(const QString& code);
