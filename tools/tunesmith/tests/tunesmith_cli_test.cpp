// The synthesizer's command line, with its WAV output checked by sox.
#include "tools/tunesmith/tunesmith_cli.h"
#include "platform/imaging/tests/external_tool.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using twl::testing::HaveTool;
using twl::testing::RunTool;

// Gives each test its own temporary folder and runs the command line in-process, with both output
// streams captured.
class TunesmithCli : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so the template must be a writable
        // array and not a pointer to a literal.
        char tmpl[] = "/tmp/twl-tunesmith-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { fs::remove_all(dir_); }

    fs::path Write(const char* name, const std::string& text) {
        fs::path p = dir_ / name;
        // Binary mode keeps CR LF and zero bytes as given. The stream is a temporary that closes
        // at the end of this statement, so the file is complete before its path is returned.
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }
    int Run(const std::vector<std::string>& args) {
        // Both streams are emptied first, so a check on err_ sees only the messages of the latest
        // run.
        out_.str("");
        err_.str("");
        return tunesmith::RunCommandLine(args, out_, err_);
    }
    static std::string Soxi(const char* flag, const fs::path& file) {
        auto r = RunTool({"soxi", flag, file.string()});
        // An ASSERT cannot be used here, because it returns without a value and this function
        // returns a string.
        EXPECT_EQ(r.exitCode, 0);
        while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == ' '))
            r.out.pop_back();
        return r.out;
    }

    fs::path dir_;
    std::ostringstream out_;
    std::ostringstream err_;
};

TEST_F(TunesmithCli, MelodiesRenderToWavFilesThatSoxReads) {
    if (!HaveTool("soxi"))
        GTEST_SKIP() << "sox is not installed";
    struct Case {
        const char* name;
        std::string text;
        double seconds;
        int loudestVolume;
    };
    // At BEAT 90 a quarter note lasts 60 / 90 s. In the second case one pass is 0.5 + 0.5 + 0.75
    // quarters, three passes make 5.25, and the shortened half note adds 2 * 2/3. That is 6.58
    // quarters, or about 4.39 s. V- lowers the volume only after a pass, so the first pass at 12
    // is the loudest.
    const Case cases[] = {
        {"scale", "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nBEAT:120\r\nMELODY:c2d2e2f2g2a2b2*5c2\r\nEND:IMELODY\r\n", 4.0, 7},
        {"repeat, rests and dots at 90",
         "BEGIN:IMELODY\r\nFORMAT:CLASS1.0\r\nCOMPOSER:t(1)\r\nBEAT:90\r\nSTYLE:S2\r\nVOLUME:V12\r\n"
         "MELODY:(*3g3r3#f3.@3V-)ledonb1;\r\nEND:IMELODY\r\n",
         (3 * (0.5 + 0.5 + 0.75) + 2.0 * 2 / 3) * 60 / 90, 12},
        {"trailing zero byte as the program writes it", std::string("BEGIN:IMELODY\r\nMELODY:a0\r\nEND:IMELODY\r\n") + '\0', 2.0, 7},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fs::path in = Write("in.imy", c.text);
        fs::path out = dir_ / "out.wav";
        ASSERT_EQ(Run({"-o", out.string(), in.string()}), tunesmith::kExitOk) << err_.str();
        EXPECT_EQ(Soxi("-t", out), "wav");
        EXPECT_EQ(Soxi("-e", out), "Signed Integer PCM");
        EXPECT_EQ(Soxi("-b", out), "16");
        EXPECT_EQ(Soxi("-c", out), "1");
        EXPECT_EQ(Soxi("-r", out), "44100");
        // The length may differ from the exact time by no more than one sample, since note
        // boundaries land on whole samples.
        EXPECT_NEAR(std::stod(Soxi("-D", out)), c.seconds, 1.0 / 44100);
        // sox reads every sample; the loudest note peaks at its volume's share
        // of the synthesizer's level (0.8 of full scale at V15).
        auto stat = RunTool({"sox", out.string(), "-n", "stat"}, twl::testing::ToolStderr::kCapture);
        EXPECT_EQ(stat.exitCode, 0);
        size_t at = stat.out.find("Maximum amplitude:");
        // Without the label, at + 18 below would point at unrelated text. The label is 18
        // characters long, and stod skips the spaces before the number. At volume 12 the expected
        // peak is 0.8 * 12 / 15 = 0.64.
        ASSERT_NE(at, std::string::npos) << stat.out;
        EXPECT_NEAR(std::stod(stat.out.substr(at + 18)), 0.8 * c.loudestVolume / 15, 0.002);
    }
}

TEST_F(TunesmithCli, BadMelodiesFailAndWriteNothing) {
    fs::path out = dir_ / "out.wav";
    // One text fails at its first line, one at an unknown letter after a valid note, and one at a
    // header value. The output must not exist after any of them, so nothing may be written before
    // the whole melody has parsed.
    const std::string bad[] = {
        "not a melody",
        "BEGIN:IMELODY\r\nMELODY:c3q3\r\nEND:IMELODY\r\n",
        "BEGIN:IMELODY\r\nBEAT:1000\r\nMELODY:c3\r\nEND:IMELODY\r\n",
    };
    for (const std::string& text : bad) {
        SCOPED_TRACE(text);
        fs::path in = Write("bad.imy", text);
        EXPECT_EQ(Run({"-o", out.string(), in.string()}), tunesmith::kExitBadMelody);
        EXPECT_NE(err_.str().find("bad.imy"), std::string::npos) << err_.str();
        EXPECT_FALSE(fs::exists(out));
    }
}

TEST_F(TunesmithCli, CommandLineAndFileErrors) {
    fs::path in = Write("in.imy", "BEGIN:IMELODY\r\nMELODY:c3\r\nEND:IMELODY\r\n");
    fs::path out = dir_ / "out.wav";
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
    };
    // On Linux a folder can be opened for reading and fails only at the read, so that case
    // exercises a different check from the missing file. Both end as kExitIo. An output folder
    // that does not exist is not created.
    const Case cases[] = {
        {"no arguments", {}, tunesmith::kExitUsage},
        {"no output", {in.string()}, tunesmith::kExitUsage},
        {"-o without a name", {in.string(), "-o"}, tunesmith::kExitUsage},
        {"two inputs", {"-o", out.string(), in.string(), in.string()}, tunesmith::kExitUsage},
        {"unknown option", {"-x", "-o", out.string(), in.string()}, tunesmith::kExitUsage},
        {"missing input", {"-o", out.string(), (dir_ / "none.imy").string()}, tunesmith::kExitIo},
        {"input is a folder", {"-o", out.string(), dir_.string()}, tunesmith::kExitIo},
        {"output folder missing", {"-o", (dir_ / "no" / "out.wav").string(), in.string()}, tunesmith::kExitIo},
        {"help", {"--help"}, tunesmith::kExitOk},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Run(c.args), c.code) << err_.str();
        // Checked after every case, help included, and before the older output file is made below.
        EXPECT_FALSE(fs::exists(out));
        if (c.code == tunesmith::kExitUsage) {
            EXPECT_NE(err_.str().find("usage: tunesmith -o OUTPUT.wav INPUT.imy"), std::string::npos);
        }
    }
    // Output replaces an older file whole, and leaves no temporary file.
    std::ofstream(out) << "old";
    ASSERT_EQ(Run({"-o", out.string(), in.string()}), tunesmith::kExitOk);
    // A WAV header takes 44 bytes, so a larger file also holds samples, and the three bytes of
    // "old" are gone.
    EXPECT_GT(fs::file_size(out), 44u);
    // The two entries are in.imy and out.wav; a leftover temporary file beside the output would be
    // a third.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 2);
}

// The built program answers with the same exit codes.
TEST_F(TunesmithCli, ProgramExitCodes) {
    fs::path good = Write("good.imy", "BEGIN:IMELODY\r\nMELODY:c3\r\nEND:IMELODY\r\n");
    // This file starts correctly but has no MELODY line, so it is readable and still not a valid
    // melody: exit code 1, not 3.
    fs::path bad = Write("bad.imy", "BEGIN:IMELODY\r\n");
    fs::path out = dir_ / "out.wav";
    // The codes are written as numbers because that is what scripts calling the program see;
    // renumbering the enum must fail here.
    EXPECT_EQ(RunTool({TUNESMITH_PROGRAM, "-o", out.string(), good.string()}).exitCode, 0);
    EXPECT_TRUE(fs::exists(out));
    EXPECT_EQ(RunTool({TUNESMITH_PROGRAM, "-o", out.string(), bad.string()}).exitCode, 1);
    EXPECT_EQ(RunTool({TUNESMITH_PROGRAM}).exitCode, 2);
}

}  // namespace
