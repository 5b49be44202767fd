#pragma once
// Suspend and resume notifications: the stand-in for the system's power
// broadcasts. The program listens to logind's PrepareForSleep signal and
// holds a delay inhibitor, so that the modem can be powered off before the
// machine sleeps; tests use a fake that raises the events by hand.

#include <QObject>

#include <functional>
#include <memory>

class SleepMonitor {
public:
    virtual ~SleepMonitor() = default;
    // Called with true before the machine sleeps, false after it resumed.
    void OnPrepareForSleep(std::function<void(bool)> handler) { handler_ = std::move(handler); }
    // Called before the machine shuts down or reboots; a delay inhibitor of
    // its own holds the shutdown until ReleaseShutdownDelay.
    void OnPrepareForShutdown(std::function<void()> handler) { shutdown_ = std::move(handler); }
    virtual void ReleaseShutdownDelay() {}
    // Holds off the sleep until ReleaseDelay (or the system's delay limit).
    virtual void TakeDelay() = 0;
    virtual void ReleaseDelay() = 0;
    virtual bool HoldsDelay() const = 0;

protected:
    void Raise(bool sleeping) {
        if (handler_) {
            handler_(sleeping);
        }
    }
    void RaiseShutdown() {
        if (shutdown_) {
            shutdown_();
        }
    }

private:
    std::function<void(bool)> handler_;
    std::function<void()> shutdown_;
};

// logind on the system bus; quiet when the bus or logind is not there.
std::unique_ptr<SleepMonitor> MakeLogindSleepMonitor();

// A monitor driven by the test.
class FakeSleepMonitor final : public SleepMonitor {
public:
    void Sleep() { Raise(true); }
    void Resume() { Raise(false); }
    void Shutdown() { RaiseShutdown(); }
    void TakeDelay() override { held_ = true; }
    void ReleaseDelay() override { held_ = false; }
    bool HoldsDelay() const override { return held_; }

private:
    bool held_ = false;
};
