/*
 * Turns process signals into calls on the Qt event loop. OnSignal writes the signal's number into
 * one end of a socket pair; a notifier on the other end wakes Drain, which passes each number to
 * the handler. The pair and the saved actions are file-wide because a signal handler gets no
 * object, so one instance at a time can hold them.
 */
#include "app/exit_signals.h"

#include "modem/link/debug_out.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>

namespace {

constexpr int kSignals[] = {SIGTERM, SIGINT, SIGHUP};
int g_pipe[2] = {-1, -1};
struct sigaction g_previous[std::size(kSignals)];

void OnSignal(int signo) {
    // The write may change errno, which the interrupted code could be about to read.
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    // Async-signal-safe: one byte to the pipe; a full pipe already holds a
    // request.
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

}  // namespace

ExitSignals::ExitSignals(std::function<void(int)> handler, QObject* parent)
    : QObject(parent), handler_(std::move(handler)) {
    // An open pair belongs to another instance; this one then stays uninstalled. Non-blocking ends
    // keep OnSignal from stalling and let Drain's read return -1 once the pair is empty.
    if (g_pipe[0] >= 0 || ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_pipe) != 0) {
        DebugOutA("[Tarnwell] the exit signals cannot be watched\n");
        return;
    }
    notifier_ = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        // A signal ignored at start stays ignored: nohup's SIGHUP, the
        // SIGINT of a program started in the background by a shell.
        if (::sigaction(kSignals[i], nullptr, &g_previous[i]) == 0 && g_previous[i].sa_handler == SIG_IGN) {
            continue;
        }
        struct sigaction action {};
        action.sa_handler = &OnSignal;
        sigemptyset(&action.sa_mask);
        action.sa_flags = SA_RESTART;
        ::sigaction(kSignals[i], &action, &g_previous[i]);
    }
    installed_ = true;
}

ExitSignals::~ExitSignals() {
    if (!installed_) {
        return;
    }
    // Before the descriptors are closed, so that no late signal writes to a closed one.
    for (size_t i = 0; i < std::size(kSignals); ++i) {
        ::sigaction(kSignals[i], &g_previous[i], nullptr);
    }
    delete notifier_;
    ::close(g_pipe[0]);
    ::close(g_pipe[1]);
    g_pipe[0] = g_pipe[1] = -1;
}

void ExitSignals::Drain() {
    unsigned char bytes[16];
    ssize_t n;
    while ((n = ::read(g_pipe[0], bytes, sizeof bytes)) > 0) {
        for (ssize_t i = 0; i < n; ++i) {
            DebugOutA("\n[Tarnwell] signal %d received\n", bytes[i]);
            if (handler_) {
                handler_(bytes[i]);
            }
        }
    }
}
