#include "pages/phonebook/contact_list.h"

#include "pages/phonebook/pbk_texts.h"
#include "pages/phonebook/phonebook_core.h"

#include "app/core/folder_store.h"
#include "modem/data/phonebook_item.h"
#include "platform/trace.h"

#include <mutex>
#include <utility>

namespace {

const QString kSm = QStringLiteral("SM");

// Appended piece by piece: GCC 12 at -O2 and above reports a false
// -Warray-bounds inside std::string's operator+ chain of such a line.
void TraceComplete(const PbkSyncState& sync, const char* where) {
    std::string line = "[PHB ISSUE] m_bDownloadComplete = ";
    line += sync.downloadComplete ? '1' : '0';
    line += " (";
    line += where;
    line += ")\n";
    twl::TraceWrite(line);
}

}  // namespace

ContactList::ContactList(PhonebookCore& core, Hooks hooks)
    : m_core(core), m_hooks(std::move(hooks)),
      m_job(core.Sync(), core.Requests(), [&core] { return core.IsReady(); }) {
    m_job.showMessage = [this](const QString& t) { Show(t); };
    m_job.dropFromClipboard = [this](PhoneBookItem* c) { m_core.DropFromClipboard(c); };
    m_job.onProgress = [this](int done, int count) {
        if (m_hooks.jobProgress)
            m_hooks.jobProgress(done, count);
    };
    m_job.onDone = [this](int id, const std::vector<PhoneBookItem*>& done) { OnJobDone(id, done); };
    m_job.unansweredWrite = [this](const PhoneBookItem& copy) { RememberUnanswered(copy); };
}

ContactList::~ContactList() = default;

void ContactList::KeepTyped(std::unique_ptr<PhoneBookItem> contact) {
    if (contact && m_hooks.keepTyped)
        m_hooks.keepTyped(std::move(contact));
}

void ContactList::KeepInserted(std::unique_ptr<PhoneBookItem> contact) {
    if (m_insertCaller)
        *m_insertCaller = std::move(contact);
    else
        KeepTyped(std::move(contact));
}

void ContactList::Show(const QString& text) {
    if (m_hooks.showMessage)
        m_hooks.showMessage(text);
}

bool ContactList::CanStartJob() const {
    return m_job.Idle() && m_pending.op == PendingOp::None && !m_core.Downloading();
}

bool ContactList::StartOrRefuse() {
    if (CanStartJob())
        return true;
    Show(pbk::PbkText(pbk::kStrJobRunning));
    return false;
}

void ContactList::BeginJob(const QString* windowTitle) {
    m_core.HoldHandset();
    m_core.BeginBusy();
    m_bJobWindow = windowTitle != nullptr;
    if (m_bJobWindow && m_hooks.openJobWindow)
        m_hooks.openJobWindow(*windowTitle);
}

void ContactList::EndJob() {
    if (m_bJobWindow && m_hooks.closeJobWindow)
        m_hooks.closeJobWindow();
    m_bJobWindow = false;
    m_core.EndBusy();
    // Last: a download waiting for the handset may start here.
    m_core.ReleaseHandset();
    if (m_hooks.jobEnded)
        m_hooks.jobEnded();
}

void ContactList::ReadAfterUnanswered() {
    // The modem may or may not have stored the change: the phonebook is read
    // again now (once nothing holds its contacts), so that the list shows
    // what the modem holds rather than what was last read.
    if (m_core.IsReady() && !m_core.Downloading() && !m_core.DownloadWaiting())
        m_core.StartDownload(1);
}

bool ContactList::RefuseStaleHandset() {
    // A SIM is there, but the listed handset contacts are those of one that
    // left before it was read: their locations may hold other contacts on
    // it, which an erase would take, and its free locations may not be free.
    // (With no SIM there, the change is refused as the modem refuses it.)
    if (!m_core.HandsetStale() || !m_core.IsReady())
        return false;
    Show(pbk::PbkText(pbk::kStrStale));
    return true;
}

bool ContactList::ReserveLocation(PhoneBookItem& contact) {
    const int location = m_core.Sync().TakeLocation(contact.GetStorage());
    if (location == 0) {
        Show(pbk::PbkText(pbk::kStrFull));
        return false;
    }
    contact.SetIndex(location);
    return true;
}

void ContactList::AppendContact(FolderStore* folder, PhoneBookItem* c) {
    folder->AddItem(c);
    if (m_hooks.shownFolder && folder == m_hooks.shownFolder()) {
        if (m_hooks.addRow)
            m_hooks.addRow(c);
        if (m_hooks.selectLastRow)
            m_hooks.selectLastRow();
    }
    if (m_hooks.showStatus)
        m_hooks.showStatus();
}

bool ContactList::Insert(std::unique_ptr<PhoneBookItem> contact, FolderStore* folder) {
    if (!contact || !folder)
        return true;
    if (folder != m_core.Handset()) {
        PhoneBookItem* c = contact.release();
        if (m_hooks.shownFolder && m_hooks.shownFolder() != folder && m_hooks.showFolder) {
            folder->AddItem(c);
            m_hooks.showFolder(folder);  // its rows include the new contact
            if (m_hooks.selectLastRow)
                m_hooks.selectLastRow();
            if (m_hooks.showStatus)
                m_hooks.showStatus();
        } else {
            AppendContact(folder, c);
        }
        return true;
    }
    if (!StartOrRefuse())
        return false;
    // A contact the read settles at once (refused, or no read can start)
    // comes back here, so that the editor keeps it.
    m_insertCaller = &contact;
    const Stale stale = CheckStale("CPListCtrl:InsertContact", PendingOp::Insert, {}, nullptr, &contact);
    m_insertCaller = nullptr;
    if (stale != Stale::kCurrent)
        return !contact;
    // A full storage keeps what was typed in the editor.
    return StartWrite(contact);
}

void ContactList::RememberUnanswered(const PhoneBookItem& written) {
    MaybeStored maybe{written.GetStorage(), written.GetIndex(), {}, {}};
    written.GetNameNumber(maybe.name, maybe.number);
    m_maybeStored = maybe;
}

bool ContactList::HandsetHolds(const MaybeStored& maybe) const {
    FolderStore* handset = m_core.Handset();
    if (!handset || !m_core.Sync().downloadComplete)
        return false;
    bool held = false;
    handset->ForEachItemLocked<PhoneBookItem>([&](PhoneBookItem* p) {
        QString name, number;
        p->GetNameNumber(name, number);
        held = held || (p->GetStorage() == maybe.storage && p->GetIndex() == maybe.index && name == maybe.name &&
                        number == maybe.number);
    });
    if (held)
        twl::TraceWrite("[PHB ISSUE] a contact whose write was not answered is on the modem: not written again\n");
    return held;
}

bool ContactList::StoredUnanswered(const PhoneBookItem& contact) {
    const std::optional<MaybeStored> maybe = std::exchange(m_maybeStored, std::nullopt);
    if (!maybe || contact.GetStorage() != maybe->storage)
        return false;
    QString name, number;
    contact.GetNameNumber(name, number);
    return name == maybe->name && number == maybe->number && HandsetHolds(*maybe);
}

PhoneBookItem* ContactList::TakeStoredUnanswered(const std::vector<PhoneBookItem*>& contacts) {
    const std::optional<MaybeStored> maybe = std::exchange(m_maybeStored, std::nullopt);
    if (!maybe)
        return nullptr;
    for (PhoneBookItem* c : contacts) {
        QString name, number;
        if (c)
            c->GetNameNumber(name, number);
        if (c && name == maybe->name && number == maybe->number)
            return HandsetHolds(*maybe) ? c : nullptr;
    }
    return nullptr;
}

bool ContactList::StartWrite(std::unique_ptr<PhoneBookItem>& contact) {
    // The modem stored it already: the contact is listed as the download
    // read it, and saving it again is done (an exit waiting for the save
    // hears so).
    if (StoredUnanswered(*contact)) {
        contact.reset();
        if (m_hooks.jobEnded)
            m_hooks.jobEnded();
        return true;
    }
    if (!ReserveLocation(*contact))
        return false;
    FolderStore* handset = m_core.Handset();
    BeginJob(nullptr);
    // Not written, what was typed is kept: a write refused at once goes back
    // to the caller (the editor still open), a failed one into the editor.
    auto starting = std::make_shared<bool>(true);
    auto refused = std::make_shared<std::unique_ptr<PhoneBookItem>>();
    m_job.StartWrite(std::move(contact),
                     [this, handset, starting, refused](std::unique_ptr<PhoneBookItem> c, bool written) {
                         if (written) {
                             AppendContact(handset, c.release());
                             if (m_hooks.contactsEdited)
                                 m_hooks.contactsEdited();
                         }
                         EndJob();
                         if (written)
                             return;
                         // The modem may hold it now: the read that follows tells.
                         if (m_job.LastUnanswered())
                             RememberUnanswered(*c);
                         if (*starting)
                             *refused = std::move(c);
                         else
                             KeepTyped(std::move(c));
                         if (m_job.TimedOut())
                             ReadAfterUnanswered();
                     });
    *starting = false;
    if (*refused) {
        contact = std::move(*refused);
        return false;
    }
    return true;
}

bool ContactList::Update(int row, PhoneBookItem* target, std::unique_ptr<PhoneBookItem> contact) {
    if (!target || !contact)
        return true;
    FolderStore* shown = m_hooks.shownFolder ? m_hooks.shownFolder() : nullptr;
    if (shown != m_core.Handset()) {
        if (shown) {
            std::lock_guard lock(shown->Mutex());
            *target = *contact;
        } else {
            *target = *contact;
        }
        if (m_hooks.refreshRow)
            m_hooks.refreshRow(row, target);
        return true;
    }
    if (!StartOrRefuse())
        return false;
    // The listed contacts may be those of a SIM that left, and the location
    // another SIM's contact now: the location is read first and written only
    // while it holds the listed contact. A free location taken from the
    // listed SIM's is not known to be free.
    const bool stale = m_core.HandsetStale() && m_core.IsReady();
    const bool moves = contact->GetStorage() != target->GetStorage();
    if (stale && moves && RefuseStaleHandset())
        return false;
    // A full storage keeps the change in the editor.
    if (moves && !ReserveLocation(*contact))
        return false;
    BeginJob(nullptr);
    // Not stored, the edit is kept: one refused at once stays in the editor
    // (still open), one that failed comes back in it, before the job lets
    // the handset go (the editor holds it again).
    const auto edited = std::make_shared<const PhoneBookItem>(*contact);
    auto starting = std::make_shared<bool>(true);
    auto refused = std::make_shared<bool>(false);
    m_job.StartReplace(
        row, target, std::move(contact),
        [this, row, target, edited, starting, refused](const ReplaceResult& r) {
            if (r.freedLocation)
                m_core.Sync().ReturnLocation(r.freedStorage, r.freedLocation);
            if (r.row >= 0) {
                if (m_hooks.refreshRow)
                    m_hooks.refreshRow(r.row, target);
                if (m_hooks.contactsEdited)
                    m_hooks.contactsEdited();
            } else {
                // One never answered was told by the job.
                if (r.moved)
                    Show(pbk::PbkText(pbk::kStrStale));
                else if (!r.unanswered)
                    Show(pbk::PbkText(pbk::kStrUpdateFailed));
                *refused = *starting;
                if (!*starting && m_hooks.keepEdited)
                    m_hooks.keepEdited(row, target, *edited);
            }
            EndJob();
            if (r.unanswered && m_job.TimedOut())
                ReadAfterUnanswered();
        },
        m_core.Handset(), stale);
    *starting = false;
    return !*refused;
}

bool ContactList::Copy(FolderStore* src, FolderStore* dst, std::vector<PhoneBookItem*> contacts) {
    if (!dst)
        return true;
    const int cls = ClassifyTransfer(src, dst, m_core.Handset());
    if (cls == 0 || cls == 2) {
        if (!StartOrRefuse())
            return false;
        const Stale stale = CheckStale("CopyContact", PendingOp::Copy, contacts, src, nullptr);
        if (stale == Stale::kCurrent)
            Prepare(false, contacts, src);
        return stale != Stale::kRefused;
    }
    const bool shown = m_hooks.shownFolder && dst == m_hooks.shownFolder();
    for (PhoneBookItem* c : CopyToPcFolder(contacts, *dst)) {
        if (shown && m_hooks.addRow)
            m_hooks.addRow(c);
    }
    if (m_hooks.showStatus)
        m_hooks.showStatus();
    return true;
}

bool ContactList::Move(FolderStore* src, FolderStore* dst, std::vector<PhoneBookItem*> contacts, bool fromClipboard) {
    if (!src || !dst)
        return true;
    if (src == dst) {
        Show(pbk::PbkText(pbk::kStrSameFolder));
        return false;
    }
    switch (ClassifyTransfer(src, dst, m_core.Handset())) {
        case 1: {
            if (!StartOrRefuse() || RefuseStaleHandset())
                return false;
            m_jobDst = dst;
            const QString title =
                pbk::PbkText(dst == m_core.Trash() ? pbk::kStrDeleting : pbk::kStrCopying);
            BeginJob(&title);
            if (!m_job.StartSet(kJobMoveOut, contacts, src, dst, fromClipboard))
                EndJob();
            break;
        }
        case 2: {
            if (!StartOrRefuse())
                return false;
            // Only contacts that are still in the folder they come from (a
            // contact kept on the clipboard may have moved since).
            const std::vector<PhoneBookItem*> still = ContactsWithIds(*src, ContactIds(contacts));
            const Stale stale = CheckStale("MoveContact", PendingOp::Move, still, src, nullptr);
            if (stale == Stale::kRefused)
                return false;
            if (stale == Stale::kCurrent)
                Prepare(true, still, src);
            break;
        }
        default: {
            const bool shown = m_hooks.shownFolder && dst == m_hooks.shownFolder();
            const std::vector<PhoneBookItem*> moved = MoveBetweenFolders(contacts, *src, *dst);
            const ContactSet set(moved.begin(), moved.end());
            if (!fromClipboard)
                m_core.DropFromClipboard(set);
            if (m_hooks.removeRows)
                m_hooks.removeRows(set);
            for (PhoneBookItem* c : moved) {
                if (shown && m_hooks.addRow)
                    m_hooks.addRow(c);
            }
            if (m_hooks.showStatus)
                m_hooks.showStatus();
            break;
        }
    }
    if (m_hooks.contactsChanged)
        m_hooks.contactsChanged();
    return true;
}

void ContactList::DeleteForGood(FolderStore* folder, const std::vector<PhoneBookItem*>& contacts) {
    // One pass over the rows and one over the folder, whatever the count.
    const ContactSet doomed(contacts.begin(), contacts.end());
    m_core.DropFromClipboard(doomed);
    if (m_hooks.removeRows)
        m_hooks.removeRows(doomed);
    for (PhoneBookItem* c : TakeContacts(*folder, doomed))
        delete c;
    if (m_hooks.showStatus)
        m_hooks.showStatus();
    if (m_hooks.contactsChanged)
        m_hooks.contactsChanged();
    if (m_hooks.contactsEdited)
        m_hooks.contactsEdited();
}

void ContactList::Prepare(bool move, const std::vector<PhoneBookItem*>& chosen, FolderStore* src) {
    // The modem stored the contact whose write it did not answer before: it
    // is not written again; moved, it leaves its PC folder as a written one
    // does (the handset lists the modem's copy).
    std::vector<PhoneBookItem*> contacts = chosen;
    if (PhoneBookItem* stored = TakeStoredUnanswered(contacts)) {
        std::erase(contacts, stored);
        if (move && src) {
            const ContactSet gone{stored};
            m_core.DropFromClipboard(gone);
            if (m_hooks.removeRows)
                m_hooks.removeRows(gone);
            for (PhoneBookItem* c : TakeContacts(*src, gone))
                delete c;
            if (m_hooks.contactsChanged)
                m_hooks.contactsChanged();
        }
        if (m_hooks.showStatus)
            m_hooks.showStatus();
        if (contacts.empty()) {
            if (m_hooks.jobEnded)
                m_hooks.jobEnded();
            return;
        }
    }
    const bool takes0x81 = m_hooks.modemTakes0x81 && m_hooks.modemTakes0x81();
    PreparedContacts p =
        PrepareForHandset(contacts, move, m_core.Sync(), m_core.MaxNameLength(kSm), takes0x81, m_hooks.askShorten);
    if (p.items.empty()) {
        if (p.notPlaced)
            Show(pbk::PbkText(pbk::kStrFull));
        return;
    }
    if (p.notPlaced)
        Show(pbk::PbkText(move ? pbk::kStrNoSpaceMoved : pbk::kStrNoSpaceCopied).arg(p.items.size()));
    m_jobDst = m_core.Handset();
    const QString title = pbk::PbkText(pbk::kStrCopying);
    BeginJob(&title);
    std::vector<PhoneBookItem*> items = p.items;
    if (!m_job.StartSet(move ? kJobMoveIn : kJobCopyIn, std::move(items), src, m_core.Handset(), true,
                        std::move(p.originals))) {
        for (PhoneBookItem* c : p.items) {
            m_core.Sync().ReturnLocation(c->GetStorage(), c->GetIndex());
            delete c;
        }
        EndJob();
    }
}

void ContactList::OnJobDone(int jobId, const std::vector<PhoneBookItem*>& done) {
    const bool shown = m_hooks.shownFolder && m_hooks.shownFolder() == m_jobDst;
    if (jobId != kJobCopyIn && m_hooks.removeRows)
        m_hooks.removeRows(ContactSet(done.begin(), done.end()));
    for (PhoneBookItem* c : done) {
        if (shown && m_hooks.addRow)
            m_hooks.addRow(c);
    }
    if (m_hooks.selectLastRow)
        m_hooks.selectLastRow();
    if (m_hooks.showStatus)
        m_hooks.showStatus();
    EndJob();
    if (m_hooks.contactsChanged)
        m_hooks.contactsChanged();
}

ContactList::Stale ContactList::CheckStale(const char* where, PendingOp op,
                                          const std::vector<PhoneBookItem*>& contacts, FolderStore* src,
                                          std::unique_ptr<PhoneBookItem>* insert) {
    PbkSyncState& sync = m_core.Sync();
    TraceComplete(sync, where);
    if (sync.downloadComplete)
        return Stale::kCurrent;
    if (!m_core.IsReady()) {
        // No SIM to read (it went, or the modem did, or its phonebook is
        // not ready yet): nothing is written, as the modem would refuse the
        // write, and the folder of the SIM that was read stays listed. A new
        // contact stays with the caller.
        Show(pbk::PbkText(pbk::kStrFailedWrite));
        return Stale::kRefused;
    }
    m_pending = PendingChange();
    m_pending.op = op;
    if (insert)
        m_pending.insert = std::move(*insert);
    m_pending.src = src;
    m_pending.ids = ContactIds(contacts);
    for (PhoneBookItem* c : contacts) {
        if (c)
            m_pending.saved.push_back(*c);
    }
    // After the SIM went and came (the same or another) the read is due
    // anyway: the change waits for it without a word, and is told only if
    // the read does not complete.
    if (!m_core.HandsetStale())
        Show(pbk::PbkText(pbk::kStrStale));
    if (!m_core.StartDownload(1) && !m_core.DownloadWaiting())
        AfterRedownload(false);
    return Stale::kWaits;
}

void ContactList::AfterRedownload(bool completed) {
    PendingChange p = std::move(m_pending);
    m_pending = PendingChange();
    if (p.op == PendingOp::None)
        return;
    PbkSyncState& sync = m_core.Sync();
    TraceComplete(sync, "OnAfterReDownload");
    if (!completed || !sync.downloadComplete) {
        // The free locations are not known: the contact waiting to be
        // written is not written; the user is told so and gets it back in
        // the editor.
        if (p.op == PendingOp::Insert && p.insert) {
            Show(pbk::PbkText(pbk::kStrFailedWrite));
            KeepInserted(std::move(p.insert));
        }
        return;
    }
    switch (p.op) {
        case PendingOp::Insert:
            if (p.insert && !StartWrite(p.insert))
                KeepInserted(std::move(p.insert));
            break;
        case PendingOp::Copy: {
            std::vector<PhoneBookItem*> copies;
            for (PhoneBookItem& c : p.saved)
                copies.push_back(&c);
            Prepare(false, copies, p.src == m_core.Handset() ? nullptr : p.src);
            break;
        }
        case PendingOp::Move: {
            if (!p.src)
                break;
            // The contacts the user chose, by identity, if they are still
            // in their folder: never others alike in name and number.
            Prepare(true, ContactsWithIds(*p.src, p.ids), p.src);
            break;
        }
        case PendingOp::None: break;
    }
}
