/*
 * Runs the wait dialog's animation, status line and optional task from the messages of its own
 * message window. Start shows frame 0, sets the timer, then shows the fixed text or, without one,
 * runs the task. Messages go to the task first, and those it takes, timer ticks included, go no
 * further.
 */
#include "app/wait_core.h"

WaitDialogCore::WaitDialogCore(twl::MessageLoop& loop, WaitDialogView& view, int stringId, WaitTask* task)
    : loop_(loop), view_(view), statusId_(0), task_(task) {
    hwnd_ = twl::CreateMessageWindow(loop_, [this](twl::HWND h, twl::UINT m, twl::WPARAM w, twl::LPARAM l) {
        return WindowProc(h, m, w, l);
    });
    pendingText_ = stringId;
}

WaitDialogCore::~WaitDialogCore() {
    twl::DestroyWindow(hwnd_);
}

void WaitDialogCore::Start() {
    frame_ = 0;
    view_.ShowFrame(frame_);
    twl::SetTimer(hwnd_, kWaitFrameTimer, kWaitFramePeriodMs);
    if (pendingText_ != 0) {
        SetStatus(pendingText_);
    } else if (task_) {
        task_->Run(*this);
    }
}

void WaitDialogCore::SetStatus(int stringId) {
    if (stringId == statusId_) {
        return;
    }
    statusId_ = stringId;
    view_.ShowStatus(stringId);
}

void WaitDialogCore::Close() {
    if (closed_) {
        return;
    }
    // Set before EndDialog, so a Close called again from there returns at once.
    closed_ = true;
    twl::KillTimer(hwnd_, kWaitFrameTimer);
    view_.EndDialog();
}

twl::LRESULT WaitDialogCore::WindowProc(twl::HWND hwnd, twl::UINT msg, twl::WPARAM wParam, twl::LPARAM lParam) {
    if (task_ && task_->OnMessage(*this, msg, wParam, lParam)) {
        return 0;
    }
    if (msg == twl::WM_TIMER && wParam == kWaitFrameTimer) {
        // Wraps around: after frame 3 comes (3 + 1) % 4 = 0.
        frame_ = (frame_ + 1) % kWaitFrameCount;
        view_.ShowFrame(frame_);
        return 0;
    }
    if (msg == twl::WM_CLOSE) {
        return 0;  // Enter, Esc and the close box do not end a wait
    }
    return twl::DefWindowProc(hwnd, msg, wParam, lParam);
}
