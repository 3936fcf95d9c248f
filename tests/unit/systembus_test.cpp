// The bus connection against a bus played by the test on a socket of its
// own: the authentication as the bus sees it, answers and signals fed a byte
// at a time or several in one piece, malformed input, a bus that stalls or
// goes away. The real dbus-daemon is the integration tests' business; here
// every byte the program gets is chosen.
#include "fakes/busloop.h"
#include "fakes/testfiles.h"
#include "platform/bus/busmessage.h"
#include "platform/bus/busreader.h"
#include "platform/bus/busslot.h"
#include "platform/bus/systembus.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using TBytes = std::vector<std::uint8_t>;

constexpr const char* Rule = "type='signal',sender='org.example.Power',path='/a',interface='a.b',member='C'";
// The service's owner, the name the bus gives the program, and the bus's GUID.
constexpr const char* Service = "org.example.Power";
constexpr const char* Owner = ":1.7";
constexpr const char* Unique = ":1.42";
constexpr const char* Guid = "0123456789abcdef0123456789abcdef";

// A listening socket standing in for the bus daemon.
class TFakeBus {
public:
    TFakeBus() : FDir("plim-bus"), FEnv("DBUS_SYSTEM_BUS_ADDRESS", Address())
    {
        FListener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        const std::string path = Path();
        path.copy(addr.sun_path, sizeof addr.sun_path - 1);
        if (bind(FListener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(FListener, 4) != 0)
            ADD_FAILURE() << "cannot listen on " << path;
    }
    ~TFakeBus()
    {
        if (FPeer >= 0)
            close(FPeer);
        close(FListener);
    }

    // The program's connection, which connect() has queued by now.
    void Accept()
    {
        FPeer = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        ASSERT_GE(FPeer, 0);
    }
    void Hangup()
    {
        close(FPeer);
        FPeer = -1;
    }

    // What the program has sent, once the bus has let it write.
    std::string Take(TSystemBus& bus)
    {
        bus.Dispatch();
        std::string got;
        char buffer[4096];
        ssize_t n;
        while ((n = recv(FPeer, buffer, sizeof buffer, 0)) > 0)
            got.append(buffer, static_cast<std::size_t>(n));
        return got;
    }
    // The messages in what the program has sent.
    std::vector<TBusMessage> TakeMessages(TSystemBus& bus)
    {
        FPending += Take(bus);
        std::vector<TBusMessage> messages;
        for (;;) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(FPending.data());
            const std::size_t size = TBusMessage::Frame(data, FPending.size());
            if (size == 0 || size == TBusMessage::FrameBad || size > FPending.size())
                break;
            TBusMessage m;
            EXPECT_TRUE(TBusMessage::Parse(data, size, m));
            messages.push_back(m);
            FPending.erase(0, size);
        }
        return messages;
    }

    void Write(const std::string& bytes) { Write(TBytes(bytes.begin(), bytes.end())); }
    void Write(const TBytes& bytes)
    {
        ASSERT_EQ(send(FPeer, bytes.data(), bytes.size(), MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }
    // Writes bytes one at a time, letting the program read after each.
    void Trickle(const TBytes& bytes, TSystemBus& bus, const std::function<void(std::size_t)>& after = {})
    {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            Write(TBytes{bytes[i]});
            bus.Dispatch();
            if (after)
                after(i);
        }
    }

    // Lets the program in and answers its Hello; returns the rest it sent.
    std::vector<TBusMessage> Welcome(TSystemBus& bus)
    {
        Accept();
        Take(bus);
        Write(std::string("OK ") + Guid + "\r\n");
        std::string begin = Take(bus);
        EXPECT_EQ(begin.compare(0, 7, "BEGIN\r\n"), 0);
        FPending = begin.substr(7);
        std::vector<TBusMessage> sent = TakeMessages(bus);
        EXPECT_FALSE(sent.empty());
        if (sent.empty())
            return sent;
        EXPECT_EQ(sent[0].Member(), "Hello");
        Write(Reply(sent[0], Unique));
        bus.Dispatch();
        EXPECT_EQ(bus.UniqueName(), Unique);
        sent.erase(sent.begin());
        return sent;
    }

    // The messages the program has sent, with those to the bus about a
    // name's owner answered as a bus would (the service is Owner's); the
    // rest are returned.
    std::vector<TBusMessage> TakeCalls(TSystemBus& bus)
    {
        std::vector<TBusMessage> rest;
        for (const TBusMessage& m : TakeMessages(bus)) {
            if (m.Destination() != "org.freedesktop.DBus") {
                rest.push_back(m);
            } else if (m.Member() == "AddMatch") {
                Write(Reply(m, ""));
            } else if (m.Member() == "GetNameOwner") {
                std::string name;
                TBusReader(m).Read(name);
                EXPECT_EQ(name, Service);
                Write(Reply(m, Owner));
            } else {
                rest.push_back(m);
            }
        }
        bus.Dispatch();
        return rest;
    }

    // An answer to call, from the bus unless said, as a bus delivers it:
    // addressed to the program.
    static TBytes Reply(const TBusMessage& call, const std::string& text, const char* sender = "org.freedesktop.DBus",
                        const char* destination = Unique)
    {
        TBusMessage reply = TBusMessage::MethodReturn(call.Serial());
        reply.SetSender(sender);
        reply.SetDestination(destination);
        reply.Append().String(text);
        return reply.Serialize(++Serial);
    }
    static TBytes Signal(std::uint32_t value, const char* member = "C", const char* sender = Owner)
    {
        TBusMessage m = TBusMessage::Signal("/a", "a.b", member);
        m.SetSender(sender);
        m.Append().UInt32(value);
        return m.Serialize(++Serial);
    }

    std::string Path() const { return FDir.Path().string() + "/bus"; }
    std::string Address() const { return "unix:path=" + Path(); }

private:
    static inline std::uint32_t Serial = 100;
    TTempDir FDir;
    TScopedEnv FEnv;
    int FListener = -1;
    int FPeer = -1;
    std::string FPending;
};

std::string ExpectedAuth()
{
    std::string uid = std::to_string(geteuid());
    std::string line(1, '\0');
    line += "AUTH EXTERNAL ";
    for (const char c : uid) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(c));
        line += hex;
    }
    return line + "\r\n";
}

TBytes Concat(std::initializer_list<TBytes> parts)
{
    TBytes all;
    for (const TBytes& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

TEST(SystemBus, AuthenticatesAndTakesMessagesHoweverTheyArrive)
{
    TFakeBus server;
    TSystemBus bus;
    ASSERT_TRUE(bus.Connected());
    server.Accept();
    // A zero byte, then EXTERNAL with the uid's decimal digits in hex.
    EXPECT_EQ(server.Take(bus), ExpectedAuth());

    std::vector<std::uint32_t> heard;
    TBusSlot match;
    ASSERT_TRUE(bus.AddMatch(match, Rule, [&](TBusMessage& m) {
        std::uint32_t value = 0;
        EXPECT_TRUE(TBusReader(m).Read(value));
        heard.push_back(value);
    }));

    // Nothing goes out before the bus has said OK, whole.
    const std::string ok = std::string("OK ") + Guid + "\r\n";
    server.Trickle(TBytes(ok.begin(), ok.end()), bus, [&](std::size_t i) {
        if (i + 1 < ok.size()) {
            EXPECT_EQ(server.Take(bus), "");
        }
    });
    const std::string afterOk = server.Take(bus);
    ASSERT_EQ(afterOk.compare(0, 7, "BEGIN\r\n"), 0);

    // Hello first; then, since the rule's sender is a well-known name, the
    // following of its owner; then the subscription.
    std::vector<TBusMessage> sent;
    {
        const std::string rest = afterOk.substr(7);
        std::size_t pos = 0;
        while (pos < rest.size()) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(rest.data()) + pos;
            const std::size_t size = TBusMessage::Frame(data, rest.size() - pos);
            ASSERT_TRUE(size > 0 && size != TBusMessage::FrameBad && size <= rest.size() - pos);
            TBusMessage m;
            ASSERT_TRUE(TBusMessage::Parse(data, size, m));
            sent.push_back(m);
            pos += size;
        }
    }
    ASSERT_EQ(sent.size(), 4u);
    EXPECT_EQ(sent[0].Member(), "Hello");
    EXPECT_EQ(sent[0].Destination(), "org.freedesktop.DBus");
    const std::string following = "type='signal',sender='org.freedesktop.DBus',path='/org/freedesktop/DBus',"
                                  "interface='org.freedesktop.DBus',member='NameOwnerChanged',arg0='org.example.Power'";
    const char* const members[] = {"AddMatch", "GetNameOwner", "AddMatch"};
    const char* const arguments[] = {following.c_str(), Service, Rule};
    for (std::size_t i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(sent[i + 1].Member(), members[i]);
        std::string argument;
        EXPECT_TRUE(TBusReader(sent[i + 1]).Read(argument));
        EXPECT_EQ(argument, arguments[i]);
    }

    // The answer to Hello a byte at a time: taken only once it is whole.
    const TBytes hello = TFakeBus::Reply(sent[0], Unique);
    server.Trickle(hello, bus, [&](std::size_t i) {
        if (i + 1 < hello.size()) {
            EXPECT_EQ(bus.UniqueName(), "");
        }
    });
    EXPECT_EQ(bus.UniqueName(), Unique);
    server.Write(TFakeBus::Reply(sent[2], Owner));

    // Several messages in one piece, one of them for nobody here, one
    // malformed (dropped alone), then one cut in two.
    TBytes malformed = TFakeBus::Signal(99);
    malformed[malformed.size() - 5] = 1; // padding after the header
    server.Write(Concat({TFakeBus::Signal(1), TFakeBus::Signal(7, "D"), malformed, TFakeBus::Signal(2),
                         TFakeBus::Signal(3)}));
    bus.Dispatch();
    EXPECT_EQ(heard, (std::vector<std::uint32_t>{1, 2, 3}));
    const TBytes cut = TFakeBus::Signal(4);
    server.Write(TBytes(cut.begin(), cut.begin() + 10));
    bus.Dispatch();
    EXPECT_EQ(heard.size(), 3u);
    server.Write(Concat({TBytes(cut.begin() + 10, cut.end()), TFakeBus::Signal(5)}));
    bus.Dispatch();
    EXPECT_EQ(heard, (std::vector<std::uint32_t>{1, 2, 3, 4, 5}));
    EXPECT_TRUE(bus.Connected());

    // Letting go of the match tells the bus, and no more signals come here.
    match.Reset();
    const std::vector<TBusMessage> removal = server.TakeMessages(bus);
    ASSERT_EQ(removal.size(), 1u);
    EXPECT_EQ(removal[0].Member(), "RemoveMatch");
    EXPECT_TRUE(removal[0].Flags() & TBusMessage::NoReplyExpected);
    server.Write(TFakeBus::Signal(6));
    bus.Dispatch();
    EXPECT_EQ(heard.size(), 5u);

    // Idle (every call answered, nothing to write), nothing wakes the loop:
    // a bounded wait, since the absence of a wake-up is the point.
    for (const TBusMessage& m : server.TakeMessages(bus))
        ADD_FAILURE() << "unexpected " << m.Member();
    server.Write(Concat({TFakeBus::Reply(sent[1], ""), TFakeBus::Reply(sent[3], "")})); // AddMatch's answers
    bus.Dispatch();
    Fl::wait(0); // what FLTK had pending
    const auto idle = Clock::now();
    Fl::wait(0.3);
    EXPECT_GE(Clock::now() - idle, 290ms);
}

TEST(SystemBus, AnswersFindTheirCallsBySerial)
{
    TFakeBus server;
    TSystemBus bus;
    server.Welcome(bus);
    std::vector<std::string> answers;
    TBusSlot first, second, dropped;
    const auto call = [&](TBusSlot& slot, const char* member) {
        ASSERT_TRUE(bus.Call(TBusMessage::MethodCall("org.example.Power", "/a", "a.b", member), &slot,
                             [&answers, member](TBusMessage& m) {
                                 answers.push_back(std::string(member) + (m.IsError() ? " error " : " ") +
                                                   (m.IsError() ? m.ErrorName() : ""));
                             }));
    };
    call(first, "First");
    call(second, "Second");
    call(dropped, "Dropped");
    const std::vector<TBusMessage> calls = server.TakeCalls(bus);
    ASSERT_EQ(calls.size(), 3u);
    EXPECT_FALSE(calls[0].Flags() & TBusMessage::NoReplyExpected);
    dropped.Reset(); // its handler must never run

    // Answered out of order, one with an error.
    TBusMessage error = TBusMessage::Error(calls[0].Serial(), "org.example.Failed", "no");
    error.SetSender(Owner);
    error.SetDestination(Unique);
    server.Write(Concat({TFakeBus::Reply(calls[2], "x", Owner), TFakeBus::Reply(calls[1], "y", Owner),
                         error.Serialize(500)}));
    bus.Dispatch();
    EXPECT_EQ(answers, (std::vector<std::string>{"Second ", "First error org.example.Failed"}));
    EXPECT_FALSE(first.Pending());
    EXPECT_FALSE(second.Pending());

    // A message sent without waiting is flagged so.
    ASSERT_TRUE(bus.Send(TBusMessage::MethodCall("org.example.Power", "/a", "a.b", "Fire")));
    const std::vector<TBusMessage> fired = server.TakeMessages(bus);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_TRUE(fired[0].Flags() & TBusMessage::NoReplyExpected);
}

// A bus that takes the connection and never answers: the start-up wait ends
// at its limit, a call ends with its timeout, and nothing hangs.
TEST(SystemBus, AStalledAuthenticationCostsOnlyTheLimits)
{
    TFakeBus server;
    TSystemBus bus;
    ASSERT_TRUE(bus.Connected());
    std::string answer;
    TBusSlot slot;
    ASSERT_TRUE(bus.Call(TBusMessage::MethodCall("org.example.Power", "/a", "a.b", "C"), &slot,
                         [&](TBusMessage& m) { answer = m.ErrorName(); }, 300ms));
    const auto started = Clock::now();
    EXPECT_FALSE(bus.RunUntil([] { return false; }, 150ms));
    EXPECT_GE(Clock::now() - started, 150ms);
    EXPECT_LT(Clock::now() - started, 1000ms);
    EXPECT_TRUE(PumpUntil([&] { return !answer.empty(); }, 3000ms));
    EXPECT_GE(Clock::now() - started, 300ms);
    EXPECT_EQ(answer, "org.freedesktop.DBus.Error.NoReply");
}

TEST(SystemBus, AnUnansweredCallEndsWithItsTimeout)
{
    TFakeBus server;
    TSystemBus bus;
    server.Welcome(bus);
    std::string answer;
    TBusSlot slot;
    const auto started = Clock::now();
    ASSERT_TRUE(bus.Call(TBusMessage::MethodCall("org.example.Power", "/a", "a.b", "C"), &slot,
                         [&](TBusMessage& m) { answer = m.ErrorName(); }, 200ms));
    bus.Arm();
    EXPECT_TRUE(PumpUntil([&] { return !answer.empty(); }, 3000ms));
    EXPECT_GE(Clock::now() - started, 200ms);
    EXPECT_EQ(answer, "org.freedesktop.DBus.Error.NoReply");
    EXPECT_TRUE(bus.Connected());
}

// However the connection ends, the calls waiting hear of it first, then the
// listeners, once.
TEST(SystemBus, LosingTheBusEndsCallsThenTellsTheListeners)
{
    const struct {
        const char* Name;
        bool Welcome;
        std::function<void(TFakeBus&)> End;
    } cases[] = {
        {"authentication refused", false, [](TFakeBus& s) { s.Accept(); s.Write("REJECTED EXTERNAL\r\n"); }},
        {"an authentication line too long", false, [](TFakeBus& s) { s.Accept(); s.Write(std::string(2000, 'O')); }},
        {"closed while authenticating", false, [](TFakeBus& s) { s.Accept(); s.Hangup(); }},
        {"closed", true, [](TFakeBus& s) { s.Hangup(); }},
        {"no message at all", true, [](TFakeBus& s) { s.Write(std::string(16, 'x')); }},
        {"a message past 128 MiB", true, [](TFakeBus& s) {
             s.Write(TBytes{'l', 2, 0, 1, 0, 0, 0, 8, 1, 0, 0, 0, 0, 0, 0, 0});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeBus server;
        TSystemBus bus;
        if (c.Welcome)
            server.Welcome(bus);
        std::vector<std::string> events;
        TBusSlot slot;
        ASSERT_TRUE(bus.Call(TBusMessage::MethodCall("org.example.Power", "/a", "a.b", "C"), &slot,
                             [&](TBusMessage& m) { events.push_back("call " + m.ErrorName()); }));
        const TSystemBus::TSubscription listener = bus.SubscribeDisconnect([&] {
            EXPECT_FALSE(bus.Connected());
            events.push_back("lost");
        });
        if (c.Welcome)
            server.TakeMessages(bus); // nothing left to write: the end must be read
        c.End(server);
        EXPECT_TRUE(PumpUntil([&] { return !bus.Connected(); }, 3000ms));
        EXPECT_EQ(events, (std::vector<std::string>{"call org.freedesktop.DBus.Error.NoReply", "lost"}));
        // Nothing more to send on it, quietly.
        EXPECT_FALSE(bus.Send(TBusMessage::MethodCall("org.example.Power", "/a", "a.b", "C")));
    }
}

TEST(SystemBus, NoBusMeansNoConnectionAtOnce)
{
    const TTempDir dir("plim-bus");
    const TScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.Path().string() + "/nobody;tcp:host=x,port=1");
    const auto started = Clock::now();
    TSystemBus bus;
    EXPECT_FALSE(bus.Connected());
    EXPECT_LT(Clock::now() - started, 100ms);
    EXPECT_FALSE(bus.Call(TBusMessage::MethodCall("org.example.Power", "/a", "a.b", "C"), nullptr, {}));
}

// Of several addresses the first that listens is taken.
TEST(SystemBus, AddressesAreTriedInTurn)
{
    TFakeBus server;
    const TTempDir dir("plim-bus");
    const TScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS",
                         "unix:path=" + dir.Path().string() + "/nobody;" + server.Address() + ",guid=" + Guid);
    TSystemBus bus;
    ASSERT_TRUE(bus.Connected());
    server.Welcome(bus);
}

} // namespace
