#pragma once
// The channel a second start of the program uses to bring the running copy's
// window forward: a Unix stream socket at a path of the user's lock
// directory. Only a connection from the same user counts. A copy whose exit
// is under way stops listening, so that a new start waits for it to end.

#include <QString>

#include <functional>
#include <memory>
#include <string_view>

class QSocketNotifier;
namespace twl {
class NamedMutex;
struct LockFile;
}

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
    // Stops listening and removes the socket; Listen may start again. Both
    // may be called from inside the request's callback.
    void Stop();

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

// What a start of the program finds when it asks for the instance lock.
struct InstanceTurn {
    enum Result {
        kTaken,           // the lock is this start's: it runs
        kBroughtForward,  // the running copy took the request to come forward
        kNoAnswer,        // a copy holds the lock, does not answer and did not end in time
        kNoLock,          // the lock cannot be taken at all (no lock directory of the user's own)
    };
    Result result = kNoLock;
    std::unique_ptr<twl::NamedMutex> lock;  // held, with kTaken
};

// Takes the named lock, or asks the copy that holds it to come forward over
// channel (asked for again before each request: the holder may name it only
// once it holds the lock). A copy that holds the lock but does not answer (its exit is under
// way; it is still starting) is waited for, up to waitMs, and asked again
// now and then: an exit that stops short listens again. onWait is called
// once, when the wait begins.
InstanceTurn TakeInstanceTurn(std::string_view lockName, const std::function<QString()>& channel, int waitMs,
                              const std::function<void()>& onWait = {});
InstanceTurn TakeInstanceTurn(std::string_view lockName, const QString& channel, int waitMs,
                              const std::function<void()>& onWait = {});
// The same for a lock given by its file.
InstanceTurn TakeInstanceTurn(const twl::LockFile& lockFile, const std::function<QString()>& channel, int waitMs,
                              const std::function<void()>& onWait = {});
