/*
 * Runs the simulated modem behind pseudo-terminals and a directory tree that stands for its device
 * nodes and sysfs entries. start builds the tree, plugs the device in and launches the poll
 * thread; stop joins the thread and takes everything down. Bytes read from a port are fed to the
 * core, whose answers come back as emissions with a due time; pump moves them into a buffer per
 * port and writePorts sends them. Test calls reach the core through script, under the same mutex
 * as the thread. Methods ending in Locked expect that mutex to be held.
 */
#include "tools/modemsim/simulator.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <type_traits>

#include "tools/modemsim/families.h"
#include "tools/modemsim/sms_pdu.h"

namespace modemsim {

namespace fs = std::filesystem;

namespace {

constexpr size_t kVoiceBacklog = 32 * 1024;  // tone bytes queued while nobody reads the voice port
constexpr size_t kPortBacklog = 64 * 1024;   // output kept for a port nobody reads; older bytes are lost
// Upper limit of one wait, so the loop comes round at least twice a second even with no timer set.
constexpr int kMaxPollMs = 500;

}  // namespace

// The other members read options_ and not the parameter, which has been moved from by then.
Simulator::Simulator(Options options)
    : options_(std::move(options)),
      core_(options_.modem),
      tone_(options_.toneHz, options_.toneAmplitude),
      mode_(options_.usbMode) {
    epochMs_ = std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
                   .count();
}

Simulator::~Simulator() { stop(); }

// Milliseconds since construction. The steady clock keeps timers right when the host's wall clock
// is set.
int64_t Simulator::nowMs() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
               .count() -
           epochMs_;
}

// Settles the three directories and creates them. Paths given in the options are used as they are;
// the others lie below the root.
bool Simulator::makeRoots(std::string* error) {
    root_ = options_.root;
    if (root_.empty()) {
        // Memory-backed by preference: the tree is made and removed for every test.
        const char* tmp = std::getenv("TMPDIR");
        // TMPDIR wins if it is set and not empty, then /dev/shm if it can be written, then /tmp.
        std::string base = tmp && *tmp ? tmp : (::access("/dev/shm", W_OK | X_OK) == 0 ? "/dev/shm" : "/tmp");
        std::string pattern = base + "/twl-modemsim-XXXXXX";
        // mkdtemp replaces the X characters in place, so the string holds the real path
        // afterwards.
        if (!mkdtemp(pattern.data())) {
            if (error) *error = "mkdtemp: " + std::string(std::strerror(errno));
            return false;
        }
        root_ = pattern;
        // Marks the directory as made here; stop removes the root only in that case.
        ownRoot_ = true;
    }
    devRoot_ = options_.devRoot.empty() ? root_ + "/dev" : options_.devRoot;
    sysfsRoot_ = options_.sysfsRoot.empty() ? root_ + "/sys" : options_.sysfsRoot;
    std::error_code ec;
    fs::create_directories(devRoot_, ec);
    // Skipped after a failure, so that ec still holds the first error when it is reported.
    if (!ec) fs::create_directories(sysfsRoot_, ec);
    if (ec && error) *error = ec.message();
    return !ec;
}

// A second start while the thread exists succeeds and does nothing. The thread is launched last,
// when the descriptors and ports it polls are ready.
bool Simulator::start(std::string* error) {
    if (thread_.joinable()) return true;
    if (!makeRoots(error)) return false;
    sysfs_ = std::make_unique<SysfsTree>(sysfsRoot_);
    wakeFd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Without it (the user's inotify instances used up) the sessions go unrecorded.
    portEventsFd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (wakeFd_ < 0 || !plugLocked(error)) {
            if (wakeFd_ < 0 && error) *error = "eventfd: " + std::string(std::strerror(errno));
            // plugLocked can fail halfway with some ports open and linked, so what it made is
            // taken back here.
            unplugLocked();
            return false;
        }
        // An earlier stop leaves this flag set; without the reset the new thread would return at
        // once.
        stopping_ = false;
    }
    thread_ = std::thread(&Simulator::run, this);
    return true;
}

void Simulator::stop() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake();
    // Joined without the mutex, as the thread has to take it to see the flag; holding it here
    // would deadlock. The descriptors are closed only after this, when nobody polls them any more.
    if (thread_.joinable()) thread_.join();
    std::lock_guard<std::mutex> lock(mutex_);
    unplugLocked();
    // Comes after unplugLocked, which still removes the device through this object.
    if (sysfs_) sysfs_->removeAll();
    sysfs_.reset();
    if (wakeFd_ >= 0) ::close(wakeFd_);
    wakeFd_ = -1;
    if (portEventsFd_ >= 0) ::close(portEventsFd_);
    portEventsFd_ = -1;
    if (ownRoot_) {
        std::error_code ec;
        fs::remove_all(root_, ec);
        ownRoot_ = false;
    }
}

// True from start to stop, including the time the device is unplugged.
bool Simulator::running() const { return thread_.joinable(); }

// Expects the mutex to be held. Outside modem mode no ports are made, only the generic node and
// the device entry. On failure it leaves what it has made so far, and the caller has to run
// unplugLocked.
bool Simulator::plugLocked(std::string* error) {
    std::error_code ec;
    if (mode_ == UsbMode::Modem) {
        for (size_t i = 0; i < ports_.size(); ++i) {
            if (!ports_[i].open(error)) return false;
            fs::path link = portPath(static_cast<Port>(i));
            // A link left in a directory that is used again would make create_symlink fail. The
            // error of the removal does not matter, as the next call overwrites it.
            fs::remove(link, ec);
            fs::create_symlink(ports_[i].slaveName(), link, ec);
            if (ec) {
                if (error) *error = link.string() + ": " + ec.message();
                return false;
            }
        }
        // The simulator's own descriptor of the port is open already: every
        // opening and close from here on is a program's.
        const std::string& control = ports_[static_cast<size_t>(Port::Control)].slaveName();
        // A failed watch gives a negative number, which the rest of the class takes as no watch.
        if (portEventsFd_ >= 0) controlWatch_ = inotify_add_watch(portEventsFd_, control.c_str(), IN_OPEN | IN_CLOSE);
    }
    // The CD-ROM's generic SCSI node: a placeholder, as no SCSI device stands behind it.
    std::ofstream(devRoot_ + "/sg0").flush();
    // The device entry is added last, when the ports and their links are already in place.
    if (!sysfs_->addDevice(mode_, options_.net, error)) return false;
    plugged_ = true;
    // The tone's schedule starts at the plug-in, not at the last frame of an earlier connection.
    nextVoiceMs_ = nowMs();
    return true;
}

// Expects the mutex to be held. It also serves a device that is half plugged in or already gone,
// since each step copes with having nothing to remove.
void Simulator::unplugLocked() {
    // Has to come before the ports are closed: the simulator's own close of the slave would
    // otherwise be recorded as a program's.
    if (controlWatch_ >= 0) {
        readPortEvents();  // a close before the unplug is the program's
        inotify_rm_watch(portEventsFd_, controlWatch_);
        controlWatch_ = -1;
    }
    // Only a session still open is marked, so one the program had closed itself keeps that ending.
    if (!sessions_.empty() && sessions_.back().end == PortSession::End::Open)
        sessions_.back().end = PortSession::End::Unplugged;
    std::error_code ec;
    for (size_t i = 0; i < ports_.size(); ++i) {
        ports_[i].close();
        outbuf_[i].clear();
        if (!devRoot_.empty()) fs::remove(portPath(static_cast<Port>(i)), ec);
    }
    if (!devRoot_.empty()) fs::remove(devRoot_ + "/sg0", ec);
    if (sysfs_) sysfs_->removeDevice();
    // Answers that were waiting for their time go with the device and do not turn up after the
    // next plug-in.
    pending_.clear();
    plugged_ = false;
}

// Makes the poll call return at once. Without it the thread could sleep up to 500 ms before it saw
// a change made by another thread.
void Simulator::wake() const {
    if (wakeFd_ < 0) return;
    uint64_t one = 1;
    ssize_t n = ::write(wakeFd_, &one, sizeof one);
    (void)n;  // a full counter already wakes the thread
}

std::string Simulator::devRoot() const { return devRoot_; }
std::string Simulator::sysfsRoot() const { return sysfsRoot_; }

std::string Simulator::portPath(Port port) const {
    return devRoot_ + "/ttyUSB" + std::to_string(static_cast<int>(port));
}

// Empty while the device is unplugged, as closing a port clears its name.
std::string Simulator::ptyName(Port port) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return ports_[static_cast<size_t>(port)].slaveName();
}

// --- the poll thread ---

void Simulator::run() {
    // Each round builds the descriptor list under the mutex, waits without it so that test calls
    // can get in, and takes it again to handle the result.
    std::vector<pollfd> fds;
    std::vector<size_t> owners;
    while (true) {
        int timeout = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (stopping_) return;
            // These two entries have fixed places, and the ports follow from index 2. poll ignores
            // a negative descriptor, so the loop also works without inotify.
            fds.assign({pollfd{wakeFd_, POLLIN, 0}, pollfd{portEventsFd_, POLLIN, 0}});
            owners.assign(2, SIZE_MAX);
            for (size_t i = 0; i < ports_.size(); ++i) {
                if (!ports_[i].isOpen()) continue;
                // Writability is asked for only when bytes are waiting; an idle port is nearly
                // always writable and would make poll return without pause.
                short events = static_cast<short>(POLLIN | (outbuf_[i].empty() ? 0 : POLLOUT));
                fds.push_back(pollfd{ports_[i].master(), events, 0});
                owners.push_back(i);
            }
            timeout = pollTimeout(nowMs());
        }
        ::poll(fds.data(), fds.size(), timeout);
        if (fds[0].revents & POLLIN) {
            uint64_t count;
            // Reading sets the counter back to zero; otherwise every later poll would return
            // immediately.
            ssize_t n = ::read(wakeFd_, &count, sizeof count);
            (void)n;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        // Openings and closes first: a close is recorded before the next
        // session's bytes are read.
        if (fds[1].revents & POLLIN) readPortEvents();
        for (size_t k = 2; k < fds.size(); ++k) {
            // A port closed and reopened meanwhile may have a new descriptor: skip this round.
            size_t i = owners[k];
            if ((fds[k].revents & POLLIN) && ports_[i].master() == fds[k].fd) readPort(i);
        }
        // Pumping before writing lets the answer to bytes just read go out in the same round if it
        // is due.
        pump(nowMs());
        writePorts();
    }
}

// Reads until the non-blocking master has nothing left. A closed port has descriptor -1, so the
// read fails and the method returns.
void Simulator::readPort(size_t index) {
    char buf[4096];
    while (true) {
        ssize_t n = ::read(ports_[index].master(), buf, sizeof buf);
        if (n <= 0) return;
        std::string_view bytes(buf, static_cast<size_t>(n));
        if (static_cast<Port>(index) == Port::Voice) {
            // A chunk that would pass the limit is dropped whole: with a limit of 5000 and 4096
            // bytes stored, another 4096 are not recorded.
            if (voiceIn_.size() + bytes.size() <= options_.voiceRecordLimit) voiceIn_.append(bytes);
            continue;
        }
        core_.feed(static_cast<Port>(index), bytes, nowMs());
        // Wakes waitForCommand, which looks through the log again.
        logChanged_.notify_all();
    }
}

// Turns the queued inotify events into session records. Expects the mutex to be held, and returns
// when the queue is empty.
void Simulator::readPortEvents() {
    alignas(inotify_event) char buf[4096];
    while (true) {
        const ssize_t n = ::read(portEventsFd_, buf, sizeof buf);
        if (n <= 0) return;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buf + at);
            // Records vary in length: the fixed part is followed by len bytes of name. Moving on
            // before the test below keeps a skipped event from being read again.
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            if (event->wd != controlWatch_) continue;  // a port unplugged since
            // Events alike that follow each other unread come as one: a
            // session is not counted by its descriptors. It begins with an
            // opening after a close, and its record is of its last close.
            if ((event->mask & IN_OPEN) && (sessions_.empty() || sessions_.back().end != PortSession::End::Open))
                sessions_.emplace_back();
            // A session already closed is updated by a further close: open, open, close, close
            // gives one session that shows the state at the last close. One that ended by
            // unplugging stays as it is.
            if ((event->mask & IN_CLOSE) && !sessions_.empty() &&
                sessions_.back().end != PortSession::End::Unplugged) {
                // What the program wrote before its close counts first.
                readPort(static_cast<size_t>(Port::Control));
                sessions_.back().end = PortSession::End::Closed;
                // Read after readPort, so it takes in the last bytes the program sent.
                sessions_.back().leftTakingText = core_.takingMessageText();
            }
        }
    }
}

// Runs the core's timers up to now and moves what is due into the port buffers, without writing to
// a port. Expects the mutex to be held; both the poll thread and script call it.
void Simulator::pump(int64_t now) {
    core_.runTimers(now);
    for (Emission& e : core_.takeEmissions()) pending_.push_back(std::move(e));
    // The sort has to be stable: emissions due at the same millisecond must leave in the order the
    // core made them.
    std::stable_sort(pending_.begin(), pending_.end(),
                     [](const Emission& a, const Emission& b) { return a.dueMs < b.dueMs; });
    size_t due = 0;
    while (due < pending_.size() && pending_[due].dueMs <= now) {
        auto port = static_cast<size_t>(pending_[due].port);
        // Output for a port that is not open is dropped when it falls due.
        if (ports_[port].isOpen()) outbuf_[port] += pending_[due].bytes;
        // Keeps the newest bytes: a buffer of 65546 bytes loses its first 10.
        if (outbuf_[port].size() > kPortBacklog) outbuf_[port].erase(0, outbuf_[port].size() - kPortBacklog);
        ++due;
    }
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(due));
    const size_t voice = static_cast<size_t>(Port::Voice);
    if (!options_.voiceTone || !ports_[voice].isOpen()) return;
    if (now - nextVoiceMs_ > 10 * kVoiceFrameMs) nextVoiceMs_ = now;  // after a stall, no burst to catch up
    // Adds one frame for each frame time that has passed. With the buffer full the schedule moves
    // on without samples, so the tone has a gap instead of growing later and later.
    while (nextVoiceMs_ <= now) {
        if (outbuf_[voice].size() < kVoiceBacklog) tone_.append(outbuf_[voice], kVoiceFrameSamples);
        nextVoiceMs_ += kVoiceFrameMs;
    }
}

void Simulator::writePorts() {
    for (size_t i = 0; i < ports_.size(); ++i) {
        if (!ports_[i].isOpen() || outbuf_[i].empty()) continue;
        // The terminal may take only part of the data. The rest stays in the buffer and makes the
        // next round ask for writability.
        ssize_t n = ::write(ports_[i].master(), outbuf_[i].data(), outbuf_[i].size());
        if (n > 0) {
            if (static_cast<Port>(i) == Port::Voice) voiceSent_ += static_cast<uint64_t>(n);
            outbuf_[i].erase(0, static_cast<size_t>(n));
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
            outbuf_[i].clear();
        }
    }
}

// Time to the earliest of the core's timer, the first pending emission and the next tone frame.
// pump leaves pending_ sorted, so its front is the earliest. An event 120 ms away gives 120, an
// overdue one 0, and one 3000 ms away 500.
int Simulator::pollTimeout(int64_t now) const {
    int64_t next = core_.nextTimerMs();
    if (!pending_.empty()) next = std::min(next, pending_.front().dueMs);
    if (options_.voiceTone && ports_[static_cast<size_t>(Port::Voice)].isOpen()) next = std::min(next, nextVoiceMs_);
    return static_cast<int>(std::clamp<int64_t>(next - now, 0, kMaxPollMs));
}

// --- script ---

template <class F>
auto Simulator::script(F&& f) {
    // Runs an action on the core as if it came between two rounds of the poll thread: timers
    // first, then the action, then its output. The mutex is not recursive, so the action must not
    // call a public method that locks it again.
    std::unique_lock<std::mutex> lock(mutex_);
    int64_t now = nowMs();
    core_.runTimers(now);
    if constexpr (std::is_void_v<decltype(f())>) {
        f();
        pump(now);
        // Unlocked before the wake, so the thread does not wake up only to wait for the mutex.
        lock.unlock();
        wake();
    } else {
        // The result is kept while the output is pumped. An action returning void cannot be stored
        // like this, hence the two branches.
        auto result = f();
        pump(now);
        lock.unlock();
        wake();
        return result;
    }
}

// Frames the text with CR LF on both sides, as a modem does with an unsolicited report; injectRaw
// adds nothing.
void Simulator::inject(std::string_view report) { injectRaw("\r\n" + std::string(report) + "\r\n"); }

void Simulator::injectRaw(std::string_view bytes, Port port) {
    script([&] { core_.injectRaw(port, std::string(bytes), nowMs()); });
}

void Simulator::addRule(Rule rule) {
    script([&] { core_.addRule(std::move(rule)); });
}

// Every line gets its own CR LF frame, and no final result is added, so the caller has to include
// one, as in {"+CSQ: 20,99", "OK"}.
void Simulator::setReply(std::string match, std::vector<std::string> lines, int times) {
    std::string bytes;
    for (const std::string& l : lines) bytes += "\r\n" + l + "\r\n";
    Rule r;
    r.match = std::move(match);
    r.times = times;
    r.replace = std::move(bytes);
    addRule(std::move(r));
}

void Simulator::replyError(std::string match, std::string finalLine, int times) {
    setReply(std::move(match), {std::move(finalLine)}, times);
}

void Simulator::withholdNext(std::string match) {
    Rule r;
    r.match = std::move(match);
    r.withhold = true;
    addRule(std::move(r));
}

void Simulator::withholdNextInOrder(std::string match) {
    Rule r;
    r.match = std::move(match);
    r.withhold = true;
    r.inOrder = true;
    addRule(std::move(r));
}

size_t Simulator::releaseWithheld() {
    return script([&] { return core_.releaseWithheld(nowMs()); });
}

void Simulator::delayNext(std::string match, int ms) {
    Rule r;
    r.match = std::move(match);
    r.delayMs = ms;
    addRule(std::move(r));
}

void Simulator::splitNext(std::string match, std::vector<size_t> offsets, int gapMs) {
    Rule r;
    r.match = std::move(match);
    r.splitAt = std::move(offsets);
    r.splitGapMs = gapMs;
    addRule(std::move(r));
}

void Simulator::reportDuringNext(std::string match, int afterLine, std::string report) {
    Rule r;
    r.match = std::move(match);
    r.reports.emplace_back(afterLine, std::move(report));
    addRule(std::move(r));
}

void Simulator::clearRules() {
    script([&] { core_.clearRules(); });
}

// Returns a copy made under the mutex, so the caller can go through it while the thread logs more
// commands.
std::vector<std::string> Simulator::commandLog() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return core_.commandLog();
}

size_t Simulator::commandCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return core_.commandLog().size();
}

// The log is checked once before waiting, so a command already there counts. Passing an earlier
// commandCount as from skips what came before it. The mutex is free during the wait, which lets
// the poll thread feed the core; a timeout gives false.
bool Simulator::waitForCommand(std::string_view match, int timeoutMs, size_t from) const {
    std::unique_lock<std::mutex> lock(mutex_);
    return logChanged_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        const auto& log = core_.commandLog();
        for (size_t i = from; i < log.size(); ++i) {
            if (startsWithNoCase(log[i], match)) return true;
        }
        return false;
    });
}

// Positions start from zero again, so a count taken before this no longer fits as the start for
// waitForCommand.
void Simulator::clearCommandLog() {
    std::lock_guard<std::mutex> lock(mutex_);
    core_.clearLog();
}

bool Simulator::incomingCall(const std::string& number, int type) {
    return script([&] { return events::incomingCall(core_, number, type); });
}
bool Simulator::remoteAlert(int id) {
    return script([&] { return events::remoteAlert(core_, id); });
}
bool Simulator::remoteAnswer(int id) {
    return script([&] { return events::remoteAnswer(core_, id); });
}
bool Simulator::remoteHangUp(int id) {
    return script([&] { return events::remoteHangUp(core_, id); });
}
bool Simulator::remoteHold(int id, bool hold) {
    return script([&] { return events::remoteHold(core_, id, hold); });
}
int Simulator::receiveSms(const std::string& pduHex) {
    return script([&] { return events::receiveSms(core_, pduHex); });
}

// Gives -1 when no PDU can be built from the text, otherwise the result of storing it.
int Simulator::receiveText(const std::string& from, const std::string& textUtf8) {
    return script([&] {
        auto pdu = makeDeliverPdu(core_.st().sms.sca, from, utf8ToU16(textUtf8), stampNow());
        return pdu ? events::receiveSms(core_, *pdu) : -1;
    });
}

// Only builds the PDUs and delivers nothing, so a test can pass them to receiveSms in an order of
// its own or leave some out.
std::vector<std::string> Simulator::longTextPdus(const std::string& from, const std::string& textUtf8,
                                                uint8_t reference, TextCoding coding) {
    return script([&] {
        return makeDeliverPdus(core_.st().sms.sca, from, utf8ToU16(textUtf8), stampNow(), reference, coding);
    });
}

// Moves the time stamps of later messages only; the core's timers run on nowMs and do not notice.
void Simulator::letTimePass(int64_t seconds) {
    script([&] { core_.st().sms.clockAhead += seconds; });
}

PduTime Simulator::networkTime() {
    return script([&] { return stampNow(); });
}

// Reads the core without locking, so it belongs inside a script action. networkTime is the locked
// way to the same value.
PduTime Simulator::stampNow() { return currentPduTime(core_.st().sms.clockAhead); }

namespace {

// A call that rings and ends before anyone answers it: the modem reports
// both and files it in its missed calls.
bool ringAndEnd(ModemCore& core, const std::string& number) {
    if (!events::incomingCall(core, number, 129)) return false;
    const std::vector<Call>& calls = core.st().calls;
    // The call just made is taken from the end of the list, as hanging it up needs its id.
    return !calls.empty() && events::remoteHangUp(core, calls.back().id);
}

}  // namespace

bool Simulator::missedCall(const std::string& number) {
    return script([&] { return ringAndEnd(core_, number); });
}

void Simulator::readErrors(std::string line, std::string finalLine, int percent, uint64_t seed, std::string storage) {
    Rule r;
    r.match = std::move(line);
    r.exact = true;
    r.times = -1;
    r.replace = "\r\n" + finalLine + "\r\n";
    r.percent = percent;
    r.seed = seed;
    r.storage = std::move(storage);
    addRule(std::move(r));
}

// The action gets the core itself and has to work on that: the public methods of the simulator
// would lock a mutex that is already held at that point.
void Simulator::beforeNext(std::string line, std::function<void(ModemCore&)> action, std::string storage) {
    Rule r;
    r.match = std::move(line);
    r.exact = true;
    r.storage = std::move(storage);
    r.before = std::move(action);
    addRule(std::move(r));
}

void Simulator::storeSmsBeforeNext(std::string line, std::string pduHex, std::string storage) {
    // The text is moved into the action, which runs long after this call has returned; a reference
    // to the parameter would dangle.
    beforeNext(std::move(line), [pdu = std::move(pduHex)](ModemCore& core) { events::receiveSms(core, pdu); },
               std::move(storage));
}

void Simulator::missedCallBeforeNext(std::string line, std::string number, std::string storage) {
    // Goes through ringAndEnd and not missedCall, which would take the mutex a second time.
    beforeNext(std::move(line), [number = std::move(number)](ModemCore& core) { ringAndEnd(core, number); },
               std::move(storage));
}

void Simulator::remoteHangUpBeforeNext(std::string line, int callId, std::string storage) {
    beforeNext(std::move(line), [callId](ModemCore& core) { events::remoteHangUp(core, callId); }, std::move(storage));
}

// Delivers all parts in order and returns one result per part, so a text that fits one PDU gives a
// single entry.
std::vector<int> Simulator::receiveLongText(const std::string& from, const std::string& textUtf8, TextCoding coding) {
    return script([&] {
        std::vector<int> indexes;
        auto pdus = makeDeliverPdus(core_.st().sms.sca, from, utf8ToU16(textUtf8), stampNow(),
                                    nextConcatReference_, coding);
        // All parts of one text share a reference, and the next long text gets another. A text in
        // one PDU does not use a number up.
        if (pdus.size() > 1) ++nextConcatReference_;
        for (const std::string& pdu : pdus) indexes.push_back(events::receiveSms(core_, pdu));
        return indexes;
    });
}

std::optional<int> Simulator::receiveEms(const std::string& from, const std::string& textUtf8,
                                         const std::vector<EmsElement>& elements) {
    // The return type is spelled out because the two returns, nullopt and an int, would not agree
    // on one.
    return script([&]() -> std::optional<int> {
        auto pdu = makeEmsDeliverPdu(core_.st().sms.sca, from, utf8ToU16(textUtf8), elements, stampNow());
        if (!pdu) return std::nullopt;
        return events::receiveSms(core_, *pdu);
    });
}

bool Simulator::cellBroadcast(const std::string& pduHex, bool force) {
    return script([&] { return events::cellBroadcast(core_, pduHex, force); });
}

std::optional<int> Simulator::broadcastText(int channel, const std::string& textUtf8) {
    return script([&]() -> std::optional<int> {
        // Geographical scope "PLMN wide, normal display", a new message code, update 0.
        const int serial = 0x4000 | ((nextBroadcastCode_ & 0x3FF) << 4);
        // Message code 1 gives serial 0x4010 and code 0x3FF gives 0x7FF0; the low four bits, the
        // update number, stay 0.
        auto pages = makeBroadcastPages(channel, serial, utf8ToU16(textUtf8));
        if (pages.empty()) return std::nullopt;
        // Runs from 1 to 0x3FF and then back to 1, since 0x3FF % 0x3FF + 1 is 1. A text that gave
        // no pages leaves the code unused.
        nextBroadcastCode_ = nextBroadcastCode_ % 0x3FF + 1;
        int passed = 0;
        // Counts the pages that events::cellBroadcast accepted, so the result can be lower than
        // the number of pages.
        for (const std::string& page : pages) passed += events::cellBroadcast(core_, page, false) ? 1 : 0;
        return passed;
    });
}
bool Simulator::etwsWarning(int warningType, int messageId, int serial, const std::string& plmn,
                            const std::string& security) {
    return script([&] { return events::etwsWarning(core_, warningType, messageId, serial, plmn, security); });
}
void Simulator::networkUssd(int status, const std::string& textUtf8) {
    script([&] { events::networkUssd(core_, status, textUtf8); });
}
void Simulator::setUssdAnswer(UssdAnswer answer) {
    script([&] { core_.setUssdAnswer(std::move(answer)); });
}
void Simulator::chargeUnits(unsigned units) {
    script([&] { events::chargeUnits(core_, units); });
}
bool Simulator::networkDeactivate(int cid) {
    return script([&] { return events::networkDeactivate(core_, cid); });
}
void Simulator::setRegistration(int stat) {
    // The leading colons reach the free function; the plain name would find this method again.
    script([&] { ::modemsim::setRegistration(core_, stat); });
}
void Simulator::setSignal(const std::array<int, 8>& ecsq) {
    script([&] {
        core_.st().net.ecsq = ecsq;
        sendSignalReport(core_);
    });
}
void Simulator::setSignalBars(int bars) {
    // The quality index the program draws its bars from: one in each band
    // of 1-19, 20-38, 39-57 and 58-76, and 77 or more for five bars.
    static constexpr std::array<int, 6> kQuality{0, 10, 29, 48, 67, 85};
    // Out-of-range input is clamped: 7 bars count as 5 and give 85, -1 counts as 0.
    const int quality = kQuality[static_cast<size_t>(std::clamp(bars, 0, 5))];
    script([&] {
        NetworkState& net = core_.st().net;
        // An LTE modem carries the quality index in the second value, another model the number of
        // bars itself in the first.
        if (core_.config().lte()) {
            net.ecsq[1] = quality;
            net.ecsq[7] = 7;
        } else {
            net.ecsq[0] = std::clamp(bars, 0, 5);  // the 3G model reports its bars
        }
        net.cesq[5] = quality;  // RSRP
        sendSignalReport(core_);
    });
}
void Simulator::removeSim() {
    script([&] { events::simRemoved(core_); });
}
void Simulator::insertSim() {
    script([&] { events::simInserted(core_); });
}

// --- the USB device ---

void Simulator::hangUp() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The thread keeps running and the session records stay, so plugIn can bring the device
        // back.
        unplugLocked();
    }
    wake();  // the poll thread lets go of the closed descriptors
}

bool Simulator::plugIn(std::string* error) {
    bool ok = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Already plugged in counts as success. Before start and after stop there is no tree to
        // add a device to, and the result is false.
        if (plugged_ || !sysfs_) return plugged_;
        // The modem restarts before its ports appear, so a program that opens them meets one that
        // has just powered up.
        core_.powerCycle();
        ok = plugLocked(error);
        if (!ok) unplugLocked();
    }
    wake();
    return ok;
}

// The device disappears and comes back with its ports. The mutex is released before plugIn, which
// takes it itself; being in modem mode already gives true with no change.
bool Simulator::switchToModemMode(std::string* error) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (mode_ == UsbMode::Modem || !sysfs_) return mode_ == UsbMode::Modem;
        unplugLocked();
        mode_ = UsbMode::Modem;
    }
    return plugIn(error);
}

bool Simulator::pluggedIn() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return plugged_;
}

std::vector<PortSession> Simulator::controlSessions() {
    // A close is an event queued before close() returns: every close before
    // this call is in the record.
    return script([&] {
        // Takes in events the poll thread has not read yet, which is why this method cannot be
        // const.
        if (controlWatch_ >= 0) readPortEvents();
        return sessions_;
    });
}

UsbMode Simulator::usbMode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mode_;
}

std::string Simulator::voiceReceived() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return voiceIn_;
}

void Simulator::clearVoiceReceived() {
    std::lock_guard<std::mutex> lock(mutex_);
    voiceIn_.clear();
}

// Counts bytes the terminal has taken, not those still queued. Neither an unplug nor
// clearVoiceReceived resets it.
uint64_t Simulator::voiceBytesSent() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return voiceSent_;
}

}  // namespace modemsim
