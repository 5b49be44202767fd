/*
 * Opens and closes the descriptor pair behind one simulated serial port. open first closes an
 * earlier pair and leaves both descriptors at -1 when it fails; close returns to that same state,
 * so it can be called repeatedly and by the destructor.
 */
#include "tools/modemsim/pty_port.h"

#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace modemsim {

PtyPort::~PtyPort() { close(); }

bool PtyPort::open(std::string* error) {
    close();
    char name[256] = {};
    if (openpty(&master_, &slave_, name, nullptr, nullptr) != 0) {
        if (error) *error = std::string("openpty: ") + std::strerror(errno);
        master_ = slave_ = -1;
        return false;
    }
    slaveName_ = name;
    termios tio{};
    tcgetattr(slave_, &tio);
    // Raw mode turns off echo and line-end translation, so bytes pass through the terminal
    // unchanged.
    cfmakeraw(&tio);
    cfsetispeed(&tio, B115200);
    cfsetospeed(&tio, B115200);
    tcsetattr(slave_, TCSANOW, &tio);
    fcntl(master_, F_SETFL, fcntl(master_, F_GETFL) | O_NONBLOCK);
    // Without close-on-exec a child program would inherit the descriptors and keep the port alive
    // after close.
    fcntl(master_, F_SETFD, FD_CLOEXEC);
    fcntl(slave_, F_SETFD, FD_CLOEXEC);
    return true;
}

void PtyPort::close() {
    if (slave_ >= 0) ::close(slave_);
    if (master_ >= 0) ::close(master_);
    master_ = slave_ = -1;
    slaveName_.clear();
}

}  // namespace modemsim
