#pragma once
// The dial service under the dial-up manager: it dials a PPP connection on
// the modem's dial-up port, reports the dial's progress through a callback,
// hangs up, lists the connections on the machine and reads their counters.
//
// Two backends: pppd (MakePppdBackend) and a simulated one for scenario
// tests (sim_dial_backend.h).

#include <QString>

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// Connection states the dial callback reports.
inline constexpr int kDialStateConnected = 0x2000;
// Answers of the backend's calls.
inline constexpr int kDialOk = 0;
inline constexpr int kDialInvalidHandle = 6;
inline constexpr int kDialUnavailable = 1;  // no dial service on this machine

// One connection; 0 means none.
struct DialHandle {
    int64_t id = 0;
    explicit operator bool() const { return id != 0; }
    bool operator==(const DialHandle&) const = default;
};

// Everything one dial needs. Texts are checked before they get here (see
// CheckDialProfile); the backend checks them again before writing a script.
struct DialRequest {
    QString entryName;       // the profile's name
    std::string device;      // the dial-up port's device node
    std::string initLine;    // the modem's init command ("AT+CGDCONT=1,...")
    std::string number;      // "*99#" when the profile has none
    std::string user;
    std::string password;    // never written to a file or an argument
    int protocols = 1;       // 1 IPv4, 2 IPv6, 3 both
};

struct DialCounters {
    uint32_t bytesSent = 0;
    uint32_t bytesReceived = 0;
    uint32_t durationMs = 0;
};

struct DialConnection {
    DialHandle handle;
    QString entryName;
    std::string device;  // the port it runs on
};

class DialBackend {
public:
    // (connection state, error): called on the backend's own thread while a
    // dial runs; error nonzero ends the dial.
    using Callback = std::function<void(int state, int error)>;

    virtual ~DialBackend() = default;
    // The dial-up port can be dialled (the device exists, the service is there).
    virtual bool IsModemReady(const std::string& device) = 0;
    // Starts a dial; kDialOk and a handle when it runs, else an error number.
    virtual int Dial(const DialRequest& request, Callback callback, DialHandle& handle) = 0;
    virtual int HangUp(DialHandle handle) = 0;
    // The connection has ended completely after a hang-up.
    virtual bool IsGone(DialHandle handle) = 0;
    // Every PPP connection on the machine, the program's and others'.
    virtual std::vector<DialConnection> EnumConnections() = 0;
    virtual std::optional<DialCounters> GetConnectionStatistics(DialHandle handle) = 0;
    // The network interface ("ppp0") a connection brought up; empty while the
    // link is not up.
    virtual std::string InterfaceName(DialHandle handle) = 0;
    // Why no dial can work on this machine for this user ("pppd is not
    // installed", ...); empty when the service is there.
    virtual std::string Unavailable() { return {}; }
    // Why a dial that ended failed, in the service's own words; empty when
    // it gave none.
    virtual std::string FailureReason(DialHandle) { return {}; }
    // changed is called, on a thread of the backend's, whenever the machine's
    // connections or the service may have changed (a pppd's pid file came or
    // went), so an idle manager looks again instead of polling. Once this
    // returns, the previous function is no longer running nor called again;
    // null stops the calls.
    virtual void SetChangeListener(std::function<void()> changed) { (void)changed; }
};

// ---- the pppd backend ----

// The privileged options (noauth, the password plugin) are in a root-owned
// peers file that setup installs; pppd is started as `pppd call <peer> file
// <per-dial options>`, so a user in group dip can dial without root.
inline constexpr char kPppdPeer[] = "tarnwell";

struct PppdPaths {
    std::string pppd = "/usr/sbin/pppd";
    std::string chat = "/usr/sbin/chat";
    std::string peer = kPppdPeer;
    std::string peersDir = "/etc/ppp/peers";  // where `call` finds the peer
    std::string devPpp = "/dev/ppp";
    std::string workDir;              // options and scripts; empty: a private runtime directory
    std::string runDir = "/run";      // where pppd writes ppp-<linkname>.pid
    std::string sysNet = "/sys/class/net";
    std::string proc = "/proc";
};

// The chat script that brings the modem to CONNECT: reset, the init line,
// then the dial. Empty when a text could change the script's meaning.
std::string BuildChatScript(const DialRequest& request);

// The per-dial pppd options file (only options pppd accepts from a user's
// file). passwordFd: the descriptor pppd reads the password from (-1: no
// password). Empty when a text cannot go in safely.
std::string BuildPppdOptions(const DialRequest& request, const std::string& chatPath, const std::string& chatScriptPath,
                             int passwordFd);

// pppd's argument vector: the peers file, then the per-dial options file.
std::vector<std::string> BuildPppdArgv(const std::string& pppdPath, const std::string& peer,
                                       const std::string& optionsPath);

// Why pppd cannot dial for a user with these ids and groups (the reason the
// connection list shows); empty when it can.
std::string PppdUnavailable(const PppdPaths& paths, uid_t uid, const std::vector<gid_t>& groups);

// The text of a pppd exit status (pppd(8), EXIT STATUS).
std::string PppdExitText(int code);
// What pppd's output says failed: the first sentence of the last message it
// starts with its own name (a set-up error, after which pppd ends; the lines
// after it are advice), else the last line it logged that is no suggested
// command; printable ASCII, at most 160 characters.
std::string PppdLastMessage(const std::string& output);

std::unique_ptr<DialBackend> MakePppdBackend(PppdPaths paths = {});
