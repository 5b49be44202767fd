/*
 * Follows an iMelody tune from its text to the sound player: the header is patched, the separate
 * tunesmith program renders the tune to a WAV file, and that file is handed to the program's
 * player. The patch is tested alone, with tables of texts and against the synthesizer's own
 * parser. The playing tests use a fixture that points the program and runtime directories at a
 * scratch tree and installs a recording player, so a shell script can take the synthesizer's place
 * and files left behind can be counted. The process runner is tried directly with the system
 * shell.
 */
#include "modem/data/imelody.h"
#include "modem/data/imelody_process.h"
#include "platform/audio/sound_player.h"
#include "platform/audio/wav_file.h"
#include "platform/paths.h"
#include "platform/trace.h"
#include "tools/tunesmith/melody.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

// Opened in binary mode so that line ends and zero bytes compare exactly; a missing file reads as
// empty text.
std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// ---- PatchImelodyHeader ----------------------------------------------------

TEST(PatchImelodyHeader, MovesTheComposerLineBehindFormat) {
    // The patch works on the text in place: it takes out an existing COMPOSER line and puts
    // COMPOSER:t(n) with CR LF behind the FORMAT line, n being the header number in decimal, as in
    // t(12). The result is true when there was a FORMAT line to put it behind.
    struct Case {
        const char* name;
        std::string in;
        uint8_t header;
        bool result;
        std::string out;
    };
    // A false result does not mean an untouched text. In the case with the cut format line the
    // composer line is removed, but the zero byte ends the reading before the format line is
    // complete, so nothing is inserted. Texts with a zero byte carry the s suffix, as they would
    // otherwise end there.
    const Case cases[] = {
        {"composer before format",
         "BEGIN:IMELODY\r\nCOMPOSER:Ann\r\nFORMAT:CLASS1.0\r\nMELODY:c3\r\n\0"s, 1, true,
         "BEGIN:IMELODY\r\nFORMAT:CLASS1.0\r\nCOMPOSER:t(1)\r\nMELODY:c3\r\n\0"s},
        {"no composer, header 12", "BEGIN:IMELODY\nformat:CLASS1.0\nMELODY:c3\n", 12, true,
         "BEGIN:IMELODY\nformat:CLASS1.0\nCOMPOSER:t(12)\r\nMELODY:c3\n"},
        {"composer after format", "FORMAT:CLASS1.0\r\ncomposer:x\r\nMELODY:c3\r\n", 1, true,
         "FORMAT:CLASS1.0\r\nCOMPOSER:t(1)\r\nMELODY:c3\r\n"},
        {"no format: composer still removed", "BEGIN:IMELODY\r\nCOMPOSER:x\r\nMELODY:c3\r\n", 1, false,
         "BEGIN:IMELODY\r\nMELODY:c3\r\n"},
        {"format line cut by a zero byte", "COMPOSER:x\nFORMAT:CLASS1.0\0\n"s, 1, false, "FORMAT:CLASS1.0\0\n"s},
        {"composer without a line end stays", "FORMAT:CLASS1.0\nCOMPOSER:x", 1, true,
         "FORMAT:CLASS1.0\nCOMPOSER:t(1)\r\nCOMPOSER:x"},
        {"nothing read after a zero byte", "BEGIN:IMELODY\n\0FORMAT:CLASS1.0\n"s, 1, false,
         "BEGIN:IMELODY\n\0FORMAT:CLASS1.0\n"s},
        {"field names inside other lines are text",
         "BEGIN:IMELODY\r\nNAME:COMPOSER:Ann FORMAT:x\r\nFORMAT:CLASS1.0\r\nMELODY:c3\r\n", 2, true,
         "BEGIN:IMELODY\r\nNAME:COMPOSER:Ann FORMAT:x\r\nFORMAT:CLASS1.0\r\nCOMPOSER:t(2)\r\nMELODY:c3\r\n"},
        {"composer line after a name mentioning it",
         "BEGIN:IMELODY\nNAME:my composer: Bo\nComposer:Bo\nFORMAT:CLASS1.0\nMELODY:c3\n", 3, true,
         "BEGIN:IMELODY\nNAME:my composer: Bo\nFORMAT:CLASS1.0\nCOMPOSER:t(3)\r\nMELODY:c3\n"},
        {"lines ended by carriage returns alone", "NAME:a\rCOMPOSER:b\rFORMAT:CLASS1.0\rMELODY:c3\r", 1, true,
         "NAME:a\rFORMAT:CLASS1.0\rCOMPOSER:t(1)\r\nMELODY:c3\r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string text = c.in;
        EXPECT_EQ(PatchImelodyHeader(text, c.header), c.result);
        EXPECT_EQ(text, c.out);
    }
}

// A tune the synthesizer accepts stays accepted after the patch, whatever its
// line ends: the synthesizer ends lines at a line feed only, so a carriage
// return alone is text within a line, and a line starting with a space or a
// tab continues the line before it.
TEST(PatchImelodyHeader, KeepsEveryTuneTheSynthesizerAcceptsAcceptedOverEveryLineEnd) {
    // Two cases show why whole lines matter. Inserting right behind the carriage return in CLAS0S
    // would leave "1." as a line of its own, and removing COMPOSER:Ann without its continuation
    // would hang " and Bo" on the FORMAT line.
    const struct {
        const char* name;
        std::string tune;
    } cases[] = {
        {"line feeds", "BEGIN:IMELODY\nNAME:test\nFORMAT:CLASS1.0\nCOMPOSER:Ann\nMELODY:c3d1\nEND:IMELODY\n"},
        {"CR LF", "BEGIN:IMELODY\r\nNAME:test\r\nFORMAT:CLASS1.0\r\nMELODY:c3d1\r\nEND:IMELODY\r\n"},
        {"a format line ended by a CR alone, as found",
         "BEGIN:IMELODY\r\nNAME:test\r\nFORMAT:CLAS0S\r1.\nMELODY:c3d1\r\n e3f3\r\nEND:I"},
        {"a composer line with a CR inside", "BEGIN:IMELODY\nCOMPOSER:a\rb\nFORMAT:CLASS1.0\nMELODY:c3\nEND:IMELODY\n"},
        {"a composer line continued", "BEGIN:IMELODY\nFORMAT:CLASS1.0\nCOMPOSER:Ann\n and Bo\nBEAT:120\nMELODY:c3\nEND:IMELODY\n"},
        {"a format line continued", "BEGIN:IMELODY\r\nFORMAT:CLASS1.0\r\n\tx\r\nMELODY:c3\r\nEND:IMELODY\r\n"},
        {"mixed ends", "BEGIN:IMELODY\r\nNAME:a\rFORMAT:b\nFORMAT:CLASS1.0\r\nMELODY:c3\nEND:IMELODY"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const tunesmith::ParseResult before = tunesmith::ParseImelody(c.tune);
        // A tune refused before the patch would prove nothing about it, so each entry has to parse
        // as it stands.
        ASSERT_TRUE(before.ok) << before.error;
        for (const uint8_t header : {1, 2, 200}) {
            std::string text = c.tune;
            EXPECT_TRUE(PatchImelodyHeader(text, header));
            const tunesmith::ParseResult after = tunesmith::ParseImelody(text);
            EXPECT_TRUE(after.ok) << after.error << " in " << testing::PrintToString(text);
            // std::to_string widens the uint8_t to int, so 200 is searched for as three digits and
            // not as one character.
            EXPECT_NE(text.find("COMPOSER:t(" + std::to_string(header) + ")\r\n"), std::string::npos);
            // Acceptance alone would not notice notes lost to a wrong cut, so the tone counts are
            // compared too.
            EXPECT_EQ(after.melody.tones.size(), before.melody.tones.size());
        }
    }
}

// ---- the synthesizer and the player ----------------------------------------

// Remembers what it was asked to play; the WAV file is read at once, as the
// real players do.
class RecordingPlayer : public twl::audio::SoundPlayer {
public:
    // The file has to be read during the call, since it is gone once the play function under test
    // returns. The attempt is recorded whatever its outcome: an unreadable file gets a length of
    // -1, a readable one its frames divided by the sample rate.
    bool PlayFile(const std::string& path, twl::audio::PlayMode mode) override {
        std::string error;
        twl::audio::WavData wav;
        bool ok = twl::audio::ReadWavFile(path, wav, error);
        plays.push_back({path, mode, ok ? double(wav.Frames()) / wav.format.sampleRate : -1});
        return ok && accept;
    }
    void Stop() override { ++stops; }
    bool IsPlaying() const override { return false; }

    struct Play {
        std::string path;
        twl::audio::PlayMode mode;
        double seconds;
    };
    std::vector<Play> plays;
    int stops = 0;
    bool accept = true;
};

// Three quarter notes at 120 beats a minute last half a second each, which gives the 1.5 seconds
// expected of the real rendering.
constexpr const char* kTune = "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nCOMPOSER:someone\r\nBEAT:120\r\n"
                              "MELODY:c2d2e2\r\nEND:IMELODY\r\n";

class Melody : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char tmpl[] = "/tmp/twl-melody-test-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        root_ = tmpl;
        home_ = root_ / "program";
        tmp_ = root_ / "runtime";
        fs::create_directories(home_);
        fs::create_directories(tmp_);
        setenv("TWL_HOME", home_.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", tmp_.c_str(), 1);
        twl::ResetProgramDirForTests();
        auto player = std::make_unique<RecordingPlayer>();
        // The raw pointer is taken before ownership moves away; it is good only while this player
        // stays installed.
        player_ = player.get();
        old_ = twl::audio::SetProgramSoundPlayer(std::move(player));
    }
    void TearDown() override {
        twl::audio::SetProgramSoundPlayer(std::move(old_));
        unsetenv("TWL_HOME");
        unsetenv("XDG_RUNTIME_DIR");
        twl::ResetProgramDirForTests();
        fs::remove_all(root_);
    }

    // A stand-in synthesizer: a script in the program directory.
    void FakeSynthesizer(const std::string& body) {
        // The stream is a temporary and closes at the end of this statement. That must happen
        // before the script is run, because Linux refuses to execute a file still open for
        // writing. A second call replaces the earlier script.
        fs::path p = home_ / "tunesmith";
        std::ofstream(p) << "#!/bin/sh\n" << body;
        fs::permissions(p, fs::perms::owner_all);
    }
    // The real one, when it has been built: under $TWL_BINARY_DIR, or in the
    // build tree this test runs from (modem/data/ below the top).
    bool RealSynthesizer() {
        const char* bin = std::getenv("TWL_BINARY_DIR");
        fs::path top = bin && *bin ? fs::path(bin) : fs::read_symlink("/proc/self/exe").parent_path() / "../..";
        fs::path real = top / "tools/tunesmith/tunesmith";
        if (!fs::exists(real))
            return false;
        // Use either this or FakeSynthesizer in a test. Writing a script after this would go
        // through the link and overwrite the built program, and in the other order create_symlink
        // throws because the name is taken.
        fs::create_symlink(real, home_ / "tunesmith");
        return true;
    }
    // A valid WAV file the fake synthesizers can copy.
    fs::path SampleWav() {
        fs::path p = root_ / "sample.wav";
        // The s literals keep the zero bytes of the header; a plain C string would end at the
        // first of them.
        std::string wav = "RIFF\x2c\0\0\0WAVEfmt \x10\0\0\0\x01\0\x01\0\x40\x1f\0\0\x80\x3e\0\0\x02\0\x10\0data\x08\0\0\0"s
                          "\0\0\0\0\0\0\0\0"s;
        std::ofstream(p, std::ios::binary) << wav;
        return p;
    }
    size_t LeftoverFiles() const {
        return size_t(std::distance(fs::directory_iterator(tmp_), fs::directory_iterator()));
    }
    fs::path WriteTune(const char* name, const std::string& text) {
        fs::path p = root_ / name;
        std::ofstream(p, std::ios::binary) << text;
        return p;
    }

    // Sample files and the output of scripts go directly under root_, outside tmp_, so that
    // LeftoverFiles sees nothing but files of the code under test.
    fs::path root_, home_, tmp_;
    RecordingPlayer* player_ = nullptr;
    std::unique_ptr<twl::audio::SoundPlayer> old_;
};

TEST_F(Melody, SynthesizerGetsItsArgumentsWorkingDirectoryAndThePatchedTune) {
    fs::path seen = root_ / "seen";
    // The script gets -o, the WAV path and the tune path, so $2 is where to write and $3 what to
    // read. It copies the tune because the file is removed before the test could look at it.
    FakeSynthesizer("pwd > '" + seen.string() + ".cwd'\n"
                    "printf '%s\\n' \"$@\" > '" + seen.string() + ".args'\n"
                    "cp \"$3\" '" + seen.string() + ".tune'\n"
                    "cp '" + SampleWav().string() + "' \"$2\"\n");
    ASSERT_TRUE(PlayImelodyText(kTune, std::strlen(kTune), 1, false));
    EXPECT_EQ(ReadFile(seen.string() + ".cwd"), home_.string() + "\n");
    std::string args = ReadFile(seen.string() + ".args");
    EXPECT_EQ(args.substr(0, 3), "-o\n");
    EXPECT_NE(args.find(tmp_.string() + "/twl-melody-"), std::string::npos) << args;
    EXPECT_NE(args.find(".wav\n" + tmp_.string()), std::string::npos) << args;
    // The tune is passed with its strlen, without a terminator, yet the file ends in a zero byte:
    // one is added on the way.
    EXPECT_EQ(ReadFile(seen.string() + ".tune"),
              "BEGIN:IMELODY\r\nVERSION:1.2\r\nFORMAT:CLASS1.0\r\nCOMPOSER:t(1)\r\nBEAT:120\r\n"
              "MELODY:c2d2e2\r\nEND:IMELODY\r\n\0"s);
    ASSERT_EQ(player_->plays.size(), 1u);
    EXPECT_EQ(player_->plays[0].mode, twl::audio::PlayMode::kOnce);
    EXPECT_EQ(LeftoverFiles(), 0u);  // tune and WAV files are gone
}

TEST_F(Melody, FailingOrSilentSynthesizersAreFailures) {
    struct Case {
        const char* name;
        std::string script;
        const char* trace;
    };
    const Case cases[] = {
        {"non-zero exit", "echo 'bad melody' >&2\nexit 1\n", "[Melody] tunesmith exit code 1: bad melody\n"},
        {"exit 0, no WAV written", "exit 0\n", "[Melody] tunesmith wrote no playable WAV file"},
        {"exit 0, not a WAV", "echo nonsense > \"$2\"\n", "[Melody] tunesmith wrote no playable WAV file"},
        {"killed", "kill -9 $$\n", "[Melody] tunesmith ended by a signal"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSynthesizer(c.script);
        twl::TraceCapture trace;
        // A value that is already there shows that a failure clears the result and does not just
        // leave it alone.
        QString wav = QStringLiteral("stale");
        fs::path tune = WriteTune("t.imy", kTune);
        EXPECT_FALSE(ImelodyToWav(QString::fromStdString(tune.string()), wav));
        EXPECT_TRUE(wav.isEmpty());
        EXPECT_NE(trace.text().find(c.trace), std::string::npos) << trace.text();
        EXPECT_EQ(LeftoverFiles(), 0u);
    }
    // The last script is still in place, so the same failure has to stop the text version before
    // the player is reached.
    EXPECT_FALSE(PlayImelodyText(kTune, std::strlen(kTune), 1, false));
    EXPECT_TRUE(player_->plays.empty());
}

TEST_F(Melody, MissingSynthesizerIsAFailure) {
    twl::TraceCapture trace;
    QString wav;
    EXPECT_FALSE(ImelodyToWav(QString::fromStdString(WriteTune("t.imy", kTune).string()), wav));
    // A program that never started has no exit code, so this failure has a message of its own.
    EXPECT_NE(trace.text().find("could not be started"), std::string::npos) << trace.text();
    EXPECT_EQ(LeftoverFiles(), 0u);
}

TEST_F(Melody, HangingSynthesizerIsStoppedAtTheTimeLimit) {
    // The shell waits on a child: both must go, as the whole group is killed.
    FakeSynthesizer("sleep 60\n");
    twl::TraceCapture trace;
    QString wav;
    auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(ImelodyToWav(QString::fromStdString(WriteTune("t.imy", kTune).string()), wav,
                              std::chrono::milliseconds(200)));
    // The limit is 200 ms. This bound is loose enough for a slow machine and still half of the 60
    // second sleep, so waiting for the child to finish would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(30));
    EXPECT_NE(trace.text().find("did not end in time"), std::string::npos) << trace.text();
    EXPECT_EQ(LeftoverFiles(), 0u);
}

TEST_F(Melody, FileNamesMustEndInImy) {
    // Each call fails, as the script exits with 1; the file it touches first tells whether the
    // name was let through to the synthesizer.
    FakeSynthesizer("touch '" + (root_ / "ran").string() + "'\nexit 1\n");
    struct Case {
        std::string path;
        bool reachesSynthesizer;
    };
    fs::path upper = WriteTune("tune.IMY", kTune);
    const Case cases[] = {
        {"a.im", false},                 // shorter than 5 characters
        {upper.string(), false},         // the comparison is case-sensitive
        {(root_ / "missing.imy").string(), false},
        {WriteTune("tune.imy", kTune).string(), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The marker of an earlier round has to go, or it would count for this one; removing an
        // absent file is no error.
        fs::remove(root_ / "ran");
        EXPECT_FALSE(PlayImelodyFile(QString::fromStdString(c.path), 1, false));
        EXPECT_EQ(fs::exists(root_ / "ran"), c.reachesSynthesizer);
    }
}

TEST_F(Melody, RealSynthesizerRendersAndTheTunePlaysLooping) {
    if (!RealSynthesizer())
        GTEST_SKIP() << "tunesmith has not been built";
    fs::path tune = WriteTune("tune.imy", kTune);
    ASSERT_TRUE(PlayImelodyFile(QString::fromStdString(tune.string()), 1, true));
    // Two tunes in a row each get their own rendering.
    const char* second = "BEGIN:IMELODY\r\nMELODY:c1\r\nEND:IMELODY\r\n";  // no FORMAT: still played
    ASSERT_TRUE(PlayImelodyText(second, std::strlen(second), 1, false));
    ASSERT_EQ(player_->plays.size(), 2u);
    EXPECT_EQ(player_->plays[0].mode, twl::audio::PlayMode::kLoop);
    EXPECT_NEAR(player_->plays[0].seconds, 1.5, 0.001);
    // c1 is a half note; without a BEAT line the tempo is the default of 120, so it lasts one
    // second.
    EXPECT_NEAR(player_->plays[1].seconds, 1.0, 0.001);
    EXPECT_NE(player_->plays[0].path, player_->plays[1].path);
    EXPECT_EQ(LeftoverFiles(), 0u);
    StopSound();
    EXPECT_EQ(player_->stops, 1);
}

TEST_F(Melody, PlayerThatRefusesTheSoundIsAFailure) {
    if (!RealSynthesizer())
        GTEST_SKIP() << "tunesmith has not been built";
    // The rendering itself succeeds, so the refusal is the one cause of the failure, and the WAV
    // file still has to be removed.
    player_->accept = false;
    EXPECT_FALSE(PlayImelodyText(kTune, std::strlen(kTune), 0, false));
    EXPECT_EQ(player_->plays.size(), 1u);
    EXPECT_EQ(LeftoverFiles(), 0u);
}

TEST(SynthesizerRun, ExitCodeAndErrorOutputAreReported) {
    SynthRunResult r = RunSynthesizer("/bin/sh", {"-c", "echo oops >&2; exit 4"}, "/", std::chrono::seconds(30));
    EXPECT_EQ(r.outcome, SynthRunResult::Outcome::kExited);
    EXPECT_EQ(r.exitCode, 4);
    EXPECT_EQ(r.errorOutput, "oops\n");
    EXPECT_FALSE(r.Succeeded());
    // Descriptors of the caller are not passed on.
    int fd = open("/dev/null", O_RDONLY);  // without close-on-exec
    ASSERT_GE(fd, 0);
    // The child exits with 9 if it finds the descriptor's number open, so success means it was not
    // passed on. The caller has to keep it open until the run is over, or the test would prove
    // nothing.
    r = RunSynthesizer("/bin/sh", {"-c", "test -e /proc/self/fd/" + std::to_string(fd) + " && exit 9; exit 0"}, "/",
                       std::chrono::seconds(30));
    close(fd);
    EXPECT_TRUE(r.Succeeded()) << r.Describe();
}

}  // namespace
