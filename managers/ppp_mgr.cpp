// The dial-up manager's connection: worker, dial, hang-up, polls, adoption.
#include "managers/ppp_mgr.h"

#include "managers/dev_discovery.h"
#include "modem/link/base_services.h"
#include "modem/link/debug_out.h"
#include "platform/com_ports.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <ctime>

namespace {

// Limits how long DeInit waits before it logs a warning. The join after it has no limit.
constexpr int kExitWaitMs = 5000;

// The same port, also when one name is a link to the other.
bool SameDevice(const std::string& a, const std::string& b) {
    // An empty name matches nothing, not even another empty one, so a connection whose port is
    // unknown is not taken for one on the modem's port.
    if (a.empty() || b.empty()) return false;
    if (a == b) return true;
    char ra[PATH_MAX], rb[PATH_MAX];
    // realpath needs both paths to exist, so a port that has gone away compares as different.
    return realpath(a.c_str(), ra) && realpath(b.c_str(), rb) && std::string(ra) == rb;
}

int PppProtocols() {
    // A setting outside 1 to 3 counts as 1. BuildPppdOptions adds "+ipv6" and "noip" for 2,
    // "+ipv6" alone for 3, and neither for 1.
    int v = GetConfigInt("hardware", "PPPIPTYPE", 1);
    return v == 1 || v == 2 || v == 3 ? v : 1;
}

// isLetterOrNumber also accepts letters beyond ASCII, such as accented ones. The limit keeps them
// out of the modem command.
bool PacketTypeChar(QChar c) { return c.isLetterOrNumber() && c.unicode() < 0x80; }
bool ApnChar(QChar c) {
    char16_t u = c.unicode();
    return u < 0x80 && (c.isLetterOrNumber() || u == '.' || u == '-' || u == '_');
}

}  // namespace

CPppMgr::CPppMgr(Deps deps) : deps_(std::move(deps)) {
    if (!deps_.findModem) deps_.findModem = [](int& com, QString& name) { return DevMgr_FindDialupModem(com, name); };
    if (!deps_.clock) deps_.clock = [] { return static_cast<int64_t>(std::time(nullptr)); };
    if (!deps_.wait) deps_.wait = [](std::span<twl::Event* const> events, int ms) { return twl::WaitForAny(events, ms); };
}

CPppMgr::~CPppMgr() { DeInit(); }

int64_t CPppMgr::Now() const { return deps_.clock(); }

int CPppMgr::MsToNextDay() const {
    const time_t now = static_cast<time_t>(Now());
    struct tm day {};
    localtime_r(&now, &day);
    // On the last day of a month this gives a day past its end, which mktime carries into the next
    // month.
    day.tm_mday += 1;
    day.tm_hour = day.tm_min = day.tm_sec = 0;
    // A negative value lets mktime work out whether summer time holds at that midnight, which may
    // differ from now.
    day.tm_isdst = -1;
    const time_t next = mktime(&day);
    // At 23:59:30 the difference is 30 s, so the result is 30000. The lower bound of 1 s keeps the
    // worker from spinning, and the upper bound of 25 hours leaves room for a day lengthened by a
    // clock change.
    return static_cast<int>(std::clamp<int64_t>(static_cast<int64_t>(next) - now, 1, 86400 + 3600) * 1000);
}

bool CPppMgr::Init(ConnMgrOwner* owner) {
    CConnMgrBase::Init(owner);
    deps_.store->LoadStatistics(Now());
    deps_.store->LoadProfiles();
    deps_.store->LoadSessions();
    // A second Init while the worker runs loads the stores again but starts no second thread.
    if (!worker_.joinable()) {
        deps_.backend->SetChangeListener([this] { recheck_.Set(); });
        // exited_ is a manual-reset event and stays set after an earlier run. Left set, it would
        // end the next DeInit's timed wait at once.
        exited_.Reset();
        worker_ = std::thread([this] { Worker(); });
    }
    return worker_.joinable();
}

void CPppMgr::DeInit() {
    if (!worker_.joinable()) return;
    stop_.Set();
    if (!exited_.Wait(kExitWaitMs)) {
        DebugOutW("\n#===============================#\n");
        DebugOutW(" Warning: Dialup worker thread terminated!");
        DebugOutW("\n#===============================#\n");
    }
    worker_.join();  // a thread is never abandoned
    // The pppd backend holds its listener lock while the listener runs, so this call waits for one
    // in progress. After it, the backend no longer calls into this object.
    deps_.backend->SetChangeListener(nullptr);
}

void CPppMgr::Worker() {
    // The position in this array is the number tested below: 0 stop, 1 connect, 2 disconnect, 3
    // failed dial, 4 recheck. A time-out gives none of these and leads to Poll, so a new event
    // must be added to both places.
    twl::Event* events[] = {&stop_, &connect_, &disconnect_, &dialFailed_, &recheck_};
    while (true) {
        // Idle, the worker still wakes when a new day begins: its step rolls
        // the totals over and tells the pages.
        int which = deps_.wait(events, Following() ? deps_.pollMs : MsToNextDay());
        if (which == 0) {
            DebugOutW("Worker thread exiting..\n");
            break;
        }
        if (which == 1) {
            DoConnect();
        } else if (which == 2 || which == 3) {
            DebugOutW("[PPP Dialup] To disconnect 3\n");
            OnDisconnect();
        } else if (which == 4) {
            // A recheck leaves the statistics alone, because UpdateStatistics counts a full pollMs
            // on each call and events come at irregular times.
            CheckReadiness();
        } else {
            Poll();
        }
    }
    exited_.Set();
}

void CPppMgr::SetState(int state, int onlyFrom, const QString& why) {
    QString name, reason;
    bool changed, explained;
    {
        // The test of the current state and the change happen under one lock, so a thread ending
        // an attempt cannot overwrite a state set in between.
        std::lock_guard lock(mutex_);
        int current = m_ConnStat.load();
        if (onlyFrom >= 0 && current != onlyFrom) return;
        // Code that ends an attempt asks for READY, and here that turns into FAILED if the state
        // is still CONNECTING. A user's Disconnect moves the state to DISCONNECTING first, so the
        // same request then ends in READY.
        if (current == CONN_STATE_CONNECTING && state == CONN_STATE_READY) state = CONN_STATE_FAILED;
        reason = why;
        if (state == CONN_STATE_FAILED && state != current && reason.isEmpty() && !failure_.isEmpty())
            reason = QStringLiteral("Failed to connect: ") + failure_;
        // Asking again for FAILED without a reason keeps the text already shown instead of
        // blanking it.
        if (state == CONN_STATE_FAILED && state == current && reason.isEmpty()) reason = reason_;
        changed = state != current;
        explained = reason != reason_;
        if (!changed && !explained) return;
        if (state != CONN_STATE_CONNECTING) failure_.clear();
        reason_ = reason;
        m_ConnStat = state;
        if (changed) DebugOutW("[PPP Dialup] m_ConnStat = %d\n", state);
        // Below DISCONNECTING no profile is being dialled or connected, so the name is dropped and
        // the owner gets an empty one.
        if (state < CONN_STATE_DISCONNECTING) active_.clear();
        name = active_;
    }
    // From here the lock is released, so an owner that calls back into methods such as
    // ActiveProfileName does not deadlock on mutex_.
    if (!m_pOwner) return;
    // The reason goes out before the state, so the owner already has the text when it handles the
    // change.
    if (explained) m_pOwner->SetReason(CONN_TYPE_PPP, reason);
    if (changed) m_pOwner->UpdateState(CONN_TYPE_PPP, state, &name);
}

void CPppMgr::NoteFailure(const QString& why) {
    std::lock_guard lock(mutex_);
    // The first reason noted during an attempt wins, since later ones tend to be consequences of
    // it. Outside an attempt the call does nothing.
    if (m_ConnStat.load() == CONN_STATE_CONNECTING && failure_.isEmpty()) failure_ = why;
}

bool CPppMgr::Connect(const QString*) {
    int state = GetState();
    // FAILED passes this test, so a failed attempt can be followed directly by a new one.
    if (state < CONN_STATE_READY) return false;
    if (state >= CONN_STATE_CONNECTING) return true;
    QString def = deps_.store->DefaultName();
    {
        std::lock_guard lock(mutex_);
        if (active_.isEmpty() && def.isEmpty()) {
            DebugOutW("\r\n[Smart connect]No default dialup profile!\r\n");
            return false;
        }
        // The name must be in place before SetState, which hands active_ to the owner.
        if (!def.isEmpty()) active_ = def;
        failure_.clear();
    }
    // The state changes before the worker is woken, because DoConnect reports its failures only
    // from CONNECTING.
    SetState(CONN_STATE_CONNECTING);
    connect_.Set();
    return true;
}

bool CPppMgr::Disconnect() {
    if (GetState() < CONN_STATE_CONNECTING) return true;
    // Besides informing the owner at once, this makes an interrupted attempt end as READY and not
    // as FAILED. The hang-up itself runs later on the worker.
    SetState(CONN_STATE_DISCONNECTING);
    disconnect_.Set();
    return true;
}

void CPppMgr::PostState(twl::HWND window, twl::UINT message) { PostOwnState(window, message, CONN_TYPE_PPP); }

void CPppMgr::SetSysState(int readiness) {
    DebugOutW("[PPP Dialup] m_nSysState = %d\n", readiness);
    sysState_ = readiness;
    if (readiness < 1) {
        std::lock_guard lock(mutex_);
        // With the name gone, the next CheckReadiness or dial searches for the modem again, as it
        // may return on another port.
        modemName_.clear();
    }
    recheck_.Set();
}

bool CPppMgr::Following() {
    if (GetState() >= CONN_STATE_DISCONNECTING) return true;
    if (m_pOwner && m_pOwner->GetManagerState(CONN_TYPE_NDIS) == CONN_STATE_CONNECTED) return true;
    return deps_.store->SessionRunning();
}

// Asks for the dial-up modem; its name and port are kept when it is there.
bool CPppMgr::FindModem() {
    int com = -1;
    QString name;
    // The search runs before the lock is taken, so other threads do not wait for it. When it finds
    // nothing, the stored name and port stay as they are.
    if (!deps_.findModem(com, name) || name.isEmpty()) return false;
    std::lock_guard lock(mutex_);
    modemName_ = name;
    device_ = twl::ComNumberToDevicePath(com);
    return true;
}

// Waits for the dial-up modem. A user's Disconnect or the stop ends the
// wait (and the attempt); false then.
bool CPppMgr::WaitForModem() {
    while (true) {
        if (FindModem()) return true;
        twl::Event* events[] = {&stop_, &disconnect_};
        // The search has no overall limit. Until it ends the worker handles no polls or rechecks,
        // just these two events.
        int which = twl::WaitForAny(events, deps_.modemRetryMs);
        if (which == 0) {
            stop_.Set();  // the worker's loop sees it next
            return false;
        }
        // disconnect_ resets itself when the wait returns, so the worker's loop would not see it
        // again and the hang-up has to happen here.
        if (which == 1) {
            DebugOutW("[PPP Dialup] To disconnect 3\n");
            OnDisconnect();
            return false;
        }
    }
}

void CPppMgr::DoConnect() {
    // A connection on the port may have been adopted between Connect and this step. It is used as
    // it stands and nothing is dialled.
    if (handle_) {
        SetState(CONN_STATE_CONNECTED);
        return;
    }
    if (sysState_ <= 2) return;  // the next poll ends the attempt

    DebugOutW("[PPP Dialup] Check modem state\n");
    bool known;
    {
        std::lock_guard lock(mutex_);
        known = !modemName_.isEmpty();
    }
    if (!(known && IsModemReady()) && !WaitForModem()) return;

    QString active;
    {
        std::lock_guard lock(mutex_);
        active = active_;
    }
    std::optional<DialProfile> profile = active.isEmpty() ? std::nullopt : deps_.store->FindProfile(active);
    // An empty password alone does not stop the dial, since a profile may have none. It stops when
    // the store gives a reason why a password is unavailable.
    if (profile && profile->password.isEmpty()) {
        // Dialling without the saved password would only fail authentication.
        const QString locked = deps_.store->PasswordUnavailable(active);
        if (!locked.isEmpty()) {
            NoteFailure(locked);
            SetState(CONN_STATE_READY, CONN_STATE_CONNECTING);
            return;
        }
    }
    std::optional<DialRequest> request = profile ? CreateEntry(*profile) : std::nullopt;
    if (!request) {
        NoteFailure(profile ? QStringLiteral("the profile cannot be dialled")
                            : QStringLiteral("the profile is missing"));
        SetState(CONN_STATE_READY, CONN_STATE_CONNECTING);
        return;
    }
    std::optional<std::string> init = ModemUserInit("IPV4V6", profile->apn);
    if (!init) {
        DebugOutW("[PPP Dialup] the APN cannot go into the init command\n");
        NoteFailure(QStringLiteral("the APN cannot be sent to the modem"));
        SetState(CONN_STATE_READY, CONN_STATE_CONNECTING);
        return;
    }
    request->initLine = *init;

    // The number is raised before Dial because the callback runs on another thread and may arrive
    // before Dial returns.
    uint64_t generation = ++generation_;
    DialHandle handle;
    int rc = deps_.backend->Dial(
        *request, [this, generation](int state, int error) { OnDialEvent(generation, state, error); }, handle);
    if (rc != kDialOk) {
        DebugOutW("RasDial error: %d\n", rc);
        // A missing requirement of the dial service explains the failure better than the general
        // text, so it is asked for first.
        std::string why = deps_.backend->Unavailable();
        NoteFailure(QString::fromStdString(why.empty() ? "pppd could not be started" : why));
        OnDisconnect();  // ends the attempt in state 4
        return;
    }
    SetHandle(handle);
}

// The dial service's callback thread.
void CPppMgr::OnDialEvent(uint64_t generation, int state, int error) {
    DebugOutW("In rasCallback, connstat: %d, error:%d\n", state, error);
    if (generation != generation_) return;  // a dial already hung up
    if (error != 0) {
        // The hang-up waits for IsGone, which for a dialled pppd turns true through the backend's
        // Monitor thread. That is the thread running this callback, so hanging up here would block
        // itself.
        dialFailed_.Set();  // the worker hangs up, and notes the service's reason
        return;
    }
    if (state == kDialStateConnected) SetState(CONN_STATE_CONNECTED);
}

void CPppMgr::SetHandle(DialHandle handle) {
    handle_ = handle;
    handleId_ = handle.id;
}

QString CPppMgr::InterfaceName() const {
    // handle_ belongs to the worker, so other threads rebuild the handle from its atomic copy.
    const DialHandle handle{handleId_.load()};
    if (!handle || GetState() != CONN_STATE_CONNECTED) return {};
    return QString::fromStdString(deps_.backend->InterfaceName(handle));
}

void CPppMgr::OnDisconnect() {
    int state = GetState();
    DebugOutW("[PPP Dialup] Enter PPP Dialup OnDisconnect...  m_ConnStat = %d\n", state);
    // An event may arrive after its attempt or connection has already ended, and then there is
    // nothing to hang up.
    if (state < CONN_STATE_DISCONNECTING) return;
    // CONNECTING is deliberately left in place, so that the final SetState turns READY into FAILED
    // and shows the reason.
    if (state > CONN_STATE_CONNECTING) SetState(CONN_STATE_DISCONNECTING);
    DebugOutW("[PPP Dialup] Call RasHangUp\n");
    // Raised before the hang-up, so the callback of the pppd being ended is ignored and cannot
    // fail the next dial.
    ++generation_;
    if (handle_ && deps_.backend->HangUp(handle_) == kDialInvalidHandle) DebugOutW("ras handle is invalid.\n");
    DebugOutW("[PPP Dialup] To wait RasHangUp finish\n");
    // Waiting for the process to end keeps the next dial from finding the port still in use. The
    // backend follows up with SIGKILL after 5 s for a pppd it started; an adopted one gets SIGTERM
    // alone.
    while (handle_ && !deps_.backend->IsGone(handle_)) {
        if (stop_.Wait(10)) {
            stop_.Set();  // for the worker's loop
            break;
        }
    }
    DebugOutW("[PPP Dialup] RasHangUp finish ^_^  Orz\n");
    if (handle_ && GetState() == CONN_STATE_CONNECTING) {
        // The text exists once pppd has been reaped, and it is looked up by handle, so this
        // belongs after the wait and before the handle is cleared. If pppd exits with 16 and
        // prints nothing, the owner sees "Failed to connect: the modem hung up".
        const std::string why = deps_.backend->FailureReason(handle_);
        if (!why.empty()) NoteFailure(QString::fromStdString(why));
    }
    SetHandle({});
    SetState(CONN_STATE_READY);
}

bool CPppMgr::IsModemReady() {
    std::string device;
    QString name;
    {
        std::lock_guard lock(mutex_);
        device = device_;
        name = modemName_;
    }
    if (deps_.backend->IsModemReady(device)) return true;
    DebugOutW("[PPP Dialup]: Modem not ready: %ls\n", qUtf16Printable(name));
    return false;
}

void CPppMgr::Poll() {
    // Readiness goes first, so the statistics step already sees a connection that was just adopted
    // or lost.
    CheckReadiness();
    UpdateStatistics();
}

void CPppMgr::CheckReadiness() {
    if (GetState() < 1 && sysState_ < 1) return;
    bool named;
    {
        std::lock_guard lock(mutex_);
        named = !modemName_.isEmpty();
    }
    if (!named) {
        named = FindModem();
        // Taken after FindModem, which locks mutex_ itself; the mutex is not recursive.
        std::lock_guard lock(mutex_);
        DebugOutW("[PPP Dialup] Get modem name: %ls\n", qUtf16Printable(modemName_));
    }
    const std::string unavailable = deps_.backend->Unavailable();
    if (named && unavailable.empty() && IsModemReady()) {
        bool noProfile;
        {
            std::lock_guard lock(mutex_);
            noProfile = active_.isEmpty();
        }
        noProfile = noProfile && deps_.store->DefaultName().isEmpty();
        if (noProfile) {
            SetState(1);
        } else if (sysState_ > 2) {
            // Lower states alone are raised, so FAILED and its reason stay visible, and a running
            // attempt or connection is not disturbed.
            if (GetState() < CONN_STATE_READY) SetState(CONN_STATE_READY);
        } else {
            // The network readiness has dropped to 2 or less, so an attempt or connection is hung
            // up before the state goes to 2. This also ends an attempt that DoConnect left without
            // dialling.
            if (GetState() >= CONN_STATE_CONNECTING) {
                DebugOutW("[PPP Dialup] To disconnect  1\n");
                OnDisconnect();
            }
            SetState(2);
        }
        CheckConnections();
    } else {
        if (GetState() >= CONN_STATE_DISCONNECTING) {
            DebugOutW("[PPP Dialup] To disconnect  2\n");
            OnDisconnect();
        }
        DebugOutW("[PPP Dialup]/******************* UNAVAILABLE************************/\n");
        // Without the dial service the list says why, modem or not.
        SetState(CONN_STATE_UNAVAILABLE, -1,
                 unavailable.empty() ? QString() : QStringLiteral("Unavailable: ") + QString::fromStdString(unavailable));
    }
}

void CPppMgr::CheckConnections() {
    int state = GetState();
    // EnumConnections lists a pppd from its start, before its link is up. Without this test an
    // attempt would be shown as CONNECTED too early.
    if (state == CONN_STATE_DISCONNECTING || state == CONN_STATE_CONNECTING) return;
    std::string device;
    {
        std::lock_guard lock(mutex_);
        device = device_;
    }
    for (const DialConnection& c : deps_.backend->EnumConnections()) {
        if (!SameDevice(c.device, device)) continue;
        if (state > CONN_STATE_READY) return;  // our own connection
        DebugOutW("Dialup with windows' dialup link.\n");
        // Handle and name are set before the state, so the owner receives the entry's name and
        // InterfaceName can already answer.
        SetHandle(c.handle);
        {
            std::lock_guard lock(mutex_);
            active_ = c.entryName;
        }
        SetState(CONN_STATE_CONNECTED);
        return;
    }
    // A pppd that ends after its link was up makes no callback, so its absence from the list is
    // how the loss is noticed. OnDisconnect then clears the handle and returns to READY.
    if (state == CONN_STATE_CONNECTED) {
        DebugOutW("dialup off line now...\n");
        OnDisconnect();
    }
}

void CPppMgr::UpdateStatistics() {
    StatisticsSample sample;
    if (GetState() == CONN_STATE_CONNECTED && handle_) {
        std::optional<DialCounters> c = deps_.backend->GetConnectionStatistics(handle_);
        // If the counters cannot be read, zeros are passed, so the sample still says that dial-up
        // is connected.
        DialCounters v = c.value_or(DialCounters{});
        sample.dialup = StatisticsSample::Counters{v.bytesSent, v.bytesReceived, v.durationMs};
    } else {
        int ndis = m_pOwner ? m_pOwner->GetManagerState(CONN_TYPE_NDIS) : CONN_STATE_UNAVAILABLE;
        sample.ndisConnected = ndis == CONN_STATE_CONNECTED;
        if (sample.ndisConnected && deps_.ndisCounters) sample.ndisCounters = deps_.ndisCounters();
    }
    bool closed = deps_.store->UpdateStatistics(sample, static_cast<uint32_t>(deps_.pollMs), Now());
    // What was counted reaches the disk when a session closes and every few
    // minutes while one runs, not only at the exit: a kill loses little.
    progressMs_ = deps_.store->SessionRunning() ? progressMs_ + deps_.pollMs : 0;
    if (closed || progressMs_ >= deps_.progressSaveMs) {
        // Cleared before the write, so a failing disk is tried again after another interval or at
        // a session's close, not at each poll.
        progressMs_ = 0;
        if (!deps_.store->SaveProgress(Now()))
            DebugOutW("[PPP Dialup] the traffic statistics could not be written; tried again later\n");
    }
    if (m_pOwner) m_pOwner->PostConnNotify(CONN_TYPE_PPP, CONN_NOTIFY_STATISTICS, closed ? 1 : 0);
}

std::optional<DialRequest> CPppMgr::CreateEntry(const DialProfile& profile) {
    DialRequest r;
    {
        std::lock_guard lock(mutex_);
        // SetSysState may clear the name from another thread after DoConnect has checked it, so it
        // is tested again together with reading the port.
        if (modemName_.isEmpty()) {
            DebugOutW("CreateEntry fail, modem not ready yet.\n");
            return std::nullopt;
        }
        r.device = device_;
    }
    QString error;
    if (!CheckDialProfile(profile, &error)) {
        DebugOutW("[PPP Dialup] profile refused: %ls\n", qUtf16Printable(error));
        return std::nullopt;
    }
    r.entryName = profile.name;
    r.number = profile.number.isEmpty() ? std::string("*99#") : profile.number.toStdString();
    r.user = profile.username.toStdString();
    r.password = profile.password.toStdString();
    r.protocols = PppProtocols();
    return r;
}

std::optional<std::string> CPppMgr::ModemUserInit(const QString& packetType, const QString& apn) {
    // An empty packet type is refused but an empty APN is allowed and goes out as an empty quoted
    // field.
    if (packetType.isEmpty() || packetType.size() > 16 || apn.size() > 100) return std::nullopt;
    for (QChar c : packetType)
        if (!PacketTypeChar(c)) return std::nullopt;
    for (QChar c : apn)
        if (!ApnChar(c)) return std::nullopt;
    // The character checks above exclude quotes, so neither value can end its field early.
    // "IPV4V6" and "internet" give AT+CGDCONT=1,"IPV4V6","internet","",0,0.
    return "AT+CGDCONT=1,\"" + packetType.toStdString() + "\",\"" + apn.toStdString() + "\",\"\",0,0";
}

QString CPppMgr::ActiveProfileName() const {
    std::lock_guard lock(mutex_);
    return active_;
}

// ---- stores ----

void CPppMgr::GetProfiles(std::vector<DialProfile>& profiles, QString& defaultName) {
    deps_.store->GetProfiles(profiles, defaultName);
}
// A profile change may make the type ready (or not): the worker looks again.
bool CPppMgr::AddProfile(const DialProfile& profile, QString* error) {
    return Rechecked(deps_.store->AddProfile(profile, error));
}
bool CPppMgr::ModifyProfile(const QString& oldName, const DialProfile& profile, QString* error) {
    return Rechecked(deps_.store->ModifyProfile(oldName, profile, error));
}
bool CPppMgr::DeleteProfile(const QString& name) { return Rechecked(deps_.store->DeleteProfile(name)); }
bool CPppMgr::SetDefaultProfile(const QString& name) { return Rechecked(deps_.store->SetDefaultProfile(name)); }

bool CPppMgr::Rechecked(bool changed) {
    if (changed) recheck_.Set();
    return changed;
}
TrafficStatistics CPppMgr::GetStatistics() {
    // A caller just after midnight gets the new day's totals even if the worker has not woken yet.
    deps_.store->RollOver(Now());
    return deps_.store->Statistics();
}
void CPppMgr::ClearStore(bool statistics) { deps_.store->ClearStore(statistics); }

bool CPppMgr::Save(QString* failure) {
    QString why;
    bool ok = deps_.store->SaveStatistics(Now());
    if (!ok) why = QStringLiteral("connection.ini could not be written");
    QString profiles;
    // Each store is saved even when an earlier one failed, so one bad file does not cost the
    // others. The text returned is that of the first failure.
    if (!deps_.store->SaveProfiles(&profiles)) {
        if (ok) why = profiles;
        ok = false;
    }
    if (!deps_.store->SaveSessions()) {
        if (ok) why = QStringLiteral("the connection sessions could not be written");
        ok = false;
    }
    if (!ok && failure) *failure = why;
    return ok;
}

bool CPppMgr::SaveProfiles(QString* failure) { return deps_.store->SaveProfiles(failure); }

std::unique_ptr<CPppMgr> MakeProgramPppMgr() {
    // The modem search, clock and wait are left empty for the constructor to fill with its
    // defaults.
    CPppMgr::Deps deps;
    deps.backend = MakePppdBackend();
    deps.store = MakeProgramDialStore();
    return std::make_unique<CPppMgr>(std::move(deps));
}
