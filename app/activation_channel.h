#pragma once
// The channel a second start of the program uses to bring the running copy's
// window forward: a Unix stream socket at a path of the user's lock
// directory. Only a connection from the same user counts.

#include <QString>

#include <functional>
#include <memory>

class QSocketNotifier;

class ActivationServer {
public:
    // Calls onRequest (on the thread that made the server, from its event
    // loop) for each connection of the same user.
    explicit ActivationServer(std::function<void()> onRequest);
    ~ActivationServer();
    ActivationServer(const ActivationServer&) = delete;
    ActivationServer& operator=(const ActivationServer&) = delete;

    // Listens at path, replacing what a copy that ended left there; the caller
    // holds the program's instance lock. False when the socket cannot be made.
    bool Listen(const QString& path);

private:
    void Accept();

    std::function<void()> onRequest_;
    int fd_ = -1;
    QString path_;
    std::unique_ptr<QSocketNotifier> notifier_;
};

// Asks the copy listening at path to come forward; false when nothing
// accepts the request within timeoutMs.
bool SendActivationRequest(const QString& path, int timeoutMs);
