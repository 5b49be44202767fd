#include "modem/link/connection.h"

#include "modem/link/at_senders.h"
#include "modem/link/debug_out.h"

// One open control-port session: the port and the engine that writes to it.
// Destroyed when the Connection has let go of it and no command holds it.
struct Connection::Session {
    std::unique_ptr<CommModule> port;
    MeDrv* engine = nullptr;

    ~Session() {
        if (port)
            port->Deinit_Port();  // no more data reaches the engine
        if (!engine)
            return;
        if (!ME_DeInit(engine)) {
            // Nobody holds the session, so no caller waits on a command;
            // end what is left and free the engine.
            ME_Cancel(engine);
            if (!ME_DeInit(engine))
                DebugOutA("[Connection] engine still busy, not freed\n");
        }
    }
};

Connection::Connection() = default;

Connection::~Connection() {
    Conn_DeInit();
    CloseVoicePort();
}

std::unique_ptr<CommModule> Connection::NewPort() const {
    auto port = std::make_unique<CommModule>();
    port->SetOpenRetry(m_openAttempts, m_openDelayMs);
    return port;
}

void Connection::SetOpenRetry(int attempts, int delayMs) {
    std::lock_guard<std::recursive_mutex> lock(m_hMutex);
    m_openAttempts = attempts;
    m_openDelayMs = delayMs;
}

bool Connection::Conn_Init(const char* portName, URC_CALLBACK callback, int reportMode) {
    std::lock_guard<std::recursive_mutex> lock(m_hMutex);
    return OpenATPort(portName, callback, reportMode);
}

bool Connection::OpenATPort(const char* portName, URC_CALLBACK callback, int reportMode) {
    if (GetMeDrv())
        Conn_DeInit();
    auto session = std::make_shared<Session>();
    session->port = NewPort();
    if (!portName || session->port->Open(portName) < 0)
        return false;  // the session's destructor closes what was opened
    session->port->EnableTrace(true);
    session->engine = ME_Init(session->port.get(), reportMode);
    if (!session->engine)
        return false;
    // Callbacks before data, so no report that arrives at once is swallowed.
    ME_SetUrcCallback(session->engine, callback);
    session->port->SetDataCallback(MeDataCallback, session->engine);
    m_strSmsMem.clear();
    m_strPbkMem.clear();
    m_strCharset.clear();
    {
        std::lock_guard<std::mutex> guard(m_sessionLock);
        m_session = session;
    }
    session.reset();
    int code = Query();
    if (code == RESULT_TIMEOUT) {
        // No answer: the modem may still take message text that a session
        // before this one left open (a program killed after the prompt), and
        // took the AT as text. ESC ends such input; the AT goes once more.
        ME_OweMessageInputEnd(Engine().get());
        code = Query();
    }
    if (code != RESULT_OK) {
        Conn_DeInit();
        return false;
    }
    if (callback)
        callback(nullptr);
    return true;
}

bool Connection::Conn_DeInit() {
    std::lock_guard<std::recursive_mutex> lock(m_hMutex);
    std::shared_ptr<Session> session;
    {
        std::lock_guard<std::mutex> guard(m_sessionLock);
        session.swap(m_session);
    }
    if (session && session->port) {
        if (session->engine)
            ME_EndMessageInput(session->engine);
        // Closing the port now ends a command in progress by a failed write
        // or its time-out; the engine is freed when that command lets go.
        session->port->Deinit_Port();
    }
    return true;
}

bool Connection::Exit() { return Conn_DeInit(); }

Connection::EngineHold Connection::Engine() const {
    std::lock_guard<std::mutex> guard(m_sessionLock);
    if (!m_session || !m_session->engine)
        return {};
    return EngineHold(m_session, m_session->engine);  // shares the session's lifetime
}

MeDrv* Connection::GetMeDrv() const {
    std::lock_guard<std::mutex> guard(m_sessionLock);
    return m_session ? m_session->engine : nullptr;
}

int Connection::Query() {
    EngineHold me = Engine();
    ATResult result;
    return AtCmdAt(me.get(), &result);
}

bool Connection::Cancel() {
    EngineHold me = Engine();
    if (!me)
        return false;
    return ME_Cancel(me.get());
}

bool Connection::OpenVoicePort(const char* portName, CommModule::DataCallback callback, void* user) {
    CloseVoicePort();
    std::shared_ptr<CommModule> port = NewPort();
    port->SetDataCallback(callback, user);
    if (!portName || port->Open(portName) < 0) {
        port->Deinit_Port();
        return false;
    }
    std::lock_guard<std::mutex> guard(m_voiceLock);
    m_pVoicePort = std::move(port);
    return true;
}

bool Connection::CloseVoicePort() {
    std::shared_ptr<CommModule> port;
    {
        std::lock_guard<std::mutex> guard(m_voiceLock);
        port.swap(m_pVoicePort);
    }
    if (port)
        port->Deinit_Port();  // a write in progress on another thread leaves first
    return true;
}

void Connection::WriteVoicePort(const unsigned char* bytes, int length) {
    std::shared_ptr<CommModule> port;
    {
        std::lock_guard<std::mutex> guard(m_voiceLock);
        port = m_pVoicePort;
    }
    if (port && bytes)
        port->Write(reinterpret_cast<const char*>(bytes), length);
}
