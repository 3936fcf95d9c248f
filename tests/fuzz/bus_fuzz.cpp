// libFuzzer target for the byte stream a bus sends: the program's own
// connection reads it as it does on the event loop (Dispatch, the read, the
// framing, the answers and matches, the power source's handlers), with the
// bus played here on a socket of its own.
//
// Each run lets the connection in, answers Hello, starts the power source
// and answers the bus's part of what it asks (AddMatch, and GetNameOwner:
// UPower is :1.7, logind :1.8), as a bus would. The input is what the bus
// sends after that, raw: answers to the program's calls (GetAll is serial
// 15 for the manager, 16 for the display device, EnumerateDevices 17),
// signals of any sender, calls to us, and whatever is no message at all. It
// goes in pieces as the socket takes them, the program reading between;
// then the bus hangs up.
//
// Nothing may crash, read out of bounds, leak or hang; every reading keeps
// UPower's ranges, and the connection ends only through a loss it reports.
#include "platform/bus/busmessage.h"
#include "platform/bus/busnames.h"
#include "platform/bus/busreader.h"
#include "platform/bus/busconnection.h"
#include "platform/bus/upowersource.h"
#include "platform/eventloop.h"
#include "platform/powerdetail.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;
constexpr const char* Unique = ":1.42";

[[noreturn]] void Broken(const char* rule)
{
    std::fprintf(stderr, "bus stream rule broken: %s\n", rule);
    std::abort();
}

void Check(bool holds, const char* rule)
{
    if (!holds) Broken(rule);
}

// The listening socket, made once for every run.
int Listener()
{
    static const int listener = [] {
        char dir[] = "/tmp/plim-bus-fuzz-XXXXXX";
        if (!mkdtemp(dir)) Broken("no folder for the socket");
        const std::string path = std::string(dir) + "/bus";
        const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        if (bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(fd, 4) != 0)
            Broken("cannot listen");
        setenv("DBUS_SYSTEM_BUS_ADDRESS", ("unix:path=" + path).c_str(), 1);
        return fd;
    }();
    return listener;
}

// The bus's end of the connection, and what the program has sent on it.
struct TPeer {
    int Fd;
    std::string Sent;

    // Takes what the program has sent, so that its writes never stall.
    void Drain()
    {
        char buffer[4096];
        ssize_t n;
        while ((n = recv(Fd, buffer, sizeof buffer, MSG_DONTWAIT)) > 0)
            Sent.append(buffer, static_cast<std::size_t>(n));
    }

    // Writes bytes as the socket takes them, the program reading between;
    // stops where the program has let go of the connection.
    void Feed(const std::uint8_t* data, std::size_t size, TBusConnection& bus)
    {
        for (std::size_t done = 0; done < size;) {
            const ssize_t n = send(Fd, data + done, size - done, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return;
            bus.Dispatch();
            Drain();
        }
    }
    void Feed(const TBytes& bytes, TBusConnection& bus) { Feed(bytes.data(), bytes.size(), bus); }
};

TBytes Reply(std::uint32_t serial, const std::string& text)
{
    TBusMessage reply = TBusMessage::MethodReturn(serial);
    reply.SetSender(BusNames::DBus::Name);
    reply.SetDestination(Unique);
    if (!text.empty()) reply.Append().String(text);
    return reply.Serialize(serial + 1000);
}

// Answers the bus's part of what the program has sent, as a bus would.
void AnswerForTheBus(TPeer& peer, TBusConnection& bus)
{
    peer.Drain();
    const std::string sent = peer.Sent;
    peer.Sent.clear();
    TBytes answers;
    for (std::size_t pos = 0; pos < sent.size();) {
        const auto* data = reinterpret_cast<const std::uint8_t*>(sent.data()) + pos;
        const std::size_t size = TBusMessage::Frame(data, sent.size() - pos);
        if (size == 0 || size == TBusMessage::FrameBad || size > sent.size() - pos) break;
        pos += size;
        TBusMessage m;
        if (!TBusMessage::Parse(data, size, m)) Broken("the program sent a malformed message");
        if (m.Destination() != BusNames::DBus::Name) continue;
        TBytes reply;
        if (m.Member() == "AddMatch") {
            reply = Reply(m.Serial(), "");
        } else if (m.Member() == "GetNameOwner") {
            std::string name;
            TBusReader(m).Read(name);
            reply = Reply(m.Serial(), name == BusNames::UPower::Name ? ":1.7" : ":1.8");
        }
        answers.insert(answers.end(), reply.begin(), reply.end());
    }
    peer.Feed(answers, bus);
}

bool InRangeOrNoNumber(double value, double low, double high)
{
    return std::isnan(value) || (value >= low && value <= high);
}

void CheckPower(TUPowerSource& power)
{
    TSystemPowerStatus status;
    power.GetSystemPowerStatus(status);
    Check(status.BatteryLifePercent <= 100 || status.BatteryLifePercent == 255, "a percent the display can't show");
    Check(status.ACLineStatus <= 1 || status.ACLineStatus == 255, "an odd mains state");
    const TPowerDetail detail = power.GetPowerDetail();
    Check(InRangeOrNoNumber(detail.Percentage, 0.0, 100.0), "a percentage outside 0..100");
    Check(InRangeOrNoNumber(detail.Capacity, 0.0, 100.0), "a capacity outside 0..100");
    Check(detail.TimeToEmpty >= 0 && detail.TimeToFull >= 0, "a negative time");
    for (const TBatteryDetail& battery : detail.Batteries)
        Check(InRangeOrNoNumber(battery.Percentage, 0.0, 100.0), "a battery's percentage outside 0..100");
}

// The program's loop never runs here: each round is a Dispatch of the run's
// own, and no timer is waited for.
class TIdleLoop : public TEventLoop {
public:
    void Watch(int, int, TReady, void*) override {}
    void Arm(double, TDue, void*) override {}
    void RunLater(TDue, void*) override {}
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const int listener = Listener();
    TIdleLoop loop;
    TBusConnection bus{loop};
    Check(bus.Connected(), "no connection to the socket");
    TPeer peer{accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK), {}};
    Check(peer.Fd >= 0, "no connection accepted");
    bus.Dispatch();
    peer.Drain();
    Check(peer.Sent.compare(0, 15, std::string(1, '\0') + "AUTH EXTERNAL ") == 0, "no authentication");
    peer.Sent.clear();
    const std::string ok = "OK 0123456789abcdef0123456789abcdef\r\n";
    peer.Feed(reinterpret_cast<const std::uint8_t*>(ok.data()), ok.size(), bus);
    Check(peer.Sent.compare(0, 7, "BEGIN\r\n") == 0, "no BEGIN");
    peer.Sent.erase(0, 7);
    peer.Feed(Reply(1, Unique), bus);
    Check(bus.UniqueName() == Unique, "Hello's answer not taken");

    int lost = 0;
    const TBusConnection::TSubscription onLoss = bus.SubscribeDisconnect([&] { ++lost; });
    {
        TUPowerSource power(bus);
        power.OnPowerBroadcast = [&](const TPowerSnapshot&) { CheckPower(power); };
        power.OnDetailChange = [&](const TPowerSnapshot&) { CheckPower(power); };
        power.Start(std::chrono::milliseconds(0));
        bus.Dispatch();
        AnswerForTheBus(peer, bus);

        peer.Feed(data, size, bus);
        for (int i = 0; i < 16 && bus.Connected(); ++i) {
            bus.Dispatch();
            peer.Drain();
        }
        CheckPower(power);
        close(peer.Fd);
        for (int i = 0; i < 16 && bus.Connected(); ++i)
            bus.Dispatch();
        Check(!bus.Connected() && lost == 1, "a hang-up not taken as the end");
        CheckPower(power);
    }
    return 0;
}
