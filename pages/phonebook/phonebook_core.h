#pragma once
// The phonebook page's logic without widgets: it follows the system state
// and the phonebook-ready report, counts the SIM, runs the download into the
// handset folder, answers the speed-dial lookup, keeps the busy sections and
// the contact clipboard.
//
// Handset contacts are held by whatever works on them (a contact job, the
// import and export dialog, a request in flight): a download, which deletes
// and refills the handset folder, waits until nothing holds them.

#include "pages/phonebook/pbk_reader.h"
#include "pages/phonebook/pbk_requests.h"
#include "pages/phonebook/pbk_rules.h"

#include <QString>

#include <functional>
#include <memory>
#include <unordered_set>
#include <vector>

class FolderStore;
class PhoneBookItem;

class PhonebookCore {
public:
    struct Hooks {
        std::function<int()> modalDepth;                     // open message boxes and modal dialogs
        std::function<void(int readyValue)> passReady;       // WM_PHONEBOOK_READY to the call history
        std::function<void(bool idle)> pageIdleState;        // WM_PAGE_IDLE_STATE to the call history
        std::function<void(const QString& text)> showMessage;
        std::function<void()> closeEditorAndFind;            // before a download the ready report starts
        std::function<void()> downloadStarted;               // the reading window may be shown
        std::function<void()> downloadProgress;
        std::function<void()> downloadEnded;                 // refill the list when it shows the handset
        std::function<void(bool completed)> afterRedownload; // to the contact list
        std::function<void()> handsetCleared;                // the list must drop handset rows
    };

    // root: the document's phonebook store (Handset Folder, PC Folder and
    // Trash Can at positions 0, 1, 2).
    PhonebookCore(FolderStore& root, PbkSyncState& sync, PbkRequests& requests, Hooks hooks);
    ~PhonebookCore();
    PhonebookCore(const PhonebookCore&) = delete;
    PhonebookCore& operator=(const PhonebookCore&) = delete;

    FolderStore& Root() const { return m_root; }
    FolderStore* Handset() const;
    FolderStore* PcFolder() const;
    FolderStore* Trash() const;
    PbkSyncState& Sync() const { return m_sync; }
    PbkRequests& Requests() const { return m_requests; }

    // --- reports ---
    void OnSysState(int state);
    // Whether the page should be registered for the phonebook-ready report.
    bool WantsReadyReport() const { return m_bReadyRegistered; }
    void OnPhonebookReady(int value);
    // The last counted box has closed: the download a ready report skipped
    // while a box was open (or dropped when its count ended under one)
    // starts now, as the report starts it, when the phonebook is still
    // ready and no download runs or waits.
    void OnModalBoxesClosed();
    bool CatchUpRemembered() const { return m_bCatchUp; }
    bool IsReady() const { return m_bReadyRegistered && m_nReadyValue != 0; }
    int ReadyValue() const { return m_nReadyValue; }
    int SysState() const { return m_nSysState; }

    // --- download ---
    // Starts a download (redownload 1: asked for by the contact list, which
    // hears the end through afterRedownload, with completed true only when
    // the whole phonebook was read).
    // False when it has to wait for the handset contacts to be released
    // (it then starts by itself) or when one is running.
    bool StartDownload(int redownload);
    bool Downloading() const { return m_reader != nullptr; }
    bool DownloadWaiting() const { return m_bDownloadWaiting; }
    void CancelDownload();
    const PbkReader* Reader() const { return m_reader.get(); }

    // The editor's question for a storage's limits: done gets the maximum
    // name and number lengths (0 when unknown). A download that waited for
    // the request starts once it has been answered.
    void AskLimits(const QString& storage, std::function<void(int nameLength, int numberLength)> done);
    // Starts a download that waited, when nothing holds the handset
    // contacts and no request is out any more.
    void ResumeWaitingDownload();

    // --- handset holders ---
    void HoldHandset() { ++m_nHolders; }
    void ReleaseHandset();
    int Holders() const { return m_nHolders; }

    // --- storages ---
    int SimCapacity() const { return m_nSimCapacity; }
    // Capacity of "SM" or "ME" from the last count, -1 when unknown.
    int StorageCapacity(const QString& storage) const;
    QString CountStorageAt(int pos) const;
    // (maximum name length << 16) | maximum number length; 0 when unknown.
    uint32_t StorageLimits(const QString& storage) const;
    // The maximum name length of a storage (the default when unknown).
    int MaxNameLength(const QString& storage) const;

    // 0 with the number, 1 not available, 2 invalid location, 3 not found.
    int GetSimNumberByIndex(int index, QString& number) const;
    // The handset folder holds contacts of a SIM that left (or the modem
    // went) and no download has begun since: none of them is dialled by
    // location.
    bool HandsetStale() const { return m_bHandsetStale; }

    // --- busy sections ---
    void BeginBusy();
    void EndBusy();
    int BusyCount() const { return m_nBusy; }

    // --- clipboard ---
    enum ClipMode : int { kClipCut = 0, kClipCopy = 1 };
    struct Clipboard {
        FolderStore* folder = nullptr;
        std::vector<PhoneBookItem*> contacts;
        int mode = kClipCopy;
    };
    void SetClipboard(FolderStore* folder, std::vector<PhoneBookItem*> contacts, int mode);
    void DropFromClipboard(const PhoneBookItem* contact);
    void DropFromClipboard(const std::unordered_set<const PhoneBookItem*>& contacts);
    void ClearClipboard() { m_clip.contacts.clear(); }
    const Clipboard& GetClipboard() const { return m_clip; }
    bool CanPaste(const FolderStore* selected) const;

private:
    void Count(size_t pos);
    void OnCountReply(size_t pos, int code, const std::vector<int>& values);
    // refused: the count was refused or failed, and the download ends
    // incomplete (said when say).
    void CountDone(bool refused, bool say = true);
    void OnReaderDone();
    void PassPendingReady();
    void ForgetSim();

    FolderStore& m_root;
    PbkSyncState& m_sync;
    PbkRequests& m_requests;
    Hooks m_hooks;
    int m_nSysState = 0;
    bool m_bReadyRegistered = false;
    int m_nReadyValue = 0;
    bool m_bPendingReady = false;
    // A ready report's download was skipped under a box.
    bool m_bCatchUp = false;
    int m_nSimCapacity = 0;
    bool m_bHandsetStale = false;
    bool m_bReadingGoneSim = false;  // the SIM went while the running download read it
    int m_nModemCapacity = -1;
    int m_nSimStorageCapacity = -1;
    std::vector<QString> m_countStorages;
    std::vector<uint32_t> m_countLimits;
    int m_nRedownload = 0;
    std::unique_ptr<PbkReader> m_reader;
    // Readers that ended, deleted at the next start made outside a reader's
    // own callback (one may start from inside it).
    std::vector<std::unique_ptr<PbkReader>> m_retired;
    int m_nReaderCallbacks = 0;
    bool m_bDownloadWaiting = false;
    int m_nWaitingRedownload = 0;
    int m_nHolders = 0;
    int m_nBusy = 0;
    Clipboard m_clip;
};
