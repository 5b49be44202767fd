#pragma once
// Message windows: invisible windows that receive posted and sent messages
// and timer ticks on the thread of the loop they belong to.
//
// A window is a handle registered in one process-wide table. Handles are
// never reused (a 64-bit counter), so a stale handle is simply "no window":
// posting to it fails, sending to it returns 0.
//
// Threads: PostMessage, SendMessage, SetTimer, KillTimer, IsWindow and
// DestroyWindow may be called from any thread. Handlers run only on the
// loop's thread (see msg_loop.h), one message at a time, in posting order
// for the posts of each window.

#include <cstdint>
#include <functional>

namespace twl {

class MessageLoop;

struct HwndTag;
// A typed handle; its value is a table key and is never dereferenced.
using HWND = HwndTag*;
using UINT = unsigned int;
using WPARAM = std::uintptr_t;
using LPARAM = std::intptr_t;
using LRESULT = std::intptr_t;

inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_USER = 0x0400;

using WindowProc = std::function<LRESULT(HWND, UINT, WPARAM, LPARAM)>;
// Run when a queued message is discarded without being delivered (its window
// or loop was destroyed first), so the poster's payload can be released.
using DropProc = std::function<void(UINT, WPARAM, LPARAM)>;

// Creates a window on loop whose messages go to proc. Returns null when proc
// is empty.
HWND CreateMessageWindow(MessageLoop& loop, WindowProc proc);

// Destroys the window: its timers stop, its queued messages are discarded
// (their drop procs run, on this thread), senders waiting on it get 0. Called
// from another thread than the loop's, it also waits until a message being
// handled at that moment is done, so the handler's state may be freed after.
// False when there is no such window.
bool DestroyWindow(HWND hwnd);

bool IsWindow(HWND hwnd);

// Queues a message for the window. False when the window does not exist; the
// caller then still owns whatever lParam refers to (onDrop is not run).
bool PostMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam, DropProc onDrop = {});

// On the loop's thread calls the handler at once; from another thread queues
// the message ahead of posted ones and waits until the loop has handled it.
// Returns the handler's result, or 0 when the window does not exist or is
// destroyed before handling it.
LRESULT SendMessage(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

// Arms (or re-arms, restarting the period) a repeating timer: WM_TIMER with
// wParam = id every periodMs until killed. Periods below 1 ms count as 1 ms.
// Ticks do not pile up: a timer has at most one tick waiting. False when the
// window does not exist.
bool SetTimer(HWND hwnd, std::uintptr_t id, int periodMs);
// Stops the timer; a tick of it already waiting is not delivered. False when
// there was no such timer.
bool KillTimer(HWND hwnd, std::uintptr_t id);

// Default handling: WM_CLOSE destroys the window; every message returns 0.
LRESULT DefWindowProc(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam);

}  // namespace twl
