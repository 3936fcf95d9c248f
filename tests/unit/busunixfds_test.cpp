// File descriptors that come with a message: the connection that asks for
// them (NEGOTIATE_UNIX_FD), against a bus played by the test on a socket of
// its own, so that every byte and every descriptor is chosen.
#include "fakes/busloop.h"
#include "fakes/testfiles.h"
#include "platform/bus/busmessage.h"
#include "platform/bus/busreader.h"
#include "platform/bus/busslot.h"
#include "platform/bus/buswriter.h"
#include "platform/bus/busconnection.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

// Has to agree with the fields SignalWithFds writes, or the handlers in these tests would not hear
// the signal.
constexpr const char* Rule = "type='signal',path='/a',interface='a.b',member='C'";

// The bus: a listening socket, and the one connection it takes.
class TBus {
public:
    // The address is in the environment before a test makes its TBusConnection, so the server must
    // be declared first. FEnv's value calls Path, which reads FDir; members are built in the order
    // they are declared, so FDir has to stay above FEnv.
    TBus() : FDir("plim-fds"), FEnv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=" + Path())
    {
        FListener = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        Path().copy(addr.sun_path, sizeof addr.sun_path - 1);
        if (bind(FListener, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || listen(FListener, 1) != 0)
            ADD_FAILURE() << "cannot listen";
    }
    ~TBus()
    {
        close(FPeer);
        close(FListener);
    }
    TBus(const TBus&) = delete;
    TBus& operator=(const TBus&) = delete;

    // The accepted socket doesn't block, which is what ends the loop in Take once everything sent
    // has been read.
    void Accept() { FPeer = accept4(FListener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK); }

    // What the connection has sent, once it has had its turn.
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

    // bytes, with fds beside them as one sendmsg does.
    void Write(const std::string& text) { Write(TBytes(text.begin(), text.end())); }
    void Write(const TBytes& bytes, const std::vector<int>& fds = {})
    {
        iovec io{const_cast<std::uint8_t*>(bytes.data()), bytes.size()};
        msghdr m{};
        m.msg_iov = &io;
        m.msg_iovlen = 1;
        // Room for four descriptors, so fds may hold no more than that. The alignment is what the
        // cmsghdr placed at its start needs.
        alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int) * 4)] = {};
        if (!fds.empty()) {
            m.msg_control = control;
            m.msg_controllen = CMSG_SPACE(sizeof(int) * fds.size());
            cmsghdr* c = CMSG_FIRSTHDR(&m);
            c->cmsg_level = SOL_SOCKET;
            c->cmsg_type = SCM_RIGHTS;
            c->cmsg_len = CMSG_LEN(sizeof(int) * fds.size());
            std::memcpy(CMSG_DATA(c), fds.data(), sizeof(int) * fds.size());
        }
        ASSERT_EQ(sendmsg(FPeer, &m, MSG_NOSIGNAL), static_cast<ssize_t>(bytes.size()));
    }

    // Lets the connection in: OK, then the answer to NEGOTIATE_UNIX_FD, then
    // Hello's answer. Returns what it sent after Hello.
    std::vector<TBusMessage> Welcome(TBusConnection& bus, const std::string& answer)
    {
        Accept();
        Take(bus);
        Write("OK 0123456789abcdef0123456789abcdef\r\n");
        // Asked, and nothing more until answered.
        EXPECT_EQ(Take(bus), "NEGOTIATE_UNIX_FD\r\n");
        Write(answer + "\r\n");
        // BEGIN ends the text part of the conversation; after its 7 bytes the stream is binary
        // messages, Hello first.
        std::string begin = Take(bus);
        EXPECT_EQ(begin.compare(0, 7, "BEGIN\r\n"), 0);
        std::vector<TBusMessage> sent = Messages(begin.substr(7));
        EXPECT_FALSE(sent.empty());
        if (sent.empty())
            return sent;
        // The answer is matched by serial, so it must carry Hello's own. Once it has been read,
        // the connection knows its name.
        TBusMessage hello = TBusMessage::MethodReturn(sent[0].Serial());
        hello.SetSender("org.freedesktop.DBus");
        hello.Append().String(":1.42");
        Write(hello.Serialize(++FSerial));
        bus.Dispatch();
        EXPECT_EQ(bus.UniqueName(), ":1.42");
        // What stays is what the connection sent along with Hello, without waiting for its answer,
        // such as an AddMatch.
        sent.erase(sent.begin());
        return sent;
    }

    static std::vector<TBusMessage> Messages(const std::string& bytes)
    {
        std::vector<TBusMessage> messages;
        std::size_t pos = 0;
        while (pos < bytes.size()) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data()) + pos;
            const std::size_t size = TBusMessage::Frame(data, bytes.size() - pos);
            // 0 is too little data and FrameBad no message; a size beyond the rest is a message
            // not yet complete. Each ends the split, and the messages before it are kept.
            if (size == 0 || size == TBusMessage::FrameBad || size > bytes.size() - pos)
                break;
            TBusMessage m;
            EXPECT_TRUE(TBusMessage::Parse(data, size, m));
            messages.push_back(m);
            pos += size;
        }
        return messages;
    }

    // The signal /a a.b.C with one descriptor's index, naming fds of them in
    // its header.
    TBytes SignalWithFds(std::uint32_t fds)
    {
        TBytes out;
        std::string signature;
        bool broken = false;
        // Writing the header by hand lets a test name more descriptors than it sends. The writer
        // appends to out and reports a fault through broken.
        TBusWriter w(out, signature, false, broken);
        w.Byte('l').Byte(mtSignal).Byte(0).Byte(1).UInt32(4).UInt32(++FSerial);
        w.OpenArray("(yv)");
        w.OpenStruct().Byte(1).OpenVariant("o").ObjectPath("/a").Close().Close();
        w.OpenStruct().Byte(2).OpenVariant("s").String("a.b").Close().Close();
        w.OpenStruct().Byte(3).OpenVariant("s").String("C").Close().Close();
        w.OpenStruct().Byte(7).OpenVariant("s").String(":1.7").Close().Close();
        w.OpenStruct().Byte(8).OpenVariant("g").Signature("h").Close().Close();
        w.OpenStruct().Byte(9).OpenVariant("u").UInt32(fds).Close().Close();
        w.Close();
        EXPECT_FALSE(broken);
        // The header has to end on an 8-byte boundary before the body starts. The body is the
        // index 0, the first descriptor, whatever number fds names.
        out.resize((out.size() + 7) / 8 * 8, 0);
        out.insert(out.end(), {0, 0, 0, 0});
        return out;
    }

private:
    std::string Path() const { return FDir.Path().string() + "/bus"; }
    TTempDir FDir;
    TScopedEnv FEnv;
    int FListener = -1;
    int FPeer = -1;
    std::uint32_t FSerial = 100;
};

// A pipe, and whether its reading end has seen every writer go.
struct TPipe {
    int Read = -1;
    int Write = -1;
    TPipe()
    {
        int fds[2];
        EXPECT_EQ(pipe2(fds, O_CLOEXEC | O_NONBLOCK), 0);
        Read = fds[0];
        Write = fds[1];
    }
    // CloseWrite leaves -1, so the write end isn't closed a second time here, when its number may
    // already belong to another descriptor.
    ~TPipe()
    {
        close(Read);
        if (Write >= 0)
            close(Write);
    }
    void CloseWrite()
    {
        close(Write);
        Write = -1;
    }
    bool WritersGone() const
    {
        pollfd p{Read, POLLIN, 0};
        // POLLHUP comes when the last write end is closed, copies included, so a copy in the
        // socket's queue or kept by the connection still counts as a writer. The zero timeout
        // makes this a look, not a wait.
        return poll(&p, 1, 0) == 1 && (p.revents & POLLHUP);
    }
};

TEST(BusUnixFds, ADescriptorComesWithItsMessage)
{
    TBus server;
    TBusConnection bus(TestLoop(), bkSystem, true);
    std::vector<int> taken;
    TBusSlot match;
    ASSERT_TRUE(bus.AddMatch(match, Rule, [&](TBusMessage& m) {
        // Starts at 99 so that a failed read can't pass for the index 0.
        std::uint32_t index = 99;
        EXPECT_TRUE(TBusReader(m).ReadUnixFd(index));
        EXPECT_EQ(m.UnixFdCount(), 1u);
        taken.push_back(m.TakeUnixFd(index));
        EXPECT_EQ(m.TakeUnixFd(index), -1) << "taken once";
    }));
    server.Welcome(bus, "AGREE_UNIX_FD");

    TPipe pipe;
    // sendmsg gives the message its own copy. With the test's write end closed next, that copy is
    // the only one left, so WritersGone tells what became of it.
    server.Write(server.SignalWithFds(1), {pipe.Write});
    pipe.CloseWrite();
    bus.Dispatch();
    ASSERT_EQ(taken.size(), 1u);
    ASSERT_GE(taken[0], 0);
    // Ours now, and a command started meanwhile doesn't inherit it.
    EXPECT_TRUE(fcntl(taken[0], F_GETFD) & FD_CLOEXEC);
    EXPECT_FALSE(pipe.WritersGone());
    close(taken[0]);
    EXPECT_TRUE(pipe.WritersGone());
}

TEST(BusUnixFds, WhatNobodyTakesOrThatCameShortIsClosed)
{
    const struct {
        const char* Name;
        std::uint32_t Named; // in the header
        int Sent;
        bool Delivered;
    } cases[] = {
        {"not taken", 1, 1, true},
        {"fewer came than named", 2, 1, false},
        {"none came", 1, 0, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBus server;
        TBusConnection bus(TestLoop(), bkSystem, true);
        int heard = 0;
        TBusSlot match;
        ASSERT_TRUE(bus.AddMatch(match, Rule, [&](TBusMessage&) { ++heard; }));
        server.Welcome(bus, "AGREE_UNIX_FD");
        TPipe pipe;
        std::vector<int> fds(static_cast<std::size_t>(c.Sent), pipe.Write);
        server.Write(server.SignalWithFds(c.Named), fds);
        pipe.CloseWrite();
        bus.Dispatch();
        EXPECT_EQ(heard, c.Delivered ? 1 : 0);
        // A message handed over without TakeUnixFd and one dropped undelivered both let their
        // descriptor go. In the last case nothing was sent, and only the test's own end had to
        // close.
        EXPECT_TRUE(pipe.WritersGone());
        // The next message is read as ever, and given no one else's.
        server.Write(server.SignalWithFds(0));
        bus.Dispatch();
        EXPECT_EQ(heard, c.Delivered ? 2 : 1);
        EXPECT_TRUE(bus.Connected());
    }
}

TEST(BusUnixFds, ABusThatPassesNoneLetsTheConnectionGoOnWithout)
{
    TBus server;
    TBusConnection bus(TestLoop(), bkSystem, true);
    int heard = 0;
    TBusSlot match;
    ASSERT_TRUE(bus.AddMatch(match, Rule, [&](TBusMessage&) { ++heard; }));
    const std::vector<TBusMessage> sent = server.Welcome(bus, "ERROR");
    // Welcome has taken Hello off the list. The refused negotiation didn't hold up the rest: the
    // AddMatch still went out.
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].Member(), "AddMatch");
    // A message that names a descriptor can't have one.
    TPipe pipe;
    server.Write(server.SignalWithFds(1), {pipe.Write});
    pipe.CloseWrite();
    server.Write(server.SignalWithFds(0));
    bus.Dispatch();
    // Only the second signal, which names 0, is heard. The first is dropped because it names a
    // descriptor on a connection that was refused them, and the one sent with it is closed all the
    // same.
    EXPECT_EQ(heard, 1);
    EXPECT_TRUE(pipe.WritersGone());
}

} // namespace
