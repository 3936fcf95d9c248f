// What one large message costs the program's bus connection, read as on
// the event loop (Dispatch, round after round) from a bus played here on a
// socket: a signal whose body is an array of structures nested D deep
// around one byte each, all containers and hardly any data. Each is sent
// once for nobody (another member than the match's) and once wanted (the
// match takes it, and the reader checks all of it). For each: the thread's
// CPU time for the whole message, and the longest single round of reading,
// the time in which the clock could not tick.
//
//     build/bench/bus_stream [MiB...]     (8 and 32 unless given)

#include "platform/bus/busmessage.h"
#include "platform/bus/busslot.h"
#include "platform/bus/buswriter.h"
#include "platform/bus/busconnection.h"
#include "platform/fltk/fltkeventloop.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;
constexpr const char* Rule = "type='signal',sender=':1.7',path='/a',interface='a.b',member='C'";

double ThreadMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) * 1e3 + static_cast<double>(ts.tv_nsec) / 1e6;
}

[[noreturn]] void Fail(const char* what)
{
    std::fprintf(stderr, "bus_stream: %s\n", what);
    std::exit(1);
}

TBytes Message(TBusMessage& m, std::uint32_t serial)
{
    TBytes bytes = m.Serialize(serial);
    if (bytes.empty())
        Fail("a message that could not be written");
    return bytes;
}

// The signal /a a.b.member of about size bytes, laid out by hand.
TBytes Deep(std::size_t size, int depth, const char* member)
{
    TBusMessage m = TBusMessage::Signal("/a", "a.b", member);
    m.SetSender(":1.7");
    m.Append().OpenArray(std::string(depth, '(') + "y" + std::string(depth, ')')).Close();
    TBytes bytes = Message(m, 100);
    bytes.resize(TBusMessage::HeaderSize(bytes.data()));
    const std::size_t elements = size / 8;
    const auto length = static_cast<std::uint32_t>(8 * (elements - 1) + 1);
    const auto body = static_cast<std::uint32_t>(8 + length);
    std::memcpy(bytes.data() + 4, &body, 4);
    const std::size_t start = bytes.size();
    bytes.resize(start + body, 0);
    std::memcpy(bytes.data() + start, &length, 4);
    for (std::size_t i = 0; i < elements; ++i)
        bytes[start + 8 + 8 * i] = 1;
    return bytes;
}

class TBench {
public:
    TBench()
    {
        char dir[] = "/tmp/plim-bus-bench-XXXXXX";
        if (!mkdtemp(dir))
            Fail("no folder for the socket");
        FPath = std::string(dir) + "/bus";
        FListener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        FPath.copy(addr.sun_path, sizeof addr.sun_path - 1);
        if (bind(FListener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(FListener, 1) != 0)
            Fail("cannot listen");
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + FPath).c_str(), 1);
    }
    ~TBench()
    {
        close(FPeer);
        close(FListener);
        unlink(FPath.c_str());
        rmdir(FPath.substr(0, FPath.rfind('/')).c_str());
    }
    TBench(const TBench&) = delete;
    TBench& operator=(const TBench&) = delete;

    void Join(TBusConnection& bus)
    {
        FPeer = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (FPeer < 0)
            Fail("no connection");
        bus.Dispatch();
        const std::string ok = "OK 0123456789abcdef0123456789abcdef\r\n";
        Feed(bus, TBytes(ok.begin(), ok.end()));
        TBusMessage hello = TBusMessage::MethodReturn(1);
        hello.SetSender("org.freedesktop.DBus");
        hello.SetDestination(":1.42");
        hello.Append().String(":1.42");
        Feed(bus, Message(hello, 1));
        if (bus.UniqueName() != ":1.42")
            Fail("Hello's answer not taken");
    }

    // Sends bytes as the socket takes them, the program reading between;
    // returns the longest round.
    double Feed(TBusConnection& bus, const TBytes& bytes)
    {
        double longest = 0;
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = send(FPeer, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (errno != EAGAIN && errno != EINTR)
                Fail("the program let go of the connection");
            longest = std::max(longest, Round(bus));
            char sink[4096];
            while (recv(FPeer, sink, sizeof sink, MSG_DONTWAIT) > 0) {
            }
        }
        return longest;
    }

    static double Round(TBusConnection& bus)
    {
        const double started = ThreadMs();
        bus.Dispatch();
        return ThreadMs() - started;
    }


private:
    std::string FPath;
    int FListener = -1;
    int FPeer = -1;
};

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::size_t> sizes;
    for (int i = 1; i < argc; ++i)
        sizes.push_back(static_cast<std::size_t>(std::atoi(argv[i])));
    if (sizes.empty())
        sizes = {8, 32};

    TBench bench;
    TFltkEventLoop loop;
    TBusConnection bus(loop);
    bench.Join(bus);
    int heard = 0;
    TBusSlot match;
    if (!bus.AddMatch(match, Rule, [&](TBusMessage&) { ++heard; }))
        Fail("no match");

    std::printf("%8s %6s %8s %12s %16s\n", "MiB", "depth", "wanted", "CPU ms", "longest round ms");
    for (const std::size_t mib : sizes) {
        for (const int depth : {1, 8, 31}) {
            for (const bool wanted : {false, true}) {
                const TBytes message = Deep(mib << 20, depth, wanted ? "C" : "D");
                TBusMessage end = TBusMessage::Signal("/a", "a.b", "C");
                end.SetSender(":1.7");
                end.Append().UInt32(0);
                TBytes all = message;
                const TBytes tail = Message(end, 101);
                all.insert(all.end(), tail.begin(), tail.end());
                const int before = heard;
                const double started = ThreadMs();
                double longest = bench.Feed(bus, all);
                for (int i = 0; i < 1000 && heard < before + (wanted ? 2 : 1); ++i)
                    longest = std::max(longest, TBench::Round(bus));
                const double spent = ThreadMs() - started;
                if (heard != before + (wanted ? 2 : 1))
                    Fail("a message not heard");
                std::printf("%8zu %6d %8s %12.1f %16.1f\n", mib, depth, wanted ? "yes" : "no", spent, longest);
            }
        }
    }
    return 0;
}
