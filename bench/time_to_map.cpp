// How long a program takes from its start to a window on the screen: from
// just before fork to the moment the window manager maps the frame around the
// program's first window. Needs a window manager that reparents (openbox).
// Beside the wall time, the CPU time the program has used by then, which a
// busy machine disturbs less.
//   time_to_map [-n RUNS] COMMAND [ARGS...]
// Prints each run's milliseconds and then their medians. Each run's program
// is ended with SIGTERM before the next starts.
#include <X11/Xlib.h>
#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

double NowMs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

// Waits for the next X event for at most the time left; false on time-out.
bool NextEvent(Display* display, XEvent& event, double deadline)
{
    while (!XPending(display)) {
        const double left = deadline - NowMs();
        if (left <= 0) return false;
        fd_set fds;
        FD_ZERO(&fds);
        FD_SET(ConnectionNumber(display), &fds);
        timeval tv{static_cast<time_t>(left / 1000), static_cast<suseconds_t>(static_cast<long>(left) % 1000 * 1000)};
        select(ConnectionNumber(display) + 1, &fds, nullptr, nullptr, &tv);
    }
    XNextEvent(display, &event);
    return true;
}

// The CPU time of all the process's threads so far, in milliseconds.
double CpuMs(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    double ns = 0;
    if (DIR* dir = opendir(tasks.c_str())) {
        while (const dirent* entry = readdir(dir)) {
            if (entry->d_name[0] == '.') continue;
            std::ifstream schedstat(tasks + "/" + entry->d_name + "/schedstat");
            double taskNs = 0;
            if (schedstat >> taskNs) ns += taskNs;
        }
        closedir(dir);
    }
    return ns / 1e6;
}

struct TRun {
    double Wall = -1;
    double Cpu = -1;
};

// One run: milliseconds to the mapped frame (negative if none came).
TRun OneRun(Display* display, char** argv)
{
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    XSync(display, True); // nothing from before the start counts

    const double start = NowMs();
    const pid_t pid = fork();
    if (pid < 0) return {};
    if (pid == 0) {
        execvp(argv[0], argv);
        std::perror(argv[0]);
        _exit(127);
    }

    // A top-level window of the program is reparented into a frame; the
    // frame's map is the moment the window shows.
    std::set<Window> frames;
    TRun result;
    XEvent event;
    while (result.Wall < 0 && NextEvent(display, event, start + 10000)) {
        if (event.type == ReparentNotify && event.xreparent.parent != root) {
            frames.insert(event.xreparent.parent);
            XWindowAttributes attributes;
            if (XGetWindowAttributes(display, event.xreparent.parent, &attributes) &&
                attributes.map_state == IsViewable)
                result.Wall = NowMs() - start;
        } else if (event.type == MapNotify && frames.count(event.xmap.window)) {
            result.Wall = NowMs() - start;
        }
    }
    if (result.Wall >= 0) result.Cpu = CpuMs(pid);
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    XSelectInput(display, root, NoEventMask);
    return result;
}

} // namespace

int main(int argc, char** argv)
{
    int runs = 5;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "-n") == 0) {
        runs = std::max(1, std::atoi(argv[2]));
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: time_to_map [-n RUNS] COMMAND [ARGS...]\n");
        return 2;
    }
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "time_to_map: no display\n");
        return 1;
    }
    std::vector<double> walls, cpus;
    for (int run = 0; run < runs; ++run) {
        const TRun times = OneRun(display, argv + first);
        if (times.Wall < 0) {
            std::fprintf(stderr, "time_to_map: no window within 10 s\n");
            return 1;
        }
        std::printf("%.1f ms, CPU %.1f ms\n", times.Wall, times.Cpu);
        std::fflush(stdout);
        walls.push_back(times.Wall);
        cpus.push_back(times.Cpu);
        usleep(200 * 1000); // the server and the window manager settle
    }
    std::sort(walls.begin(), walls.end());
    std::sort(cpus.begin(), cpus.end());
    std::printf("median %.1f ms, CPU %.1f ms\n", walls[walls.size() / 2], cpus[cpus.size() / 2]);
    XCloseDisplay(display);
    return 0;
}
