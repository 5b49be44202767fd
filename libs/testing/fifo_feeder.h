#pragma once
// A FIFO in a file's place, fed by another program: its writer waits for a
// reader, writes the bytes and ends. Code that opens and reads the FIFO gets
// the bytes as if from a file; should nobody read, the writer is let go at
// the end by a reader of its own that does not wait. A reader that closes at
// once fails the write, not the process.

#include <QByteArray>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <thread>

class FifoFeeder {
public:
    FifoFeeder(const QByteArray& path, std::string bytes) : path_(path) {
        made_ = ::mkfifo(path.constData(), 0600) == 0;
        if (!made_)
            return;
        writer_ = std::thread([this, bytes = std::move(bytes)] {
            sigset_t pipe;
            sigemptyset(&pipe);
            sigaddset(&pipe, SIGPIPE);
            pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
            const int fd = ::open(path_.constData(), O_WRONLY | O_CLOEXEC);
            if (fd < 0)
                return;
            [[maybe_unused]] const ssize_t written = ::write(fd, bytes.data(), bytes.size());
            ::close(fd);
        });
    }
    ~FifoFeeder() {
        if (!writer_.joinable())
            return;
        const int fd = ::open(path_.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        writer_.join();
        if (fd >= 0)
            ::close(fd);
    }
    FifoFeeder(const FifoFeeder&) = delete;
    FifoFeeder& operator=(const FifoFeeder&) = delete;

    bool Made() const { return made_; }

private:
    QByteArray path_;
    bool made_ = false;
    std::thread writer_;
};
