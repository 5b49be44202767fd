#pragma once
// A scripted modem on the master side of a pseudo-terminal. The program under
// test opens the slave path as its serial port. Each command line (up to CR)
// is answered from the script; unknown commands get ERROR; a silent command
// gets nothing.

#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class PtyModem {
public:
    PtyModem();
    ~PtyModem();
    PtyModem(const PtyModem&) = delete;
    PtyModem& operator=(const PtyModem&) = delete;

    const std::string& path() const { return path_; }

    void Reply(const std::string& command, std::string reply);  // command without its CR
    void Silent(const std::string& command) { Reply(command, std::string()); }
    void Send(const std::string& bytes);  // unsolicited bytes to the program

    std::vector<std::string> Commands();
    bool WaitCommands(size_t count);        // up to 10 s
    std::string Received();                 // every byte received, raw
    bool WaitReceived(size_t bytes);        // up to 10 s

private:
    void Loop();
    void OnBytes(const char* data, size_t n);

    int master_ = -1;
    int slave_ = -1;  // kept open so the master never sees a hang-up between opens
    int wake_[2] = {-1, -1};
    std::string path_;
    std::thread thread_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<std::string, std::string> script_;
    std::vector<std::string> commands_;
    std::string pending_;
    std::string received_;
};
