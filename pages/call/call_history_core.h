#pragma once
// The call history page without its widgets: the modem's three call lists
// downloaded into the document's call-history folders, finished calls written
// to the modem and then added to their folder, the missed-call indication,
// the busy sections, record deletion and the enable rules of the page's
// buttons and of its record list's context menu.

#include "pages/call/call_history.h"
#include "pages/call/history_download.h"
#include "pages/call/history_eraser.h"
#include "pages/call/history_filing.h"

#include <QString>

#include <array>
#include <cstdint>
#include <ctime>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

class CCall;
class FolderStore;
class PbkRequests;
class PhoneBookItem;

// Which of the page's buttons and of its list's context menu entries are
// enabled.
struct HistoryCommandStates {
    bool call = false;
    bool sendMessage = false;
    bool save = false;
    bool remove = false;
    bool operator==(const HistoryCommandStates&) const = default;
};
// selected: the number of selected rows; sysState: the agent's system state.
// Delete needs a selection; the others exactly one row, Send message an idle
// message page, Save an idle phonebook page, Call a state of SYS_NOSIM or
// higher.
HistoryCommandStates HistoryCommandStatesFor(int selected, bool messagePageIdle, bool phonebookPageIdle,
                                             int sysState);

// The texts of deleting records of a kind: the question for the selected
// records, the question for all of them ("Clean") and the progress caption.
struct HistoryDeleteTexts {
    QString askSelected;
    QString askAll;
    QString caption;
};
HistoryDeleteTexts HistoryDeleteTextsFor(int kind);

// What a delete takes: the chosen records, or the whole folder ("Clean").
enum class DeleteScope { Selected, WholeFolder };
// How the tray icon is asked for with a missed-call count: chosen by the
// frame from its counts, or the missed-call icon at once.
enum class TrayRequest { Choose, MissedIcon };

// A record of a modem list as the folder holds it: its location, number,
// and its time when that is the modem's own.
struct HistoryListEntry {
    int index = 0;
    QString number;
    std::optional<SmsTimeStamp> time;
};

class CallHistoryCore final : public HistoryDownloadHost, public HistoryEraserHost {
public:
    // What the page's widgets and the rest of the program do for the core.
    struct Hooks {
        // Busy section begun (true) or ended (false): the tree, the list and
        // the buttons are disabled or enabled.
        std::function<void(bool busy)> setBusy;
        // The folder selected in the tree (null for none).
        std::function<FolderStore*()> selectedFolder;
        // Refills the list with a folder's visible records.
        std::function<void(FolderStore* folder, int kind)> fillList;
        std::function<void()> refreshStatus;
        // The phone panel's badge and the main frame's tray counter show the
        // missed-call count.
        std::function<void(int count, TrayRequest tray)> showMissedCount;
        // The tree's first folder is selected.
        std::function<void()> selectFirstFolder;
        // The download's counts are in: the reading dialog appears.
        std::function<void()> downloadStarted;
        // Progress of the list being read (kind, position, count).
        std::function<void(int kind, int position, int count)> downloadProgress;
        // The reading dialog goes away.
        std::function<void()> downloadEnded;
        // Open application message boxes and modal dialogs.
        std::function<int()> modalDepth;
        // A message box of the page.
        std::function<void(const QString& text)> showMessage;
        // A deleted record's row is removed (it is freed right after).
        std::function<void(const PhoneBookItem* record)> removeRow;
        std::function<void(int done, int count)> deleteProgress;
        std::function<void()> deleteEnded;
        // The contact name of a number; false when none.
        std::function<bool(const QString& number, QString& name)> findContact;
        // The lists the modem keeps none of, by kind (after each download);
        // the page says so in itself.
        std::function<void(const std::array<bool, 3>& missing)> showMissingLists;
        // The calls under way (ringing, dialling, active, held, waiting): the
        // modem may file any of them into its lists when it ends.
        std::function<int()> callsUnderWay;
        // The modem is about to be powered down (exit or suspend): a
        // finished call has to go out now, before the power-off.
        std::function<bool()> modemGoingDown;
        // The file of the calls the program keeps itself for the lists the
        // modem does not keep (kept_calls.h); none: they last until the
        // next download only.
        std::function<QString()> keptCallsFile;
    };

    // folders: the missed, received and dialled folders (any may be null:
    // the page then cannot download).
    CallHistoryCore(std::array<FolderStore*, 3> folders, PbkRequests& requests, Hooks hooks);
    ~CallHistoryCore() override;

    // --- entries of other pages ---
    // Writes a finished call to its modem list; once the modem answered, the
    // record is added to its folder the way the modem filed it (read from
    // the modem, see history_filing.h): at index 1 when the modem holds it,
    // else kept on the PC side. One call is written and filed at a time, and
    // a write never overlaps an erase, as a stored record moves the modem's
    // locations under it: during a delete the write waits for the erase out,
    // and the delete pauses until the call is filed. While a download runs
    // the folder is left alone: a stored record comes with a download after
    // it, a refused one is filed when it ended, against the lists it read (a
    // modem that keeps its lists may have filed the call itself, before the
    // list was read or after). When the modem is about to
    // be powered down, the call and every one still waiting are written at
    // once, unfiled (the lists are read when the modem is back). now: the
    // current time.
    void AddCallRecord(const CCall& call, std::time_t now);
    // The modem is about to be powered down (exit or suspend): the finished
    // calls still waiting to be written (behind one being written or filed,
    // or behind an erase or a download) are written at once, unfiled, ahead
    // of the power-off.
    void WriteOutBeforePowerOff();
    // The modem said a call ended that the program never saw (RING and NO
    // CARRIER at once): a modem that keeps its lists may have filed it in
    // its missed list. The lists are read again (after a run that is under
    // way), and a missed list that grew adds one to the missed-call count.
    void CheckUnseenCalls();
    // The calls under way may have changed: a delete that waits for them to
    // end and be filed goes on.
    void OnCallsChanged();
    void SetCallIndication(int count) { m_missed = count; }
    bool GetLastDialledNumber(QString& number) const;
    void ClearCallInd();
    // Empties the folders and downloads the three lists again.
    void ReloadHistory();

    // --- messages of other windows ---
    void OnPhonebookReady(bool ready);
    // The reload a ready phonebook skipped while a box was open runs once
    // the last box has closed and the phonebook page is idle (a download of
    // it passes its ready value again when it ends). modemReady: the modem
    // is still there at or above PIN-ready; else it is forgotten.
    void CatchUpReload(bool modemReady);
    bool ReloadRemembered() const { return m_reloadAfterBoxes; }
    // which: 0 message page, 1 phonebook page.
    void OnPageIdleState(int which, bool idle);
    void OnContactsChanged();
    // A folder was selected in the tree.
    void OnFolderSelected(FolderStore* folder);
    // The reading dialog's Cancel.
    void CancelDownload();

    // --- deleting ---
    // Erases the folder's records of these ids (PhoneBookItem::Id), one by
    // one (see HistoryEraser); ids no longer in the folder are left out. The
    // erase begins once the writes of finished calls still out are answered.
    // False when a delete or a download runs, or none of the records is
    // left. The erase waits while a call is under way. Cleaning the whole
    // missed folder clears the missed-call indication when the run ends. When the modem's list was not what the
    // folder showed, the history is read again after the run.
    bool StartDelete(FolderStore* folder, std::vector<uint64_t> ids, DeleteScope scope);
    void CancelDelete();
    // The delete waits for the calls under way to end and be filed.
    bool EraseWaitsForCalls() const { return m_eraseWaiting || (m_eraser && m_eraser->Paused()); }
    bool Deleting() const { return m_eraseWaiting || (m_eraser && m_eraser->Running()); }
    // The folder of the running or last delete.
    FolderStore* DeleteFolder() const { return m_deleteFolder; }

    // --- state ---
    int Limit(int kind) const { return m_limits.at(static_cast<size_t>(kind)); }
    int MissedCount() const { return m_missed; }
    int BusyCount() const { return m_busy; }
    bool PhonebookReady() const override { return m_pbReady; }
    bool HistoryLoaded() const { return m_loaded; }
    bool MessagePageIdle() const { return m_msgIdle; }
    bool PhonebookPageIdle() const { return m_pbIdle; }
    bool Downloading() const { return m_download != nullptr; }
    int ShownKind() const { return m_shownKind; }
    int NewRecords(int kind) const { return m_newRecords.at(static_cast<size_t>(kind)); }
    FolderStore* Folder(int kind) const { return m_folders.at(static_cast<size_t>(kind)); }
    // The kind of one of the three folders, -1 for any other.
    int KindOf(const FolderStore* folder) const;
    // Finished calls still to be written or filed.
    int PendingWrites() const { return m_pendingWrites; }
    // Whether the modem keeps no list of a kind (its count was refused at
    // the last download).
    bool ListMissing(int kind) const { return m_missingLists.at(static_cast<size_t>(kind)); }

    void BeginBusy();
    void EndBusy();

private:
    // HistoryDownloadHost
    int CountStorage(int kind) override;
    int ReadRecord(int kind, int index) override;
    void Progress(int kind, int position, int count) override;
    void ListRefused(int kind, int code) override;
    void Finished() override;
    // HistoryEraserHost
    int ReadLocation(int index) override;
    int EraseLocation(const PhoneBookItem& record) override;
    bool HasModemTime(const PhoneBookItem& record) const override;
    void StepDone() override;
    void RecordErased(const PhoneBookItem* record) override;
    void ShowEraseFailure() override;
    void ShowListChanged() override;
    void ShowListUnread() override;
    void ShowKeptRecordErased() override;
    void ShowListMoved() override;
    bool MayErase() override;
    uint64_t CallsEnded() const override { return m_callsEnded; }
    void ErasePaused() override { WriteNext(); }
    void EraseFinished(bool stale) override;
    // A delete that waited for the calls starts or goes on; false when it
    // still waits (or none does).
    bool GoOnDeleting();
    void WriteUnfiled(const std::shared_ptr<PhoneBookItem>& record);
    // A call written unfiled that the modem refused.
    void KeepUnfiled(const PhoneBookItem& record);

    // The modem answered the write of a finished call (stored or refused).
    void UpdateRecord(const PhoneBookItem& record, bool stored);
    // Files the finished call (m_filingRecord) into its folder the way the
    // modem filed it, or leaves it for later.
    void FileFinished(const PhoneBookItem& record, int kind, bool stored);
    // The refused call being filed is filed once the download that runs
    // ended, against the list it read.
    void FileAfterDownload();
    // The download read nothing: the calls that ended during it are filed
    // against the lists as shown.
    void ForgetEndedInDownload();
    void WriteRecord(std::shared_ptr<PhoneBookItem> record);
    // Writes the next finished call when none is being written or filed.
    void WriteNext();
    // Reads what the filing of the call asks for, or files it.
    void FileStep();
    // Returns the id of the record kept on the PC side (0 for the others).
    uint64_t FileRecord(const PhoneBookItem& record, int kind, HistoryFiled how);
    // Files the call this way, and reads the lists again when that is due.
    void FileAndReload(int kind, HistoryFiled how);
    // The read the filing needed was refused or cancelled (the modem went):
    // the call is filed the usual way, a refused one left for the next
    // download to tell.
    void FileUnread(int kind, HistoryFiled usual);
    // A location the filing needed was answered with errors twice.
    void FileUnknown(int kind);
    // The finished call is written and filed: the next one, or the erase.
    void WriteDone();
    // The delete's erase begins (the writes out were all answered).
    void StartEraser();
    void DownloadDone();
    // The list shows again the folder shown when the download began.
    void RefillShown();
    // The unsure writes the download did not find on the modem are kept on
    // the PC side (m_localPending). newOnTop: per list, the number of a
    // record the download found newly at its top, or empty.
    void KeepUnsureWrites(const std::array<std::vector<HistoryListEntry>, 3>& before,
                          std::array<QString, 3> newOnTop);
    // After a download or a delete: the reload asked for meanwhile, else the
    // refused records that waited are added.
    void AfterRun();
    // The calls kept for the lists the modem does not keep: read from their
    // file once, put back into the folders after a download, written again
    // whenever such a folder changed.
    void LoadKept();
    void RestoreKept();
    void SaveKept();

    std::array<FolderStore*, 3> m_folders;
    PbkRequests& m_requests;
    Hooks m_hooks;
    std::array<int, 3> m_limits{};
    std::array<int, 3> m_newRecords{};
    int m_shownKind = 0;
    int m_missed = 0;
    int m_busy = 0;
    bool m_pbReady = false;
    bool m_loaded = false;
    bool m_newMissed = false;
    bool m_msgIdle = true;
    bool m_pbIdle = true;

    // The download: the folder to show when it ends, whether the reads
    // began (the counts were all in).
    std::unique_ptr<HistoryDownload> m_download;
    // The download or eraser that just ended, freed at the next start (they
    // report their end from inside their own calls).
    std::unique_ptr<HistoryDownload> m_finishedDownload;
    std::unique_ptr<HistoryEraser> m_finishedEraser;
    FolderStore* m_showAfter = nullptr;
    bool m_readsStarted = false;
    std::array<bool, 3> m_missingLists{};
    // The calls kept on the PC, by list (the file's content).
    std::array<std::vector<PhoneBookItem>, 3> m_kept;
    bool m_keptLoaded = false;
    // The locations of each list the last download could not read.
    std::array<std::vector<int>, 3> m_unreadLocations;
    // The records whose time the modem gave (read by a download).
    std::unordered_set<uint64_t> m_modemTimed;
    // A reload asked for (or a finished call stored) while a download or a
    // delete ran: it runs when the run ends.
    bool m_reloadPending = false;
    // The reload asked for or running reads the lists for a call that ended
    // unseen (CheckUnseenCalls).
    bool m_unseenCheck = false;
    bool m_readForUnseen = false;  // the download that runs does
    // A ready phonebook's reload was skipped under a box.
    bool m_reloadAfterBoxes = false;
    // Finished calls kept on the PC side, added after the run: written
    // unfiled ahead of a power-off and refused, or unsure writes the last
    // download did not find on the modem.
    std::vector<PhoneBookItem> m_localPending;
    // Finished calls whose write the modem did not answer nor a read tell
    // about: the next download that ends says whether the modem holds them,
    // else they are kept on the PC side.
    std::vector<PhoneBookItem> m_unsureWrites;
    // The ids of the PC-side records of refused calls whose filing read the
    // modem was gone for: alike, as long as the user keeps them.
    std::unordered_set<uint64_t> m_unsureLocal;

    // Finished calls written or waiting to be, and whether one is out.
    int m_pendingWrites = 0;
    std::deque<std::shared_ptr<PhoneBookItem>> m_writeQueue;
    bool m_writeOut = false;
    // The finished call whose filing reads the modem, and its kind.
    std::unique_ptr<HistoryFiling> m_filing;
    std::shared_ptr<PhoneBookItem> m_filingRecord;
    bool m_filingStored = false;
    uint64_t m_filingRun = 0;  // which read a reply answers
    int m_filingRetries = 0;   // error answers to the read out

    std::unique_ptr<HistoryEraser> m_eraser;
    // A delete waiting for the writes out, and the records it takes.
    bool m_eraseWaiting = false;
    std::vector<uint64_t> m_deleteIds;
    // Calls that ended so far (the eraser checks that none ended under it).
    uint64_t m_callsEnded = 0;
    // The records of calls that ended while a download ran.
    std::unordered_set<const PhoneBookItem*> m_endedInDownload;
    // Those of the download that runs.
    std::unordered_set<const PhoneBookItem*> m_endedInThisDownload;
    // Refused calls queued to be filed without a write (FileAfterDownload).
    std::unordered_set<const PhoneBookItem*> m_fileOnly;
    // A call kept on the PC side that the modem's list may hold too (its
    // list holds the number without a time): said after the download.
    bool m_mayHoldTwice = false;
    // Whether the last download read each list as the folder held it
    // before (the modem had filed no call in it meanwhile).
    std::array<bool, 3> m_listAsBefore{};
    FolderStore* m_deleteFolder = nullptr;
    int m_deleteCount = 0;
    int m_deleteDone = 0;
    bool m_cleanMissed = false;
    // The replies' callbacks hold the records their requests point at and
    // this token: a reply after the core is gone frees its record only.
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
