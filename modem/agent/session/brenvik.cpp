// The agent's core: window, request thread, queues, polls and the report
// callback.

#include "modem/agent/session/brenvik.h"

#include "modem/agent/cesq_signal.h"
#include "modem/link/connection.h"
#include "modem/link/debug_out.h"
#include "modem/link/me_drv.h"

#include <shared_mutex>

namespace {

std::atomic<CBrenvik*> g_instance{nullptr};
// Held shared by a report callback while it uses the agent, so the agent's
// destructor can wait for one in flight on the port's thread before going.
std::shared_mutex g_callbackLock;

constexpr int kPollPeriodMs[POLL_KINDS] = {4000, 1000, 5000};

bool IsEndedByCancelOrTimeout(int code) { return code == RESULT_TIMEOUT || code == RESULT_CANCELLED; }

}  // namespace

Connection& TheConnection() {
    static Connection conn;
    return conn;
}

CBrenvik::CBrenvik(twl::MessageLoop& loop, Connection& conn) : m_loop(loop), m_conn(conn) {
    for (int id = 0; id < URC_COUNT; ++id) {
        m_units.push_back(std::make_unique<CUrcUnit>(id));
    }
    g_instance.store(this);
}

CBrenvik::~CBrenvik() {
    const twl::HWND hwnd = m_hWnd.exchange(nullptr);
    if (hwnd != nullptr) {
        twl::DestroyWindow(hwnd);
    }
    // The thread is taken out under its lock: a report on the port's thread
    // still looks at it (ArmKeepAlive) until the join has ended.
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(m_threadLock);
        m_bEnding = true;  // and no new request thread from here on
        thread = std::move(m_thread);
    }
    if (thread.joinable()) {
        // Nothing may still run on the agent once it is gone. The stop goes
        // first, so a keep-alive's test sees it between its tries.
        m_stop->Set();
        m_conn.Cancel();
        thread.join();
    }
    {
        std::unique_lock lock(g_callbackLock);
        CBrenvik* self = this;
        g_instance.compare_exchange_strong(self, nullptr);
    }
    m_high.clear();
    m_normal.clear();
}

bool CBrenvik::Create() {
    if (m_hWnd.load() != nullptr) {
        return true;
    }
    const twl::HWND hwnd = twl::CreateMessageWindow(
        m_loop, [this](twl::HWND h, twl::UINT msg, twl::WPARAM w, twl::LPARAM l) { return WindowProc(h, msg, w, l); });
    m_hWnd.store(hwnd);
    return hwnd != nullptr;
}

bool CBrenvik::Initialize(const QString& port, int, const QString& user, const QString& password,
                          const QString& pdpType, const QString& apn, int auth) {
    if (m_hWnd.load() == nullptr && Create()) {
        for (const int id : {URC_SYSSTATE, URC_CCWA, URC_RING, URC_NOCARRIER}) {
            RegisterURC(id, m_hWnd.load(), WM_AGENT_SELF_URC);
        }
    }
    if (port.isEmpty()) {
        return true;
    }
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_strPort = port;
        m_pdn = {user, password, pdpType, apn};
        m_nAuth = auth;
    }
    m_nModemType.store(2);
    // The window asks for the connect attempt when it applies this SYS_DISC:
    // asked for here, its own reset would drop it.
    SetSysState(SYS_DISC, 0);
    return true;
}

void CBrenvik::StopDevice() {
    SetSysState(SYS_NODEV, 0);
    QString port;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        ++m_nSession;  // what the old session still has running moves no state
        port = m_strPort;
        m_strPort.clear();
        m_pdn = {};
        m_nAuth = -1;
    }
    if (m_hWnd.load() != nullptr) {
        AbortAll();
    }
    // The connection keeps its engine alive while a command still holds it,
    // so closing under a running request is safe; the request ends at once.
    m_conn.Conn_DeInit();
    DebugOutW("\n<><><> device(%ls) stopped <><><>\n", qUtf16Printable(port));
    SetSysState(SYS_NODEV, 0);
}

uint64_t CBrenvik::Session() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_nSession;
}

void CBrenvik::EndSession() {
    std::lock_guard<std::mutex> lock(m_lock);
    ++m_nSession;
}

void CBrenvik::PostThreadState(int state, uint64_t session) {
    twl::PostMessage(m_hWnd.load(), WM_AGENT_THREAD_STATE, static_cast<twl::WPARAM>(state),
                     static_cast<twl::LPARAM>(session));
}

bool CBrenvik::RegisterURC(int id, twl::HWND hwnd, twl::UINT msg) {
    if (m_hWnd.load() == nullptr || id < 0 || id >= URC_COUNT) {
        return false;
    }
    return m_units[static_cast<size_t>(id)]->Register(hwnd, msg);
}

void CBrenvik::DeregisterURC(int id, twl::HWND hwnd) {
    if (id >= 0 && id < URC_COUNT) {
        m_units[static_cast<size_t>(id)]->Deregister(hwnd);
    }
}

void CBrenvik::DeregisterURC() {
    for (auto& unit : m_units) {
        unit->DeregisterAll();
    }
}

void CBrenvik::ResetUrc(int id) { m_units[static_cast<size_t>(id)]->Reset(); }

int CBrenvik::HighRequest(CBaseReq* req) {
    m_high.push(req);
    Start();
    return 0;
}

int CBrenvik::NormalRequest(CBaseReq* req) {
    m_normal.push(req);
    Start();
    return 0;
}

void CBrenvik::JoinFinishedThread() {
    if (m_thread.joinable() && m_done && m_done->Wait(0)) {
        m_thread.join();
        m_work.reset();
        m_stop.reset();
        m_done.reset();
    }
}

bool CBrenvik::Start() {
    std::lock_guard<std::mutex> lock(m_threadLock);
    if (std::this_thread::get_id() != m_thread.get_id()) {
        JoinFinishedThread();  // a thread that ended late after a close
    }
    if (!m_work) {
        m_work = std::make_unique<twl::Event>(twl::Event::Mode::AutoReset);
        m_stop = std::make_unique<twl::Event>(twl::Event::Mode::AutoReset);
        m_done = std::make_unique<twl::Event>(twl::Event::Mode::ManualReset);
    }
    if (!m_thread.joinable() && !m_bEnding) {
        m_thread = std::thread([this] { ThreadMain(); });
    }
    m_work->Set();
    return m_thread.joinable();
}

int CBrenvik::PollingRequest(int kind) {
    if (kind < 0 || kind >= POLL_KINDS) {
        return AGENT_ERR_POLLKIND;
    }
    if (kind == POLL_CALLLIST && m_state.load() < SYS_PINREADY) {
        return AGENT_ERR_STATE;
    }
    m_nPoll[static_cast<size_t>(kind)].store(1);
    Start();
    return 0;
}

int CBrenvik::ResetPolling(int kind, int periodMs) {
    if (kind < 0 || kind >= POLL_KINDS) {
        return 0;
    }
    const int period = periodMs == 0 ? kPollPeriodMs[kind] : periodMs;
    StopPolling(kind);
    if (!HasPort()) {
        return 0;
    }
    if (kind == POLL_TEST) {
        ArmKeepAlive();
        return 1;
    }
    twl::SetTimer(m_hWnd.load(), static_cast<std::uintptr_t>(kind), period);
    return 1;
}

bool CBrenvik::HasPort() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return !m_strPort.isEmpty();
}

void CBrenvik::ArmKeepAlive() {
    if (!HasPort()) {
        return;
    }
    const int64_t now = m_loop.Now();
    const int64_t before = m_nKeepAliveDue.exchange(now + kPollPeriodMs[POLL_TEST]);
    if (before != kNotArmed) {
        // One that came due while this answer was on its way still runs,
        // after what is queued; the request thread's wait ends by then.
        if (before <= now) {
            LatchKeepAlive(KeepAliveKind());
        }
        return;
    }
    // The request thread may wait without a time-out: let it take the new one.
    std::lock_guard<std::mutex> lock(m_threadLock);
    if (m_work && m_thread.joinable() && std::this_thread::get_id() != m_thread.get_id()) {
        m_work->Set();
    }
}

void CBrenvik::DisarmKeepAlive() { m_nKeepAliveDue.store(kNotArmed); }

int CBrenvik::KeepAliveKind() const {
    const int state = m_state.load();
    if (state == SYS_DISC) {
        return POLL_CONNECT;
    }
    return state >= SYS_CONN ? POLL_TEST : -1;
}

void CBrenvik::LatchKeepAlive(int kind) {
    if (kind >= 0) {
        m_nPoll[static_cast<size_t>(kind)].store(1);
    }
}

void CBrenvik::LatchDueKeepAlive() {
    int64_t due = m_nKeepAliveDue.load();
    if (due != kNotArmed && m_loop.Now() >= due && m_nKeepAliveDue.compare_exchange_strong(due, kNotArmed)) {
        LatchKeepAlive(KeepAliveKind());
    }
}

int CBrenvik::StopPolling(int kind) {
    if (kind < 0 || kind >= POLL_KINDS) {
        return 0;
    }
    if (kind == POLL_TEST) {
        DisarmKeepAlive();
    } else {
        twl::KillTimer(m_hWnd.load(), static_cast<std::uintptr_t>(kind));
    }
    m_nPoll[static_cast<size_t>(kind)].store(0);
    return 1;
}

void CBrenvik::AbortAll() { AbortWork(false); }

void CBrenvik::AbortWork(bool spare) {
    m_high.clear();
    m_normal.clear();
    for (auto& poll : m_nPoll) {
        poll.store(0);
    }
    std::lock_guard<std::mutex> lock(m_runLock);
    if (!spare || !m_bRunsOut) {
        m_conn.Cancel();
    }
}

void CBrenvik::Reset() { ResetWork(false); }

void CBrenvik::ResetForPowerOff() { ResetWork(true); }

void CBrenvik::ResetWork(bool spare) {
    AbortWork(spare);
    m_bChipsetSignal.store(false);
    m_bNoCesq.store(false);
    ResetPolling(POLL_TEST, 0);
    for (const int id : {URC_SMSREADY, URC_PBKREADY, URC_ECSQ, URC_CALLLIST, URC_PSBEARER}) {
        ResetUrc(id);
    }
}

bool CBrenvik::TakePoll(int kind) {
    std::atomic<int>& poll = m_nPoll[static_cast<size_t>(kind)];
    return poll.load() != 0 && poll.exchange(0) != 0;
}

CBrenvik::Job CBrenvik::PopRequest() {
    // A keep-alive that has come due waits, as a poll, behind what is
    // queued: a page's own request goes first.
    LatchDueKeepAlive();
    Job job;
    job.req = m_high.pop();
    if (job.req != nullptr) {
        return job;
    }
    if (TakePoll(POLL_CALLLIST)) {
        job.kind = POLL_CALLLIST;
        return job;
    }
    job.req = m_normal.pop();
    if (job.req != nullptr) {
        return job;
    }
    for (int kind = 0; kind < POLL_KINDS; ++kind) {
        if (TakePoll(kind)) {
            job.kind = kind;
            return job;
        }
    }
    return job;
}

void CBrenvik::ThreadMain() {
    twl::Event* const events[] = {m_work.get(), m_stop.get()};
    bool running = true;
    while (running) {
        // Work, the stop or the keep-alive's time, whichever comes first; a
        // keep-alive moved later meanwhile only makes this wait once more.
        const int64_t due = m_nKeepAliveDue.load();
        const int which = due == kNotArmed ? twl::WaitForAny(events, -1) : m_loop.WaitForAnyUntil(events, due);
        if (which == 1) {
            DebugOutA("[Brenvik]: request thread, idle stop ...\n");
            break;
        }
        for (Job job = PopRequest(); job.req != nullptr || job.kind >= 0; job = PopRequest()) {
            const uint64_t session = Session();
            int code;
            if (job.req != nullptr) {
                code = Execute(job.req);
                delete job.req;
            } else {
                code = Polling(job.kind);
            }
            CountResult(code, session);
            if (m_stop->Wait(0)) {
                DebugOutA("[Brenvik]: request thread, busy stop\n");
                running = false;
                break;
            }
        }
    }
    m_done->Set();
}

void CBrenvik::CountResult(int code, uint64_t session) {
    if ((code & 0xFFFF) != RESULT_TIMEOUT) {
        m_nTimeouts = 0;
        return;
    }
    if (++m_nTimeouts >= kTimeoutLimit) {
        m_nTimeouts = 0;
        // Applied by the window, so a device stopped meanwhile stays stopped.
        PostThreadState(SYS_DISC, session);
    }
}

void CBrenvik::PostActivity() {
    ArmKeepAlive();
    if (m_state.load() == SYS_CMUX) {
        twl::PostMessage(m_hWnd.load(), WM_AGENT_POLL, MakeReplyWParam(0, POLL_TEST), 0);
    }
}

int CBrenvik::Execute(CBaseReq* req) {
    CResponse* resp = req->AllocResp();
    {
        std::lock_guard<std::mutex> lock(m_runLock);
        m_bRunsOut = req->RunsOutBeforePowerOff();
    }
    const int code = req->Execute(&m_conn, resp);
    {
        std::lock_guard<std::mutex> lock(m_runLock);
        m_bRunsOut = false;
    }
    req->Respond(code, resp);
    if (req->m_nNotify == 1) {
        if (code == 0) {
            PostCounted(m_hWnd.load(), WM_AGENT_POLL, MakeReplyWParam(0, POLL_CALLLIST), resp);
        } else {
            QueryCall(m_hWnd.load(), WM_AGENT_POLL, POLL_CALLLIST, 0);
        }
    }
    resp->Release();
    if (!IsEndedByCancelOrTimeout(code)) {
        PostActivity();
    }
    return code;
}

bool CBrenvik::InitConnection() {
    QString port;
    uint64_t session;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        port = m_strPort;
        session = m_nSession;
    }
    m_nOpening = session;  // for the report callback's call when the port answers
    m_conn.Conn_DeInit();
    if (port.isEmpty()) {
        return false;
    }
    const bool opened = m_conn.Conn_Init(port.toLatin1().constData(), &CBrenvik::UrcCallback, m_nModemType.load());
    bool stopped;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        stopped = session != m_nSession;
    }
    // StopDevice counts the stop before it closes, so either it closes after
    // this opening or the opening sees the count changed.
    if (stopped) {
        // The session ended while the port was opening: close it again.
        m_conn.Conn_DeInit();
        return false;
    }
    return opened;
}

int CBrenvik::TestConnection() {
    const uint64_t session = Session();
    for (int i = 0; i < 3; ++i) {
        // Exit, Close and StopDevice cancel the try in flight; one more try
        // would wait out its whole time-out on a modem that does not answer.
        if (i > 0 && (StopAsked() || session != Session())) {
            return RESULT_CANCELLED;
        }
        const int code = m_conn.Query();
        if (code == 0) {
            return 0;
        }
        if ((code & 0xFFFF) == RESULT_CANCELLED) {
            return code;
        }
    }
    return RESULT_TIMEOUT;
}

bool CBrenvik::StopAsked() {
    // The stop event resets when a wait takes it: put it back for the thread.
    if (!m_stop->Wait(0)) {
        return false;
    }
    m_stop->Set();
    return true;
}

int CBrenvik::Polling(int kind) {
    switch (kind) {
    case POLL_CONNECT:
        StopPolling(POLL_CONNECT);
        StopPolling(POLL_TEST);
        // Success shows as the report callback's null call: the window's
        // SYS_CONN then asks for the first test, and the keep-alive follows
        // its answer. Armed here too, it would come due at the state the
        // window has not yet left (SYS_DISC) and open the port again.
        if (!InitConnection()) {
            StopPolling(POLL_CONNECT);
            ResetPolling(POLL_TEST, 0);
        }
        return 0;
    case POLL_CALLLIST: {
        int code = 0;
        CRespType<CCallList>* resp = QueryCall(code);
        if (resp != nullptr) {
            PostCounted(m_hWnd.load(), WM_AGENT_POLL, MakeReplyWParam(code, POLL_CALLLIST), resp);
            resp->Release();
        }
        if (!IsEndedByCancelOrTimeout(code)) {
            PostActivity();
        }
        return code;
    }
    case POLL_TEST: {
        const int code = TestConnection();
        if ((code & 0xFFFF) == RESULT_CANCELLED) {
            // Cancelled by whoever stops or resets the agent: not a lost
            // modem, and what comes next is theirs to arm.
            return code;
        }
        if (code == 0 && !m_bChipsetSignal.load() && m_state.load() >= SYS_ATREADY)
            PollSignal();
        // A changed signal has reached the windows through its unit; the
        // window hears of the test itself only when it acts on it: a modem
        // that stopped answering, or a first answer at SYS_CMUX.
        if (code != 0 || m_state.load() == SYS_CMUX) {
            twl::PostMessage(m_hWnd.load(), WM_AGENT_POLL, MakeReplyWParam(code, POLL_TEST), 0);
        } else {
            ArmKeepAlive();
        }
        return code;
    }
    default:
        return 0;
    }
}

// A modem that refuses the chipset's signal reports, or never sends one,
// still shows bars: the standard query answers on the keep-alive poll.
// A modem that refuses AT+CESQ answers the older AT+CSQ, asked from then on
// in this session.
void CBrenvik::PollSignal() {
    SigQualityNew q;
    const int code = m_bNoCesq.load() ? RESULT_ERROR : m_conn.QuerySignalQualityNew(q);
    if (code != 0) {
        if (OptionalStep(code) != RESULT_OK)
            return;
        m_bNoCesq.store(true);
        int rssi = 99;
        int ber = 99;
        if (m_conn.QuerySignalQuality(rssi, ber) != 0)
            return;
        q = CesqFromCsq(rssi, ber);
    }
    if (m_bChipsetSignal.load())
        return;  // a report came meanwhile: it is the better source
    m_units[URC_ECSQ]->Fill(EcsqFromCesq(q, m_nModemType.load()));
}

CRespType<CCallList>* CBrenvik::QueryCall(int& code) {
    auto* resp = new CRespType<CCallList>(0);
    code = CBaseReq::ListCalls(&m_conn, resp->m_value);
    if (code != 0) {
        resp->Release();
        return nullptr;
    }
    return resp;
}

void CBrenvik::UrcCallback(ATResult* report) {
    std::shared_lock lock(g_callbackLock);
    CBrenvik* self = g_instance.load();
    if (self == nullptr) {
        return;
    }
    if (report == nullptr) {
        // The port answered "AT" inside the connect poll (request thread).
        // The window applies SYS_CONN unless the session ended meanwhile.
        self->PostThreadState(SYS_CONN, self->m_nOpening);
        return;
    }
    if (self->m_state.load() < SYS_CONN) {
        return;
    }
    if (report->check_key("+ESIMS")) {
        // The SIM report: taken out (0) or put in (1).
        const int inserted = report->get_integer(0, 1);
        twl::PostMessage(self->m_hWnd.load(), WM_AGENT_SIM_CHANGED, static_cast<twl::WPARAM>(inserted != 0),
                         static_cast<twl::LPARAM>(self->Session()));
        self->PostActivity();
        return;
    }
    for (auto& unit : self->m_units) {
        if (unit->Decode(report)) {
            if (unit->Id() == URC_ECSQ)
                self->m_bChipsetSignal.store(true);
            break;
        }
    }
    self->PostActivity();
}
