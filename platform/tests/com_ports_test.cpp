/*
 * Checks the two-way mapping between Windows COM numbers and Linux serial device nodes, with the
 * device root taken from the environment.
 */
#include "platform/com_ports.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class ComPorts : public ::testing::Test {
protected:
    // The trailing slash is deliberate: the expected paths hold a single slash after the root, so
    // it must not be doubled.
    void SetUp() override { setenv("TWL_DEV_ROOT", "/tmp/devroot/", 1); }
    void TearDown() override { unsetenv("TWL_DEV_ROOT"); }
};

TEST_F(ComPorts, NumbersMapToDeviceNodesAndBack) {
    struct Case { int com; const char* path; };
    // COM1 to COM100 are ttyUSB0 to ttyUSB99, and ttyACM starts at 101, so COM103 is ttyACM2 (103
    // - 101).
    const Case cases[] = {
        {1, "/tmp/devroot/ttyUSB0"},
        {5, "/tmp/devroot/ttyUSB4"},
        {100, "/tmp/devroot/ttyUSB99"},
        {101, "/tmp/devroot/ttyACM0"},
        {103, "/tmp/devroot/ttyACM2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.com);
        EXPECT_EQ(twl::ComNumberToDevicePath(c.com), c.path);
        EXPECT_EQ(twl::DeviceNameToComNumber(c.path), c.com);
    }
    EXPECT_EQ(twl::ComNumberToDevicePath(0), "");
    EXPECT_EQ(twl::ComNumberToDevicePath(-3), "");
}

TEST_F(ComPorts, ForeignNamesHaveNoNumber) {
    // ttyUSB100 would come out as 101, which already belongs to ttyACM0, so it gets no number.
    for (const char* name : {"ttyS0", "ttyUSB", "ttyUSBx", "ttyUSB-1", "ttyUSB100", "", "ttyACM"})
        EXPECT_EQ(twl::DeviceNameToComNumber(name), -1) << name;
}

TEST_F(ComPorts, PortNamesMapToDevicePaths) {
    EXPECT_EQ(twl::PortNameToComNumber("\\\\.\\COM5"), 5);
    EXPECT_EQ(twl::PortNameToComNumber("com12"), 12);
    EXPECT_EQ(twl::PortNameToComNumber("\\\\.\\COM0"), -1);
    EXPECT_EQ(twl::PortNameToComNumber("COMX"), -1);
    EXPECT_EQ(twl::PortNameToDevicePath("\\\\.\\COM5"), "/tmp/devroot/ttyUSB4");
    // A path that is not a COM name passes through unchanged.
    EXPECT_EQ(twl::PortNameToDevicePath("/dev/pts/7"), "/dev/pts/7");
}

TEST(ComPortsDefault, RootIsDevWithoutEnvironment) {
    unsetenv("TWL_DEV_ROOT");
    EXPECT_EQ(twl::ComNumberToDevicePath(2), "/dev/ttyUSB1");
}

}  // namespace
