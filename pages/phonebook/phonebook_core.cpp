#include "pages/phonebook/phonebook_core.h"
#include "pages/phonebook/pbk_texts.h"

#include "app/core/folder_store.h"
#include "modem/agent/agent_types.h"
#include "modem/data/phonebook_item.h"
#include "modem/link/me_drv.h"

#include <algorithm>
#include <mutex>
#include <utility>


namespace {
const QString kSm = QStringLiteral("SM");
const QString kMe = QStringLiteral("ME");
}  // namespace

PhonebookCore::PhonebookCore(FolderStore& root, PbkSyncState& sync, PbkRequests& requests, Hooks hooks)
    : m_root(root), m_sync(sync), m_requests(requests), m_hooks(std::move(hooks)) {}

PhonebookCore::~PhonebookCore() = default;

FolderStore* PhonebookCore::Handset() const { return m_root.GetSubfolderAt(0); }
FolderStore* PhonebookCore::PcFolder() const { return m_root.GetSubfolderAt(1); }
FolderStore* PhonebookCore::Trash() const { return m_root.GetSubfolderAt(2); }

void PhonebookCore::OnSysState(int state) {
    m_nSysState = state;
    if (state >= SYS_PINREADY) {
        m_bReadyRegistered = true;
        // Handset contacts may have changed meanwhile.
        const bool handset = std::any_of(m_clip.contacts.begin(), m_clip.contacts.end(), [](const PhoneBookItem* c) {
            return c->GetStorage() != QLatin1String("PC");
        });
        if (handset)
            m_clip.contacts.clear();
    } else {
        m_bReadyRegistered = false;
        m_nReadyValue = 0;
        m_bCatchUp = false;
        m_nModemCapacity = -1;
        m_nSimStorageCapacity = -1;
        ForgetSim();
    }
}

void PhonebookCore::ForgetSim() {
    // The SIM went (or the modem with it): the one that comes next may hold
    // other contacts at the same locations. What was read of the old one
    // (its contacts, free locations, capacity and limits) is stale until a
    // download of the new one has read it: no new contact is written at a
    // location it gave as free, and speed dial finds no number in it.
    if (m_reader) {
        m_reader->Cancel();
        m_bReadingGoneSim = true;
    }
    if (m_sync.downloadComplete)
        m_sync.SetComplete(false, "SIM gone");
    m_sync.freeLocations.Clear();
    m_nSimCapacity = 0;
    m_countLimits.clear();
    m_bHandsetStale = true;
}

void PhonebookCore::PassPendingReady() {
    if (!m_bPendingReady)
        return;
    m_bPendingReady = false;
    if (m_hooks.passReady)
        m_hooks.passReady(m_nReadyValue);
}

void PhonebookCore::OnPhonebookReady(int value) {
    m_bPendingReady = true;
    m_nReadyValue = value;
    // A box's code may work on the contacts a download replaces: the
    // download waits until the last box has closed.
    m_bCatchUp = value != 0 && m_hooks.modalDepth && m_hooks.modalDepth() != 0;
    if (value == 0 || m_bCatchUp) {
        PassPendingReady();
        return;
    }
    if (m_hooks.closeEditorAndFind)
        m_hooks.closeEditorAndFind();
    StartDownload(0);
}

void PhonebookCore::OnModalBoxesClosed() {
    if (!m_bCatchUp || (m_hooks.modalDepth && m_hooks.modalDepth() != 0))
        return;
    m_bCatchUp = false;
    // A download that runs or waits reads what the modem holds already.
    if (!IsReady() || m_reader || m_bDownloadWaiting)
        return;
    // As the report: the call history hears the value once the download ends.
    OnPhonebookReady(m_nReadyValue);
}

bool PhonebookCore::StartDownload(int redownload) {
    if (m_reader)
        return false;
    // Deleting the handset contacts while a job, a dialog or a request still
    // works on them would leave it with freed contacts: wait for them.
    if (m_nHolders > 0 || m_requests.InFlight() > 0) {
        m_bDownloadWaiting = true;
        m_nWaitingRedownload = std::max(m_nWaitingRedownload, redownload);
        return false;
    }
    m_bDownloadWaiting = false;
    m_nWaitingRedownload = 0;
    if (m_nReaderCallbacks == 0)
        m_retired.clear();
    BeginBusy();
    m_nRedownload = redownload;
    m_clip.contacts.clear();
    if (FolderStore* handset = Handset()) {
        if (m_hooks.handsetCleared)
            m_hooks.handsetCleared();
        handset->Clear(true);
        // The handset copy, and what it told of free locations, are gone
        // until the download completes.
        m_sync.SetComplete(false, "ClearHandsetFolder()");
        m_sync.freeLocations.Clear();
        m_reader = std::make_unique<PbkReader>(*handset, m_sync, m_requests);
        // The gone SIM's contacts are gone with it.
        m_bReadingGoneSim = false;
        m_bHandsetStale = false;
    } else {
        m_reader.reset();
    }
    m_countLimits.clear();
    m_countStorages = {kSm};
    if (!m_reader) {
        CountDone(true);
        return false;
    }
    m_reader->onProgress = [this] {
        if (m_hooks.downloadProgress)
            m_hooks.downloadProgress();
    };
    m_reader->onDone = [this] { OnReaderDone(); };
    Count(0);
    return true;
}

void PhonebookCore::Count(size_t pos) {
    if (pos >= m_countStorages.size()) {
        CountDone(false);
        return;
    }
    const int code = m_requests.Count(
        m_countStorages[pos], [this, pos](int code, const std::vector<int>& v) { OnCountReply(pos, code, v); });
    if (code != 0)
        CountDone(true);
}

void PhonebookCore::OnCountReply(size_t pos, int code, const std::vector<int>& v) {
    const QString& storage = m_countStorages[pos];
    int capacity = -1;
    const bool counted = code == 0 && v.size() >= 4;
    if (counted) {
        // A used count the modem did not give (negative) is unknown: every
        // location up to the total is read, never none.
        const int used = v[3] >= 0 ? v[3] : v[0];
        m_reader->AddRange(storage, (static_cast<uint32_t>(v[0]) << 16) | static_cast<uint32_t>(used & 0xFFFF));
        m_nSimCapacity = v[0];
        m_countLimits.push_back((static_cast<uint32_t>(v[2]) << 16) | static_cast<uint32_t>(v[1] & 0xFFFF));
        capacity = v[0];
    } else {
        m_nSimCapacity = 0;
        m_countLimits.push_back(0);
    }
    if (!counted) {
        // A count answered with an error or never answered tells nothing of
        // what the storage holds: the download ends incomplete (never as an
        // empty phonebook whose locations are all taken), and says so unless
        // the modem went.
        if (storage.compare(kMe, Qt::CaseInsensitive) == 0)
            m_nModemCapacity = -1;
        else if (storage.compare(kSm, Qt::CaseInsensitive) == 0)
            m_nSimStorageCapacity = -1;
        CountDone(true, code != RESULT_CANCELLED);
        return;
    }
    if (storage.compare(kMe, Qt::CaseInsensitive) == 0)
        m_nModemCapacity = capacity;
    else if (storage.compare(kSm, Qt::CaseInsensitive) == 0)
        m_nSimStorageCapacity = capacity;
    Count(pos + 1);
}

void PhonebookCore::CountDone(bool refused, bool say) {
    if (refused) {
        m_retired.push_back(std::move(m_reader));
        const bool requested = m_nRedownload == 1;
        m_nRedownload = 0;
        EndBusy();
        PassPendingReady();
        if (requested && m_hooks.afterRedownload)
            m_hooks.afterRedownload(false);
        if (say && m_hooks.showMessage)
            m_hooks.showMessage(pbk::PbkText(pbk::kStrFailedRead));
        return;
    }
    if (m_hooks.modalDepth && m_hooks.modalDepth() != 0) {
        m_retired.push_back(std::move(m_reader));
        const bool requested = m_nRedownload == 1;
        m_nRedownload = 0;
        // The handset folder was emptied for it: it is read once the box
        // has closed.
        m_bCatchUp = IsReady();
        EndBusy();
        if (requested && m_hooks.afterRedownload)
            m_hooks.afterRedownload(false);
        return;
    }
    if (m_hooks.downloadStarted)
        m_hooks.downloadStarted();
    m_reader->Start();
}

void PhonebookCore::CancelDownload() {
    if (m_reader)
        m_reader->Cancel();
}

void PhonebookCore::OnReaderDone() {
    // This runs inside the reader's callback: the reader is kept until a
    // later start, and the download's state is settled before the contact
    // list hears of the end (it may start the next download at once).
    ++m_nReaderCallbacks;
    m_retired.push_back(std::move(m_reader));
    const bool requested = m_nRedownload == 1;
    m_nRedownload = 0;
    const bool completed = m_sync.downloadComplete;
    // The handset now holds what was read of the SIM there is, unless that
    // SIM went during the read.
    m_bHandsetStale = std::exchange(m_bReadingGoneSim, false);
    // A modem that stopped answering is said; one that went is not.
    const bool timedOut = m_retired.back()->FailCode() == RESULT_TIMEOUT;
    const int unread = m_retired.back()->UnreadCount();
    if (m_hooks.downloadEnded)
        m_hooks.downloadEnded();
    PassPendingReady();
    EndBusy();
    if (timedOut && m_hooks.showMessage)
        m_hooks.showMessage(pbk::PbkText(pbk::kStrFailedRead));
    else if (unread > 0 && m_hooks.showMessage)
        m_hooks.showMessage(pbk::PbkText(pbk::kStrUnreadLocations).arg(unread));
    if (requested && m_hooks.afterRedownload)
        m_hooks.afterRedownload(completed);
    --m_nReaderCallbacks;
}

void PhonebookCore::ReleaseHandset() {
    if (m_nHolders > 0)
        --m_nHolders;
    ResumeWaitingDownload();
}

void PhonebookCore::ResumeWaitingDownload() {
    if (m_nHolders == 0 && m_bDownloadWaiting && m_requests.InFlight() == 0)
        StartDownload(m_nWaitingRedownload);
}

void PhonebookCore::AskLimits(const QString& storage, std::function<void(int nameLength, int numberLength)> done) {
    const int code = m_requests.Count(storage, [this, done](int code, const std::vector<int>& v) {
        const bool known = code == 0 && v.size() >= 3;
        if (done)
            done(known ? v[2] : 0, known ? v[1] : 0);
        ResumeWaitingDownload();
    });
    if (code != 0 && done)
        done(0, 0);
}

int PhonebookCore::StorageCapacity(const QString& storage) const {
    if (storage.compare(kMe, Qt::CaseInsensitive) == 0)
        return m_nModemCapacity;
    if (storage.compare(kSm, Qt::CaseInsensitive) == 0)
        return m_nSimStorageCapacity;
    return -1;
}

QString PhonebookCore::CountStorageAt(int pos) const {
    return pos >= 0 && pos < static_cast<int>(m_countStorages.size()) ? m_countStorages[pos] : QString();
}

uint32_t PhonebookCore::StorageLimits(const QString& storage) const {
    for (size_t i = std::min(m_countStorages.size(), m_countLimits.size()); i-- > 0;) {
        if (m_countStorages[i] == storage)
            return m_countLimits[i];
    }
    return 0;
}

int PhonebookCore::MaxNameLength(const QString& storage) const {
    const int n = static_cast<int>(StorageLimits(storage) >> 16);
    return n > 0 ? n : kDefaultPbkNameLength;
}

int PhonebookCore::GetSimNumberByIndex(int index, QString& number) const {
    FolderStore* handset = Handset();
    if (m_nSimCapacity < 1 || m_reader || !handset || m_bHandsetStale)
        return 1;
    if (index < 1 || index > m_nSimCapacity)
        return 2;
    for (FolderPos pos = handset->GetFirstItemPos(); pos;) {
        std::lock_guard lock(handset->Mutex());
        PhoneBookItem* item = handset->GetNextItemAs<PhoneBookItem>(pos);
        if (item && item->GetStorage() == kSm && item->GetIndex() == index) {
            QString name;
            item->GetNameNumber(name, number);
            return 0;
        }
    }
    return 3;
}

void PhonebookCore::BeginBusy() {
    ++m_nBusy;
    if (m_hooks.pageIdleState)
        m_hooks.pageIdleState(false);
}

void PhonebookCore::EndBusy() {
    if (--m_nBusy <= 0) {
        m_nBusy = 0;
        if (m_hooks.pageIdleState)
            m_hooks.pageIdleState(true);
    }
}

void PhonebookCore::SetClipboard(FolderStore* folder, std::vector<PhoneBookItem*> contacts, int mode) {
    m_clip.folder = folder;
    m_clip.contacts = std::move(contacts);
    m_clip.mode = mode;
}

void PhonebookCore::DropFromClipboard(const PhoneBookItem* contact) {
    std::erase(m_clip.contacts, contact);
}

void PhonebookCore::DropFromClipboard(const std::unordered_set<const PhoneBookItem*>& contacts) {
    std::erase_if(m_clip.contacts, [&](const PhoneBookItem* c) { return contacts.count(c) != 0; });
}

bool PhonebookCore::CanPaste(const FolderStore* selected) const {
    if (!selected || m_clip.contacts.empty())
        return false;
    return selected != Handset() || IsReady();
}
