// What a long chime file costs: a generated wave file of N megabytes (default
// 400) is played once into ALSA's pipe sink, read as fast as it comes. Prints
// the time from Open to the first sound, the time to the end of the strike,
// and how much the peak resident memory grew.
//   chime_stream [megabytes]
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "platform/sound/alsamediaplayer.h"

namespace {

using Clock = std::chrono::steady_clock;

long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void Put32(std::ofstream& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i) out.put(static_cast<char>(v >> (8 * i)));
}

// 16-bit stereo at 44.1 kHz, a sawtooth, written a block at a time.
void WriteWave(const std::filesystem::path& name, std::uint32_t dataBytes)
{
    std::ofstream out(name, std::ios::binary);
    out.write("RIFF", 4);
    Put32(out, 36 + dataBytes);
    out.write("WAVEfmt ", 8);
    Put32(out, 16);
    Put32(out, 1 | 2u << 16);  // PCM, two channels
    Put32(out, 44100);
    Put32(out, 44100 * 4);
    Put32(out, 4 | 16u << 16);  // four bytes a frame, 16 bits a sample
    out.write("data", 4);
    Put32(out, dataBytes);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 7);
    for (std::uint32_t done = 0; done < dataBytes;) {
        const std::uint32_t n = std::min<std::uint32_t>(static_cast<std::uint32_t>(block.size()), dataBytes - done);
        out.write(block.data(), n);
        done += n;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    const long megabytes = argc > 1 ? std::atol(argv[1]) : 400;
    std::string pattern = (std::filesystem::temp_directory_path() / "plim-chime-XXXXXX").string();
    if (!mkdtemp(pattern.data())) return 1;
    const std::filesystem::path dir = pattern;
    const std::filesystem::path wave = dir / "long.wav";
    const std::filesystem::path fifo = dir / "device";
    WriteWave(wave, static_cast<std::uint32_t>(megabytes) << 20);
    mkfifo(fifo.c_str(), 0600);
    setenv("ALSA_CONFIG_PATH", PLIM_ALSA_PIPE_CONF, 1);
    setenv("ALSA_OUT_FILE", fifo.c_str(), 1);

    std::atomic<bool> heard{false};
    Clock::time_point first;
    std::thread reader([&] {
        const int fd = open(fifo.c_str(), O_RDONLY);
        char buffer[65536];
        ssize_t n;
        while ((n = read(fd, buffer, sizeof buffer)) > 0)
            if (!heard.exchange(true)) first = Clock::now();
        close(fd);
    });

    const long before = PeakKilobytes();
    TAlsaMediaPlayer player;
    player.SetFileName(wave.string());
    const Clock::time_point start = Clock::now();
    player.Open();
    player.SetWait(true);
    player.Play();
    const Clock::time_point end = Clock::now();
    player.Close();
    reader.join();
    const auto ms = [](Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); };
    std::printf("%ld MB file: first sound after %.1f ms, strike over after %.0f ms, peak memory +%ld kB\n",
                megabytes, ms(first - start), ms(end - start), PeakKilobytes() - before);
    std::filesystem::remove_all(dir);
    return 0;
}
