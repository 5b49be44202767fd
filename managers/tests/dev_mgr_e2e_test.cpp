// Discovery and rescans against the modem simulator's own sysfs tree and
// device nodes, read exactly as a real modem's would be.

#include "tools/modemsim/simulator.h"

#include "managers/dev_discovery.h"
#include "managers/dev_mgr.h"
#include "managers/dev_roles.h"
#include "managers/tests/fake_system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <utility>
#include <vector>

namespace {

using Reports = std::vector<std::pair<int, int>>;

int record(int role, int com, void* context) {
    static_cast<Reports*>(context)->emplace_back(role, com);
    return 0;
}

// The simulator re-enumerates as the modem when it receives the switch
// command, as the real device does.
class SwitchingTransport : public ScsiTransport {
public:
    explicit SwitchingTransport(modemsim::Simulator& sim) : sim_(sim) {}
    std::unique_ptr<ScsiDevice> Open(const std::string&, int& error) override {
        error = 0;
        return std::make_unique<Device>(*this);
    }
    std::vector<std::vector<uint8_t>> commands;

private:
    struct Device : ScsiDevice {
        explicit Device(SwitchingTransport& t) : owner(t) {}
        int SendNoDataCommand(std::span<const uint8_t> cdb, int) override {
            owner.commands.emplace_back(cdb.begin(), cdb.end());
            if (owner.commands.back() == std::vector<uint8_t>{0xF0, 0x01, 0x01})
                owner.sim_.switchToModemMode();
            return 0;
        }
        SwitchingTransport& owner;
    };
    modemsim::Simulator& sim_;
};

// The shipped config.ini beside the program, the simulator's roots in the
// environment, and the device mutex's lock file in a directory of its own.
class SimulatedModem : public ::testing::Test {
protected:
    void Start(modemsim::UsbMode mode, modemsim::NetFunction net = modemsim::NetFunction::Mbim) {
        modemsim::Options options;
        options.usbMode = mode;
        options.net = net;
        options.voiceTone = false;
        sim_.emplace(options);
        std::string error;
        ASSERT_TRUE(sim_->start(&error)) << error;
        setenv("TWL_SYSFS_ROOT", sim_->sysfsRoot().c_str(), 1);
        setenv("TWL_DEV_ROOT", sim_->devRoot().c_str(), 1);
        // The device mutex is machine-wide: its file is in the temporary
        // directory, which must be this test's alone too.
        if (const char* tmp = std::getenv("TMPDIR"))
            oldTmp_ = tmp;
        setenv("XDG_RUNTIME_DIR", system_.Home().c_str(), 1);
        setenv("TMPDIR", system_.Home().c_str(), 1);
    }
    void TearDown() override {
        if (sim_)
            sim_->stop();
        unsetenv("XDG_RUNTIME_DIR");
        if (oldTmp_)
            setenv("TMPDIR", oldTmp_->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }
    modemsim::Simulator& sim() { return *sim_; }

private:
    fake::System system_;
    std::optional<modemsim::Simulator> sim_;
    std::optional<std::string> oldTmp_;
};

TEST_F(SimulatedModem, DiscoveryFindsItsPortsModemAndAdapter) {
    Start(modemsim::UsbMode::Modem);
    EXPECT_EQ(DevMgr_GetVisiblePort(DEV_ROLE_CONTROL), modemsim::Simulator::comNumber(modemsim::Port::Control));
    EXPECT_EQ(DevMgr_GetVisiblePort(DEV_ROLE_DIALUP_PORT), modemsim::Simulator::comNumber(modemsim::Port::Data));
    EXPECT_EQ(DevMgr_GetVisiblePort(DEV_ROLE_VOICE), modemsim::Simulator::comNumber(modemsim::Port::Voice));
    int com = 0;
    QString name;
    EXPECT_TRUE(DevMgr_FindDialupModem(com, name));
    EXPECT_EQ(com, 1);
    EXPECT_EQ(name, QStringLiteral("Tarnwell Sim Modem (ttyUSB0)"));
    EXPECT_EQ(DevMgr_GetDeviceKind(), DEV_KIND_MBIM);
}

TEST_F(SimulatedModem, PlainAdapterVariantIsNotMbim) {
    Start(modemsim::UsbMode::Modem, modemsim::NetFunction::Qmi);
    EXPECT_EQ(DevMgr_GetDeviceKind(), DEV_KIND_OTHER);
}

TEST_F(SimulatedModem, CdromIsSwitchedAndThePortsFollowedThroughUnplugAndReplug) {
    Start(modemsim::UsbMode::CdromOnly);
    SwitchingTransport transport(sim());
    DevMgr devMgr(transport);
    Reports reports;
    devMgr.SetDevChangeCallBack(record, &reports);
    EXPECT_EQ(std::exchange(reports, {}), (Reports{{0, 0}, {4, 0}}));
    EXPECT_EQ(transport.commands.size(), 2u);
    EXPECT_EQ(sim().usbMode(), modemsim::UsbMode::Modem);

    devMgr.Rescan(false);  // the notification of the new device
    EXPECT_EQ(std::exchange(reports, {}), (Reports{{0, 2}, {4, 3}, {0, 0}, {4, 0}}));

    sim().hangUp();
    devMgr.Rescan(false);
    EXPECT_EQ(std::exchange(reports, {}), (Reports{{0, -1}, {4, -1}, {0, 0}, {4, 0}}));

    ASSERT_TRUE(sim().plugIn());
    devMgr.Rescan(false);
    EXPECT_EQ(std::exchange(reports, {}), (Reports{{0, 2}, {4, 3}, {0, 0}, {4, 0}}));
    EXPECT_EQ(transport.commands.size(), 2u) << "a modem in modem mode is not switched again";
}

}  // namespace
