// The voice manager over the simulated sound card: the play queue's blocks
// and bounds, volume, devices missing, and the WAV files as sox and
// python's wave read them.

#include "managers/sim_voice_audio.h"
#include "managers/tests/fake_system.h"
#include "managers/tests/tool_run.h"
#include "managers/voice_mgr.h"
#include "managers/wave_file_writer.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace fs = std::filesystem;
using mgrtest::RunTool;
using mgrtest::ShellQuote;

namespace {

// Byte i is (start + 7 * i) modulo 256, so a start of 3 gives 3, 10, 17. As 7 is odd, the pattern
// repeats after 256 bytes and no sooner.
std::vector<uint8_t> Ramp(size_t bytes, int start = 0) {
    std::vector<uint8_t> v(bytes);
    for (size_t i = 0; i < bytes; ++i) v[i] = static_cast<uint8_t>((start + i * 7) & 0xff);
    return v;
}

TEST(VoiceVolumeTest, PercentToHundredthsOfADecibel) {
    // The expected values follow 5000 * log10(percent / 100), cut toward zero: 99 gives -21.8 and
    // so -21. One percent lands exactly on -10000, which is also the floor for zero and negative
    // percentages.
    const std::pair<int, int> cases[] = {{100, 0}, {50, -1505}, {10, -5000}, {1, -10000},
                                         {0, -10000}, {-20, -10000}, {99, -21}};
    for (auto [percent, db] : cases) EXPECT_EQ(CVoiceMgr::VolumeToHundredthsDb(percent), db) << percent;
}

// The fixture's members outlive the test body, so a manager built inside a test is destroyed
// before the audio_ it was given.
class VoiceMgrTest : public ::testing::Test {
protected:
    fake::System sys_;
    SimVoiceAudio audio_;
};

TEST_F(VoiceMgrTest, PortDataIsCutIntoBlocksAndTheQueueIsBounded) {
    CVoiceMgr mgr(audio_);
    ASSERT_TRUE(mgr.Init(nullptr));
    // Playback is not started in this test, so no player takes blocks and the counts are exact. A
    // block is 2560 bytes: 3000 bytes make one block and leave 440 over.
    auto data = Ramp(3000);
    mgr.OnPortData(data.data(), 3000);
    EXPECT_EQ(mgr.QueuedBlocks(), 1u);
    EXPECT_EQ(mgr.PartialBytes(), 440u);
    // 440 waiting bytes and 2120 new ones make exactly 2560, so the second block is complete and
    // nothing stays over.
    mgr.OnPortData(data.data(), 2120);
    EXPECT_EQ(mgr.QueuedBlocks(), 2u);
    EXPECT_EQ(mgr.PartialBytes(), 0u);
    // Null data and a zero length are both ignored, whatever the other argument says.
    mgr.OnPortData(nullptr, 100);
    mgr.OnPortData(data.data(), 0);
    EXPECT_EQ(mgr.QueuedBlocks(), 2u);

    auto block = Ramp(kVoiceBlockBytes);
    // Two blocks are queued already, hence the start at 2: 48 more reach the bound of 50, which
    // still fits.
    for (int i = 2; i < 50; ++i) mgr.OnPortData(block.data(), static_cast<int>(block.size()));
    EXPECT_EQ(mgr.QueuedBlocks(), 50u);
    mgr.OnPortData(block.data(), static_cast<int>(block.size()));  // the 51st empties it all
    EXPECT_EQ(mgr.QueuedBlocks(), 0u);
}

TEST_F(VoiceMgrTest, PlaysQueuedBlocksInOrderWithTheVolume) {
    CVoiceMgr mgr(audio_);
    ASSERT_TRUE(mgr.Init(nullptr));
    std::vector<uint8_t> a(kVoiceBlockBytes), b(kVoiceBlockBytes);
    // Samples are 16 bits with the low byte first: 0x10, 0x27 is 0x2710.
    for (size_t i = 0; i < a.size(); i += 2) {
        a[i] = 0x10, a[i + 1] = 0x27;  // 10000
        b[i] = 0xF0, b[i + 1] = 0xD8;  // -10000
    }
    // What waited before the start is dropped: the call starts afresh.
    mgr.OnPortData(a.data(), static_cast<int>(a.size()));
    ASSERT_TRUE(mgr.SetVolume(50));
    ASSERT_TRUE(mgr.StartPlay());
    EXPECT_EQ(mgr.QueuedBlocks(), 0u);
    mgr.OnPortData(a.data(), static_cast<int>(a.size()));
    mgr.OnPortData(b.data(), static_cast<int>(b.size()));
    // Counted from what has been played by now: two blocks for a and b, and one more to leave room
    // for a silent block already under way.
    ASSERT_TRUE(audio_.WaitPlayedBlocks(audio_.PlayedBlocks() + 3, 3000));
    ASSERT_TRUE(mgr.StopPlay());
    std::string played = audio_.TakePlayed();
    auto sample = [&](size_t i) {
        return static_cast<int16_t>(static_cast<uint8_t>(played[i]) | (static_cast<uint8_t>(played[i + 1]) << 8));
    };
    // Silence is zero bytes, so the first other byte belongs to the scaled a. The length is
    // checked for npos before it is rounded down to a block start.
    size_t first = played.find_first_not_of('\0');
    ASSERT_NE(first, std::string::npos);
    first -= first % kVoiceBlockBytes;  // blocks are played whole
    // -15.05 dB: 10000 becomes 1768.
    EXPECT_EQ(sample(first), 1768);
    // The last sample of the first block and the first of the next show that the volume covers the
    // whole block and that b follows a directly.
    EXPECT_EQ(sample(first + kVoiceBlockBytes - 2), 1768);
    EXPECT_EQ(sample(first + kVoiceBlockBytes), -1768);

    // A start while playing empties nothing.
    ASSERT_TRUE(mgr.StartPlay());
    // The player may take a block or two of the ten before the count is read, so 8 is the least
    // expected. Had the second start emptied the queue, the count would be near 0.
    for (int i = 0; i < 10; ++i) mgr.OnPortData(a.data(), static_cast<int>(a.size()));
    ASSERT_TRUE(mgr.StartPlay());
    EXPECT_GE(mgr.QueuedBlocks(), 8u);
}

TEST_F(VoiceMgrTest, MissingDevices) {
    audio_.SetHasCapture(false);
    {
        // This manager is destroyed at the end of the scope while still playing, before the
        // playback device is taken away below.
        CVoiceMgr mgr(audio_);
        EXPECT_TRUE(mgr.Init(nullptr));  // playback alone
        EXPECT_FALSE(mgr.StartCapture());
        EXPECT_TRUE(mgr.StopCapture());
        EXPECT_TRUE(mgr.StartPlay());
    }
    audio_.SetHasPlayback(false);
    CVoiceMgr mgr(audio_);
    EXPECT_FALSE(mgr.Init(nullptr));
    EXPECT_FALSE(mgr.StartPlay());
    // Stopping what never started counts as success, and the volume can be set without a device.
    EXPECT_TRUE(mgr.StopPlay());
    EXPECT_TRUE(mgr.SetVolume(30));
}

class VoiceWavTest : public VoiceMgrTest {
protected:
    // The working directory is another than the data folder: the files go
    // to the data folder all the same.
    void SetUp() override {
        old_ = fs::current_path();
        fs::create_directories(sys_.Home() / "elsewhere");
        fs::current_path(sys_.Home() / "elsewhere");
        // Turns the recording on; it has to be written before a test starts its manager.
        sys_.WriteConfig("[software]\nSaveSpeechWav=1\n");
    }
    // Runs before sys_ is destroyed, so by then the process no longer stands in a folder under its
    // home.
    void TearDown() override { fs::current_path(old_); }
    std::string InData(const char* name) const { return (sys_.Home() / name).string(); }
    fs::path old_;
};

TEST_F(VoiceWavTest, BothDirectionsAreRecordedAndReadBackBySoxAndPython) {
    SimVoiceAudio& fast = audio_;
    int counter = 0;
    // Each captured block starts one value higher than the one before, so neighbouring blocks
    // differ.
    fast.SetCaptureSource([&](uint8_t* block, size_t n) {
        auto r = Ramp(n, counter++);
        std::memcpy(block, r.data(), n);
    });
    // 3 * 2560 + 1000 = 8680 bytes, on purpose not whole blocks: the file must hold the last 1000
    // too, so port data is recorded as it arrives and not as it is played.
    std::vector<uint8_t> fromPort = Ramp(3 * kVoiceBlockBytes + 1000, 3);
    {
        CVoiceMgr mgr(fast);
        ASSERT_TRUE(mgr.Init(nullptr));
        ASSERT_TRUE(mgr.StartCapture());
        // Has to come before the port data, since starting playback begins a new play.wav.
        ASSERT_TRUE(mgr.StartPlay());
        mgr.OnPortData(fromPort.data(), static_cast<int>(fromPort.size()));
        // Waits at most a second (200 times 5 ms) for five captured blocks.
        for (int i = 0; i < 200 && fast.CapturedBlocks() < 5; ++i) usleep(5000);
        ASSERT_TRUE(mgr.StopCapture());
        ASSERT_TRUE(mgr.StopPlay());
    }
    // Read after capture has stopped, so the count no longer moves and can be compared with the
    // file's length.
    const size_t captured = fast.CapturedBlocks() * kVoiceBlockBytes;
    struct File {
        const char* name;
        size_t bytes;
    };
    EXPECT_TRUE(fs::is_empty(fs::current_path())) << "written to the working directory";
    const std::string capture = InData("capture.wav"), play = InData("play.wav");
    for (File f : {File{capture.c_str(), captured}, File{play.c_str(), fromPort.size()}}) {
        SCOPED_TRACE(f.name);
        std::string out;
        // soxi prints one value per call: rate, channels, bits, encoding and samples. Its error
        // text is merged into out to explain a failure.
        ASSERT_EQ(RunTool("for o in r c b e s; do soxi -$o " + ShellQuote(f.name) + "; done 2>&1", out), 0) << out;
        // Two bytes make a sample: the 8680 bytes of play.wav are 4340 samples.
        EXPECT_EQ(out, "16000\n1\n16\nSigned Integer PCM\n" + std::to_string(f.bytes / 2) + "\n");
        out.clear();
        std::string script =
            "import wave,sys,hashlib\n"
            "w=wave.open(sys.argv[1])\n"
            "print(w.getnchannels(),w.getsampwidth(),w.getframerate(),w.getnframes())\n"
            "print(hashlib.sha1(w.readframes(w.getnframes())).hexdigest())\n";
        ASSERT_EQ(RunTool("python3 -c " + ShellQuote(script) + " " + ShellQuote(f.name), out), 0);
        std::istringstream lines(out);
        std::string params, digest;
        std::getline(lines, params);
        std::getline(lines, digest);
        EXPECT_EQ(params, "1 2 16000 " + std::to_string(f.bytes / 2));
        if (std::string(f.name) == play) {
            std::string want;
            // Hashes the last 8680 bytes of the file, which must be the very frames python found;
            // cut keeps the 40 hex digits and ends the line, hence the newline added to digest.
            ASSERT_EQ(RunTool("tail -c " + std::to_string(fromPort.size()) + " " + ShellQuote(play) +
                                  " | sha1sum | cut -c1-40",
                              want),
                      0);
            EXPECT_EQ(digest + "\n", want);
        }
    }
    // The fact chunk holds 0 once the file is complete.
    std::ifstream in(play, std::ios::binary);
    // The header takes 56 bytes: 12 for RIFF, 24 for the format chunk, 12 for fact from offset 36
    // with its value at 44, and 8 to open the data chunk.
    std::vector<char> head(56);
    in.read(head.data(), 56);
    EXPECT_EQ(std::string(head.data() + 36, 4), "fact");
    EXPECT_EQ(std::string(head.data() + 44, 4), std::string(4, '\0'));

    // A second start replaces the file.
    {
        CVoiceMgr mgr(audio_);
        ASSERT_TRUE(mgr.Init(nullptr));
        ASSERT_TRUE(mgr.StartPlay());
        ASSERT_TRUE(mgr.StopPlay());
    }
    // With no port data after the restart the header stands alone, so nothing of the earlier 8680
    // bytes is left.
    EXPECT_EQ(fs::file_size(play), 56u);
}

TEST(WaveFileWriterTest, OddLengthsArePaddedAndUnwritableFilesRefused) {
    // mkdtemp writes the chosen name over the X's, so this must be an array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/twl-wav-XXXXXX";
    fs::path dir = mkdtemp(pattern);
    std::string path = (dir / "odd.wav").string();
    WaveFileWriter w;
    ASSERT_TRUE(w.Open(path, WaveFormat{}));
    uint8_t bytes[3] = {1, 2, 3};
    EXPECT_EQ(w.Write(bytes, 3), 3u);
    EXPECT_TRUE(w.Close());
    // Three bytes of data and one of padding follow the 56-byte header.
    EXPECT_EQ(fs::file_size(path), 56u + 4u);
    std::string out;
    EXPECT_EQ(RunTool("python3 -c 'import wave,sys; print(wave.open(sys.argv[1]).getnframes())' " + path, out), 0);
    // The data size leaves out the padding: 3 / 2 gives one whole frame, where 4 would have given
    // two.
    EXPECT_EQ(out, "1\n");
    EXPECT_FALSE(w.Open((dir / "missing" / "x.wav").string(), WaveFormat{}));
    // After a failed Open there is no file to take the bytes, and Write reports 0.
    EXPECT_EQ(w.Write(bytes, 3), 0u);
    fs::remove_all(dir);
}

}  // namespace

namespace {

// ALSA's "null" device takes and gives samples at once, without hardware.
TEST(AlsaVoiceTest, NullDeviceStreamsAndWakes) {
    auto audio = MakeAlsaVoiceAudio("null", "null");
    for (bool capture : {true, false}) {
        std::unique_ptr<VoiceStream> stream = capture ? audio->OpenCapture() : audio->OpenPlayback();
        ASSERT_TRUE(stream);
        uint8_t block[kVoiceBlockBytes] = {};
        EXPECT_EQ(stream->Transfer(block), StreamResult::Failed);  // not started
        ASSERT_TRUE(stream->Start());
        EXPECT_TRUE(stream->IsRunning());
        EXPECT_EQ(stream->Transfer(block), StreamResult::Ok);
        // No transfer is waiting here, so the wake is kept for the next one. That one returns
        // Woken and uses it up, and the transfer after it works again.
        stream->Wake();
        EXPECT_EQ(stream->Transfer(block), StreamResult::Woken);
        EXPECT_EQ(stream->Transfer(block), StreamResult::Ok);
        EXPECT_TRUE(stream->Stop());
        EXPECT_FALSE(stream->IsRunning());
    }
    // An unknown device shows when the stream is opened, as a null stream, and not when the audio
    // object is made.
    EXPECT_FALSE(MakeAlsaVoiceAudio("twl_no_such_device", "twl_no_such_device")->OpenPlayback());

    fake::System sys;
    CVoiceMgr mgr(*audio);
    ASSERT_TRUE(mgr.Init(nullptr));
    ASSERT_TRUE(mgr.StartCapture());
    ASSERT_TRUE(mgr.StartPlay());
    // Both directions run at once on the one audio object, and each is then stopped on its own.
    EXPECT_TRUE(mgr.IsCapturing() && mgr.IsPlaying());
    EXPECT_TRUE(mgr.StopCapture());
    EXPECT_TRUE(mgr.StopPlay());
    EXPECT_FALSE(mgr.IsCapturing() || mgr.IsPlaying());
}

}  // namespace
