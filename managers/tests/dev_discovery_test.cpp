/*
 * Checks how lookups for ports, the dial-up modem and the network adapter answer on a simulated
 * machine. A test plugs in devices, may remove a node or overwrite a hardware setting, and then
 * puts its question, so the arrangement has to be complete before the call. Several tests change
 * the machine between two questions and expect the second answer to follow the change. Trace texts
 * are compared whole where the wording and the number of messages matter.
 */
#include "managers/dev_discovery.h"
#include "managers/dev_scanner.h"
#include "managers/hw_config.h"
#include "managers/tests/fake_system.h"
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {

using Child = fake::Interface::Child;

class Discovery : public ::testing::Test {
protected:
    // Built anew for each test, so plugged devices and changed settings do not reach the next one.
    fake::System system;
};

TEST_F(Discovery, ShippedConfigFindsTheSimulatedModemsPorts) {
    system.Plug(fake::SimModem());
    struct Case { int role; int com; };
    // A com number is the ttyUSB number plus one: ttyUSB0 is com1, ttyUSB1 is com2 and ttyUSB2 is
    // com3.
    const Case cases[] = {{DEV_ROLE_CONTROL, 2}, {DEV_ROLE_DIALUP_PORT, 1}, {DEV_ROLE_VOICE, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.role);
        EXPECT_EQ(DevMgr_GetVisiblePort(c.role), c.com);
    }
    // Capturing starts after the loop, so the text holds the message of this single question.
    twl::TraceCapture trace;
    EXPECT_EQ(DevMgr_GetVisiblePort(DEV_ROLE_VOICE), 3);
    EXPECT_EQ(trace.text(), "\n[DevMgr] info: Voice port <com3> is visible\n");
}

TEST_F(Discovery, RolesThatAreNotPortsHaveNoVisiblePort) {
    system.Plug(fake::SimModem());
    // The modem is plugged in, so -1 comes from the kind of role and not from a missing device.
    for (int role : {DEV_ROLE_DIALUP_MODEM, DEV_ROLE_CDROM, DEV_ROLE_NET_ADAPTER}) {
        SCOPED_TRACE(role);
        EXPECT_EQ(DevMgr_GetVisiblePort(role), -1);
    }
}

TEST_F(Discovery, ModemWithoutVoicePortAnswersInvisible) {
    system.Plug(fake::SimModemWithoutVoice());
    twl::TraceCapture trace;
    EXPECT_EQ(DevMgr_GetVisiblePort(DEV_ROLE_VOICE), -1);
    EXPECT_EQ(trace.text(), "\n[DevMgr] info: Voice port is invisible\n");
    EXPECT_EQ(DevMgr_GetVisiblePort(DEV_ROLE_CONTROL), 2);
}

TEST_F(Discovery, PortWhoseNodeLeftIsInvisibleWhileItsDeviceIsListed) {
    system.Plug(fake::SimModem());
    // ttyUSB1 is com2, the control port. The device stays listed, which shows that a lookup also
    // needs the node. IsPortPresent ignores which role owns the number: com1 still has its node
    // and counts as present.
    system.RemoveNode("ttyUSB1");
    EXPECT_EQ(DevMgr_GetVisiblePort(DEV_ROLE_CONTROL), -1);
    EXPECT_FALSE(IsPortPresent(DEV_ROLE_CONTROL, 2));
    EXPECT_TRUE(IsPortPresent(DEV_ROLE_CONTROL, 1)) << "any port of the class counts";
    EXPECT_FALSE(IsPortPresent(DEV_ROLE_CONTROL, 7));
}

TEST_F(Discovery, FirstOfTwoModemsInEnumerationOrderWins) {
    // Plugged in reverse order, so the order of plugging cannot explain the result. Compared as
    // text, "1-10" would come before "1-2"; the numeric order puts port 2 first. Its ttyUSB
    // numbers start at 3, so the control port, second in line, is ttyUSB4 or com5.
    system.Plug(fake::SimModem("1-10", 0, "SECOND"));
    system.Plug(fake::SimModem("1-2", 3, "FIRST"));
    EXPECT_EQ(DevMgr_GetVisiblePort(DEV_ROLE_CONTROL), 5) << "1-2 comes before 1-10";
    DevRoleScanner scanner(DEV_ROLE_CONTROL, ReadHardwareConfig());
    EXPECT_EQ(scanner.FindPort(true), 5);
    // Current gives the device behind the number just found; the serial in its instance ID tells
    // two otherwise equal modems apart.
    ASSERT_NE(scanner.Current(), nullptr);
    EXPECT_EQ(scanner.Current()->instanceId, "USB\\VID_1209&PID_7A57&MI_02\\FIRST");
}

TEST_F(Discovery, SecondProductVariantMatchesThroughDeviceId2) {
    fake::Device variant = fake::SimModem();
    variant.pid = 0x7a58;
    system.Plug(variant);
    EXPECT_EQ(DevMgr_GetVisiblePort(DEV_ROLE_CONTROL), 2);
    // With the second ID pointing elsewhere, neither configured ID fits the variant, so the
    // earlier match must have come from DeviceID_2.
    system.SetHardwareKey("DeviceID_2", "VID_1209&PID_7A59");
    EXPECT_EQ(DevMgr_GetVisiblePort(DEV_ROLE_CONTROL), -1);
}

TEST_F(Discovery, InterfaceNumbersAboveNineAreReadAsHex) {
    fake::Device modem = fake::SimModem();
    // Interface 10 is written MI_0A in an instance ID. Its node ttyUSB7 gives com8, a number that
    // no other interface of this modem has.
    modem.interfaces.push_back({10, 0xff, 0xff, 0xff, "option", Child::TtyUsb, 7, ""});
    system.Plug(modem);
    system.SetHardwareKey("VOICE_PATH", "USB\\%s&MI_0A");
    EXPECT_EQ(DevMgr_GetVisiblePort(DEV_ROLE_VOICE), 8);
}

TEST_F(Discovery, DeviceWithoutMiPartServesOnlyPatternsEndingInZero) {
    fake::Device single;
    single.pid = 0x7a57;
    single.interfaces = {{0, 0x02, 0x02, 0x01, "cdc_acm", Child::TtyAcm, 0, ""}};
    system.Plug(single);
    // Without an MI part the end of the pattern is read as the interface number: the final 0 fits
    // the sole interface, number 0, while the 1 in the second pattern does not. ttyACM nodes are
    // numbered from 101, which keeps ttyACM0 apart from ttyUSB0.
    system.SetHardwareKey("DATA_PATH", "USB\\VID_1209&PID_7A57\\TWLSIM00");
    EXPECT_EQ(DevMgr_GetVisiblePort(DEV_ROLE_DIALUP_PORT), 101);
    system.SetHardwareKey("DATA_PATH", "USB\\VID_1209&PID_7A57\\TWLSIM0001");
    EXPECT_EQ(DevMgr_GetVisiblePort(DEV_ROLE_DIALUP_PORT), -1) << "asks for interface 1";
}

TEST_F(Discovery, MissingSettingsFindNothing) {
    system.Plug(fake::SimModem());
    // The modem stays plugged in, so only the absent settings can cause the failures.
    system.WriteConfig("");
    for (int role : {DEV_ROLE_CONTROL, DEV_ROLE_DIALUP_PORT, DEV_ROLE_VOICE}) {
        SCOPED_TRACE(role);
        EXPECT_EQ(DevMgr_GetVisiblePort(role), -1);
    }
    EXPECT_EQ(DevMgr_GetDeviceKind(), DEV_KIND_NONE);
}

TEST_F(Discovery, DialupModemIsTheDataInterfaceWithItsName) {
    system.Plug(fake::SimModem());
    int com = 0;
    // A leftover value shows that the call really writes the name.
    QString name = QStringLiteral("stale");
    twl::TraceCapture trace;
    ASSERT_TRUE(DevMgr_FindDialupModem(com, name));
    EXPECT_EQ(com, 1);
    EXPECT_EQ(name, QStringLiteral("Tarnwell Sim Modem (ttyUSB0)"));
    EXPECT_EQ(trace.text(),
              "\n[DevMgr] info: Dial up port <com1> is visible, modem name <Tarnwell Sim Modem (ttyUSB0)>\n");
}

TEST_F(Discovery, DialupModemWithoutVisiblePortIsNotFound) {
    system.Plug(fake::SimModem());
    system.RemoveNode("ttyUSB0");
    int com = 0;
    QString name = QStringLiteral("stale");
    twl::TraceCapture trace;
    EXPECT_FALSE(DevMgr_FindDialupModem(com, name));
    // The number is filled in although the call fails, so a caller must go by the return value and
    // not by com. Only when no modem is found does com become -1.
    EXPECT_EQ(com, 1);
    EXPECT_TRUE(name.isEmpty());
    EXPECT_EQ(trace.text(), "\n[DevMgr] info: Dial up port is invisible <com1>\n");

    system.Unplug("1-2");
    trace.clear();
    EXPECT_FALSE(DevMgr_FindDialupModem(com, name));
    EXPECT_EQ(com, -1);
    EXPECT_EQ(trace.text(), "") << "no modem: no trace";
}

TEST_F(Discovery, NetworkAdapterKindComesFromItsFirstCompatibleId) {
    // The three bytes are the USB class, subclass and protocol. MBIM needs 02, 0e and 00 together;
    // a difference in one of them gives the other kind.
    struct Case { const char* name; uint8_t cls, sub, prot; bool withClass; int kind; };
    const Case cases[] = {
        {"MBIM", 0x02, 0x0e, 0x00, true, DEV_KIND_MBIM},
        {"vendor-specific adapter", 0xff, 0xff, 0xff, true, DEV_KIND_OTHER},
        {"ECM is not MBIM", 0x02, 0x06, 0x00, true, DEV_KIND_OTHER},
        {"MBIM subclass, other protocol", 0x02, 0x0e, 0x01, true, DEV_KIND_OTHER},
        {"no class descriptor", 0x02, 0x0e, 0x00, false, DEV_KIND_NONE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A machine for each row, so no adapter from the row before can be found.
        fake::System machine;
        fake::Device modem = fake::SimModem();
        // Index 3 in the list is interface number 4, the adapter, as the path 1-2:1.4 below shows.
        modem.interfaces[3].cls = c.cls;
        modem.interfaces[3].subClass = c.sub;
        modem.interfaces[3].protocol = c.prot;
        machine.Plug(modem);
        // Plug writes the descriptor files, so the class can be taken away only afterwards.
        if (!c.withClass)
            std::filesystem::remove(machine.Sys() / "bus/usb/devices/1-2:1.4/bInterfaceClass");
        EXPECT_EQ(DevMgr_GetDeviceKind(), c.kind);
    }
}

TEST_F(Discovery, NoAdapterMeansNoKind) {
    system.Plug(fake::SimModem());
    // First the setting names an interface the modem lacks; then the setting is right again but
    // the modem is gone.
    system.SetHardwareKey("NetCardID", "USB\\%s&MI_06");
    EXPECT_EQ(DevMgr_GetDeviceKind(), DEV_KIND_NONE);
    system.Unplug("1-2");
    system.SetHardwareKey("NetCardID", "USB\\%s&MI_04");
    EXPECT_EQ(DevMgr_GetDeviceKind(), DEV_KIND_NONE);
}

TEST_F(Discovery, QuestionsFromSeveralThreadsGetTheirOwnAnswers) {
    // Each question reads its own setting; no answer may carry another's value.
    system.Plug(fake::SimModem());
    struct Case { int role; int com; };
    const Case cases[] = {{DEV_ROLE_CONTROL, 2}, {DEV_ROLE_DIALUP_PORT, 1}, {DEV_ROLE_VOICE, 3}};
    // Threads only count mismatches, and the single assertion runs after the joins. The joins must
    // also come before the function ends, because the threads hold a reference to this counter.
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (const auto& c : cases)
        threads.emplace_back([&wrong, c] {
            // Repeated so that the questions of the three threads overlap; one round each could
            // finish before the next thread starts.
            for (int i = 0; i < 40; ++i)
                if (DevMgr_GetVisiblePort(c.role) != c.com)
                    ++wrong;
        });
    for (auto& t : threads)
        t.join();
    EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
