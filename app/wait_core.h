#pragma once
// The wait dialog without its window: a status line chosen by string id, a
// four-frame animation on timer 100, and an optional task that drives a
// multi-step procedure from the dialog's messages. The dialog's messages
// arrive on a message window, so the task can be posted to from anywhere and
// tests run it on a manual loop.

#include "platform/msg_loop.h"
#include "platform/msg_window.h"

#include <functional>

class WaitDialogCore;

// A procedure run inside the wait dialog.
class WaitTask {
public:
    virtual ~WaitTask() = default;
    // Called once when the dialog has been set up.
    virtual void Run(WaitDialogCore& dialog) = 0;
    // Every message of the dialog's window before the dialog's own handling;
    // true when the task took it.
    virtual bool OnMessage(WaitDialogCore& dialog, twl::UINT msg, twl::WPARAM wParam, twl::LPARAM lParam) = 0;
};

// The window side the core drives: the widget in the program, a recorder in
// tests.
class WaitDialogView {
public:
    virtual ~WaitDialogView() = default;
    virtual void ShowStatus(int stringId) = 0;
    virtual void ShowFrame(int frameIndex) = 0;
    // Ends the dialog's modal run (result cancel).
    virtual void EndDialog() = 0;
};

constexpr int kWaitFrameTimer = 100;
constexpr int kWaitFramePeriodMs = 500;
constexpr int kWaitFrameCount = 4;
constexpr int kWaitFrameBitmaps[kWaitFrameCount] = {589, 590, 591, 592};

class WaitDialogCore {
public:
    // With a fixed text (string id) or with a task; task may be null.
    WaitDialogCore(twl::MessageLoop& loop, WaitDialogView& view, int stringId, WaitTask* task);
    ~WaitDialogCore();
    WaitDialogCore(const WaitDialogCore&) = delete;
    WaitDialogCore& operator=(const WaitDialogCore&) = delete;

    // Dialog start: frame 0, the frame timer, then the text or the task.
    void Start();
    // Changes the status line when the id differs from the current one.
    void SetStatus(int stringId);
    // Ends the dialog; later calls do nothing.
    void Close();

    twl::HWND Hwnd() const { return hwnd_; }
    twl::MessageLoop& Loop() const { return loop_; }
    int StatusId() const { return statusId_; }
    int FrameIndex() const { return frame_; }
    bool Closed() const { return closed_; }

private:
    twl::LRESULT WindowProc(twl::HWND hwnd, twl::UINT msg, twl::WPARAM wParam, twl::LPARAM lParam);

    twl::MessageLoop& loop_;
    WaitDialogView& view_;
    int statusId_ = 0;
    int pendingText_ = 0;  // the fixed text shown at the start
    WaitTask* task_;
    int frame_ = 0;
    bool closed_ = false;
    twl::HWND hwnd_ = nullptr;
};
