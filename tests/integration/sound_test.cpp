// The real media player against ALSA's file sink: what reaches the device is
// counted and compared byte for byte with the wave file's samples.
#include "fakes/testfiles.h"
#include "platform/sound/alsamediaplayer.h"
#include "platform/base/exception.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

namespace {

std::uint32_t Le32(const std::string& s, std::size_t at)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
    return v;
}

// The sample bytes of a 16-bit PCM wave file, read straight from its data
// chunk, independent of the decoder under test.
std::string WaveData(const fs::path& name)
{
    const std::string file = Slurp(name);
    std::size_t at = 12;
    while (at + 8 <= file.size()) {
        const std::uint32_t size = Le32(file, at + 4);
        if (file.compare(at, 4, "data") == 0) return file.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return {};
}

// The highest resident memory this process has had, in kilobytes.
long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// A sound device that stops taking data: the pipe sink's FIFO, held open by a
// reader that reads nothing, filled until only about `room` bytes fit.
// Resume reads it again, to its end. A player that hangs is rescued by the
// same reading at `rescue`, so that it fails the test instead of hanging it.
class TStalledPipe {
public:
    TStalledPipe(const fs::path& name, std::size_t room, Clock::duration rescue)
    {
        EXPECT_EQ(mkfifo(name.c_str(), 0600), 0) << std::strerror(errno);
        FReader = open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        const int writer = open(name.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        EXPECT_GE(FReader, 0);
        EXPECT_GE(writer, 0);
        char block[4096]{};
        while (write(writer, block, sizeof block) > 0) {}
        EXPECT_EQ(errno, EAGAIN) << "the pipe is full";
        close(writer);
        for (std::size_t freed = 0; freed < room;) {
            const ssize_t n = read(FReader, block, std::min(sizeof block, room - freed));
            if (n <= 0) break;
            freed += static_cast<std::size_t>(n);
        }
        FDrainer = std::thread([this, until = Clock::now() + rescue] {
            {
                std::unique_lock<std::mutex> lock(FLock);
                FChanged.wait_until(lock, until, [this] { return FResumed; });
            }
            fcntl(FReader, F_SETFL, fcntl(FReader, F_GETFL) & ~O_NONBLOCK);
            char buffer[65536];
            for (;;) {
                const ssize_t n = read(FReader, buffer, sizeof buffer);
                if (n > 0 || (n < 0 && errno == EINTR)) continue;
                if (n < 0) break;
                // No writer now. A rescued player opens it again for its next strike.
                {
                    const std::lock_guard<std::mutex> lock(FLock);
                    if (FResumed) break;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
        });
    }
    ~TStalledPipe()
    {
        WaitClosed();
        close(FReader);
    }
    TStalledPipe(const TStalledPipe&) = delete;
    TStalledPipe& operator=(const TStalledPipe&) = delete;

    // Reads the pipe again and returns once every writer has let it go.
    void WaitClosed()
    {
        {
            const std::lock_guard<std::mutex> lock(FLock);
            FResumed = true;
        }
        FChanged.notify_all();
        if (FDrainer.joinable()) FDrainer.join();
    }

private:
    int FReader = -1;
    std::mutex FLock;
    std::condition_variable FChanged;
    bool FResumed = false;
    std::thread FDrainer;
};

class SoundTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        UseConfig(PLIM_ALSA_SINK_CONF);
        setenv("ALSA_OUT_FILE", (Dir / "played.raw").c_str(), 1);
    }

    // alsa-lib reads its configuration once; dropping it makes the next open
    // read the one named here.
    static void UseConfig(const std::string& path)
    {
        setenv("ALSA_CONFIG_PATH", path.c_str(), 1);
        snd_config_update_free_global();
    }

    void ForgetPlayed() const
    {
        for (const auto& e : fs::directory_iterator(Dir))
            if (e.path().filename().string().rfind("played.raw", 0) == 0) fs::remove(e.path());
    }

    // Everything the device was given, across every open.
    std::string Played() const
    {
        std::vector<fs::path> files;
        for (const auto& e : fs::directory_iterator(Dir))
            if (e.path().filename().string().rfind("played.raw", 0) == 0) files.push_back(e.path());
        std::sort(files.begin(), files.end());
        std::string all;
        for (const auto& f : files) all += Slurp(f);
        return all;
    }

    // A wave file of made-up samples (SampleAt), written a block at a time so
    // that a long one costs the test no memory of its own.
    fs::path WriteWave(const std::string& leaf, int rate, int channels, std::uint64_t frames) const
    {
        const fs::path name = Dir / leaf;
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(name.c_str(), SFM_WRITE, &info);
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        std::vector<short> block(static_cast<std::size_t>(65536 * channels));
        for (std::uint64_t frame = 0; frame < frames; frame += 65536) {
            const std::uint64_t n = std::min<std::uint64_t>(65536, frames - frame);
            for (std::size_t i = 0; i < n * static_cast<std::uint64_t>(channels); ++i)
                block[i] = SampleAt(frame * static_cast<std::uint64_t>(channels) + i);
            sf_writef_short(f, block.data(), static_cast<sf_count_t>(n));
        }
        sf_close(f);
        return name;
    }

    static short SampleAt(std::uint64_t i) { return static_cast<short>(static_cast<int>(i * 7919 % 60000) - 30000); }

    // Whether the file holds exactly the 16-bit samples SampleAt(0) to
    // SampleAt(count - 1), compared a block at a time.
    static ::testing::AssertionResult HoldsSamples(const fs::path& name, std::uint64_t count)
    {
        std::ifstream in(name, std::ios::binary);
        std::vector<char> block(1 << 20);
        std::uint64_t at = 0;
        while (in.read(block.data(), static_cast<std::streamsize>(block.size())) || in.gcount() > 0) {
            const std::size_t got = static_cast<std::size_t>(in.gcount());
            for (std::size_t i = 0; i + 1 < got; i += 2, ++at) {
                const auto sample = static_cast<short>(static_cast<unsigned char>(block[i]) |
                                                       static_cast<unsigned char>(block[i + 1]) << 8);
                if (at >= count || sample != SampleAt(at))
                    return ::testing::AssertionFailure() << "sample " << at << " differs";
            }
        }
        if (at != count) return ::testing::AssertionFailure() << at << " samples of " << count;
        return ::testing::AssertionSuccess();
    }

    static void Strike(TMediaPlayer& player, int count)
    {
        player.Open();
        for (int i = 0; i < count; ++i) {
            player.SetWait(true);
            player.Play();
        }
        player.Close();
    }

    const TTempDir Temp{"plim-sound"};
    const fs::path Dir = Temp.Path();
};

TEST_F(SoundTest, EveryStrikePlaysTheWholeChimeFromItsStart)
{
    const std::string chime = WaveData(PLIM_CUCKOO_WAV);
    ASSERT_GT(chime.size(), 10000u);
    for (int count : {0, 1, 3, 12}) {
        for (const auto& e : fs::directory_iterator(Dir)) fs::remove(e.path());
        TAlsaMediaPlayer player;
        player.SetFileName(PLIM_CUCKOO_WAV);
        Strike(player, count);
        const std::string played = Played();
        ASSERT_EQ(played.size(), chime.size() * static_cast<std::size_t>(count)) << count << " strikes";
        for (int i = 0; i < count; ++i)
            EXPECT_TRUE(played.compare(chime.size() * static_cast<std::size_t>(i), chime.size(), chime) == 0)
                << "strike " << i + 1 << " of " << count;
    }
}

TEST_F(SoundTest, FilesOfOtherRatesAndChannelsPlayUnchanged)
{
    const fs::path stereo = WriteWave("stereo.wav", 44100, 2, 4410);
    TAlsaMediaPlayer player;
    player.SetFileName(stereo.string());
    Strike(player, 2);
    const std::string data = WaveData(stereo);
    ASSERT_EQ(data.size(), 4410u * 2 * 2);
    EXPECT_TRUE(Played() == data + data);
}

TEST_F(SoundTest, OpenClosesTheOpenDeviceAndReplays)
{
    TAlsaMediaPlayer player;
    player.SetFileName(PLIM_CUCKOO_WAV);
    player.Open();
    player.Open();  // must not fail on the device it holds itself
    player.SetWait(true);
    player.Play();
    player.SetWait(true);
    player.Play();
    player.Close();
    player.Close();
    player.Play();  // nothing open: nothing happens
    EXPECT_EQ(Played().size(), 2 * WaveData(PLIM_CUCKOO_WAV).size());
}

TEST_F(SoundTest, FilesThatCannotBeOpenedRaiseTheirText)
{
    std::ofstream(Dir / "empty.wav").close();
    std::ofstream(Dir / "text.wav") << "this is not a sound\n";
    std::string corrupt = Slurp(PLIM_CUCKOO_WAV).substr(0, 44);
    std::memset(&corrupt[12], 0x5a, 24);  // the format chunk, garbled
    std::ofstream(Dir / "corrupt.wav", std::ios::binary) << corrupt;

    const std::string names[] = {"", (Dir / "missing.wav").string(), (Dir / "empty.wav").string(),
                                 (Dir / "text.wav").string(), (Dir / "corrupt.wav").string(), Dir.string()};
    for (const std::string& name : names) {
        TAlsaMediaPlayer player;
        player.SetFileName(PLIM_CUCKOO_WAV);
        player.Open();  // a device held from before must be let go
        player.SetFileName(name);
        try {
            player.Open();
            ADD_FAILURE() << "no error for \"" << name << "\"";
        } catch (const EMCIDeviceError& e) {
            EXPECT_STRNE(e.what(), "") << name;
        }
        player.SetWait(true);
        player.Play();
        player.Close();
        player.Close();
    }
    EXPECT_EQ(Played(), "") << "nothing may play after a failed open";
}

// A FIFO named like the chime has no writer: opening it to read would wait
// for one for good, on the window's thread. It, a device and a folder count as
// a missing file, with a missing file's text, at once.
TEST_F(SoundTest, AFifoADeviceOrAFolderCountsAsMissingWithoutWaiting)
{
    std::string missingText;
    try {
        TAlsaMediaPlayer player;
        player.SetFileName((Dir / "missing.wav").string());
        player.Open();
    } catch (const EMCIDeviceError& e) {
        missingText = e.what();
    }
    ASSERT_NE(missingText, "");

    const fs::path fifo = Dir / "Cuckoo.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    // Were the player to open the FIFO, this writer would come after a while
    // and end its wait, failing the test rather than hanging it.
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    std::thread rescuer([&] {
        std::unique_lock<std::mutex> held(lock);
        if (done.wait_for(held, std::chrono::seconds(5), [&] { return finished; })) return;
        held.unlock();
        const int writer = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0) close(writer);
    });

    for (const std::string& name : {fifo.string(), std::string("/dev/zero"), Dir.string()}) {
        TAlsaMediaPlayer player;
        player.SetFileName(name);
        const Clock::time_point start = Clock::now();
        try {
            player.Open();
            ADD_FAILURE() << "no error for " << name;
        } catch (const EMCIDeviceError& e) {
            EXPECT_EQ(e.what(), missingText) << name;
        }
        EXPECT_LT(Seconds(Clock::now() - start).count(), 2.0) << name << " held the player";
        player.Close();
    }
    {
        const std::lock_guard<std::mutex> held(lock);
        finished = true;
    }
    done.notify_all();
    rescuer.join();
    EXPECT_EQ(Played(), "");
}

TEST_F(SoundTest, NoSoundDeviceRaisesOnOpen)
{
    const fs::path config = Dir / "no-device.conf";
    std::ofstream(config) << "pcm.!default { type hw card 97 device 0 }\n";
    UseConfig(config.string());
    TAlsaMediaPlayer player;
    player.SetFileName(PLIM_CUCKOO_WAV);
    try {
        player.Open();
        FAIL() << "no error";
    } catch (const EMCIDeviceError& e) {
        EXPECT_STRNE(e.what(), "");
    }
    player.SetWait(true);
    player.Play();
    player.Close();
}

TEST_F(SoundTest, ALibraryThatCannotBeLoadedRaisesItsTextAndPlaysNothing)
{
    const struct {
        const char* Sndfile;
        const char* Asound;
        const char* Missing;
    } cases[] = {
        {"libplim-missing-sndfile.so", "libasound.so.2", "libplim-missing-sndfile.so"},
        {"libsndfile.so.1", "libplim-missing-asound.so", "libplim-missing-asound.so"},
    };
    for (const auto& c : cases) {
        TAlsaMediaPlayer player(c.Sndfile, c.Asound);
        player.SetFileName(PLIM_CUCKOO_WAV);
        for (int attempt = 0; attempt < 2; ++attempt) {  // a failed load is tried again, not remembered as loaded
            try {
                player.Open();
                ADD_FAILURE() << "no error without " << c.Missing;
            } catch (const EMCIDeviceError& e) {
                EXPECT_NE(std::string(e.what()).find(c.Missing), std::string::npos) << e.what();
            }
            player.SetWait(true);
            player.Play();
            player.Close();
        }
    }
    // The real libraries still load afterwards.
    TAlsaMediaPlayer player;
    player.SetFileName(PLIM_CUCKOO_WAV);
    Strike(player, 1);
    EXPECT_EQ(Played(), WaveData(PLIM_CUCKOO_WAV));
}

// A long file plays whole and unchanged, decoded while it plays: the
// player's memory does not grow with the file.
TEST_F(SoundTest, ALongFilePlaysWholeWithoutGrowingMemory)
{
    constexpr std::uint64_t frames = 44100 * 200;  // 200 s of stereo: 35 MB of samples
    const fs::path wave = WriteWave("long.wav", 44100, 2, frames);
    {
        // The libraries and ALSA's configuration come with the first chime, whatever its file.
        TAlsaMediaPlayer warm;
        warm.SetFileName(PLIM_CUCKOO_WAV);
        Strike(warm, 1);
    }
    ForgetPlayed();
    const long before = PeakKilobytes();
    TAlsaMediaPlayer player;
    player.SetFileName(wave.string());
    Strike(player, 1);
    const long grown = PeakKilobytes() - before;
    EXPECT_LT(grown, 4096) << "kB more at the peak, for a file of " << fs::file_size(wave) / 1024 << " kB";
    EXPECT_TRUE(HoldsSamples(Dir / "played.raw", frames * 2));
}

// A device that stops taking data holds a chime for the sound's length and
// about a second more, wherever it stops: the rest of that strike and the
// strikes after it stay silent. While it stays stuck the next chimes are
// silent at once; once it takes data again, the player plays again.
TEST_F(SoundTest, AStalledDeviceHoldsAChimeNoLongerThanItsSound)
{
    const std::string chime = WaveData(PLIM_CUCKOO_WAV);
    SF_INFO info{};
    SNDFILE* f = sf_open(PLIM_CUCKOO_WAV, SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    sf_close(f);
    const Seconds length(static_cast<double>(info.frames) / info.samplerate);
    const Seconds margin(1.0);
    const Seconds slack(0.7);  // a busy machine

    const struct {
        const char* Where;
        std::size_t Room;
        int Strikes;
    } cases[] = {
        {"before the first sound", 0, 3},
        {"within the second strike", chime.size() * 3 / 2, 3},
        {"at the end of the only strike", chime.size() - 8192, 1},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Where);
        const fs::path fifo = Dir / ("device-" + std::to_string(++index));
        setenv("ALSA_OUT_FILE", fifo.c_str(), 1);
        UseConfig(PLIM_ALSA_PIPE_CONF);
        TStalledPipe pipe(fifo, c.Room, std::chrono::seconds(10));
        TAlsaMediaPlayer player;
        player.SetFileName(PLIM_CUCKOO_WAV);

        Clock::time_point start = Clock::now();
        Strike(player, c.Strikes);
        const Seconds held = Clock::now() - start;
        EXPECT_GE(held, length) << "the device did not stall";
        EXPECT_LT(held, length + margin + slack) << "a stalled device held the chime";

        start = Clock::now();
        Strike(player, 2);
        EXPECT_LT(Seconds(Clock::now() - start), slack) << "the next chime waited on the stuck device";

        pipe.WaitClosed();
        ForgetPlayed();
        setenv("ALSA_OUT_FILE", (Dir / "played.raw").c_str(), 1);
        UseConfig(PLIM_ALSA_SINK_CONF);
        // The stuck device is let go a moment after the pipe's last writer closes it.
        for (int attempt = 0; attempt < 20 && Played().empty(); ++attempt) {
            Strike(player, 1);
            if (Played().empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        EXPECT_TRUE(Played() == chime) << Played().size() << " bytes played after the device came back";
    }
}

}  // namespace
