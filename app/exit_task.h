#pragma once
// The exit procedure run inside the wait dialog when the program closes:
// stop the reconnect countdown, disconnect data connections when the user
// chose automatic disconnection and wait until they are down, then close the
// agent's modem session. A connection that never reports going down is
// waited for a bounded time only.

#include "app/wait_core.h"

#include <cstdint>
#include <functional>

class ConnService;

// Status texts of the exit (string ids).
constexpr int IDS_DISCONNECTING_DIALUP = 34874;
constexpr int IDS_DISCONNECTING_NDIS = 35071;
constexpr int IDS_EXITING = 34915;
constexpr int IDS_PREPARING_SLEEP = 35070;

constexpr int kExitConnWaitTimer = 101;
constexpr int kExitConnWaitMs = 30000;

// What the exit task reads and calls.
struct ExitEnv {
    std::function<void()> stopReconnect;
    std::function<bool()> autoDisconnect;  // the document's m_nAutoDisconn == 1
    std::function<bool()> pppUp;           // the frame's connection flags
    std::function<bool()> ndisUp;
    ConnService* conn = nullptr;
    // The agent's Close with the dialog's window, message, id 0, the save
    // callback and cookie 0; its result.
    std::function<int(twl::HWND hwnd, twl::UINT msg)> closeAgent;
    int connWaitMs = kExitConnWaitMs;
};

class ExitTask final : public WaitTask {
public:
    explicit ExitTask(ExitEnv env) : env_(std::move(env)) {}

    void Run(WaitDialogCore& dialog) override;
    bool OnMessage(WaitDialogCore& dialog, twl::UINT msg, twl::WPARAM wParam, twl::LPARAM lParam) override;

    enum class Step { Idle, DialUp, Ndis, Closing, Done };
    Step CurrentStep() const { return step_; }

private:
    // Disconnects one connection type (dial-up or network interface) and
    // waits for it to go down.
    void DisconnectStep(WaitDialogCore& dialog, int type);
    void CloseStep(WaitDialogCore& dialog);
    void WaitForDown(WaitDialogCore& dialog, int type);
    void OnConnDown(WaitDialogCore& dialog, int type);

    ExitEnv env_;
    Step step_ = Step::Idle;
    int waitingType_ = -1;
};
