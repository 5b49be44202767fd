#pragma once
// One pseudo-terminal pair standing for a serial port of the modem.
//
// The simulator talks on the master side; the program opens the slave side
// through the device-node link. The simulator keeps a slave descriptor of its
// own open, so the master never reports a hang-up between two openings by the
// program (a real port stays there while nobody has it open).

#include <string>

namespace modemsim {

class PtyPort {
public:
    PtyPort() = default;
    ~PtyPort();
    PtyPort(const PtyPort&) = delete;
    PtyPort& operator=(const PtyPort&) = delete;

    // A new pair in raw mode at 115200 baud, the master non-blocking.
    bool open(std::string* error);
    // Closes both sides: whoever has the slave open sees the port vanish.
    void close();

    bool isOpen() const { return master_ >= 0; }
    int master() const { return master_; }
    const std::string& slaveName() const { return slaveName_; }

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slaveName_;
};

}  // namespace modemsim
