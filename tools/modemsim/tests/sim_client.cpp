/*
 * Turns the byte stream of a simulator port into whole answers that tests can compare exactly.
 * Reads go through poll() against a deadline, so a silent modem yields partial text instead of a
 * hang. command() cuts at the end of an answer and keeps the rest in pending_, and the next
 * reading call starts from those bytes, so reports that arrive early are not lost. The fixture
 * starts the simulator first and then connects a client.
 */
#include "tools/modemsim/tests/sim_client.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace modemsim::test {

namespace {

int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool isFinal(const std::string& line) {
    static const char* const kFinals[] = {"OK", "ERROR", "NO CARRIER", "CONNECT"};
    for (const char* f : kFinals) {
        // CONNECT also matches as a prefix, since a modem may add a speed; the other words must be
        // the whole line.
        if (line == f || (std::string_view(f) == "CONNECT" && line.rfind("CONNECT", 0) == 0)) return true;
    }
    return line.rfind("+CME ERROR:", 0) == 0 || line.rfind("+CMS ERROR:", 0) == 0;
}

// Where the answer in text ends: after its final line's CR LF, or after a prompt.
size_t answerEnd(const std::string& text) {
    size_t pos = 0;
    while (true) {
        size_t start = text.find("\r\n", pos);
        if (start == std::string::npos) return std::string::npos;
        // A prompt has no closing CR LF, so it must be recognised before the search for one.
        if (text.compare(start + 2, 2, "> ") == 0) return start + 4;
        size_t end = text.find("\r\n", start + 2);
        if (end == std::string::npos) return std::string::npos;
        if (isFinal(text.substr(start + 2, end - start - 2))) return end + 2;
        // Steps to the closing CR LF, not past it, as that pair may also open the next line. For
        // "\r\n+CSQ: 20,99\r\n\r\nOK\r\n" the pairs tried start at 0, 13 and 15; the last encloses
        // OK and 21 is returned.
        pos = end;
    }
}

}  // namespace

SimClient::SimClient(const std::string& path) {
    // Non-blocking, so a full or empty port returns to the poll() loops.
    fd_ = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd_ < 0) return;
    termios tio{};
    tcgetattr(fd_, &tio);
    // Without raw mode the terminal layer could echo input and translate CR and LF, which the
    // exact comparisons would not survive.
    cfmakeraw(&tio);
    tcsetattr(fd_, TCSANOW, &tio);
    tcflush(fd_, TCIOFLUSH);
}

SimClient::~SimClient() {
    if (fd_ >= 0) ::close(fd_);
}

void SimClient::send(std::string_view bytes) {
    while (!bytes.empty() && fd_ >= 0) {
        ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n > 0) {
            bytes.remove_prefix(static_cast<size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            return;
        } else {
            // The port is full or the call was interrupted: wait for room, then send the
            // remainder.
            pollfd p{fd_, POLLOUT, 0};
            ::poll(&p, 1, 100);
        }
    }
}

bool SimClient::readSome(std::string& into, int timeoutMs) {
    pollfd p{fd_, POLLIN, 0};
    // Timeout, end of file and errors all give false and leave into unchanged; callers go by their
    // own deadline.
    if (::poll(&p, 1, timeoutMs) <= 0) return false;
    char buf[4096];
    ssize_t n = ::read(fd_, buf, sizeof buf);
    if (n <= 0) return false;
    into.append(buf, static_cast<size_t>(n));
    return true;
}

std::string SimClient::command(std::string_view line, int timeoutMs) {
    send(std::string(line) + "\r");
    std::string text = std::exchange(pending_, {});
    int64_t deadline = nowMs() + timeoutMs;
    size_t end;
    while ((end = answerEnd(text)) == std::string::npos) {
        int64_t left = deadline - nowMs();
        if (left <= 0) return text;
        readSome(text, static_cast<int>(left));
    }
    // Bytes after the final result, such as a RING, wait here for the next read.
    pending_ = text.substr(end);
    return text.substr(0, end);
}

std::string SimClient::readUntil(std::string_view needle, int timeoutMs) {
    std::string text = std::exchange(pending_, {});
    int64_t deadline = nowMs() + timeoutMs;
    while (text.find(needle) == std::string::npos) {
        int64_t left = deadline - nowMs();
        if (left <= 0) break;
        readSome(text, static_cast<int>(left));
    }
    // Includes anything read beyond the needle, so nothing goes back to pending_.
    return text;
}

std::string SimClient::readFor(int ms) {
    std::string text = std::exchange(pending_, {});
    int64_t deadline = nowMs() + ms;
    for (int64_t left = ms; left > 0; left = deadline - nowMs()) readSome(text, static_cast<int>(left));
    return text;
}

std::vector<std::string> SimClient::readChunks(std::string_view needle, int timeoutMs) {
    std::vector<std::string> chunks;
    std::string all = std::exchange(pending_, {});
    if (!all.empty()) chunks.push_back(all);
    int64_t deadline = nowMs() + timeoutMs;
    while (all.find(needle) == std::string::npos) {
        int64_t left = deadline - nowMs();
        std::string chunk;
        if (left <= 0) break;
        // Each chunk keeps the bounds of one read, while the needle is sought in the joined text
        // and may span chunks.
        if (!readSome(chunk, static_cast<int>(left))) continue;
        all += chunk;
        chunks.push_back(chunk);
    }
    return chunks;
}

bool SimClient::hungUp(int timeoutMs) {
    int64_t deadline = nowMs() + timeoutMs;
    while (nowMs() < deadline) {
        pollfd p{fd_, POLLIN, 0};
        ::poll(&p, 1, 50);
        if (p.revents & (POLLHUP | POLLERR)) return true;
        if (p.revents & POLLIN) {
            char c;
            ssize_t n = ::read(fd_, &c, 1);
            // On Linux a pty whose other end is closed fails reads with EIO. Data still queued is
            // read and dropped byte by byte.
            if (n == 0 || (n < 0 && errno == EIO)) return true;
        }
    }
    return false;
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        // An unterminated tail counts as a line.
        if (end == std::string::npos) end = text.size();
        if (end > pos) out.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return out;
}

std::string finalOf(const std::string& answer) {
    auto all = lines(answer);
    // Searched from the end, so reports after the result are skipped.
    for (auto it = all.rbegin(); it != all.rend(); ++it) {
        if (isFinal(*it)) return *it;
    }
    return {};
}

Options fastOptions() {
    Options o;
    o.modem.radioAtPowerOn = 1;
    o.modem.registerDelayMs = 5;
    o.modem.simReadyDelayMs = 5;
    o.modem.statusReportDelayMs = 5;
    o.modem.callProgress = CallProgress::Manual;
    o.voiceTone = false;
    return o;
}

SimFixture::SimFixture(Options options) : sim(std::move(options)) {
    std::string error;
    // On failure at stays null, which is why tests assert it.
    if (!sim.start(&error)) return;
    at = std::make_unique<SimClient>(sim.controlPortPath());
    at->command("ATE0");
}

bool SimFixture::waitRegistered() {
    for (int i = 0; i < 200; ++i) {
        // Reads the modem's state directly, so no port bytes are consumed. 1 is home, 5 roaming;
        // 200 rounds of 5 ms give about a second.
        bool done = sim.withState([](ModemState& st) { return st.net.stat == 1 || st.net.stat == 5; });
        if (done) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

}  // namespace modemsim::test
