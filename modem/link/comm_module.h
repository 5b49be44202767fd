#pragma once
// One opened serial port of the modem (the control port or the voice port).
//
// Open configures the tty raw at 115200 8N1 with RTS/CTS, takes it for this
// instance alone and starts a read thread that hands every received chunk to
// the data callback. Write sends a block with a bounded retry of short writes.
// The class knows nothing of AT commands; it only masks secrets in its traces.
//
// Threads: the data callback runs on the read thread, or on a caller that
// has taken the reading over (TakeReading .. ReleaseReading): one reader at a
// time, so chunks are delivered in the order they were read. Write may run on
// any thread, also concurrently with Deinit_Port: Deinit_Port wakes a waiting
// Write or ReadUntil, waits until it has left and only then closes the port,
// so no write or read ever reaches a closed or reused descriptor.
// Deinit_Port must not be called from the data callback (it waits for the
// reading thread); such a call is traced and ignored.

#include "modem/link/secret_mask.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

class CommModule {
public:
    // kind is always 0; bytes holds length bytes followed by a zero byte that
    // is not counted, valid only during the call; the return value is unused.
    using DataCallback = int (*)(int kind, const char* bytes, int length, void* user);

    static constexpr int kChunkSize = 512;  // at most this many bytes per callback

    CommModule();
    // Traces "CommModule: handle not released!!!" when the port is still open
    // (a misuse: owners call Deinit_Port first), then closes it.
    virtual ~CommModule();
    CommModule(const CommModule&) = delete;
    CommModule& operator=(const CommModule&) = delete;

    // Opens the port: a name like "\\.\COM5" maps through
    // twl::PortNameToDevicePath, any other name is a device path. Tries
    // SetOpenRetry's number of times; returns the descriptor (>= 0) or -1.
    // Fails while this instance is open.
    int Open(const char* portName);
    bool IsOpen() const;

    // True when every byte was written. Each write call may take up to the
    // write time-out (2000 ms); a call that leaves bytes unwritten is retried
    // after 100 ms, at most 10 times in a row. A length of 0 or less is true.
    bool Write(const char* data, int length);

    // Stores both; may be called before or after Open. Waits for a running
    // callback to return, so that the old user pointer is no longer in use
    // (from within the callback itself it returns at once).
    bool SetDataCallback(DataCallback cb, void* user);

    // Switches the "[rxd]" and "[txd]" traces (off after construction).
    void EnableTrace(bool on);

    // Stops the read thread and closes the port. Safe on a closed instance,
    // twice, and while another thread writes or reads.
    void Deinit_Port();

    // Reading on the calling thread, for a caller that waits for the port's
    // answer: it reads the answer itself instead of being woken by the read
    // thread, which saves a hand-off between threads per exchange.
    // TakeReading makes the read thread leave the port alone (without waking
    // it); false when the port is closed, taken already, or the call comes
    // from a thread that delivers data right now (the read thread, or a
    // caller inside ReadUntil).
    bool TakeReading();
    // Reads and hands every chunk to the data callback on the calling thread
    // until done() is true (checked before each wait and after each chunk),
    // wakeFd becomes readable or a wait lasted waitMs() milliseconds (asked
    // before each wait; -1 or none given: no limit) (true), or until the port
    // hangs up, is closed or was not taken (false: the caller then waits
    // otherwise). wakeFd stays registered with the port from one call to the
    // next until another one is passed or the port closes, so a caller must
    // not close it and make a new descriptor under its number while the port
    // is open.
    bool ReadUntil(const std::function<bool()>& done, int wakeFd, const std::function<int()>& waitMs = {});
    // Gives the reading back to the read thread; data that arrived meanwhile
    // wakes it at once. Safe when nothing was taken.
    void ReleaseReading();

    // Open's attempts and the pause between them (defaults 50 and 100 ms).
    void SetOpenRetry(int attempts, int delayMs);

protected:
    // The bound of one write call and the pause before retrying a short write
    // (defaults 2000 and 100 ms).
    void SetWriteTiming(int timeoutMs, int retryDelayMs);

private:
    int OpenWithRetry(const char* portName, const std::string& path);
    bool Configure(int fd, const char* portName);
    // Starts ReadThread on the open port; false when no thread could be made.
    bool StartReadThread(int fd, int waitFd);
    // The read thread: hands every chunk received to the data callback until
    // the stop descriptor fires or the port hangs up. It waits on waitFd, an
    // epoll set of the port and the stop descriptor. Data wakes it only when
    // no caller waits in ReadUntil; woken while a caller holds the reading,
    // it takes the port out of waitFd until ReleaseReading puts it back.
    void ReadThread(int fd, int waitFd);
    // Keeps the caller's wake descriptor registered in callerFd_ from one
    // ReadUntil to the next; under stateMutex_.
    bool WatchCallerWake(int wakeFd);
    enum class Received { Chunk, Full, Nothing, End };
    // One read of at most kChunkSize bytes, delivered (Full: all kChunkSize);
    // End, with err set (0 for end of file), when the port hung up or
    // failed. Under rxMutex_.
    Received ReceiveChunk(int fd, int& err);
    // Asks the read thread to end and waits for it.
    void StopReadThread(int wakeFd);
    // The data traces are built only when they are switched on and the
    // trace output is on.
    bool Tracing() const;
    // Shows what the masker still holds when the stream ends, or forgets it.
    void FlushTrace(SecretMasker& mask, const char* tag);
    void Deliver(int length);
    int WriteWithin(int fd, int wakeFd, const char* data, int length, int& err) const;
    bool PauseBeforeRetry(int wakeFd) const;
    std::string ShownOnFailure(const char* data, int length);
    void TraceWriteError(int err, const char* data, int length);

    // Open and Deinit_Port run one at a time.
    std::mutex lifeMutex_;
    // The descriptors, the closing flag and the count of users inside Write
    // and ReadUntil.
    mutable std::mutex stateMutex_;
    std::condition_variable usersLeft_;
    int fd_ = -1;
    int wakeFd_ = -1;  // eventfd: readable once Deinit_Port asks everyone to stop
    int waitFd_ = -1;    // epoll set the read thread waits on
    int callerFd_ = -1;  // epoll set a caller in ReadUntil waits on, ahead of waitFd_ for data
    int callerWake_ = -1;  // the caller's wake descriptor registered in callerFd_
    bool closing_ = false;
    bool taken_ = false;   // a caller reads; the read thread leaves the port alone
    bool detached_ = false;  // the read thread took the port out of waitFd_ while a caller reads
    bool missed_ = false;    // a caller left bytes or a hang-up unread that woke only it
    int users_ = 0;

    std::thread reader_;
    std::atomic<std::thread::id> readerId_{};
    std::atomic<std::thread::id> foregroundId_{};  // the caller inside ReadUntil

    std::mutex rxMutex_;  // one reader at a time; guards rxMask_ and readBuffer_

    std::mutex writeMutex_;  // one block on the wire at a time; guards txMask_
    std::recursive_mutex callbackMutex_;  // held while the callback runs
    DataCallback callback_ = nullptr;
    void* user_ = nullptr;

    std::atomic<bool> trace_{false};
    std::atomic<int> openAttempts_{50};
    std::atomic<int> openDelayMs_{100};
    std::atomic<int> writeTimeoutMs_{2000};
    std::atomic<int> writeRetryDelayMs_{100};

    SecretMasker rxMask_;
    SecretMasker txMask_;
    char readBuffer_[1024] = {};  // one chunk and its zero byte
};
