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
#include "platform/bus/busconnection.h"
#include "platform/bus/upowersource.h"
#include "unit/allocrefusal.h"

#include <FL/Fl.H>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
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

// The CPU time the calling thread has used.
std::chrono::nanoseconds ThreadTime()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

// One round of the program's reading, as FLTK would start it; how long it
// held the thread.
std::chrono::nanoseconds Round(TBusConnection& bus)
{
    const auto started = ThreadTime();
    bus.Dispatch();
    return ThreadTime() - started;
}

// A listening socket standing in for the bus daemon; an address with a GUID
// when given one.
class TFakeBus {
public:
    explicit TFakeBus(const char* guid = nullptr)
        : FDir("plim-bus"), FEnv("DBUS_SYSTEM_BUS_ADDRESS", Address() + (guid ? std::string(",guid=") + guid : ""))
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

    // The program's connection, which connect() has queued by now; a new
    // one takes the place of the last.
    void Accept()
    {
        if (FPeer >= 0)
            close(FPeer);
        FPending.clear();
        FPeer = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        ASSERT_GE(FPeer, 0);
    }
    // Whether the program has connected again.
    bool Knocking() const
    {
        pollfd p{FListener, POLLIN, 0};
        return poll(&p, 1, 0) == 1;
    }
    void Hangup()
    {
        close(FPeer);
        FPeer = -1;
    }

    // What the program has sent, once the bus has let it write.
    std::string Take(TBusConnection& bus)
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
    std::vector<TBusMessage> TakeMessages(TBusConnection& bus)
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
    // Writes bytes as the socket takes them, letting the program read
    // between; returns the longest any one round of its reading held the
    // thread. Stops where the program has closed the connection.
    std::chrono::nanoseconds Feed(TBusConnection& bus, const TBytes& bytes)
    {
        std::chrono::nanoseconds longest{0};
        for (std::size_t done = 0; done < bytes.size();) {
            const ssize_t n = send(FPeer, bytes.data() + done, bytes.size() - done, MSG_DONTWAIT | MSG_NOSIGNAL);
            if (n > 0)
                done += static_cast<std::size_t>(n);
            else if (errno == EPIPE || errno == ECONNRESET)
                break;
            else if (errno != EAGAIN && errno != EINTR)
                ADD_FAILURE() << std::strerror(errno);
            longest = std::max(longest, Round(bus));
        }
        return longest;
    }

    // Writes bytes one at a time, letting the program read after each.
    void Trickle(const TBytes& bytes, TBusConnection& bus, const std::function<void(std::size_t)>& after = {})
    {
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            Write(TBytes{bytes[i]});
            bus.Dispatch();
            if (after)
                after(i);
        }
    }

    // Lets the program in and answers its Hello; returns the rest it sent.
    std::vector<TBusMessage> Welcome(TBusConnection& bus)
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
    // name's owner answered as a bus would (every name is Owner's); the rest
    // are returned.
    std::vector<TBusMessage> TakeCalls(TBusConnection& bus) { return Serve(TakeMessages(bus), bus); }
    std::vector<TBusMessage> Serve(const std::vector<TBusMessage>& sent, TBusConnection& bus)
    {
        std::vector<TBusMessage> rest;
        for (const TBusMessage& m : sent) {
            if (m.Destination() != "org.freedesktop.DBus") {
                rest.push_back(m);
            } else if (m.Member() == "AddMatch") {
                Write(Reply(m, ""));
            } else if (m.Member() == "GetNameOwner") {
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
    // A signal /a a.b.member of about size bytes, whose body is an array of
    // structures depth deep around one byte each: all containers, hardly
    // any data.
    static TBytes Deep(std::size_t size, int depth, const char* member = "C", const char* sender = Owner)
    {
        TBusMessage m = TBusMessage::Signal("/a", "a.b", member);
        m.SetSender(sender);
        TBusWriter w = m.Append();
        w.OpenArray(std::string(depth, '(') + "y" + std::string(depth, ')')).Close();
        TBytes bytes = m.Serialize(++Serial);
        // The body by hand: the array's length, the padding to the first
        // structure, then each element's byte on an 8-byte boundary.
        bytes.resize(TBusMessage::HeaderSize(bytes.data()));
        const std::size_t elements = size / 8;
        const auto length = static_cast<std::uint32_t>(8 * (elements - 1) + 1);
        const auto body = static_cast<std::uint32_t>(8 + length);
        std::memcpy(bytes.data() + 4, &body, 4); // the machine's order, as the message says
        const std::size_t start = bytes.size();
        bytes.resize(start + body, 0);
        std::memcpy(bytes.data() + start, &length, 4);
        for (std::size_t i = 0; i < elements; ++i)
            bytes[start + 8 + 8 * i] = 1;
        return bytes;
    }
    // What the bus says when a name changes hands.
    static TBytes OwnerChanged(const char* name, const char* from, const char* to)
    {
        TBusMessage m = TBusMessage::Signal("/org/freedesktop/DBus", "org.freedesktop.DBus", "NameOwnerChanged");
        m.SetSender("org.freedesktop.DBus");
        m.Append().String(name).String(from).String(to);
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

TEST(BusConnection, AuthenticatesAndTakesMessagesHoweverTheyArrive)
{
    TFakeBus server;
    TBusConnection bus{TestLoop()};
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

TEST(BusConnection, AnswersFindTheirCallsBySerial)
{
    TFakeBus server;
    TBusConnection bus{TestLoop()};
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

// A message costs its framing when nobody wants it (another member, or a
// signal sent straight to us by a peer that doesn't own the rule's sender),
// and time linear in its size when it is wanted, whatever its nesting: no
// round of reading holds the program for long, however deep the message.
TEST(BusConnection, AMessageCostsItsFramingUnwantedAndItsSizeWanted)
{
    constexpr std::size_t Size = std::size_t{32} << 20;
    const struct {
        const char* Name;
        const char* Member;
        const char* Sender;
        bool Wanted;
    } cases[] = {
        {"for no match", "D", Owner, false},
        {"from a peer that is not the owner", "C", ":1.99", false},
        {"wanted", "C", Owner, true},
    };
    TFakeBus server;
    TBusConnection bus{TestLoop()};
    server.Welcome(bus);
    std::vector<std::uint32_t> heard;
    std::size_t deep = 0;
    TBusSlot match;
    ASSERT_TRUE(bus.AddMatch(match, Rule, [&](TBusMessage& m) {
        std::uint32_t value = 0;
        if (TBusReader(m).Read(value))
            heard.push_back(value);
        else if (m.Body().size() >= Size - 8)
            ++deep;
    }));
    server.TakeCalls(bus);
    for (int depth : {1, 31}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.Name) + ", depth " + std::to_string(depth));
            const TBytes big = TFakeBus::Deep(Size, depth, c.Member, c.Sender);
            const auto index = static_cast<std::uint32_t>(heard.size());
            const auto started = ThreadTime();
            std::chrono::nanoseconds longest = server.Feed(bus, Concat({big, TFakeBus::Signal(index)}));
            for (int i = 0; i < 1000 && heard.size() == index; ++i)
                longest = std::max(longest, Round(bus));
            const auto spent = ThreadTime() - started;
            ASSERT_EQ(heard.size(), index + 1u);
            EXPECT_EQ(heard.back(), index);
            EXPECT_EQ(deep, c.Wanted ? 1u : 0u);
            deep = 0;
            // The old reader took 15 s over it; the bound is generous.
            EXPECT_LT(longest, 500ms);
            EXPECT_LT(spent, 1000ms);
        }
    }
    EXPECT_TRUE(bus.Connected());
}

// An answer counts only from the peer the call went to (or as the bus's own
// error for it), and only when addressed to us: a forged one with the right
// serial is dropped, and the real one after it still counts. A call that
// waits while the name changes hands may be answered by the new owner.
TEST(BusConnection, AnswersCountOnlyFromThePeerCalledAndAddressedToUs)
{
    const auto reply = [](const TBusMessage& call, const char* sender, const char* destination) {
        return TFakeBus::Reply(call, "forged", sender, destination);
    };
    const auto error = [](const TBusMessage& call, const char* sender) {
        TBusMessage m = TBusMessage::Error(call.Serial(), "org.example.Forged", "forged");
        m.SetSender(sender);
        m.SetDestination(Unique);
        return m.Serialize(900);
    };
    const struct {
        const char* Name;
        std::function<TBytes(const TBusMessage&)> Forge;
    } forgeries[] = {
        {"from another peer", [&](const TBusMessage& c) { return reply(c, ":1.99", Unique); }},
        {"from the bus, for the service", [&](const TBusMessage& c) { return reply(c, "org.freedesktop.DBus", Unique); }},
        {"an error from another peer", [&](const TBusMessage& c) { return error(c, ":1.99"); }},
        {"addressed to another", [&](const TBusMessage& c) { return reply(c, Owner, ":1.43"); }},
        {"addressed to nobody", [&](const TBusMessage& c) { return reply(c, Owner, ""); }},
    };
    TFakeBus server;
    TBusConnection bus{TestLoop()};
    server.Welcome(bus);
    std::vector<std::string> answers;
    TBusSlot slot;
    const auto call = [&] {
        EXPECT_TRUE(bus.Call(TBusMessage::MethodCall(Service, "/a", "a.b", "C"), &slot, [&](TBusMessage& m) {
            std::string text;
            TBusReader(m).Read(text);
            answers.push_back(text);
        }));
        const std::vector<TBusMessage> calls = server.TakeCalls(bus);
        EXPECT_EQ(calls.size(), 1u);
        return calls.empty() ? TBusMessage() : calls[0];
    };
    for (const auto& forgery : forgeries) {
        SCOPED_TRACE(forgery.Name);
        answers.clear();
        const TBusMessage sent = call();
        server.Write(forgery.Forge(sent));
        bus.Dispatch();
        EXPECT_TRUE(answers.empty());
        EXPECT_TRUE(slot.Pending());
        server.Write(TFakeBus::Reply(sent, "real", Owner));
        bus.Dispatch();
        EXPECT_EQ(answers, std::vector<std::string>{"real"});
    }

    // The bus answering for the service with an error counts.
    answers.clear();
    TBusMessage unknown = TBusMessage::Error(call().Serial(), "org.freedesktop.DBus.Error.ServiceUnknown", "gone");
    unknown.SetSender("org.freedesktop.DBus");
    unknown.SetDestination(Unique);
    server.Write(unknown.Serialize(901));
    bus.Dispatch();
    EXPECT_EQ(answers, std::vector<std::string>{"gone"});

    // A new owner, told of before its answer, is heard; so are its signals,
    // and a stranger's still aren't.
    std::vector<std::uint32_t> heard;
    TBusSlot match;
    ASSERT_TRUE(bus.AddMatch(match, Rule, [&](TBusMessage& m) {
        std::uint32_t value = 0;
        TBusReader(m).Read(value);
        heard.push_back(value);
    }));
    server.TakeCalls(bus);
    answers.clear();
    const TBusMessage waiting = call();
    server.Write(Concat({TFakeBus::OwnerChanged(Service, Owner, ":1.8"), TFakeBus::Reply(waiting, "new", ":1.8"),
                         TFakeBus::Signal(1, "C", ":1.8"), TFakeBus::Signal(2, "C", ":1.99"),
                         TFakeBus::Signal(3, "C", Owner)}));
    bus.Dispatch();
    EXPECT_EQ(answers, std::vector<std::string>{"new"});
    EXPECT_EQ(heard, std::vector<std::uint32_t>{1});
    EXPECT_TRUE(bus.Connected());
}

// Memory running out while a read is taken apart ends that connection, not
// the reading: the program joins the bus again, asks for its matches anew,
// and hears what comes after.
TEST(BusConnection, RunningOutOfMemoryInAReadJoinsTheBusAgain)
{
    if (!AllocRefusalWorks) GTEST_SKIP() << "the sanitizer's allocator refuses no block";
    TFakeBus server;
    TBusConnection bus{TestLoop()};
    server.Welcome(bus);
    std::vector<std::uint32_t> heard;
    TBusSlot match;
    ASSERT_TRUE(bus.AddMatch(match, Rule, [&](TBusMessage& m) {
        std::uint32_t value = 0;
        if (TBusReader(m).Read(value))
            heard.push_back(value);
    }));
    server.TakeCalls(bus);
    int rejoined = 0;
    int lost = 0;
    const TBusConnection::TSubscription onRejoin = bus.SubscribeRejoin([&] { ++rejoined; });
    const TBusConnection::TSubscription onLoss = bus.SubscribeDisconnect([&] { ++lost; });

    const TBytes big = TFakeBus::Deep(std::size_t{4} << 20, 1);
    {
        const TAllocRefusal refusal(std::size_t{1} << 20);
        server.Feed(bus, big);
        for (int i = 0; i < 100 && !server.Knocking(); ++i)
            bus.Dispatch();
        EXPECT_GT(refusal.Refused(), 0u);
    }
    ASSERT_TRUE(server.Knocking());
    const std::vector<TBusMessage> asked = server.Serve(server.Welcome(bus), bus);
    EXPECT_EQ(rejoined, 1);
    EXPECT_EQ(lost, 0);
    EXPECT_TRUE(asked.empty());
    server.Write(TFakeBus::Signal(5));
    bus.Dispatch();
    EXPECT_EQ(heard, std::vector<std::uint32_t>{5});
    EXPECT_TRUE(bus.Connected());
}

// Joined again after a fault, the power source reads UPower anew: what it
// says now shows, with one broadcast.
TEST(BusConnection, AfterJoiningAgainThePowerSourceReadsUPowerAnew)
{
    if (!AllocRefusalWorks) GTEST_SKIP() << "the sanitizer's allocator refuses no block";
    TFakeBus server;
    TBusConnection bus{TestLoop()};
    server.Welcome(bus);
    TUPowerSource power(bus);
    int broadcasts = 0;
    power.OnPowerBroadcast = [&](const TPowerSnapshot&) { ++broadcasts; };
    power.Start(0ms);
    // UPower's answers to GetAll (the manager, the display device) and
    // EnumerateDevices, from its owner.
    const auto answer = [&](bool onBattery, double percentage) {
        for (const TBusMessage& call : server.TakeCalls(bus)) {
            TBusMessage reply = TBusMessage::MethodReturn(call.Serial());
            reply.SetSender(Owner);
            reply.SetDestination(Unique);
            TBusWriter w = reply.Append();
            if (call.Member() == "EnumerateDevices") {
                w.OpenArray("o").Close();
            } else if (call.Path() == "/org/freedesktop/UPower") {
                w.OpenArray("{sv}").OpenDictEntry().String("OnBattery").OpenVariant("b").Bool(onBattery).Close().Close();
                w.Close();
            } else {
                w.OpenArray("{sv}");
                w.OpenDictEntry().String("Type").OpenVariant("u").UInt32(2).Close().Close();
                w.OpenDictEntry().String("IsPresent").OpenVariant("b").Bool(true).Close().Close();
                w.OpenDictEntry().String("Percentage").OpenVariant("d").Double(percentage).Close().Close();
                w.Close();
            }
            server.Write(reply.Serialize(700));
        }
        bus.Dispatch();
    };
    answer(true, 80.0);
    TSystemPowerStatus status;
    ASSERT_TRUE(power.GetSystemPowerStatus(status));
    EXPECT_EQ(status.ACLineStatus, 0);
    EXPECT_EQ(status.BatteryLifePercent, 80);

    // A change of the display device's too large for the memory left.
    TBusMessage change = TBusMessage::Signal("/org/freedesktop/UPower/devices/DisplayDevice",
                                             "org.freedesktop.DBus.Properties", "PropertiesChanged");
    change.SetSender(Owner);
    change.Append().String(std::string(std::size_t{4} << 20, 'x'));
    const TBytes big = change.Serialize(701);
    {
        const TAllocRefusal refusal(std::size_t{1} << 20);
        server.Feed(bus, big);
        for (int i = 0; i < 100 && !server.Knocking(); ++i)
            bus.Dispatch();
    }
    ASSERT_TRUE(server.Knocking());
    const int before = broadcasts;
    server.Serve(server.Welcome(bus), bus);
    answer(false, 50.0);
    EXPECT_EQ(broadcasts, before + 1);
    ASSERT_TRUE(power.GetSystemPowerStatus(status));
    EXPECT_EQ(status.ACLineStatus, 1);
    EXPECT_EQ(status.BatteryLifePercent, 50);
}

// A message that begins and never ends, whether wanted or being skipped:
// the wait for its rest is bounded, by a timer that runs only then, and the
// bus is joined again.
TEST(BusConnection, AMessageThatNeverEndsJoinsTheBusAgain)
{
    const TBytes small = TFakeBus::Signal(1);
    const TBytes unwanted = TFakeBus::Deep(std::size_t{1} << 20, 1, "D");
    const struct {
        const char* Name;
        TBytes Part;
    } cases[] = {
        {"a fixed header, cut", TBytes(small.begin(), small.begin() + 10)},
        {"a wanted message, cut", TBytes(small.begin(), small.end() - 2)},
        {"a message nobody wants, cut", TBytes(unwanted.begin(), unwanted.begin() + 300000)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeBus server;
        TBusConnection bus{TestLoop()};
        bus.SetPartialTimeout(200ms);
        server.Welcome(bus);
        std::vector<std::uint32_t> heard;
        TBusSlot match;
        ASSERT_TRUE(bus.AddMatch(match, Rule, [&](TBusMessage& m) {
            std::uint32_t value = 0;
            if (TBusReader(m).Read(value))
                heard.push_back(value);
        }));
        server.TakeCalls(bus);
        Fl::wait(0);
        int rejoined = 0;
        const TBusConnection::TSubscription onRejoin = bus.SubscribeRejoin([&] { ++rejoined; });

        const auto started = Clock::now();
        server.Feed(bus, c.Part);
        ASSERT_TRUE(PumpUntil([&] { return server.Knocking(); }, 3000ms));
        EXPECT_GE(Clock::now() - started, 190ms);
        server.Serve(server.Welcome(bus), bus);
        EXPECT_EQ(rejoined, 1);
        server.Write(TFakeBus::Signal(2));
        bus.Dispatch();
        EXPECT_EQ(heard, std::vector<std::uint32_t>{2});
    }
}

// A bus that takes nothing from us: what waits to be sent stops growing at
// the bound, and the connection stays.
TEST(BusConnection, TheWriteQueueIsBounded)
{
    TFakeBus server;
    TBusConnection bus{TestLoop()};
    server.Welcome(bus);
    TBusMessage call = TBusMessage::MethodCall(Owner, "/a", "a.b", "Fill");
    call.Append().String(std::string(64 * 1024, 'x'));
    int refused = 0;
    for (int i = 0; i < 64; ++i) {
        if (!bus.Send(call))
            ++refused;
        bus.Dispatch();
    }
    EXPECT_GT(refused, 0);
    EXPECT_LE(refused, 64 - static_cast<int>(TBusConnection::MaxQueued / (64 * 1024)));
    EXPECT_TRUE(bus.Connected());
}

// A bus that takes the connection and never answers: the start-up wait ends
// at its limit, a call ends with its timeout, and nothing hangs.
TEST(BusConnection, AStalledAuthenticationCostsOnlyTheLimits)
{
    TFakeBus server;
    TBusConnection bus{TestLoop()};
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

TEST(BusConnection, AnUnansweredCallEndsWithItsTimeout)
{
    TFakeBus server;
    TBusConnection bus{TestLoop()};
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
TEST(BusConnection, LosingTheBusEndsCallsThenTellsTheListeners)
{
    const auto ok = [](TFakeBus& s, const char* guid) {
        s.Accept();
        s.Write(std::string("OK ") + guid + "\r\n");
    };
    const struct {
        const char* Name;
        bool Welcome;
        std::function<void(TFakeBus&, TBusConnection&)> End;
        const char* AddressGuid = nullptr;
    } cases[] = {
        {"authentication refused", false, [](TFakeBus& s, TBusConnection&) { s.Accept(); s.Write("REJECTED EXTERNAL\r\n"); }},
        {"a GUID that is no GUID", false, [&](TFakeBus& s, TBusConnection&) { ok(s, "0123"); }},
        {"a GUID other than the address's", false, [&](TFakeBus& s, TBusConnection&) { ok(s, Guid); },
         "fedcba9876543210fedcba9876543210"},
        {"a signal before Hello's answer", false, [&](TFakeBus& s, TBusConnection& bus) {
             ok(s, Guid);
             s.Take(bus);
             s.Write(TFakeBus::Signal(1));
         }},
        {"an authentication line too long", false, [](TFakeBus& s, TBusConnection&) {
             s.Accept();
             s.Write(std::string(2000, 'O'));
         }},
        {"closed while authenticating", false, [](TFakeBus& s, TBusConnection&) { s.Accept(); s.Hangup(); }},
        {"closed", true, [](TFakeBus& s, TBusConnection&) { s.Hangup(); }},
        {"no message at all", true, [](TFakeBus& s, TBusConnection&) { s.Write(std::string(16, 'x')); }},
        {"a message past 128 MiB", true, [](TFakeBus& s, TBusConnection&) {
             s.Write(TBytes{'l', 2, 0, 1, 0, 0, 0, 8, 1, 0, 0, 0, 0, 0, 0, 0});
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TFakeBus server(c.AddressGuid);
        TBusConnection bus{TestLoop()};
        if (c.Welcome)
            server.Welcome(bus);
        std::vector<std::string> events;
        TBusSlot slot;
        ASSERT_TRUE(bus.Call(TBusMessage::MethodCall("org.example.Power", "/a", "a.b", "C"), &slot,
                             [&](TBusMessage& m) { events.push_back("call " + m.ErrorName()); }));
        const TBusConnection::TSubscription listener = bus.SubscribeDisconnect([&] {
            EXPECT_FALSE(bus.Connected());
            events.push_back("lost");
        });
        if (c.Welcome)
            server.TakeMessages(bus); // nothing left to write: the end must be read
        c.End(server, bus);
        EXPECT_TRUE(PumpUntil([&] { return !bus.Connected(); }, 3000ms));
        EXPECT_EQ(events, (std::vector<std::string>{"call org.freedesktop.DBus.Error.NoReply", "lost"}));
        // Nothing more to send on it, quietly.
        EXPECT_FALSE(bus.Send(TBusMessage::MethodCall("org.example.Power", "/a", "a.b", "C")));
    }
}

TEST(BusConnection, NoBusMeansNoConnectionAtOnce)
{
    const TTempDir dir("plim-bus");
    const TScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + dir.Path().string() + "/nobody;tcp:host=x,port=1");
    const auto started = Clock::now();
    TBusConnection bus{TestLoop()};
    EXPECT_FALSE(bus.Connected());
    EXPECT_LT(Clock::now() - started, 100ms);
    EXPECT_FALSE(bus.Call(TBusMessage::MethodCall("org.example.Power", "/a", "a.b", "C"), nullptr, {}));
}

// Of several addresses the first that listens is taken.
TEST(BusConnection, AddressesAreTriedInTurn)
{
    TFakeBus server;
    const TTempDir dir("plim-bus");
    const TScopedEnv env("DBUS_SYSTEM_BUS_ADDRESS",
                         "unix:path=" + dir.Path().string() + "/nobody;" + server.Address() + ",guid=" + Guid);
    TBusConnection bus{TestLoop()};
    ASSERT_TRUE(bus.Connected());
    server.Welcome(bus);
}

} // namespace
