// twl-modemsim: runs the simulated modem until interrupted.
//
// Prints where its ports and sysfs tree are, and the environment line to
// point the program at them; then runs the commands typed on standard input
// (console.h): "/sms ...", "/call ..." and the others, and any other line
// sent on the control port as an unsolicited report (CR LF added around it).

#include <poll.h>
#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <string>

#include "tools/modemsim/console.h"
#include "tools/modemsim/log_mask.h"
#include "tools/modemsim/simulator.h"

namespace {

// Turns the command line into simulator options, starts the simulator, then serves signals and
// standard input from one poll loop until a signal ends it. Parsing has to finish before the
// simulator is built, since the options are handed to its constructor. Signals are blocked before
// the simulator starts and are read from a descriptor, so stopping and the mode switch run as
// ordinary steps of the loop. Typed lines pass through a buffer to the console, whose answers go
// to standard error, while standard output carries only NAME=value lines and the help text.
const char* const kUsage =
    "usage: twl-modemsim [options]\n"
    "  --root DIR          make dev/ and sys/ under DIR (default: a new temporary directory)\n"
    "  --dev-root DIR      device nodes here instead of <root>/dev\n"
    "  --sysfs-root DIR    sysfs tree here instead of <root>/sys\n"
    "  --sim STATE         ready (default), pin, puk, blocked or absent\n"
    "  --pin CODE          the SIM's PIN (default 1234)\n"
    "  --puk CODE          the SIM's PUK (default 12345678)\n"
    "  --model TEXT        model text (default \"KX7120 Tarnwell Sim Modem\"; KX7110... for the 3G model)\n"
    "  --net KIND          network function: mbim (default), qmi or none\n"
    "  --cdrom             start as the CD-ROM-only device; SIGUSR1 switches it to the modem\n"
    "  --calls MODE        outgoing calls: auto (answered after a moment, default) or manual\n"
    "  --dialect KIND      answer forms: chipset (default) or standard (27.007 as many modems answer)\n"
    "  --call-lists WHO    the dialled/received/missed lists: modem (kept by the modem, writes refused\n"
    "                      with +CME ERROR: 3, default) or host (written by the dashboard)\n"
    "  --no-call-times     the calls the modem files in its lists carry no time\n"
    "  --cpbs-no-counts    AT+CPBS? answers the storage alone, without the optional counts\n"
    "  --plmn CODE         the home network's MCC+MNC (default 00101), answered by +COPS in numeric form\n"
    "  --cops-name-only    +COPS? answers the network's long name whatever format was set\n"
    "  --no-chipset-setup  ERROR to the chipset's set-up and report commands (+ESLP, +ECSQ, +EIND, +EPINC, ...)\n"
    "  --no-cesq           ERROR to AT+CESQ, as a modem older than it; AT+CSQ answers\n"
    "  --radio-on          radio on at power-on (default: off until AT+CFUN=1)\n"
    "  --no-tone           the voice port sends nothing\n"
    "  --log               print every command received on standard error (secrets masked)\n"
    "  --help              this text\n"
    "\n";

// Returns false for anything it doesn't recognise, and the options may then be partly filled, so
// the caller must not use them. The chain tries options with a value first. A bad value, as in
// "--sim foo", fails its condition, falls through to the flags, matches none of them and so ends
// in false.
bool parseArgs(int argc, char** argv, modemsim::Options& o, bool& log) {
    // The keys of this table and the next are also the check of the value: count() guards each
    // at(), which would throw on an unknown word.
    static const std::map<std::string, modemsim::SimSetup> kSim = {
        {"ready", modemsim::SimSetup::Ready}, {"pin", modemsim::SimSetup::Pin}, {"puk", modemsim::SimSetup::Puk},
        {"blocked", modemsim::SimSetup::Blocked}, {"absent", modemsim::SimSetup::Absent}};
    static const std::map<std::string, modemsim::NetFunction> kNet = {
        {"mbim", modemsim::NetFunction::Mbim}, {"qmi", modemsim::NetFunction::Qmi},
        {"none", modemsim::NetFunction::None}};
    // Set before the loop so that "--calls manual" can still override it.
    o.modem.callProgress = modemsim::CallProgress::Auto;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Empty when the option is the last argument; the check after the chain tells that case
        // from a value given as an empty string.
        std::string v = i + 1 < argc ? argv[i + 1] : "";
        bool takesValue = true;
        if (a == "--root") o.root = std::filesystem::absolute(v).string();
        else if (a == "--dev-root") o.devRoot = std::filesystem::absolute(v).string();
        else if (a == "--sysfs-root") o.sysfsRoot = std::filesystem::absolute(v).string();
        else if (a == "--sim" && kSim.count(v)) o.modem.sim = kSim.at(v);
        else if (a == "--pin") o.modem.pin = v;
        else if (a == "--puk") o.modem.puk = v;
        else if (a == "--model") o.modem.model = v;
        else if (a == "--net" && kNet.count(v)) o.net = kNet.at(v);
        else if (a == "--dialect" && (v == "chipset" || v == "standard"))
            o.modem.dialect = v == "standard" ? modemsim::Dialect::Standard : modemsim::Dialect::Chipset;
        else if (a == "--call-lists" && (v == "modem" || v == "host"))
            o.modem.callListsByHost = v == "host";
        else if (a == "--plmn" && (v.size() == 5 || v.size() == 6) &&
                 v.find_first_not_of("0123456789") == std::string::npos)
            o.modem.presentNetwork(v);
        else if (a == "--calls" && (v == "auto" || v == "manual"))
            o.modem.callProgress = v == "auto" ? modemsim::CallProgress::Auto : modemsim::CallProgress::Manual;
        else {
            // Reached by flags, by unknown words and by options whose value was refused. Clearing
            // this keeps the next argument from being skipped, so in "--cdrom --log" both are
            // read.
            takesValue = false;
            if (a == "--cdrom") o.usbMode = modemsim::UsbMode::CdromOnly;
            else if (a == "--radio-on") o.modem.radioAtPowerOn = 1;
            else if (a == "--no-chipset-setup") o.modem.chipsetSetUp = false;
            else if (a == "--no-cesq") o.modem.cesq = false;
            else if (a == "--cops-name-only") o.modem.copsNameOnly = true;
            else if (a == "--no-call-times") o.modem.callListTimes = false;
            else if (a == "--cpbs-no-counts") o.modem.cpbsWithoutCounts = true;
            else if (a == "--no-tone") o.voiceTone = false;
            else if (a == "--log") log = true;
            else return false;
        }
        if (takesValue) {
            // An option that needs a value but ends the line is refused here, after its branch has
            // already stored the empty string: "--pin" alone sets an empty PIN and then fails.
            if (i + 1 >= argc) return false;
            ++i;
        }
    }
    return true;
}

// Standard output gets lines that a script can read or evaluate, standard error the same facts for
// a person. It runs at start and again after each SIGUSR1, because the ports are listed only in
// modem mode.
void printWhere(const modemsim::Simulator& sim) {
    static const std::pair<modemsim::Port, const char*> kPorts[] = {
        {modemsim::Port::Data, "DATA_PORT"}, {modemsim::Port::Control, "CONTROL_PORT"},
        {modemsim::Port::Voice, "VOICE_PORT"}};
    if (sim.usbMode() == modemsim::UsbMode::Modem) {
        for (const auto& [port, name] : kPorts) {
            std::printf("%s=%s\n", name, sim.portPath(port).c_str());
            std::fprintf(stderr, "modemsim: %s %s -> %s (COM%d)\n", name, sim.portPath(port).c_str(),
                         sim.ptyName(port).c_str(), modemsim::Simulator::comNumber(port));
        }
    } else {
        std::fprintf(stderr, "modemsim: CD-ROM-only device; no serial ports until the mode switch\n");
    }
    std::fprintf(stderr, "modemsim: sysfs tree %s\n", sim.sysfsRoot().c_str());
    std::printf("TWL_DEV_ROOT=%s TWL_SYSFS_ROOT=%s\n", sim.devRoot().c_str(), sim.sysfsRoot().c_str());
    // Output to a pipe is fully buffered and the process keeps running, so without the flush a
    // waiting script would not see the paths.
    std::fflush(stdout);
}

// Runs each complete line of standard input, saying on standard error what
// came of a command; false at end of input.
bool forwardInput(modemsim::Console& console, std::string& partial) {
    char buf[4096];
    ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
    // Zero is end of input and a negative count an error; both make the caller stop polling
    // standard input.
    if (n <= 0) return false;
    partial.append(buf, static_cast<size_t>(n));
    // One read may hold several lines or a piece of one. After "/a", newline, "/b" the first line
    // runs and "/b" stays in the buffer until a later read brings its newline.
    for (size_t nl = partial.find('\n'); nl != std::string::npos; nl = partial.find('\n')) {
        std::string line = partial.substr(0, nl);
        partial.erase(0, nl + 1);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const modemsim::ConsoleReply reply = console.run(line);
        if (!reply.text.empty()) {
            std::fprintf(stderr, "%s%s\n", reply.ok ? "modemsim: " : "modemsim: error: ", reply.text.c_str());
        }
    }
    return true;
}

}  // namespace

// Exit status is 0 after help or a stop by signal, 1 when start-up fails and 2 for a bad command
// line.
int main(int argc, char** argv) {
    modemsim::Options options;
    bool log = false;
    // Help counts only as the sole argument; next to other options it is refused by parseArgs and
    // the same text goes to standard error.
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("%s%s", kUsage, modemsim::Console::help().c_str());
        return 0;
    }
    if (!parseArgs(argc, argv, options, log)) {
        std::fprintf(stderr, "%s%s", kUsage, modemsim::Console::help().c_str());
        return 2;
    }
    // Signals are taken through a descriptor; the simulator's thread inherits the mask.
    sigset_t signals;
    sigemptyset(&signals);
    for (int s : {SIGINT, SIGTERM, SIGHUP, SIGUSR1}) sigaddset(&signals, s);
    // Blocked signals stay pending for signalfd to deliver. Left unblocked, their default action
    // would end the process before the loop could call stop().
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    int sigFd = signalfd(-1, &signals, SFD_CLOEXEC);

    modemsim::Simulator sim(options);
    std::string error;
    if (sigFd < 0 || !sim.start(&error)) {
        std::fprintf(stderr, "twl-modemsim: %s\n", sigFd < 0 ? std::strerror(errno) : error.c_str());
        return 1;
    }
    printWhere(sim);

    modemsim::Console console(sim);
    std::string partial;
    bool inputOpen = true;
    size_t shown = 0;
    while (true) {
        // poll ignores an entry with a negative descriptor, so closed input doesn't wake the loop
        // over and over. The 100 ms timeout lets the log check below run even when neither
        // descriptor has anything to say.
        pollfd fds[2] = {{sigFd, POLLIN, 0}, {inputOpen ? STDIN_FILENO : -1, POLLIN, 0}};
        ::poll(fds, 2, 100);
        if (fds[0].revents & POLLIN) {
            signalfd_siginfo info{};
            // Only a complete record naming SIGUSR1 continues the loop; the three other signals
            // reach the break below.
            if (::read(sigFd, &info, sizeof info) == sizeof info && info.ssi_signo == SIGUSR1) {
                // The mode switch the program would send to the CD-ROM.
                if (!sim.switchToModemMode(&error)) std::fprintf(stderr, "twl-modemsim: %s\n", error.c_str());
                printWhere(sim);
                continue;
            }
            break;
        }
        // A pipe whose writer has gone can report POLLHUP without POLLIN; reading then returns 0,
        // which closes the input here while the simulator runs on.
        if (fds[1].revents & (POLLIN | POLLHUP)) inputOpen = forwardInput(console, partial);
        // The count is compared first so that the log is fetched only when it has grown; "shown"
        // is the index of the first entry not yet printed.
        if (log && sim.commandCount() > shown) {
            auto entries = sim.commandLog();
            for (; shown < entries.size(); ++shown) {
                std::fprintf(stderr, "modemsim: << %s\n", modemsim::maskSecrets(entries[shown]).c_str());
            }
        }
    }
    sim.stop();
    ::close(sigFd);
    return 0;
}
