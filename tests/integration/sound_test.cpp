// The real media player against ALSA's file sink: what reaches the device is
// counted and compared byte for byte with the wave file's samples.
#include "fakes/testfiles.h"
#include "platform/alsamediaplayer.h"
#include "platform/exception.h"

#include <gtest/gtest.h>

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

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

    fs::path WriteWave(const std::string& leaf, int rate, int channels, int frames) const
    {
        const fs::path name = Dir / leaf;
        SF_INFO info{};
        info.samplerate = rate;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
        SNDFILE* f = sf_open(name.c_str(), SFM_WRITE, &info);
        EXPECT_NE(f, nullptr) << sf_strerror(nullptr);
        std::vector<short> samples(static_cast<std::size_t>(frames * channels));
        for (std::size_t i = 0; i < samples.size(); ++i)
            samples[i] = static_cast<short>((static_cast<int>(i) * 7919) % 60000 - 30000);
        sf_writef_short(f, samples.data(), frames);
        sf_close(f);
        return name;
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

}  // namespace
