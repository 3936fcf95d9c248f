// What a large settings file costs in memory: a PLIM.INI of many short lines,
// and one of a single long line, each read as the program reads it at start
// and then saved as Save Options saves it. Each step runs in a process of its
// own, so that its peak resident memory is its own; printed in megabytes,
// beside the file's size and their ratio.
//   ini_memory [megabytes of short lines] [megabytes of one line]
// (defaults 20 and 200: about ten million lines, then one line of 200 MB.)
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "platform/files/inifile.h"

namespace {

long PeakKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Runs step in a child process and returns the child's peak resident memory
// in kilobytes, less what it held when it began.
long PeakOf(const std::function<void()>& step)
{
    int pipeFds[2];
    if (pipe(pipeFds) != 0) return -1;
    const pid_t child = fork();
    if (child == 0) {
        close(pipeFds[0]);
        const long before = PeakKilobytes();
        step();
        const long grown = PeakKilobytes() - before;
        if (write(pipeFds[1], &grown, sizeof grown) != sizeof grown) _exit(1);
        _exit(0);
    }
    close(pipeFds[1]);
    long grown = -1;
    if (read(pipeFds[0], &grown, sizeof grown) != sizeof grown) grown = -1;
    close(pipeFds[0]);
    int status = 0;
    waitpid(child, &status, 0);
    return grown;
}

void ReadAsAtStart(const std::string& name)
{
    const TIniFile ini(name);
    ini.ReadInteger("PLIM", "Top", 7);
    ini.ReadInteger("PLIM", "Left", 396);
    ini.ReadBool("PLIM", "Icons", true);
    ini.ReadBool("PLIM", "StayOnTop", true);
    ini.ReadBool("PLIM", "Sound", true);
    ini.ReadInteger("PLIM", "Chimer", 0);
    ini.ReadString("PLIM", "Last Run", " ");
}

void SaveOptions(const std::string& name)
{
    TIniFile ini(name);
    ini.WriteInteger("PLIM", "Top", 7);
    ini.WriteInteger("PLIM", "Left", 396);
    ini.WriteBool("PLIM", "Icons", true);
    ini.WriteBool("PLIM", "StayOnTop", true);
    ini.WriteBool("PLIM", "Sound", true);
    ini.WriteInteger("PLIM", "Chimer", 0);
    ini.WriteString("PLIM", "Last Run", "xterm");
}

void Measure(const char* what, const std::string& name)
{
    const double megabytes = static_cast<double>(std::filesystem::file_size(name)) / 1e6;
    const double read = static_cast<double>(PeakOf([&] { ReadAsAtStart(name); })) / 1000.0;
    const double save = static_cast<double>(PeakOf([&] { SaveOptions(name); })) / 1000.0;
    std::printf("%-28s file %7.1f MB   read %7.1f MB (%.2fx)   save %7.1f MB (%.2fx)\n", what, megabytes, read,
                read / megabytes, save, save / megabytes);
}

}  // namespace

int main(int argc, char** argv)
{
    const long shortMegabytes = argc > 1 ? std::atol(argv[1]) : 20;
    const long longMegabytes = argc > 2 ? std::atol(argv[2]) : 200;
    char pattern[] = "/tmp/plim-ini-memory-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const std::string dir = pattern;
    const std::string name = dir + "/PLIM.INI";

    {
        // Short lines ("k=1" and a line ending: four bytes each), the section
        // the program uses at the end.
        std::ofstream out(name, std::ios::binary);
        const std::string block = [] {
            std::string b;
            for (int i = 0; i < 4096; ++i) b += "k=1\n";
            return b;
        }();
        for (long written = 0; written < shortMegabytes * 1000000; written += static_cast<long>(block.size()))
            out << block;
        out << "[PLIM]\nTop=7\n";
    }
    Measure("many short lines", name);

    {
        std::ofstream out(name, std::ios::binary | std::ios::trunc);
        out << "[PLIM]\nLast Run=";
        const std::string block(1 << 20, 'x');
        for (long written = 0; written < longMegabytes * 1000000; written += static_cast<long>(block.size()))
            out << block;
        out << "\n";
    }
    Measure("one long line", name);

    std::filesystem::remove_all(dir);
    return 0;
}
