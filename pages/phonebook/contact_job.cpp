#include "pages/phonebook/contact_job.h"
#include "pages/phonebook/pbk_texts.h"

#include "app/core/folder_store.h"
#include "modem/data/phonebook_item.h"
#include "modem/link/me_drv.h"
#include "platform/trace.h"

#include <mutex>
#include <utility>


namespace {

enum Kind : int { kWriteOne = 1, kReplace = 2, kCopySet = 3, kEraseSet = 4, kMoveInSet = 5 };

const QString kPc = QStringLiteral("PC");

}  // namespace

bool HoldsMoreThanTheSim(const PhoneBookItem& contact) {
    return contact.GetDetails() != Advanced_PBItem_Struct();
}

PbkOutcome PbkOutcomeOf(int code, bool ok) {
    if (code == RESULT_TIMEOUT || code == RESULT_CANCELLED)
        return PbkOutcome::kUnanswered;
    return code == 0 && ok ? PbkOutcome::kDone : PbkOutcome::kFailed;
}

ContactJob::ContactJob(PbkSyncState& sync, PbkRequests& requests, std::function<bool()> ready)
    : m_sync(sync), m_requests(requests), m_ready(std::move(ready)) {}

ContactJob::~ContactJob() {
    // The program may end while a job runs. The contact a request is out
    // for goes with that request's callback, which the agent keeps until it
    // has finished with the contact; the job's other prepared copies go now.
    const bool ownsContacts = m_nKind == kCopySet || m_nKind == kMoveInSet;
    if (m_keep) {
        if (m_single) {
            *m_keep = std::move(m_single);
        } else if (ownsContacts && m_nPos < m_contacts.size() && m_contacts[m_nPos]) {
            m_keep->reset(m_contacts[m_nPos]);
            m_contacts[m_nPos] = nullptr;
        }
    }
    if (ownsContacts) {
        for (PhoneBookItem* c : m_contacts)
            delete c;
    }
    if (m_nKind == kCopySet) {
        for (PhoneBookItem* c : m_done)
            delete c;
    }
}

std::function<void(int, bool)> ContactJob::Reply(std::function<void(PbkOutcome)> handle) {
    auto keep = std::make_shared<std::unique_ptr<PhoneBookItem>>();
    m_keep = keep;
    std::weak_ptr<int> alive = m_alive;
    return [this, alive, keep, handle = std::move(handle)](int code, bool ok) {
        if (alive.expired())
            return;  // the job is gone; keep frees what it left to the request
        m_keep.reset();
        m_bTimedOut = code == RESULT_TIMEOUT;
        m_bUnanswered = PbkOutcomeOf(code, ok) == PbkOutcome::kUnanswered;
        handle(PbkOutcomeOf(code, ok));
    };
}

void ContactJob::Show(twl::StringId text) {
    if (showMessage)
        showMessage(pbk::PbkText(text));
}

void ContactJob::Unanswered(const char* where) {
    m_sync.SetComplete(false, where);
    Show(pbk::kStrNotAnswered);
}

bool ContactJob::StartWrite(std::unique_ptr<PhoneBookItem> contact,
                            std::function<void(std::unique_ptr<PhoneBookItem>, bool)> done) {
    if (!m_bIdle || !contact)
        return false;
    m_nKind = kWriteOne;
    m_nJobId = kJobSingle;
    m_bIdle = false;
    m_bTimedOut = false;
    m_bUnanswered = false;
    m_single = std::move(contact);
    PhoneBookItem* item = m_single.get();
    auto finish = [this, done = std::move(done)](PbkOutcome outcome) {
        std::unique_ptr<PhoneBookItem> item = std::move(m_single);
        m_bIdle = true;
        if (outcome == PbkOutcome::kFailed) {
            m_sync.ReturnLocation(item->GetStorage(), item->GetIndex());
            Show(pbk::kStrFailedWrite);
            m_sync.SetComplete(false, "OnPbThreadInsert()");
        } else if (outcome == PbkOutcome::kUnanswered) {
            // Its location may hold it now: not free again.
            Unanswered("OnPbThreadInsert(): no answer");
        }
        if (done)
            done(std::move(item), outcome == PbkOutcome::kDone);
    };
    auto shared = std::make_shared<decltype(finish)>(std::move(finish));
    const int code = m_ready && m_ready() ? m_requests.Write(item, item->GetStorage(),
                                                             Reply([shared](PbkOutcome o) { (*shared)(o); }))
                                          : kPbkRefusedNotReady;
    if (code != 0) {
        m_keep.reset();
        (*shared)(PbkOutcome::kFailed);
    }
    return true;
}

bool ContactJob::StartReplace(int row, PhoneBookItem* listContact, std::unique_ptr<PhoneBookItem> newContact,
                              std::function<void(const ReplaceResult&)> done, FolderStore* folder, bool readFirst) {
    if (!m_bIdle || !listContact || !newContact)
        return false;
    m_nKind = kReplace;
    m_nJobId = kJobSingle;
    m_bIdle = false;
    m_bTimedOut = false;
    m_bUnanswered = false;
    m_oldCopy = std::make_unique<PhoneBookItem>(*listContact);
    const bool changed = listContact->GetStorage() != newContact->GetStorage();
    const int newLocation = newContact->GetIndex();
    const QString newStorage = newContact->GetStorage();
    // What the list's contact becomes once stored: the new content, without
    // the details the modem does not keep.
    auto stored = std::make_shared<PhoneBookItem>(*newContact);
    stored->Details().Clear();
    auto finish = [this, row, changed, newLocation, newStorage, listContact, folder, stored,
                   done = std::move(done)](PbkOutcome outcome, bool moved) {
        const bool ok = !moved && outcome == PbkOutcome::kDone;
        if (ok) {
            // Here, on the window thread, and not on the agent's: the list's
            // contact is read by this thread (the caption, the number index).
            if (folder) {
                std::lock_guard lock(folder->Mutex());
                *listContact = *stored;
            } else {
                *listContact = *stored;
            }
        }
        ReplaceResult r;
        r.row = ok ? row : -1;
        r.moved = moved;
        r.unanswered = !moved && outcome == PbkOutcome::kUnanswered;
        if (r.unanswered) {
            // The modem may have erased the old entry, written the new one,
            // or both: neither location is free for sure.
            Unanswered("OnPbThreadReplace(): no answer");
        } else if (changed) {
            r.freedLocation = ok ? m_oldCopy->GetIndex() : newLocation;
            r.freedStorage = ok ? m_oldCopy->GetStorage() : newStorage;
        }
        m_oldCopy.reset();
        m_bIdle = true;
        if (done)
            done(r);
    };
    auto shared = std::make_shared<decltype(finish)>(std::move(finish));
    // The request keeps copies of its own and leaves the list's contact alone.
    auto replace = [this, listContact, shared](const PhoneBookItem& content) {
        auto reply = Reply([shared](PbkOutcome o) { (*shared)(o, false); });
        const int code =
            m_ready && m_ready() ? m_requests.Replace(listContact, content, std::move(reply)) : kPbkRefusedNotReady;
        if (code != 0) {
            m_keep.reset();
            (*shared)(PbkOutcome::kFailed, false);
        }
    };
    if (!readFirst) {
        replace(*newContact);
        return true;
    }
    // The location as the modem holds it now; the job owns the read's
    // contact (a job that goes first hands it to the request).
    auto content = std::shared_ptr<const PhoneBookItem>(std::move(newContact));
    m_single = std::make_unique<PhoneBookItem>();
    auto check = [this, replace, shared, content](PbkOutcome outcome) {
        const std::unique_ptr<PhoneBookItem> read = std::move(m_single);
        QString listedName, listedNumber, name, number;
        m_oldCopy->GetNameNumber(listedName, listedNumber);
        read->GetNameNumber(name, number);
        if (outcome == PbkOutcome::kDone && name == listedName && number == listedNumber) {
            replace(*content);
            return;
        }
        twl::TraceWrite("[PHB ISSUE] the location to replace no longer holds the listed contact: not written\n");
        (*shared)(outcome, true);
    };
    const int code = m_ready && m_ready() ? m_requests.Read(m_single.get(), m_oldCopy->GetStorage(),
                                                            m_oldCopy->GetIndex(), Reply(std::move(check)))
                                          : kPbkRefusedNotReady;
    if (code != 0) {
        m_keep.reset();
        m_single.reset();
        (*shared)(PbkOutcome::kFailed, true);
    }
    return true;
}

bool ContactJob::StartSet(int jobId, std::vector<PhoneBookItem*> contacts, FolderStore* src, FolderStore* dst,
                          bool fromClipboard, std::vector<PhoneBookItem*> originals) {
    if (!m_bIdle || contacts.empty() || !dst || (jobId != kJobCopyIn && !src))
        return false;
    if (jobId == kJobMoveIn && originals.size() != contacts.size())
        return false;
    switch (jobId) {
        case kJobMoveOut: m_nKind = kEraseSet; break;
        case kJobMoveIn: m_nKind = kMoveInSet; break;
        case kJobCopyIn: m_nKind = kCopySet; break;
        default: return false;
    }
    m_nJobId = jobId;
    m_contacts = std::move(contacts);
    m_originals = std::move(originals);
    m_done.clear();
    m_src = src;
    m_dst = dst;
    m_bFromClipboard = fromClipboard;
    m_bCancel = false;
    m_bIdle = false;
    m_bTimedOut = false;
    m_bUnanswered = false;
    m_nPos = 0;
    m_nProgress = 0;
    m_nKeptWhole = 0;
    if (onProgress)
        onProgress(0, static_cast<int>(m_contacts.size()));
    if (m_nKind == kEraseSet)
        EraseStep(0);
    else
        WriteStep(0);
    return true;
}

PhoneBookItem* ContactJob::NextContact(size_t& pos) {
    while (pos < m_contacts.size() && !m_contacts[pos])
        ++pos;
    m_nPos = pos;
    if (pos >= m_contacts.size()) {
        FinishSet();
        return nullptr;
    }
    return m_contacts[pos];
}

void ContactJob::WriteStep(size_t pos) {
    PhoneBookItem* c = NextContact(pos);
    if (!c)
        return;
    const int code = m_ready && m_ready() ? m_requests.Write(c, c->GetStorage(), Reply([this, pos](PbkOutcome o) {
                                                                 OnWritten(pos, o);
                                                             }))
                                          : kPbkRefusedNotReady;
    if (code != 0) {
        m_keep.reset();
        OnWritten(pos, PbkOutcome::kFailed);
    }
}

void ContactJob::OnWritten(size_t pos, PbkOutcome outcome) {
    PhoneBookItem* c = m_contacts[pos];
    m_contacts[pos] = nullptr;
    ++m_nProgress;
    const bool ok = outcome == PbkOutcome::kDone;
    if (outcome == PbkOutcome::kUnanswered) {
        // The copy may be on the modem now, at its location, which is not
        // free again; a PC contact to move in stays where it was.
        if (unansweredWrite)
            unansweredWrite(*c);
        delete c;
        Unanswered(m_nKind == kCopySet ? "OnPbThreadInsert(JOB_PBCOPY): no answer"
                                       : "OnPbThreadInsertMove(JOB_PBINSERTMOVE): no answer");
    } else if (m_nKind == kCopySet) {
        if (ok) {
            m_done.push_back(c);
        } else {
            m_sync.ReturnLocation(c->GetStorage(), c->GetIndex());
            delete c;
            Show(pbk::kStrFailedWrite);
            m_sync.SetComplete(false, "OnPbThreadInsert(JOB_PBCOPY)");
        }
    } else if (ok && HoldsMoreThanTheSim(*m_originals[pos])) {
        // The SIM keeps a name and a number only: the PC contact stays
        // whole where it is, and the SIM's copy is listed beside it (said
        // when the job ends).
        m_dst->AddItem(c);
        m_done.push_back(c);
        ++m_nKeptWhole;
    } else if (ok) {
        // The PC contact becomes what was written (storage, location and
        // the fitted name) only now that the write succeeded.
        PhoneBookItem* original = m_originals[pos];
        {
            std::lock_guard lock(m_src->Mutex());
            *original = *c;
        }
        delete c;
        m_src->MoveItem(original, *m_dst);
        if (!m_bFromClipboard && dropFromClipboard)
            dropFromClipboard(original);
        m_done.push_back(original);
    } else {
        m_sync.ReturnLocation(c->GetStorage(), c->GetIndex());
        delete c;
        m_sync.SetComplete(false, "OnPbThreadInsertMove(JOB_PBINSERTMOVE)");
        Show(pbk::kStrFailedMove);
    }
    if (onProgress)
        onProgress(m_nProgress, static_cast<int>(m_contacts.size()));
    if (ok && !m_bCancel) {
        WriteStep(pos + 1);
    } else {
        m_nPos = pos + 1;
        FinishSet();
    }
}

void ContactJob::EraseStep(size_t pos) {
    PhoneBookItem* c = NextContact(pos);
    if (!c)
        return;
    const int code = m_ready && m_ready()
                         ? m_requests.Erase(c, Reply([this, pos](PbkOutcome o) { OnErased(pos, o); }))
                         : kPbkRefusedNotReady;
    if (code != 0) {
        m_keep.reset();
        OnErased(pos, PbkOutcome::kFailed);
    }
}

void ContactJob::OnErased(size_t pos, PbkOutcome outcome) {
    PhoneBookItem* c = m_contacts[pos];
    ++m_nProgress;
    const bool ok = outcome == PbkOutcome::kDone;
    if (outcome != PbkOutcome::kFailed) {
        // Not answered, the modem may have erased it: it is kept on the PC
        // as if it had (a copy the modem still holds shows again at the
        // next download), and its location is not free for sure.
        m_contacts[pos] = nullptr;
        if (ok)
            m_sync.ReturnLocation(c->GetStorage(), c->GetIndex());
        c->SetStorage(kPc);
        m_src->MoveItem(c, *m_dst);
        if (!m_bFromClipboard && dropFromClipboard)
            dropFromClipboard(c);
        m_done.push_back(c);
        if (!ok)
            Unanswered("OnPbThreadErase(): no answer");
    } else {
        Show(pbk::kStrFailedMove);
    }
    if (onProgress)
        onProgress(m_nProgress, static_cast<int>(m_contacts.size()));
    if (ok && !m_bCancel) {
        EraseStep(pos + 1);
    } else {
        m_nPos = pos + 1;
        FinishSet();
    }
}

void ContactJob::FinishSet() {
    // Contacts not reached: prepared copies are dropped and give their
    // reserved location back; the PC contacts to move in stay as they were.
    for (size_t i = m_nPos; i < m_contacts.size(); ++i) {
        PhoneBookItem* c = m_contacts[i];
        if (!c)
            continue;
        if (m_nKind == kCopySet || m_nKind == kMoveInSet) {
            m_sync.ReturnLocation(c->GetStorage(), c->GetIndex());
            delete c;
        }
    }
    if (m_nKind == kCopySet) {
        for (PhoneBookItem* c : m_done)
            m_dst->AddItem(c);
    }
    m_contacts.clear();
    m_originals.clear();
    m_bIdle = true;
    if (m_nKeptWhole > 0 && showMessage)
        showMessage(pbk::PbkText(pbk::kStrKeptWhole).arg(std::exchange(m_nKeptWhole, 0)));
    std::vector<PhoneBookItem*> done = std::move(m_done);
    m_done.clear();
    if (onDone)
        onDone(m_nJobId, done);
}
