#pragma once
// Contact jobs: every change of the modem's phonebook runs as a chain of
// agent requests, one contact at a time, each next request started by the
// reply to the previous one. The job keeps the folders of the phonebook
// store in step as each contact succeeds; the owner (the contact list)
// updates its rows from the callbacks.
//
// A request the modem never answers (a time-out, an unplug, the session
// closed) may have changed the modem's phonebook: the handset list is then
// marked incomplete, so the next change into the handset downloads first,
// no location it touched is taken for free, a contact being erased is kept
// on the PC (moved as if erased: the modem may have erased it), and the job
// stops there.
//
// Kinds: write one contact, replace one contact, and the set jobs: copy
// into the handset (job id 3), erase out of the handset into a PC folder or
// the Trash Can (job id 1), write and move from a PC folder into the
// handset (job id 2). Contacts to write already carry their target storage
// and a location reserved from the free-location index.

#include "pages/phonebook/pbk_requests.h"
#include "pages/phonebook/pbk_rules.h"

#include "app/ui/ids.h"

#include <QString>

#include <functional>
#include <memory>
#include <vector>

class FolderStore;
class PhoneBookItem;

enum ContactJobId : int { kJobSingle = 0, kJobMoveOut = 1, kJobMoveIn = 2, kJobCopyIn = 3 };

// How a request that changes the modem's phonebook ended.
enum class PbkOutcome {
    kDone,
    // Refused, or answered with a failure: the modem's phonebook is as it was.
    kFailed,
    // Sent but never answered: it timed out, or was cancelled as the
    // session closed or the modem went. The modem may have done it.
    kUnanswered,
};
PbkOutcome PbkOutcomeOf(int code, bool ok);

// Whether a contact holds details a modem storage does not keep (home,
// company, e-mail, office, fax, birthday or further texts).
bool HoldsMoreThanTheSim(const PhoneBookItem& contact);

// The result of a replace: the row (-1 on failure) and, when the storage
// changed, the location that is free again (of the old contact on success,
// of the new one on failure); location 0 when the storage did not change.
struct ReplaceResult {
    int row = -1;
    int freedLocation = 0;
    QString freedStorage;
    // The modem never answered: it may have stored the change (the handset
    // list is then marked incomplete and no location is freed).
    bool unanswered = false;
    // Read again first, the location no longer held the list's contact (or
    // could not be read): nothing was written.
    bool moved = false;
};

class ContactJob {
public:
    // ready: whether the phonebook is ready; a request is sent only then,
    // otherwise it counts as refused.
    ContactJob(PbkSyncState& sync, PbkRequests& requests, std::function<bool()> ready);
    ~ContactJob();
    ContactJob(const ContactJob&) = delete;
    ContactJob& operator=(const ContactJob&) = delete;

    // Writes one new contact into its storage at its reserved location. The
    // job owns the contact until done, which gets it back either way; on
    // failure its location is returned, the download marked incomplete and
    // the message shown first (what was typed is the caller's to keep).
    bool StartWrite(std::unique_ptr<PhoneBookItem> contact,
                    std::function<void(std::unique_ptr<PhoneBookItem> contact, bool written)> done);

    // Replaces the list's contact (in the handset folder) by the new
    // contact's fields: the modem's entry first, then, in the reply on this
    // thread and under the folder's mutex (when given), the list's contact.
    // A refused replace is reported like a failed one. readFirst: the list's
    // location is read first and the replace goes out only while it still
    // holds the list's contact (name and number as last read).
    bool StartReplace(int row, PhoneBookItem* listContact, std::unique_ptr<PhoneBookItem> newContact,
                      std::function<void(const ReplaceResult&)> done, FolderStore* folder = nullptr,
                      bool readFirst = false);

    // A set job (job id 1, 2 or 3) over the contacts from src to dst.
    // Copy (3): the contacts are new prepared copies the job owns; written
    // ones are appended to dst, the rest deleted. Move in (2): prepared
    // copies the job owns, with originals (the PC contacts, one per copy):
    // as each copy is written its original takes the copy's fields and moves
    // from src to dst; an original whose copy was not written is left as it
    // was; an original with details the SIM does not keep stays whole in
    // src instead, its written copy goes to dst, and the user is told so.
    // Move out (1): handset contacts, erased and moved to dst with
    // storage "PC".
    // fromClipboard: the contacts are the page's clipboard (else a moved
    // contact is also dropped from the clipboard through dropFromClipboard).
    bool StartSet(int jobId, std::vector<PhoneBookItem*> contacts, FolderStore* src, FolderStore* dst,
                  bool fromClipboard = true, std::vector<PhoneBookItem*> originals = {});

    // The running request ends the job at its step.
    void Cancel() { m_bCancel = true; }
    bool Idle() const { return m_bIdle; }
    // The last job's last request timed out: the modem, still there, did
    // not answer (a cancel means the session or the modem went).
    bool TimedOut() const { return m_bTimedOut; }
    // The last job's last request was sent and never answered (timed out,
    // or cancelled as the session closed or the modem went).
    bool LastUnanswered() const { return m_bUnanswered; }
    int JobId() const { return m_nJobId; }

    // Progress of a set job: contacts done so far and the count.
    std::function<void(int done, int count)> onProgress;
    // The set job has ended: its id and the contacts it finished.
    std::function<void(int jobId, const std::vector<PhoneBookItem*>& done)> onDone;
    std::function<void(const QString& text)> showMessage;
    std::function<void(PhoneBookItem* contact)> dropFromClipboard;
    // A set job's write the modem never answered: the copy as it was to be
    // stored (storage, location, name), which the modem may hold now.
    std::function<void(const PhoneBookItem& copy)> unansweredWrite;

private:
    // The callback of a request: handle(outcome) while the job lives. It holds
    // m_keep's holder, into which a job that goes while the request is out
    // moves the contact the request works on.
    std::function<void(int, bool)> Reply(std::function<void(PbkOutcome)> handle);
    // The first contact from pos on (pos moved to it), or null after
    // finishing the set when none is left.
    PhoneBookItem* NextContact(size_t& pos);
    void WriteStep(size_t pos);
    void EraseStep(size_t pos);
    void OnWritten(size_t pos, PbkOutcome outcome);
    void OnErased(size_t pos, PbkOutcome outcome);
    // The modem did not answer: the handset list is incomplete (where: the
    // trace's reason) and the user is told.
    void Unanswered(const char* where);
    void FinishSet();
    void Show(twl::StringId text);

    PbkSyncState& m_sync;
    PbkRequests& m_requests;
    std::function<bool()> m_ready;
    int m_nKind = 0;
    int m_nJobId = 0;
    std::vector<PhoneBookItem*> m_contacts;
    std::vector<PhoneBookItem*> m_originals;  // move in: the PC contact of each copy
    std::vector<PhoneBookItem*> m_done;
    size_t m_nPos = 0;  // the first position not yet finished
    int m_nProgress = 0;
    int m_nKeptWhole = 0;  // move in: PC contacts kept whole beside their SIM copy
    FolderStore* m_src = nullptr;
    FolderStore* m_dst = nullptr;
    bool m_bFromClipboard = true;
    bool m_bIdle = true;
    bool m_bTimedOut = false;
    bool m_bUnanswered = false;
    bool m_bCancel = false;
    // Single jobs.
    std::unique_ptr<PhoneBookItem> m_single;
    std::unique_ptr<PhoneBookItem> m_oldCopy;
    // The holder shared with the callback of the request out, if any.
    std::shared_ptr<std::unique_ptr<PhoneBookItem>> m_keep;
    std::shared_ptr<int> m_alive = std::make_shared<int>(0);
};
