#pragma once
// Device-change notifications from udev: the stand-in for the system's
// device-change messages that make the main window rescan.
//
// The monitor's file descriptor becomes readable when devices of the kinds
// that discovery follows (USB, serial ports, network interfaces, generic
// SCSI) are added, removed or changed. Watch it with a QSocketNotifier and
// call Drain() when it fires; rescan when Drain() says so.

#include <memory>

class DevChangeMonitor {
public:
    DevChangeMonitor();  // IsOpen() is false when udev is not available
    ~DevChangeMonitor();
    DevChangeMonitor(const DevChangeMonitor&) = delete;
    DevChangeMonitor& operator=(const DevChangeMonitor&) = delete;

    bool IsOpen() const;

    // The descriptor to watch for reading; -1 when not open.
    int Fd() const;

    // Reads every pending event without blocking; the number read (0 when
    // nothing was pending or the monitor is not open).
    int Drain();

private:
    struct Handles;
    std::unique_ptr<Handles> handles_;
};
