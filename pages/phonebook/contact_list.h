#pragma once
// The contact list's changes without widgets: inserting and updating a
// contact, copying, moving and deleting contacts between the folders, the
// re-download a stale handset copy asks for first, and the contact jobs
// that write the modem's phonebook.
//
// Only one change of the modem's phonebook runs at a time. Every start
// either runs (holding the handset contacts and opening a busy section
// until the job ends) or is refused with a message and changes nothing.
// The widget shows the rows through the hooks.

#include "pages/phonebook/contact_job.h"
#include "pages/phonebook/contact_ops.h"

#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class FolderStore;
class PhoneBookItem;
class PhonebookCore;

class ContactList {
public:
    struct Hooks {
        std::function<FolderStore*()> shownFolder;                       // the folder the rows show
        std::function<void(FolderStore*)> showFolder;                    // select it in the tree and fill the rows
        std::function<void(PhoneBookItem*)> addRow;                      // a row at the end
        std::function<void(const ContactSet&)> removeRows;               // the rows of these contacts
        std::function<void(int row, PhoneBookItem*)> refreshRow;         // refresh and select the row
        std::function<void()> selectLastRow;
        std::function<void()> showStatus;
        std::function<void(const QString&)> showMessage;
        std::function<ShortenAnswer(const QString& full, const QString& cut)> askShorten;
        std::function<void(const QString& title)> openJobWindow;         // a set job's progress window
        std::function<void(int done, int count)> jobProgress;
        std::function<void()> closeJobWindow;
        std::function<void()> jobEnded;                                  // a job let the handset go
        std::function<void()> contactsChanged;                           // to the call history
        std::function<void()> contactsEdited;                            // to the message page
        std::function<bool()> modemTakes0x81;
        // A new contact that could not be written after a download it waited
        // for: back into the editor, so nothing typed is lost.
        std::function<void(std::unique_ptr<PhoneBookItem>)> keepTyped;
        // An edit of the row's contact that the modem did not store: back
        // into the editor.
        std::function<void(int row, PhoneBookItem* target, const PhoneBookItem& edited)> keepEdited;
    };

    // The change that waits for a fresh download of a stale handset copy.
    enum class PendingOp { None, Insert, Copy, Move };

    ContactList(PhonebookCore& core, Hooks hooks);
    ~ContactList();
    ContactList(const ContactList&) = delete;
    ContactList& operator=(const ContactList&) = delete;

    ContactJob& Job() { return m_job; }
    PendingOp Pending() const { return m_pending.op; }

    // Whether a change of the modem's phonebook may start now: no job runs,
    // no change waits for a download and no download runs.
    bool CanStartJob() const;

    // The editor's new contact for a folder. False when it was refused (a
    // job runs, its storage is full, there is no SIM to read before writing
    // or the modem refused the write or the read at once; the message has
    // been shown, nothing changed and the editor keeps what was typed). A
    // contact for a PC folder shows that folder with the new contact
    // selected.
    bool Insert(std::unique_ptr<PhoneBookItem> contact, FolderStore* folder);
    // The editor's changed contact for the row's contact (target) of the
    // shown folder. False when refused, as Insert (also when the modem
    // refused the replace at once). While the listed handset contacts may
    // be those of a SIM that left, the edit is written only onto a location
    // that still holds the listed contact; else it comes back in the editor.
    bool Update(int row, PhoneBookItem* target, std::unique_ptr<PhoneBookItem> contact);
    // False when refused.
    bool Copy(FolderStore* src, FolderStore* dst, std::vector<PhoneBookItem*> contacts);
    // fromClipboard: the contacts are the clipboard's (else each moved one
    // is also dropped from the clipboard). False when refused.
    bool Move(FolderStore* src, FolderStore* dst, std::vector<PhoneBookItem*> contacts, bool fromClipboard);
    // Deletes the contacts of a folder inside the Trash Can for good.
    void DeleteForGood(FolderStore* folder, const std::vector<PhoneBookItem*>& contacts);

    // The download the list asked for has ended; completed: it read the
    // whole phonebook.
    void AfterRedownload(bool completed);

private:
    // Refuses with the message when a change may not start now.
    bool StartOrRefuse();
    // Refuses with the message an erase of listed handset contacts, or an
    // edit that moves one to another storage, while they are those of a SIM
    // that left and a SIM is there unread.
    bool RefuseStaleHandset();
    // The bookkeeping of a running job: the handset held, a busy section
    // and, for a set job, its window.
    void BeginJob(const QString* windowTitle);
    void EndJob();
    // A change the modem never answered: the phonebook is read again.
    void ReadAfterUnanswered();
    bool ReserveLocation(PhoneBookItem& contact);
    void AppendContact(FolderStore* folder, PhoneBookItem* contact);
    // Takes the contact and starts its write; false (the contact left with
    // the caller) when its storage has no free location or the write was
    // refused at once. A write that fails later brings the contact back in
    // the editor (keepTyped).
    bool StartWrite(std::unique_ptr<PhoneBookItem>& contact);
    // Whether the handset list, read whole since, shows that the modem did
    // store the new contact whose write it never answered, and this contact
    // is that one again (what the editor got back): it is not written a
    // second time. Either way that write is forgotten.
    bool StoredUnanswered(const PhoneBookItem& contact);
    // A write the modem never answered (single or of a set job).
    void RememberUnanswered(const PhoneBookItem& written);
    // Of the contacts to copy or move onto the handset, the one whose earlier
    // write the modem never answered and which the handset list, read whole
    // since, shows stored (null for none); that write is forgotten.
    PhoneBookItem* TakeStoredUnanswered(const std::vector<PhoneBookItem*>& contacts);
    void KeepTyped(std::unique_ptr<PhoneBookItem> contact);
    // A new contact that waited for a read and was not written: back to
    // Insert while it still runs (the editor keeps it), else into the editor.
    void KeepInserted(std::unique_ptr<PhoneBookItem> contact);
    void Prepare(bool move, const std::vector<PhoneBookItem*>& contacts, FolderStore* src);
    // Whether the handset copy, read whole, lets a change start now
    // (kCurrent); else the change waits for a read of the SIM (kWaits), or
    // is refused with a message when there is no SIM to read (kRefused).
    enum class Stale { kCurrent, kWaits, kRefused };
    Stale CheckStale(const char* where, PendingOp op, const std::vector<PhoneBookItem*>& contacts, FolderStore* src,
                     std::unique_ptr<PhoneBookItem>* insert);
    void OnJobDone(int jobId, const std::vector<PhoneBookItem*>& done);
    void Show(const QString& text);

    PhonebookCore& m_core;
    Hooks m_hooks;
    ContactJob m_job;
    FolderStore* m_jobDst = nullptr;
    bool m_bJobWindow = false;
    struct PendingChange {
        PendingOp op = PendingOp::None;
        std::unique_ptr<PhoneBookItem> insert;
        std::vector<PhoneBookItem> saved;  // copy: the contacts as they were chosen
        std::vector<uint64_t> ids;         // move: the contacts chosen (PhoneBookItem::Id)
        FolderStore* src = nullptr;
    } m_pending;
    // The contact of the Insert that runs (null outside it).
    std::unique_ptr<PhoneBookItem>* m_insertCaller = nullptr;
    // The new contact whose write the modem never answered: the modem may
    // hold it at its location (name and number as written).
    struct MaybeStored {
        QString storage;
        int index = 0;
        QString name;
        QString number;
    };
    std::optional<MaybeStored> m_maybeStored;
    // Whether the complete handset list holds it at its location.
    bool HandsetHolds(const MaybeStored& maybe) const;
};
