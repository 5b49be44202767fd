// The removal tool on fake sysfs trees: what it matches, what it writes and
// what it answers.

#include "tools/unplugger/unplugger.h"

#include "managers/tests/fake_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

namespace {
namespace fs = std::filesystem;

// Where the fake bus keeps its devices, below the fake sysfs root. Interface folders sit inside
// the folder of their device.
constexpr char kUsb1[] = "devices/pci0000:00/0000:00:14.0/usb1";

// Two composite modems (1-2, 1-4) and a single-interface CD-ROM (1-3).
class UnpluggerTest : public ::testing::Test {
protected:
    void SetUp() override {
        system_.Plug(fake::SimModem("1-2", 0, "TWLSIM0001"));
        system_.Plug(fake::SimCdromOnly("1-3", 1));
        system_.Plug(fake::SimModem("1-4", 3, "TWLSIM0002"));
    }

    // Maps a bus name to its folder: "1-2:1.2" becomes 1-2/1-2:1.2, and "1-2" the device folder
    // itself. Without a colon find returns npos, and substr then keeps the whole name.
    fs::path node(const std::string& name) const {
        std::string device = name.substr(0, name.find(':'));
        return system_.Sys() / kUsb1 / device / (name == device ? "" : name);
    }

    // Returns the text with its line end, so that "0" and "0\n" stay different for the callers.
    static std::string read(const fs::path& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // The nodes whose "authorized" now holds 0.
    std::set<std::string> deauthorized() const {
        // The tool writes "0" without a line end, while the tests set up earlier removals as
        // "0\n". The exact comparison therefore counts only nodes written by the tool itself. The
        // regular file test skips an "authorized" that a test has turned into a folder.
        std::set<std::string> names;
        for (const auto& entry : fs::recursive_directory_iterator(system_.Sys() / kUsb1))
            if (entry.path().filename() == "authorized" && entry.is_regular_file() && read(entry.path()) == "0")
                names.insert(entry.path().parent_path().filename().string());
        return names;
    }

    int run(const std::vector<std::string>& args) {
        err_.str("");
        return twl::unplugger::Run(args, err_);
    }

    fake::System system_;
    std::ostringstream err_;
};

TEST_F(UnpluggerTest, RemovesEveryPresentNodeWithTheIdIgnoringCase) {
    struct Case {
        const char* id;
        int exitCode;
        std::set<std::string> removed;
    };
    // An ID without MI_ selects the composite devices and not their interfaces, and an ID with MI_
    // selects only that interface on each device. Exit code 2 means that nothing matched, and then
    // no attribute may have changed.
    const Case cases[] = {
        {"USB\\VID_1209&PID_7A57&REV_0100&MI_02", 0, {"1-2:1.2", "1-4:1.2"}},
        {"usb\\vid_1209&pid_7a57&mi_04", 0, {"1-2:1.4", "1-4:1.4"}},
        {"USB\\VID_1209&PID_7A57", 0, {"1-2", "1-4"}},  // the composite devices themselves
        // A plain device: the device alone, its only interface is not a node of its own.
        {"USB\\Vid_1209&Pid_7A50&Rev_0100", 0, {"1-3"}},
        {"USB\\VID_1209&PID_7A57&MI_01", 2, {}},
        {"USB\\VID_1209&PID_7A50&MI_00", 2, {}},
        // The argument is compared as it stands: no trimming, no quote removal.
        {" USB\\VID_1209&PID_7A57", 2, {}},
        {"USB\\VID_1209&PID_7A57 ", 2, {}},
        {"\"USB\\VID_1209&PID_7A57\"", 2, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // The cases share one tree. Without this reset, a node removed by an earlier case would
        // count as already removed and the next match would report no change.
        for (const auto& entry : fs::recursive_directory_iterator(system_.Sys() / kUsb1))
            if (entry.path().filename() == "authorized")
                std::ofstream(entry.path()) << "1\n";
        EXPECT_EQ(run({c.id}), c.exitCode);
        EXPECT_EQ(deauthorized(), c.removed);
        std::string line = err_.str();
        // Success and no match alike must give exactly one line of output.
        EXPECT_EQ(std::count(line.begin(), line.end(), '\n'), 1) << line;
    }
}

TEST_F(UnpluggerTest, ADeviceAlreadyRemovedChangesNothingAndSaysSo) {
    struct Case {
        const char* name;
        std::vector<std::string> removedBefore;  // as the kernel shows it: "0" and a line end
        int exitCode;
        const char* says;
        std::set<std::string> removedNow;
    };
    // Exit code 2 also covers matches that were all removed earlier. One fresh removal is enough
    // for 0, and the message then gives the earlier ones in brackets.
    const Case cases[] = {
        {"both removed before", {"1-2:1.2", "1-4:1.2"}, 2, "nothing changed: 2 devices", {}},
        {"one removed before", {"1-4:1.2"}, 0,
         "removed 1 device with the hardware ID USB\\VID_1209&PID_7A57&MI_02 (1 device already removed)", {"1-2:1.2"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const auto& entry : fs::recursive_directory_iterator(system_.Sys() / kUsb1))
            if (entry.path().filename() == "authorized")
                std::ofstream(entry.path()) << "1\n";
        // This has to follow the reset above, which would otherwise set these nodes back to 1.
        for (const auto& name : c.removedBefore)
            std::ofstream(node(name) / "authorized") << "0\n";
        EXPECT_EQ(run({"USB\\VID_1209&PID_7A57&MI_02"}), c.exitCode);
        EXPECT_NE(err_.str().find(c.says), std::string::npos) << err_.str();
        EXPECT_EQ(deauthorized(), c.removedNow);
        // A node removed before is not written again.
        for (const auto& name : c.removedBefore)
            EXPECT_EQ(read(node(name) / "authorized"), "0\n") << name;
    }
}

TEST_F(UnpluggerTest, BadArgumentsFailAndTouchNothing) {
    // No argument, an empty ID and two IDs. An empty ID is refused as bad usage, with exit code 1,
    // and is not searched for and reported as no match.
    const std::vector<std::vector<std::string>> cases = {
        {}, {""}, {"USB\\VID_1209&PID_7A57", "USB\\VID_1209&PID_7A50"}};
    for (const auto& args : cases) {
        SCOPED_TRACE(args.size());
        EXPECT_EQ(run(args), 1);
        EXPECT_NE(err_.str().find("usage"), std::string::npos) << err_.str();
        EXPECT_TRUE(deauthorized().empty());
    }
}

TEST_F(UnpluggerTest, AnUnwritableAttributeFailsButTheOtherMatchesAreRemoved) {
    // Root may write any file, so the attribute is made a directory to refuse the write.
    fs::remove(node("1-2:1.2") / "authorized");
    // The name must still exist, or the tool would take the other route and unbind the driver.
    // Opening a folder for writing fails for every user.
    fs::create_directory(node("1-2:1.2") / "authorized");
    // Nodes are visited in name order, so 1-2:1.2 fails first, and the removal of 1-4:1.2 shows
    // that the loop went on. One failure makes the exit code 1 even though another match was
    // removed.
    EXPECT_EQ(run({"USB\\VID_1209&PID_7A57&MI_02"}), 1);
    EXPECT_NE(err_.str().find("1-2:1.2/authorized"), std::string::npos) << err_.str();
    EXPECT_EQ(deauthorized(), std::set<std::string>{"1-4:1.2"});
}

TEST_F(UnpluggerTest, AnInterfaceWithoutAuthorizedAttributeIsUnboundFromItsDriver) {
    // Without "authorized" the tool follows the interface's driver link and writes the interface
    // name to that driver's unbind file. 1-2:1.3 keeps its link and takes this route.
    fs::remove(node("1-2:1.3") / "authorized");
    fs::remove(node("1-4:1.3") / "authorized");
    fs::remove(node("1-4:1.3") / "driver");
    EXPECT_EQ(run({"USB\\VID_1209&PID_7A57&MI_03"}), 1);  // 1-4:1.3 has neither
    // The whole file must be the bare interface name, with no line end. It also shows that the
    // failure on 1-4:1.3 did not undo or prevent the unbinding of 1-2:1.3.
    EXPECT_EQ(read(system_.Sys() / "bus/usb/drivers/option/unbind"), "1-2:1.3");
    EXPECT_TRUE(deauthorized().empty());
}

TEST(UnpluggerNoTree, AMissingTreeMatchesNothing) {
    // Uses no fixture, since a fake tree would defeat the purpose. A bus folder that cannot be
    // listed counts as an empty one, so the answer is 2, no match, and not 1.
    setenv("TWL_SYSFS_ROOT", "/nonexistent-twl-sysfs", 1);
    std::ostringstream err;
    EXPECT_EQ(twl::unplugger::Run({"USB\\VID_1209&PID_7A57"}, err), 2);
    // The variable belongs to the whole process, so it must not stay set for tests that run later.
    unsetenv("TWL_SYSFS_ROOT");
}

}  // namespace
