#include "platform/bus/systembus.h"

#include "platform/bus/busnames.h"
#include "platform/bus/busreader.h"
#include "platform/bus/busslot.h"
#include "platform/bus/busunixfds.h"
#include "platform/files/debuglog.h"
#include "platform/files/exception.h"

#include <FL/Fl.H>

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <utility>

namespace {

// Reads in pieces of this size, and at most this many pieces in one round,
// so that a flood of messages can't hold the program inside one round.
constexpr std::size_t ReadPiece = 4096;
constexpr int PiecesPerRound = 64;
// A buffer that grew past this for one large message is given back once it
// is empty: an idle program keeps no memory it used once.
constexpr std::size_t KeptBuffer = 16384;
// An authentication line longer than this is no answer of a bus.
constexpr std::size_t MaxAuthLine = 1024;

constexpr const char* NoReply = "org.freedesktop.DBus.Error.NoReply";

// Reads the clock that sd_bus_get_timeout gives its deadlines on, so the two can be subtracted. 2
// s and 500000 ns give 2000500.
std::uint64_t MonotonicNowUsec()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

std::uint64_t Micro(std::chrono::milliseconds ms)
{
    return ms.count() <= 0 ? 0 : static_cast<std::uint64_t>(ms.count()) * 1000u;
}

// EXTERNAL authentication names the user by the decimal digits of the uid,
// each written as two hex digits.
std::string AuthLine()
{
    char uid[32];
    std::snprintf(uid, sizeof uid, "%u", static_cast<unsigned>(geteuid()));
    std::string line(1, '\0');
    line += "AUTH EXTERNAL ";
    for (const char* p = uid; *p; ++p) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(*p));
        line += hex;
    }
    line += "\r\n";
    return line;
}

void LogAddMatchAnswer(TBusMessage& m)
{
    if (m.IsError() && DebugEnabled()) {
        std::string text;
        TBusReader(m).Read(text);
        DebugLog("bus refused a signal subscription: %s", text.empty() ? m.ErrorName().c_str() : text.c_str());
    }
}

} // namespace

TSystemBus::TSystemBus(TBusKind kind, bool acceptUnixFds) : FAcceptUnixFds(acceptUnixFds)
{
    const std::vector<TBusAddress> addresses = BusAddresses(kind);
    for (const TBusAddress& address : addresses) {
        if (Open(address))
            break;
    }
    if (FFd < 0) {
        DebugLog("cannot connect to the %s bus%s", kind == bkSession ? "session" : "system",
                 addresses.empty() ? ": no address to try" : "");
        return;
    }
    FState = sAuthenticating;
    FAuthOut = AuthLine();
    FAuthDue = MonotonicNowUsec() + Micro(AuthTimeout);
    // Hello goes first, as the bus wants; the rest may follow at once.
    TBusMessage hello = TBusMessage::MethodCall(BusNames::DBus::Name, BusNames::DBus::Path,
                                                BusNames::DBus::Interface, "Hello");
    Call(hello, nullptr, [this](TBusMessage& m) {
        if (m.IsError() || !TBusReader(m).Read(FUniqueName)) {
            if (FState == sRunning)
                FFailure = "the bus refused Hello";
        }
    });
    Arm();
}

TSystemBus::~TSystemBus()
{
    Disarm();
    FPosted.clear();
    // Queued one-way requests still go out if the socket takes them now;
    // waiting for a stuck daemon at exit would be worse than losing them.
    if (FState == sRunning || FState == sAuthenticating)
        Flush();
    if (FFd >= 0)
        close(FFd);
    CloseUnixFds(FInFds);
    for (TCall& call : FCalls) {
        if (call.Slot)
            call.Slot->FBus = nullptr;
    }
    for (TMatch& match : FMatches) {
        if (match.Slot)
            match.Slot->FBus = nullptr;
    }
}

bool TSystemBus::Open(const TBusAddress& address)
{
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    socklen_t length;
    if (address.Abstract) {
        if (address.Path.size() + 1 > sizeof addr.sun_path)
            return false;
        addr.sun_path[0] = '\0';
        std::memcpy(addr.sun_path + 1, address.Path.data(), address.Path.size());
        length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + 1 + address.Path.size());
    } else {
        if (address.Path.size() >= sizeof addr.sun_path)
            return false;
        std::memcpy(addr.sun_path, address.Path.data(), address.Path.size());
        length = static_cast<socklen_t>(sizeof addr);
    }
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0)
        return false;
    int r;
    do {
        r = connect(fd, reinterpret_cast<const sockaddr*>(&addr), length);
    } while (r < 0 && errno == EINTR);
    if (r < 0) {
        // Refused, absent, or a backlog so full that waiting could last: the
        // next address, or none.
        DebugLog("cannot connect to %s%s: %s", address.Abstract ? "@" : "", address.Path.c_str(),
                 std::strerror(errno));
        close(fd);
        return false;
    }
    FFd = fd;
    return true;
}

bool TSystemBus::Queue(const TBusMessage& message, std::uint32_t& serial)
{
    if (FState != sRunning && FState != sAuthenticating)
        return false;
    if (++FLastSerial == 0)
        ++FLastSerial;
    serial = FLastSerial;
    const std::vector<std::uint8_t> bytes = message.Serialize(serial);
    if (bytes.empty()) {
        DebugLog("a bus message to %s %s was malformed, not sent", message.Path().c_str(), message.Member().c_str());
        return false;
    }
    FOut.insert(FOut.end(), bytes.begin(), bytes.end());
    return true;
}

bool TSystemBus::Call(const TBusMessage& call, TBusSlot* slot, TBusHandler handler, std::chrono::milliseconds timeout)
{
    if (slot)
        slot->Reset();
    std::uint32_t serial = 0;
    if (!Queue(call, serial))
        return false;
    const unsigned id = ++FLastId;
    FCalls.push_back(TCall{id, serial, MonotonicNowUsec() + Micro(timeout), std::move(handler), slot});
    if (slot) {
        slot->FBus = this;
        slot->FId = id;
    }
    return true;
}

bool TSystemBus::Send(const TBusMessage& message)
{
    if (message.Type() != mtMethodCall) {
        std::uint32_t serial = 0;
        return Queue(message, serial);
    }
    TBusMessage flagged = message;
    flagged.SetFlags(static_cast<std::uint8_t>(flagged.Flags() | TBusMessage::NoReplyExpected));
    std::uint32_t serial = 0;
    return Queue(flagged, serial);
}

bool TSystemBus::AddMatch(TBusSlot& slot, const std::string& rule, TBusHandler handler)
{
    slot.Reset();
    TBusMatchRule parsed;
    if (!parsed.Parse(rule) || !Connected())
        return false;
    TBusMessage add = TBusMessage::MethodCall(BusNames::DBus::Name, BusNames::DBus::Path, BusNames::DBus::Interface,
                                              "AddMatch");
    add.Append().String(rule);
    if (!Call(add, nullptr, LogAddMatchAnswer))
        return false;
    const unsigned id = ++FLastId;
    FMatches.push_back(TMatch{id, parsed, rule, std::move(handler), &slot});
    slot.FBus = this;
    slot.FId = id;
    return true;
}

void TSystemBus::Release(unsigned id)
{
    for (auto it = FCalls.begin(); it != FCalls.end(); ++it) {
        if (it->Id == id) {
            FCalls.erase(it);
            return;
        }
    }
    for (auto it = FMatches.begin(); it != FMatches.end(); ++it) {
        if (it->Id != id)
            continue;
        // The bus stops sending what nobody here wants: a mouse's charge is
        // no reason to wake.
        TBusMessage remove = TBusMessage::MethodCall(BusNames::DBus::Name, BusNames::DBus::Path,
                                                     BusNames::DBus::Interface, "RemoveMatch");
        remove.Append().String(it->Text);
        FMatches.erase(it);
        if (FState == sRunning || FState == sAuthenticating) {
            Send(remove);
            if (!FProcessing)
                Arm();
        }
        return;
    }
}

void TSystemBus::FdReady(int, void* data)
{
    Guarded([data] { static_cast<TSystemBus*>(data)->Dispatch(); });
}

void TSystemBus::TimerDue(void* data)
{
    Guarded([data] {
        auto* self = static_cast<TSystemBus*>(data);
        // An FLTK timeout fires once, so the flag has to drop before Dispatch reaches Arm.
        self->FTimerArmed = false;
        self->Dispatch();
    });
}

void TSystemBus::Dispatch()
{
    if (FProcessing) {
        // A handler's modal box runs the event loop inside a round: the
        // socket stays unwatched until the round is over (and re-arms it),
        // rather than waking the loop again and again for data it can't take.
        Disarm();
        return;
    }
    Process();
    RunPosted();
    Arm();
}

bool TSystemBus::Flush()
{
    bool wrote = false;
    const auto write = [&](const std::uint8_t* data, std::size_t size, std::size_t& done) {
        while (done < size) {
            const ssize_t n = send(FFd, data + done, size - done, MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0) {
                done += static_cast<std::size_t>(n);
                wrote = true;
                continue;
            }
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return false;
            FFailure = "cannot write to the bus";
            return false;
        }
        return true;
    };
    if (!FAuthOut.empty()) {
        std::size_t done = 0;
        const bool all = write(reinterpret_cast<const std::uint8_t*>(FAuthOut.data()), FAuthOut.size(), done);
        FAuthOut.erase(0, done);
        if (!all)
            return wrote;
    }
    if (FState == sRunning && FOutPos < FOut.size()) {
        write(FOut.data(), FOut.size(), FOutPos);
        if (FOutPos == FOut.size()) {
            FOut.clear();
            FOutPos = 0;
            if (FOut.capacity() > KeptBuffer)
                std::vector<std::uint8_t>().swap(FOut);
        }
    }
    return wrote;
}

bool TSystemBus::Receive()
{
    if (FEnded)
        return false;
    bool read = false;
    // Keep what is still unread at the front, and only that.
    if (FInPos > 0) {
        FIn.erase(FIn.begin(), FIn.begin() + static_cast<std::ptrdiff_t>(FInPos));
        FInPos = 0;
    }
    for (int piece = 0; piece < PiecesPerRound; ++piece) {
        std::uint8_t buffer[ReadPiece];
        // Descriptors only once the bus agreed to pass them.
        std::deque<int>* fds = FUnixFds ? &FInFds : nullptr;
        const ssize_t n = ReceiveWithUnixFds(FFd, buffer, sizeof buffer, fds);
        if (n > 0) {
            FIn.insert(FIn.end(), buffer, buffer + n);
            read = true;
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
            break;
        // The bus has closed its side (or the socket failed): what came
        // before still counts.
        FEnded = true;
        break;
    }
    return read;
}

bool TSystemBus::ReadAuth()
{
    const auto* begin = reinterpret_cast<const char*>(FIn.data()) + FInPos;
    const std::string pending(begin, FIn.size() - FInPos);
    const std::size_t end = pending.find("\r\n");
    if (end == std::string::npos) {
        if (pending.size() > MaxAuthLine)
            FFailure = "the bus's authentication answer is too long";
        return false;
    }
    const std::string line = pending.substr(0, end);
    FInPos += end + 2;
    if (FNegotiating) {
        // AGREE_UNIX_FD, or an ERROR: then the connection goes on without.
        FNegotiating = false;
        FUnixFds = line == "AGREE_UNIX_FD";
        if (!FUnixFds)
            DebugLog("the bus passes no file descriptors: %.100s", line.c_str());
        FAuthOut += "BEGIN\r\n";
        FState = sRunning;
        return true;
    }
    // "OK <the server's guid>": we are in. Anything else (REJECTED, ERROR,
    // DATA, or what no bus says) ends the attempt: EXTERNAL is the one
    // mechanism a local bus must take.
    if (line.compare(0, 3, "OK ") != 0) {
        DebugLog("bus authentication failed: %.100s", line.c_str());
        FFailure = "authentication failed";
        return false;
    }
    if (FAcceptUnixFds) {
        FAuthOut += "NEGOTIATE_UNIX_FD\r\n";
        FNegotiating = true;
        return true;
    }
    FAuthOut += "BEGIN\r\n";
    FState = sRunning;
    return true;
}

bool TSystemBus::ReadMessages()
{
    bool handled = false;
    while (FState == sRunning && !FFailure) {
        const std::uint8_t* data = FIn.data() + FInPos;
        const std::size_t size = FIn.size() - FInPos;
        const std::size_t frame = TBusMessage::Frame(data, size);
        if (frame == TBusMessage::FrameBad) {
            // Without a length to trust, the stream can't be followed.
            FFailure = "the bus sent something that is no message";
            break;
        }
        if (frame == 0 || frame > size)
            break;
        TBusMessage m;
        const bool parsed = TBusMessage::Parse(data, frame, m);
        FInPos += frame;
        handled = true;
        if (!parsed) {
            // A malformed message is dropped; its length was sound, so the
            // next one can still be read. Whose descriptors came with it is
            // unknown now: none is handed to a later message.
            DebugLog("a malformed message from the bus was dropped");
            CloseUnixFds(FInFds);
            continue;
        }
        if (!TakeUnixFds(m))
            continue;
        Deliver(m);
    }
    if (FInPos == FIn.size()) {
        FIn.clear();
        FInPos = 0;
        if (FIn.capacity() > KeptBuffer)
            std::vector<std::uint8_t>().swap(FIn);
    }
    return handled;
}

bool TSystemBus::TakeUnixFds(TBusMessage& m)
{
    const std::uint32_t count = m.UnixFdCount();
    if (count == 0)
        return true;
    // A message's descriptors come with its first bytes, so all of them are
    // here once the message is whole.
    if (count > FInFds.size()) {
        DebugLog("a message from the bus without the %u descriptors it names was dropped", count);
        CloseUnixFds(FInFds);
        return false;
    }
    std::vector<int> fds(FInFds.begin(), FInFds.begin() + count);
    FInFds.erase(FInFds.begin(), FInFds.begin() + count);
    m.AttachUnixFds(std::make_shared<TBusUnixFds>(std::move(fds)));
    return true;
}

void TSystemBus::Deliver(TBusMessage& m)
{
    switch (m.Type()) {
    case mtMethodReturn:
    case mtError:
        for (auto it = FCalls.begin(); it != FCalls.end(); ++it) {
            if (it->Serial == m.ReplySerial()) {
                TCall call = std::move(*it);
                FCalls.erase(it);
                Answer(std::move(call), m);
                return;
            }
        }
        return; // an answer nobody waits for any more
    case mtSignal: {
        // A handler may let go of any match, its own too: each runs only if
        // it is still there when its turn comes, from a copy.
        std::vector<unsigned> ids;
        for (const TMatch& match : FMatches) {
            if (match.Rule.Matches(m))
                ids.push_back(match.Id);
        }
        for (const unsigned id : ids) {
            for (const TMatch& match : FMatches) {
                if (match.Id != id)
                    continue;
                const TBusHandler handler = match.Handler;
                Guarded([&] { handler(m); });
                break;
            }
        }
        return;
    }
    case mtMethodCall:
        // This side offers nothing to call.
        if (!(m.Flags() & TBusMessage::NoReplyExpected) && !m.Sender().empty()) {
            TBusMessage error = TBusMessage::Error(m.Serial(), "org.freedesktop.DBus.Error.UnknownMethod",
                                                   "No such method here");
            error.SetDestination(m.Sender());
            Send(error);
        }
        return;
    default:
        return;
    }
}

void TSystemBus::Answer(TCall call, TBusMessage& answer)
{
    // The slot lets go first: a handler may start the next call on it.
    if (call.Slot) {
        call.Slot->FBus = nullptr;
        call.Slot->FId = 0;
    }
    if (call.Handler)
        Guarded([&] { call.Handler(answer); });
}

void TSystemBus::Expire()
{
    const std::uint64_t now = MonotonicNowUsec();
    if (FState == sAuthenticating && now >= FAuthDue) {
        FFailure = "the bus did not authenticate us in time";
        return;
    }
    for (;;) {
        auto due = std::find_if(FCalls.begin(), FCalls.end(), [now](const TCall& c) { return c.Due <= now; });
        if (due == FCalls.end())
            return;
        TCall call = std::move(*due);
        FCalls.erase(due);
        TBusMessage timedOut = TBusMessage::Error(call.Serial, NoReply, "Method call timed out");
        Answer(std::move(call), timedOut);
    }
}

bool TSystemBus::Process()
{
    if (FState == sClosed || FState == sClosing || FProcessing)
        return false;
    // A handler that opens a modal box runs the event loop again; the read
    // that is being taken apart waits for it.
    FProcessing = true;
    bool progress = Flush();
    progress = Receive() || progress;
    // OK, and the answer to NEGOTIATE_UNIX_FD when that was asked.
    while (FState == sAuthenticating && !FFailure && ReadAuth()) {
        progress = true;
        Flush(); // BEGIN, then the messages that waited for it
    }
    if (FState == sRunning)
        progress = ReadMessages() || progress;
    if (!FFailure)
        Expire();
    if (!FFailure)
        progress = Flush() || progress;
    FProcessing = false;
    // Every whole message that came before the end has been handled.
    if (!FFailure && FEnded)
        FFailure = "the bus closed the connection";
    if (FFailure) {
        Lose(FFailure);
        return true;
    }
    return progress;
}

void TSystemBus::Lose(const char* reason)
{
    if (FState == sClosed || FState == sClosing)
        return;
    DebugLog("bus connection lost: %s", reason);
    Disarm();
    FState = sClosing;
    close(FFd);
    FFd = -1;
    FIn.clear();
    FInPos = 0;
    FOut.clear();
    FOutPos = 0;
    FAuthOut.clear();
    CloseUnixFds(FInFds);
    // Every call still waiting hears that no answer will come, in the order
    // they were sent; nothing new can be sent while they do.
    std::vector<TCall> calls = std::move(FCalls);
    FCalls.clear();
    for (TCall& call : calls) {
        TBusMessage lost = TBusMessage::Error(call.Serial, NoReply, "Connection terminated");
        Answer(std::move(call), lost);
    }
    FState = sClosed;
    FFailure = nullptr;
    // A listener may unsubscribe itself or others: each runs only if it is
    // still subscribed when its turn comes.
    std::vector<unsigned> ids;
    for (const auto& listener : FDisconnectListeners)
        ids.push_back(listener.first);
    for (const unsigned id : ids) {
        for (const auto& listener : FDisconnectListeners) {
            if (listener.first != id)
                continue;
            const std::function<void()> action = listener.second;
            Guarded(action);
            break;
        }
    }
}

void TSystemBus::RunPosted()
{
    // One at a time from the front: an action may run a nested event loop
    // that dispatches the bus (and the rest of this queue) again.
    while (!FPosted.empty()) {
        // Moved out and popped before it runs, so a nested dispatch or a Cancel can change the
        // queue without touching the running action.
        auto action = std::move(FPosted.front().second);
        FPosted.pop_front();
        if (action)
            Guarded(action);
    }
}

void TSystemBus::Post(const void* owner, std::function<void()> action)
{
    // Queuing wakes nothing: the action waits for the next Dispatch or the end of RunUntil.
    FPosted.emplace_back(owner, std::move(action));
}

void TSystemBus::Cancel(const void* owner)
{
    for (auto it = FPosted.begin(); it != FPosted.end();) {
        if (it->first == owner)
            it = FPosted.erase(it);
        else
            ++it;
    }
}

bool TSystemBus::WantWrite() const
{
    return !FAuthOut.empty() || (FState == sRunning && FOutPos < FOut.size());
}

std::uint64_t TSystemBus::NextDue() const
{
    std::uint64_t due = FState == sAuthenticating ? FAuthDue : UINT64_MAX;
    for (const TCall& call : FCalls)
        due = std::min(due, call.Due);
    return due;
}

void TSystemBus::Arm()
{
    if (FState != sRunning && FState != sAuthenticating)
        return;

    const int want = FL_READ | (WantWrite() ? FL_WRITE : 0);
    if (want != FWatched) {
        if (FWatched)
            Fl::remove_fd(FFd);
        Fl::add_fd(FFd, want, FdReady, this);
        FWatched = want;
    }

    if (FTimerArmed) {
        Fl::remove_timeout(TimerDue, this);
        FTimerArmed = false;
    }
    // Only while a call waits (or the bus has yet to let us in): idle, no
    // timer runs.
    const std::uint64_t due = NextDue();
    if (due != UINT64_MAX) {
        const std::uint64_t now = MonotonicNowUsec();
        const double delay = due > now ? static_cast<double>(due - now) / 1e6 : 0.0;
        Fl::add_timeout(delay, TimerDue, this);
        FTimerArmed = true;
    }
}

void TSystemBus::Disarm()
{
    if (FWatched) {
        Fl::remove_fd(FFd);
        FWatched = 0;
    }
    if (FTimerArmed) {
        Fl::remove_timeout(TimerDue, this);
        FTimerArmed = false;
    }
}

TSystemBus::TSubscription TSystemBus::SubscribeDisconnect(std::function<void()> listener)
{
    const unsigned id = ++FLastListenerId;
    FDisconnectListeners.emplace_back(id, std::move(listener));
    return TSubscription(this, id);
}

TSystemBus::TSubscription::TSubscription(TSubscription&& other) noexcept
    : FBus(std::exchange(other.FBus, nullptr)), FId(std::exchange(other.FId, 0u))
{
}

TSystemBus::TSubscription& TSystemBus::TSubscription::operator=(TSubscription&& other) noexcept
{
    if (this != &other) {
        Reset();
        FBus = std::exchange(other.FBus, nullptr);
        FId = std::exchange(other.FId, 0u);
    }
    return *this;
}

void TSystemBus::TSubscription::Reset()
{
    // A subscription still held must be reset before its bus is destroyed, as the list is reached
    // through a plain pointer.
    if (!FBus)
        return;
    auto& listeners = FBus->FDisconnectListeners;
    for (auto it = listeners.begin(); it != listeners.end(); ++it) {
        if (it->first == FId) {
            listeners.erase(it);
            break;
        }
    }
    FBus = nullptr;
    FId = 0;
}

bool TSystemBus::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
{
    const std::uint64_t deadline = MonotonicNowUsec() + Micro(limit);
    while (Connected() && !done()) {
        const bool progress = Process();
        if (!Connected() || done())
            break;
        if (progress)
            continue;
        const std::uint64_t now = MonotonicNowUsec();
        if (now >= deadline)
            break;
        // Wake for the socket, the limit, or the first call's deadline.
        const std::uint64_t until = std::min(deadline, NextDue());
        const std::uint64_t wait = until > now ? until - now : 0;
        pollfd p{FFd, static_cast<short>(POLLIN | (WantWrite() ? POLLOUT : 0)), 0};
        const int r = poll(&p, 1, static_cast<int>((wait + 999) / 1000));
        if (r < 0 && errno != EINTR)
            break;
    }
    RunPosted();
    Arm();
    return done();
}
