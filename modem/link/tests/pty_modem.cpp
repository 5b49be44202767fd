/*
 * Plays a modem on a pseudo-terminal from its own thread. Loop waits for bytes on the master side
 * and hands them to OnBytes, which cuts them into commands, records them and writes the scripted
 * replies back. The mutex guards the script and the records, which the test thread changes and
 * reads while Loop runs.
 */
#include "pty_modem.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

namespace {
constexpr auto kWaitLimit = std::chrono::seconds(10);

void WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n <= 0)
            return;
        done += static_cast<size_t>(n);
    }
}
}  // namespace

PtyModem::PtyModem() {
    char name[256] = {};
    termios raw{};
    // In raw mode the terminal neither echoes replies back to the master, where they would be read
    // as commands, nor turns LF into CR LF.
    cfmakeraw(&raw);
    if (openpty(&master_, &slave_, name, &raw, nullptr) != 0 || pipe(wake_) != 0)
        throw std::runtime_error("openpty failed");
    path_ = name;
    script_["AT"] = "\r\nOK\r\n";
    thread_ = std::thread([this] { Loop(); });
}

PtyModem::~PtyModem() {
    // Loop polls without a time limit, so this byte is what ends it. The join comes before the
    // closes because the thread still uses the descriptors.
    WriteAll(wake_[1], "x");
    thread_.join();
    for (int fd : {master_, slave_, wake_[0], wake_[1]})
        ::close(fd);
}

void PtyModem::Reply(const std::string& command, std::string reply) {
    std::lock_guard<std::mutex> lock(mutex_);
    script_[command] = std::move(reply);
}

void PtyModem::Send(const std::string& bytes) { WriteAll(master_, bytes); }

std::vector<std::string> PtyModem::Commands() {
    std::lock_guard<std::mutex> lock(mutex_);
    return commands_;
}

bool PtyModem::WaitCommands(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return commands_.size() >= count; });
}

std::string PtyModem::Received() {
    std::lock_guard<std::mutex> lock(mutex_);
    return received_;
}

bool PtyModem::WaitReceived(size_t bytes) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, kWaitLimit, [&] { return received_.size() >= bytes; });
}

void PtyModem::OnBytes(const char* data, size_t n) {
    std::vector<std::string> replies;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        received_.append(data, n);
        for (size_t i = 0; i < n; ++i) {
            const char c = data[i];
            if (c == '\n')
                continue;
            if (c != '\r') {
                pending_ += c;
                continue;
            }
            commands_.push_back(pending_);
            // A silent command is found with an empty reply and writes nothing; a command not in
            // the script gets ERROR.
            const auto it = script_.find(pending_);
            replies.push_back(it == script_.end() ? "\r\nERROR\r\n" : it->second);
            pending_.clear();
        }
    }
    changed_.notify_all();
    // Written after the lock is released, so a write that blocks does not hold up Reply or
    // Commands.
    for (const auto& r : replies)
        WriteAll(master_, r);
}

void PtyModem::Loop() {
    char buffer[1024];
    while (true) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, -1) < 0)
            continue;
        if (fds[1].revents)
            return;
        if (fds[0].revents & POLLIN) {
            const ssize_t n = ::read(master_, buffer, sizeof buffer);
            if (n > 0)
                OnBytes(buffer, static_cast<size_t>(n));
        }
    }
}
