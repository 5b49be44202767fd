/*
 * Checks the mode switch at two levels. SendModeSwitch runs over a recording transport, which
 * shows the exact commands, timeouts and trace text, and the real SgIoTransport is opened on paths
 * that are no SCSI device, so its error codes can be tested without hardware.
 */
#include "managers/cdrom_switch.h"
#include "managers/tests/fake_system.h"
#include "platform/trace.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes kSetMode = {0xF0, 0x01, 0x10};
const Bytes kSwitch = {0xF0, 0x01, 0x01};
const char kOk[] = "\n[DevMgr] info: Succeed to send SCSI Command!\n";

std::unique_ptr<ScsiDevice> open(fake::RecordingTransport& transport) {
    // Starts at a value that is not success, so the check proves that Open wrote the result.
    int error = -1;
    auto device = transport.Open("/dev/sg0", error);
    EXPECT_EQ(error, 0);
    return device;
}

TEST(ModeSwitch, CommandsDependOnCmuxSupport) {
    struct Case { int cmux; std::vector<Bytes> sent; };
    // Only 0 sends both commands. The -3 row shows that a negative value is treated like 1, not
    // like 0.
    const Case cases[] = {{0, {kSetMode, kSwitch}}, {1, {kSwitch}}, {-3, {kSwitch}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cmux);
        fake::RecordingTransport transport;
        twl::TraceCapture trace;
        EXPECT_TRUE(SendModeSwitch(*open(transport), c.cmux));
        EXPECT_EQ(transport.commands, c.sent);
        // One entry of 2 for each command sent, so a command with another timeout fails the test
        // too.
        EXPECT_EQ(transport.timeouts, std::vector<int>(c.sent.size(), 2));
        std::string expected;
        for (size_t i = 0; i < c.sent.size(); ++i)
            expected += kOk;
        EXPECT_EQ(trace.text(), expected);
    }
}

TEST(ModeSwitch, AFailedCommandStillSendsTheNextButIsNotASwitch) {
    struct Case { const char* name; std::vector<int> errors; };
    const Case cases[] = {{"first fails", {EIO, 0}}, {"second fails", {0, ENODEV}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        fake::RecordingTransport transport;
        // One result per command, in sending order: {EIO, 0} fails the first and lets the second
        // through, which gives the failure text followed by the success text.
        transport.commandErrors = c.errors;
        twl::TraceCapture trace;
        EXPECT_FALSE(SendModeSwitch(*open(transport), 0));
        EXPECT_EQ(transport.commands, (std::vector<Bytes>{kSetMode, kSwitch}));
        int failed = c.errors[0] != 0 ? c.errors[0] : c.errors[1];
        std::string failure =
            "\n[DevMgr] info: Failed to send SCSI Command!!!   Error = " + std::to_string(failed) + "!\n";
        EXPECT_EQ(trace.text(), c.errors[0] != 0 ? failure + kOk : kOk + failure);
    }
}

TEST(SgIoTransport, RefusesWhatIsNotADeviceNode) {
    // A writable array, because mkdtemp replaces the X characters in place; the path is valid only
    // after the call.
    char pattern[] = "/tmp/twl-sg-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    std::filesystem::path dir = pattern;
    std::ofstream(dir / "sg0") << "plain file";
    SgIoTransport transport;
    int error = 0;
    EXPECT_EQ(transport.Open((dir / "sg0").string(), error), nullptr);
    // An existing regular file gives ENODEV, while a missing path keeps the ENOENT of the system,
    // so callers can tell the two apart.
    EXPECT_EQ(error, ENODEV);
    EXPECT_EQ(transport.Open((dir / "missing").string(), error), nullptr);
    EXPECT_EQ(error, ENOENT);
    std::filesystem::remove_all(dir);
}

TEST(SgIoTransport, ADeviceThatIsNotScsiFailsTheCommand) {
    // /dev/null opens as a character device but knows no SG_IO: a real
    // transport failure, which must come back as an error, never as sent.
    SgIoTransport transport;
    int error = -1;
    auto device = transport.Open("/dev/null", error);
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(error, 0);
    EXPECT_NE(device->SendNoDataCommand(kSwitch, 2), 0);
    EXPECT_FALSE(SendModeSwitch(*device, 1));
    // An empty command is reported as EINVAL, even on a device that opened.
    EXPECT_EQ(device->SendNoDataCommand({}, 2), EINVAL);
}

}  // namespace
