#pragma once
// The modem simulator: a USB 3G/4G modem played over pseudo-terminals.
//
// It makes three ports (dial-up ttyUSB0 = COM1, control ttyUSB1 = COM2,
// voice ttyUSB2 = COM3) as links under its device root to its ptys, and a
// sysfs tree describing the USB device under its sysfs root; point the
// program at them with TWL_DEV_ROOT and TWL_SYSFS_ROOT. The control port
// speaks the AT commands of the modem; the voice port sends a steady 16 kHz
// test tone and records what it receives.
//
//   modemsim::Simulator sim;              // a fresh temporary root
//   sim.start();
//   setenv("TWL_DEV_ROOT", sim.devRoot().c_str(), 1);
//   sim.inject("+CMTI: \"SM\",3");        // an unsolicited report, now
//   sim.setReply("AT+CGSN", {"123456789012345", "OK"});
//   sim.withholdNext("AT+COPS?");         // the program will time out...
//   sim.releaseWithheld();                // ...and then see the late answer
//   sim.waitForCommand("AT+CPIN?", 2000);
//   sim.hangUp();                         // as if the modem were unplugged
//
// Threads: one poll thread per simulator does all pty I/O and runs the
// modem; every public method may be called from any other thread. Script
// methods take effect at once: output they cause is written by the poll
// thread immediately after. Commands are matched by the prefix of the
// received line, in any case ("AT+CPMS" matches AT+CPMS="SM","SM").

#include <array>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "tools/modemsim/modem_core.h"
#include "tools/modemsim/pty_port.h"
#include "tools/modemsim/sms_pdu.h"
#include "tools/modemsim/sysfs_tree.h"
#include "tools/modemsim/voice_tone.h"

namespace modemsim {

// The program pauses five seconds before its first PIN query, for a real
// modem's SIM to come up; the simulator's SIM is ready at once. A test that
// runs the program against the simulator sets this environment variable to
// "0" (the program reads it at each start of a modem session).
inline constexpr char kPinPauseVariable[] = "TWL_TEST_PIN_DELAY_MS";

struct Options {
    ModemConfig modem;
    std::string root;       // where dev/ and sys/ are made; empty: a new temporary directory ($TMPDIR,
                            // else /dev/shm, else /tmp), removed at stop()
    std::string devRoot;    // overrides <root>/dev
    std::string sysfsRoot;  // overrides <root>/sys
    UsbMode usbMode = UsbMode::Modem;
    NetFunction net = NetFunction::Mbim;
    bool voiceTone = true;
    int toneHz = 1000;
    int toneAmplitude = 8000;
    size_t voiceRecordLimit = 16u << 20;  // bytes of received voice kept
};

// A program's use of the control port: from its opening to its close (the
// last, when it held the port open twice), or to the unplug that took the
// port away. A port cannot tell a program's orderly close from its death;
// the test that ends the program knows which.
struct PortSession {
    enum class End { Open, Closed, Unplugged };
    End end = End::Open;
    // Closed while the modem took message text (after the prompt of AT+CMGS
    // or AT+CMGW, before Ctrl-Z or ESC): the next session's first bytes go
    // into that text.
    bool leftTakingText = false;
};

class Simulator {
public:
    explicit Simulator(Options options = {});
    ~Simulator();
    Simulator(const Simulator&) = delete;
    Simulator& operator=(const Simulator&) = delete;

    bool start(std::string* error = nullptr);
    void stop();  // joins the poll thread, closes the ports, removes what start() made
    bool running() const;

    // --- where things are ---
    std::string devRoot() const;
    std::string sysfsRoot() const;
    std::string portPath(Port port) const;  // <devRoot>/ttyUSB<k>
    std::string controlPortPath() const { return portPath(Port::Control); }
    std::string dataPortPath() const { return portPath(Port::Data); }
    std::string voicePortPath() const { return portPath(Port::Voice); }
    std::string ptyName(Port port) const;    // the pty behind the link; empty while unplugged
    static int comNumber(Port port) { return static_cast<int>(port) + 1; }

    // --- output the script causes ---
    void inject(std::string_view report);                          // "\r\n<report>\r\n" on the control port
    void injectRaw(std::string_view bytes, Port port = Port::Control);  // bytes as they stand (garbage too)
    void addRule(Rule rule);
    // Answers the next matching lines with these lines (each framed by CR LF;
    // the last one is the final result), without running the command.
    void setReply(std::string match, std::vector<std::string> lines, int times = -1);
    void replyError(std::string match, std::string finalLine = "ERROR", int times = 1);
    // Runs the command and keeps its answer back; the answers of later lines
    // go out meanwhile, so a release after them comes out of order.
    void withholdNext(std::string match);
    // ...and keeps the answers of the port's later lines back behind it, as
    // a modem still busy with the command does (reports still come).
    void withholdNextInOrder(std::string match);
    size_t releaseWithheld();                 // sends the kept answers late, oldest first
    void delayNext(std::string match, int ms);
    // Cuts the next matching answer at these byte offsets, gapMs apart.
    void splitNext(std::string match, std::vector<size_t> offsets, int gapMs = 20);
    // Puts a report after line n of the next matching answer (0: before its first line).
    void reportDuringNext(std::string match, int afterLine, std::string report);
    void clearRules();
    // Answers the matching lines (the whole line, any case) with finalLine,
    // each with this chance in percent, drawn from the seed: the same seed
    // and the same commands fail the same lines. storage, when given: only
    // while that phonebook storage is selected.
    void readErrors(std::string line, std::string finalLine, int percent, uint64_t seed, std::string storage = {});
    // The modem acts on its own just before it answers the next line that is
    // exactly `line` (any case; under this phonebook storage when given):
    // reports the action makes follow that answer.
    void beforeNext(std::string line, std::function<void(ModemCore&)> action, std::string storage = {});
    // ...a message from the network arrives and is stored at the first free location.
    void storeSmsBeforeNext(std::string line, std::string pduHex, std::string storage = {});
    // ...a call rings and ends unanswered: the modem files it in its missed calls.
    void missedCallBeforeNext(std::string line, std::string number, std::string storage = {});
    // ...the remote party hangs up call id (when it is still there): an
    // unanswered call is filed in the missed calls.
    void remoteHangUpBeforeNext(std::string line, int callId, std::string storage = {});

    // --- commands received (control port; dial-up port lines start "[dial-up] ") ---
    std::vector<std::string> commandLog() const;
    size_t commandCount() const;
    // Waits until a line from index `from` on matches; false after timeoutMs.
    bool waitForCommand(std::string_view match, int timeoutMs, size_t from = 0) const;
    void clearCommandLog();

    // --- the network's side ---
    bool incomingCall(const std::string& number, int type = 129);
    bool remoteAlert(int callId);
    bool remoteAnswer(int callId);
    bool remoteHangUp(int callId);
    bool remoteHold(int callId, bool hold);
    int receiveSms(const std::string& pduHex);  // storage index; 0 shown by +CMT only; -1 lost
    int receiveText(const std::string& from, const std::string& textUtf8);
    // A text of any length as a phone sends it: one message, or concatenated
    // parts (makeDeliverPdus). The storage index of each part as receiveSms
    // answers it; empty when the sender or the text cannot be sent.
    std::vector<int> receiveLongText(const std::string& from, const std::string& textUtf8,
                                     TextCoding coding = TextCoding::Auto);
    // The PDUs of a text as a phone sends it under this concatenation
    // reference (makeDeliverPdus with the modem's service centre and the
    // time now), for a script that delivers some of them, twice or out of order.
    std::vector<std::string> longTextPdus(const std::string& from, const std::string& textUtf8, uint8_t reference,
                                          TextCoding coding = TextCoding::Auto);
    // A call rings and ends unanswered now: the modem files it in its missed calls.
    bool missedCall(const std::string& number);
    // Time passes on the network: what the service centre stamps from now on
    // is stamped this many seconds later (a sender's next long text that
    // reuses a concatenation reference comes hours after the first).
    void letTimePass(int64_t seconds);
    // The service centre's time now, for a PDU a test builds itself.
    PduTime networkTime();
    // An EMS message of one PDU: as receiveSms; nullopt when the text and the
    // elements do not fit one message or the sender cannot be sent.
    std::optional<int> receiveEms(const std::string& from, const std::string& textUtf8,
                                  const std::vector<EmsElement>& elements);
    bool cellBroadcast(const std::string& pduHex, bool force = false);
    // A cell broadcast message on a channel, page by page, each passed on as
    // the modem's broadcast settings allow (makeBroadcastPages, a new serial
    // number each time): how many pages were passed on; nullopt when the
    // text cannot be sent.
    std::optional<int> broadcastText(int channel, const std::string& textUtf8);
    bool etwsWarning(int warningType, int messageId, int serial, const std::string& plmn,
                     const std::string& security = {});
    void networkUssd(int status, const std::string& textUtf8);
    void setUssdAnswer(UssdAnswer answer);
    void chargeUnits(unsigned units);
    bool networkDeactivate(int cid);
    void setRegistration(int stat);
    void setSignal(const std::array<int, 8>& ecsq);
    // Values of the signal report (and of AT+CESQ) that the program draws as
    // this many bars (0-5).
    void setSignalBars(int bars);
    void removeSim();
    void insertSim();

    // --- the USB device ---
    // Unplugged: the ptys close (the program's reads fail), the device nodes
    // and the device's sysfs entries go.
    void hangUp();
    // Plugged in again, freshly powered; stored messages and contacts stay.
    bool plugIn(std::string* error = nullptr);
    // The CD-ROM-only device re-enumerates as the modem (after the mode switch).
    bool switchToModemMode(std::string* error = nullptr);
    bool pluggedIn() const;
    UsbMode usbMode() const;
    // The control port's sessions since start(), oldest first; every close
    // made before the call is in them. None where the system refused the
    // simulator its watch of the port (inotify).
    std::vector<PortSession> controlSessions();

    // --- the modem's state, read or changed under the simulator's lock ---
    template <class F>
    auto withState(F&& f) {
        std::lock_guard<std::mutex> lock(mutex_);
        return f(core_.st());
    }

    // --- voice port ---
    std::string voiceReceived() const;
    void clearVoiceReceived();
    uint64_t voiceBytesSent() const;

private:
    template <class F>
    auto script(F&& f);
    bool makeRoots(std::string* error);
    bool plugLocked(std::string* error);
    PduTime stampNow();  // the service centre's time, under the lock
    void unplugLocked();
    void wake() const;
    void run();
    void readPort(size_t index);
    void readPortEvents();  // the openings and closes of the control port
    void pump(int64_t now);
    void writePorts();
    int pollTimeout(int64_t now) const;
    int64_t nowMs() const;

    Options options_;
    mutable std::mutex mutex_;
    mutable std::condition_variable logChanged_;
    ModemCore core_;
    std::array<PtyPort, 3> ports_;
    std::array<std::string, 3> outbuf_;
    std::vector<Emission> pending_;
    std::unique_ptr<SysfsTree> sysfs_;
    ToneGenerator tone_;
    int64_t nextVoiceMs_ = 0;
    std::string voiceIn_;
    uint64_t voiceSent_ = 0;
    std::string root_, devRoot_, sysfsRoot_;
    bool ownRoot_ = false;
    bool plugged_ = false;
    UsbMode mode_ = UsbMode::Modem;
    int wakeFd_ = -1;
    int portEventsFd_ = -1;    // inotify: the control port's openings and closes
    int controlWatch_ = -1;    // ...its watch of the port plugged in now
    std::vector<PortSession> sessions_;
    bool stopping_ = false;
    std::thread thread_;
    int64_t epochMs_ = 0;
    uint8_t nextConcatReference_ = 1;  // the senders' references of long texts
    int nextBroadcastCode_ = 1;        // message codes of the broadcasts' serial numbers
};

}  // namespace modemsim
