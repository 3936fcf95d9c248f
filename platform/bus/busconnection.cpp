#include "platform/bus/busconnection.h"

#include "platform/bus/busnames.h"
#include "platform/bus/busreader.h"
#include "platform/bus/busslot.h"
#include "platform/bus/busunixfds.h"
#include "platform/base/debuglog.h"
#include "platform/base/exception.h"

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

// A fault that comes back within this of the last rejoin waits before the
// next, twice as long each time (from the first delay up to the last).
constexpr std::chrono::milliseconds RejoinCalm{60000};
constexpr std::chrono::milliseconds FirstRejoinDelay{1000};
constexpr std::chrono::milliseconds LastRejoinDelay{64000};

constexpr const char* NoReply = "org.freedesktop.DBus.Error.NoReply";

using namespace BusNames;

// A name that only the bus can tell the owner of: not a unique name, not the
// bus's own.
bool WellKnown(const std::string& name)
{
    return !name.empty() && name[0] != ':' && name != DBus::Name;
}

const char* Text(const std::string& s)
{
    return s.empty() ? "(none)" : s.c_str();
}

// The server's GUID after OK: 32 hex digits.
bool ValidGuid(const std::string& guid)
{
    if (guid.size() != 32)
        return false;
    for (const char c : guid) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F')))
            return false;
    }
    return true;
}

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

TBusConnection::TBusConnection(TEventLoop& loop, TBusKind kind, bool acceptUnixFds)
    : FLoop(loop), FKind(kind), FAcceptUnixFds(acceptUnixFds)
{
    if (Join())
        Arm();
}

TBusConnection::~TBusConnection()
{
    Disarm();
    if (FRejoinArmed)
        FLoop.Arm(-1, RejoinDue, this);
    if (FPostedArmed)
        FLoop.Arm(-1, PostedDue, this);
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

bool TBusConnection::Join()
{
    const std::vector<TBusAddress> addresses = BusAddresses(FKind);
    for (const TBusAddress& address : addresses) {
        if (Open(address)) {
            FGuid = address.Guid;
            break;
        }
    }
    if (FFd < 0) {
        DebugLog("cannot connect to the %s bus%s", FKind == bkSession ? "session" : "system",
                 addresses.empty() ? ": no address to try" : "");
        return false;
    }
    FState = sAuthenticating;
    FUniqueName.clear();
    FAuthOut = AuthLine();
    FAuthDue = MonotonicNowUsec() + Micro(AuthTimeout);
    // Hello goes first, as the bus wants; the rest may follow at once.
    const TBusMessage hello = TBusMessage::MethodCall(DBus::Name, DBus::Path, DBus::Interface, "Hello");
    Call(hello, nullptr, [this](TBusMessage& m) { Welcomed(m); });
    FHelloSerial = FLastSerial;
    // After a fault, the matches still held are asked for again.
    std::vector<std::pair<TBusMatchRule, std::string>> rules;
    for (const TMatch& match : FMatches) {
        if (match.Slot)
            rules.emplace_back(match.Rule, match.Text);
    }
    for (const auto& rule : rules)
        Request(rule.first, rule.second);
    return true;
}

void TBusConnection::Welcomed(TBusMessage& m)
{
    if (FState != sRunning)
        return; // lost before the answer came
    std::string name;
    if (m.IsError() || !TBusReader(m).Read(name) || name.size() < 2 || name[0] != ':' ||
        (!m.Destination().empty() && m.Destination() != name)) {
        FFailure = "the bus refused Hello";
        return;
    }
    FUniqueName = name;
    if (!FRejoining)
        return;
    FRejoining = false;
    DebugLog("joined the bus again as %s", name.c_str());
    RunListeners(FRejoinListeners);
}

bool TBusConnection::Open(const TBusAddress& address)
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

bool TBusConnection::Queue(const TBusMessage& message, std::uint32_t& serial)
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
    if (FOut.size() - FOutPos + bytes.size() > MaxQueued) {
        DebugLog("the bus takes nothing from us: %s %s not sent, %zu bytes wait already", message.Path().c_str(),
                 message.Member().c_str(), FOut.size() - FOutPos);
        return false;
    }
    FOut.insert(FOut.end(), bytes.begin(), bytes.end());
    return true;
}

bool TBusConnection::Call(const TBusMessage& call, TBusSlot* slot, TBusHandler handler,
                          std::chrono::milliseconds timeout)
{
    if (slot)
        slot->Reset();
    if (!Connected())
        return false;
    // Who may answer: the bus for its own calls (and those without a
    // destination, which are the bus's), the unique name called, or the
    // owner of a well-known name, whom the bus tells us of before the answer.
    const std::string& destination = call.Destination();
    std::vector<std::string> senders;
    if (WellKnown(destination)) {
        const TPeer* peer = Follow(destination);
        if (!peer)
            return false;
        if (!peer->Owner.empty())
            senders.push_back(peer->Owner);
    } else {
        senders.push_back(destination.empty() ? std::string(DBus::Name) : destination);
    }
    std::uint32_t serial = 0;
    if (!Queue(call, serial))
        return false;
    const unsigned id = ++FLastId;
    FCalls.push_back(TCall{id, serial, MonotonicNowUsec() + Micro(timeout), std::move(handler), slot, destination,
                           std::move(senders)});
    if (slot) {
        slot->FBus = this;
        slot->FId = id;
    }
    return true;
}

bool TBusConnection::Send(const TBusMessage& message)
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

bool TBusConnection::AddMatch(TBusSlot& slot, const std::string& rule, TBusHandler handler)
{
    slot.Reset();
    TBusMatchRule parsed;
    if (!parsed.Parse(rule) || !Connected() || !Request(parsed, rule))
        return false;
    const unsigned id = ++FLastId;
    FMatches.push_back(TMatch{id, parsed, rule, std::move(handler), &slot});
    slot.FBus = this;
    slot.FId = id;
    return true;
}

bool TBusConnection::Request(const TBusMatchRule& rule, const std::string& text)
{
    // A signal of a well-known sender's counts only from its owner.
    if (WellKnown(rule.Sender()) && !Follow(rule.Sender()))
        return false;
    TBusMessage add = TBusMessage::MethodCall(DBus::Name, DBus::Path, DBus::Interface, "AddMatch");
    add.Append().String(text);
    return Call(add, nullptr, LogAddMatchAnswer);
}

TBusConnection::TPeer* TBusConnection::FindPeer(const std::string& name)
{
    for (TPeer& peer : FPeers) {
        if (peer.Name == name)
            return &peer;
    }
    return nullptr;
}

TBusConnection::TPeer* TBusConnection::Follow(const std::string& name)
{
    if (TPeer* peer = FindPeer(name))
        return peer;
    // Following first, then asking: the bus answers in order, so the answer
    // comes before any answer or signal of the name's that follows, and a
    // change that comes before the answer is one the answer already holds.
    // The names are the program's own few, followed while connected.
    const std::string rule = SignalRule(DBus::Name, DBus::Path, DBus::Interface, DBus::NameOwnerChanged, name.c_str());
    TBusMatchRule parsed;
    if (!parsed.Parse(rule))
        return nullptr;
    TBusMessage add = TBusMessage::MethodCall(DBus::Name, DBus::Path, DBus::Interface, "AddMatch");
    add.Append().String(rule);
    TBusMessage ask = TBusMessage::MethodCall(DBus::Name, DBus::Path, DBus::Interface, "GetNameOwner");
    ask.Append().String(name);
    if (!Call(add, nullptr, LogAddMatchAnswer))
        return nullptr;
    const bool asked = Call(ask, nullptr, [this, name](TBusMessage& m) {
        std::string owner;
        if (!m.IsError() && TBusReader(m).Read(owner))
            Owned(name, owner);
    });
    if (!asked)
        return nullptr;
    FMatches.push_back(TMatch{++FLastId, parsed, rule,
                              [this, name](TBusMessage& m) {
                                  std::string changed, oldOwner, newOwner;
                                  TBusReader reader(m);
                                  if (reader.Read(changed) && reader.Read(oldOwner) && reader.Read(newOwner) &&
                                      changed == name)
                                      Owned(name, newOwner);
                              },
                              nullptr});
    FPeers.push_back(TPeer{name, ""});
    return &FPeers.back();
}

void TBusConnection::Owned(const std::string& name, const std::string& owner)
{
    TPeer* peer = FindPeer(name);
    if (!peer)
        return;
    peer->Owner = owner;
    if (owner.empty())
        return;
    // A call still waiting may have reached the new owner.
    for (TCall& call : FCalls) {
        if (call.Destination == name &&
            std::find(call.Senders.begin(), call.Senders.end(), owner) == call.Senders.end())
            call.Senders.push_back(owner);
    }
}

void TBusConnection::Release(unsigned id)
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

void TBusConnection::FdReady(int, void* data)
{
    Guarded([data] { static_cast<TBusConnection*>(data)->Dispatch(); });
}

void TBusConnection::TimerDue(void* data)
{
    Guarded([data] {
        auto* self = static_cast<TBusConnection*>(data);
        self->FTimerArmed = false;
        self->Dispatch();
    });
}

void TBusConnection::Dispatch()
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

bool TBusConnection::Flush()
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

bool TBusConnection::Receive()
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

bool TBusConnection::ReadAuth()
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
    const std::string guid = line.substr(3);
    if (!ValidGuid(guid)) {
        DebugLog("the bus's GUID is malformed: %.100s", guid.c_str());
        FFailure = "authentication failed";
        return false;
    }
    if (!FGuid.empty() && guid != FGuid) {
        DebugLog("the bus's GUID %s is not %.100s, the one its address names", guid.c_str(), FGuid.c_str());
        FFailure = "the bus is not the one its address names";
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

bool TBusConnection::ReadMessages()
{
    bool handled = false;
    while (FState == sRunning && !FFailure) {
        const std::size_t size = FIn.size() - FInPos;
        if (FSkip > 0) {
            // What nobody wants goes unread, as it comes.
            const std::size_t skipped = std::min(FSkip, size);
            FInPos += skipped;
            FSkip -= skipped;
            handled = handled || skipped > 0;
            if (FSkip > 0)
                break;
            FPartialSince = 0;
            continue;
        }
        const std::uint8_t* data = FIn.data() + FInPos;
        const std::size_t frame = TBusMessage::Frame(data, size);
        if (frame == TBusMessage::FrameBad) {
            // Without a length to trust, the stream can't be followed.
            FFailure = "the bus sent something that is no message";
            break;
        }
        if (frame == 0)
            break;
        const std::size_t header = TBusMessage::HeaderSize(data);
        if (!FHaveHeader) {
            if (size < header)
                break;
            TBusMessage m;
            handled = true;
            if (!TBusMessage::ParseHeader(data, header, m)) {
                // A malformed message is dropped; its length was sound, so
                // the next one can still be read. Whose descriptors came
                // with it is unknown now: none is handed to a later message.
                DebugLog("a message from the bus with a malformed header was dropped");
                CloseUnixFds(FInFds);
                FSkip = frame;
                continue;
            }
            // A message's descriptors come with its first bytes: they are
            // here with its header, and go with it, wanted or not.
            if (!Sift(m)) {
                DropUnixFds(m.UnixFdCount());
                FSkip = frame;
                continue;
            }
            if (!TakeUnixFds(m)) {
                FSkip = frame;
                continue;
            }
            FHeader = std::move(m);
            FHaveHeader = true;
        }
        if (size < frame)
            break;
        TBusMessage m = std::move(FHeader);
        FHaveHeader = false;
        FInPos += frame;
        FPartialSince = 0;
        handled = true;
        if (!m.TakeBody(data + header, frame - header)) {
            DebugLog("a message from %s with a malformed body was dropped", Text(m.Sender()));
            continue;
        }
        Deliver(m);
    }
    if (FInPos == FIn.size()) {
        FIn.clear();
        FInPos = 0;
        if (FIn.capacity() > KeptBuffer)
            std::vector<std::uint8_t>().swap(FIn);
    }
    // A message begun and not yet whole: the wait for the rest is bounded.
    if (FIn.size() > FInPos || FSkip > 0) {
        if (FPartialSince == 0)
            FPartialSince = MonotonicNowUsec();
    } else {
        FPartialSince = 0;
    }
    return handled;
}

bool TBusConnection::TakeUnixFds(TBusMessage& m)
{
    const std::uint32_t count = m.UnixFdCount();
    if (count == 0)
        return true;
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

void TBusConnection::DropUnixFds(std::uint32_t count)
{
    for (; count > 0 && !FInFds.empty(); --count) {
        close(FInFds.front());
        FInFds.pop_front();
    }
}

bool TBusConnection::Sift(const TBusMessage& m)
{
    if (FUniqueName.empty()) {
        // Until Hello is answered, the bus says nothing else.
        if ((m.Type() == mtMethodReturn || m.Type() == mtError) && m.ReplySerial() == FHelloSerial &&
            m.Sender() == DBus::Name)
            return true;
        FFailure = "the bus's first message was not its answer to Hello";
        return false;
    }
    if (!m.Destination().empty() && m.Destination() != FUniqueName) {
        DebugLog("a message from %s to %s dropped: not for us", Text(m.Sender()), m.Destination().c_str());
        return false;
    }
    switch (m.Type()) {
    case mtMethodReturn:
    case mtError:
        return FindCall(m, true) != FCalls.end();
    case mtSignal:
        for (const TMatch& match : FMatches) {
            if (Wants(match, m, true))
                return true;
        }
        return false;
    case mtMethodCall:
        // This side offers nothing to call.
        if (!(m.Flags() & TBusMessage::NoReplyExpected) && !m.Sender().empty()) {
            TBusMessage error = TBusMessage::Error(m.Serial(), "org.freedesktop.DBus.Error.UnknownMethod",
                                                   "No such method here");
            error.SetDestination(m.Sender());
            Send(error);
        }
        return false;
    default:
        return false;
    }
}

std::vector<TBusConnection::TCall>::iterator TBusConnection::FindCall(const TBusMessage& m, bool log)
{
    const auto call = std::find_if(FCalls.begin(), FCalls.end(),
                                   [&](const TCall& c) { return c.Serial == m.ReplySerial(); });
    if (call == FCalls.end()) {
        if (log)
            DebugLog("an answer from %s to serial %u dropped: no call of ours waits for it", Text(m.Sender()),
                     m.ReplySerial());
        return FCalls.end();
    }
    // The bus answers for a peer that can't (gone, refused by policy), with
    // an error; a method's own answer comes from the peer called.
    const bool fromPeer = std::find(call->Senders.begin(), call->Senders.end(), m.Sender()) != call->Senders.end();
    if (!fromPeer && !(m.IsError() && m.Sender() == DBus::Name)) {
        if (log)
            DebugLog("an answer from %s to our call to %s dropped: not from its owner", Text(m.Sender()),
                     Text(call->Destination));
        return FCalls.end();
    }
    // Hello's answer names us; it is checked against that name.
    const bool hello = FUniqueName.empty() && call->Serial == FHelloSerial;
    if (!hello && m.Destination() != FUniqueName) {
        if (log)
            DebugLog("an answer from %s to %s dropped: not addressed to us", Text(m.Sender()),
                     Text(m.Destination()));
        return FCalls.end();
    }
    return call;
}

bool TBusConnection::Wants(const TMatch& match, const TBusMessage& m, bool headerOnly)
{
    if (headerOnly ? !match.Rule.MayMatch(m) : !match.Rule.Matches(m))
        return false;
    if (!WellKnown(match.Rule.Sender()))
        return true;
    // Anyone may send a signal straight to us, past the rule's sender.
    const TPeer* peer = FindPeer(match.Rule.Sender());
    return peer && !peer->Owner.empty() && peer->Owner == m.Sender();
}

void TBusConnection::Deliver(TBusMessage& m)
{
    switch (m.Type()) {
    case mtMethodReturn:
    case mtError: {
        const auto found = FindCall(m, false);
        if (found == FCalls.end())
            return; // let go of while its answer came
        TCall call = std::move(*found);
        FCalls.erase(found);
        Answer(std::move(call), m);
        return;
    }
    case mtSignal: {
        // A handler may let go of any match, its own too: each runs only if
        // it is still there when its turn comes, from a copy.
        std::vector<unsigned> ids;
        for (const TMatch& match : FMatches) {
            if (Wants(match, m, false))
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
    default:
        return;
    }
}

void TBusConnection::Answer(TCall call, TBusMessage& answer)
{
    // The slot lets go first: a handler may start the next call on it.
    if (call.Slot) {
        call.Slot->FBus = nullptr;
        call.Slot->FId = 0;
    }
    if (call.Handler)
        Guarded([&] { call.Handler(answer); });
}

void TBusConnection::Expire()
{
    const std::uint64_t now = MonotonicNowUsec();
    if (FState == sAuthenticating && now >= FAuthDue) {
        FFailure = "the bus did not authenticate us in time";
        return;
    }
    if (FPartialSince != 0 && now >= FPartialSince + Micro(FPartialTimeout)) {
        DebugLog("a message from the bus stayed incomplete for %lld ms (%zu bytes in, %zu to skip)",
                 static_cast<long long>(FPartialTimeout.count()), FIn.size() - FInPos, FSkip);
        FFailure = "a message stayed incomplete";
        FRejoin = true;
        return;
    }
    for (;;) {
        auto due = std::find_if(FCalls.begin(), FCalls.end(), [now](const TCall& c) { return c.Due <= now; });
        if (due == FCalls.end())
            return;
        TCall call = std::move(*due);
        FCalls.erase(due);
        Guarded([&] {
            TBusMessage timedOut = TBusMessage::Error(call.Serial, NoReply, "Method call timed out");
            Answer(std::move(call), timedOut);
        });
    }
}

bool TBusConnection::Process()
{
    if ((FState != sAuthenticating && FState != sRunning) || FProcessing)
        return false;
    bool progress = false;
    {
        // A handler that opens a modal box runs the event loop again; the
        // read that is being taken apart waits for it. However the round
        // ends, it ends here.
        struct TRound {
            bool& Processing;
            ~TRound() { Processing = false; }
        } round{FProcessing};
        FProcessing = true;
        try {
            progress = Flush();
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
        } catch (const std::exception& e) {
            // Memory ran out taking a read apart, say: what was half read
            // can't be trusted, the connection can.
            DebugLog("reading the bus failed: %s", e.what());
            FFailure = "reading failed";
            FRejoin = true;
        } catch (...) {
            DebugLog("reading the bus failed");
            FFailure = "reading failed";
            FRejoin = true;
        }
    }
    // Every whole message that came before the end has been handled.
    if (!FFailure && FEnded)
        FFailure = "the bus closed the connection";
    if (FFailure) {
        const char* reason = std::exchange(FFailure, nullptr);
        Lose(reason, std::exchange(FRejoin, false));
        return true;
    }
    return progress;
}

void TBusConnection::Lose(const char* reason, bool rejoin)
{
    if (FState != sRunning && FState != sAuthenticating)
        return;
    DebugLog("bus connection lost: %s%s", reason, rejoin ? "; joining it again" : "");
    Disarm();
    FState = sClosing;
    close(FFd);
    FFd = -1;
    std::vector<std::uint8_t>().swap(FIn);
    FInPos = 0;
    std::vector<std::uint8_t>().swap(FOut);
    FOutPos = 0;
    FAuthOut.clear();
    CloseUnixFds(FInFds);
    FNegotiating = false;
    FUnixFds = false;
    FHaveHeader = false;
    FHeader = TBusMessage();
    FSkip = 0;
    FPartialSince = 0;
    FEnded = false;
    // The names followed are asked again on the next connection.
    FPeers.clear();
    FMatches.erase(std::remove_if(FMatches.begin(), FMatches.end(), [](const TMatch& m) { return !m.Slot; }),
                   FMatches.end());
    // Every call still waiting hears that no answer will come, in the order
    // they were sent; nothing new can be sent while they do.
    std::vector<TCall> calls = std::move(FCalls);
    FCalls.clear();
    for (TCall& call : calls) {
        Guarded([&] {
            TBusMessage lost = TBusMessage::Error(call.Serial, NoReply, "Connection terminated");
            Answer(std::move(call), lost);
        });
    }
    FFailure = nullptr;
    if (rejoin && Rejoin())
        return;
    Ended();
}

bool TBusConnection::Rejoin()
{
    const std::uint64_t now = MonotonicNowUsec();
    // A fault soon after the last rejoin: the next try waits, longer each
    // time, so that a bus that keeps failing us isn't hammered.
    if (FLastRejoin != 0 && now - FLastRejoin < Micro(RejoinCalm))
        FRejoinDelay = std::min(FRejoinDelay ? FRejoinDelay * 2 : Micro(FirstRejoinDelay), Micro(LastRejoinDelay));
    else
        FRejoinDelay = 0;
    FLastRejoin = now;
    FRejoining = true;
    if (FRejoinDelay == 0)
        return Join();
    DebugLog("joining the bus again in %llu s", static_cast<unsigned long long>(FRejoinDelay / 1000000u));
    FState = sWaiting;
    FLoop.Arm(static_cast<double>(FRejoinDelay) / 1e6, RejoinDue, this);
    FRejoinArmed = true;
    return true;
}

void TBusConnection::RejoinDue(void* data)
{
    Guarded([data] {
        auto* self = static_cast<TBusConnection*>(data);
        self->FRejoinArmed = false;
        self->FLastRejoin = MonotonicNowUsec();
        if (self->Join())
            self->Arm();
        else
            self->Ended();
    });
}

void TBusConnection::Ended()
{
    FState = sClosed;
    FRejoining = false;
    RunListeners(FDisconnectListeners);
}

void TBusConnection::RunListeners(const TListeners& listeners)
{
    // A listener may unsubscribe itself or others: each runs only if it is
    // still subscribed when its turn comes.
    std::vector<unsigned> ids;
    for (const auto& listener : listeners)
        ids.push_back(listener.first);
    for (const unsigned id : ids) {
        for (const auto& listener : listeners) {
            if (listener.first != id)
                continue;
            const std::function<void()> action = listener.second;
            Guarded(action);
            break;
        }
    }
}

void TBusConnection::RunPosted()
{
    // One at a time from the front: an action may run a nested event loop
    // that dispatches the bus (and the rest of this queue) again.
    while (!FPosted.empty()) {
        auto action = std::move(FPosted.front().second);
        FPosted.pop_front();
        if (action)
            Guarded(action);
    }
    // Nothing is left for the loop to run later.
    if (FPostedArmed) {
        FLoop.Arm(-1, PostedDue, this);
        FPostedArmed = false;
    }
}

void TBusConnection::Post(const void* owner, std::function<void()> action)
{
    FPosted.emplace_back(owner, std::move(action));
    // A round of bus processing runs them at its end; one posted outside a
    // round waits for the loop.
    if (!FPostedArmed) {
        FLoop.RunLater(PostedDue, this);
        FPostedArmed = true;
    }
}

void TBusConnection::PostedDue(void* data)
{
    auto* self = static_cast<TBusConnection*>(data);
    self->FPostedArmed = false;
    if (!self->FProcessing)
        self->RunPosted();
}

void TBusConnection::Cancel(const void* owner)
{
    for (auto it = FPosted.begin(); it != FPosted.end();) {
        if (it->first == owner)
            it = FPosted.erase(it);
        else
            ++it;
    }
}

bool TBusConnection::WantWrite() const
{
    return !FAuthOut.empty() || (FState == sRunning && FOutPos < FOut.size());
}

std::uint64_t TBusConnection::NextDue() const
{
    std::uint64_t due = FState == sAuthenticating ? FAuthDue : UINT64_MAX;
    for (const TCall& call : FCalls)
        due = std::min(due, call.Due);
    // Only while a message has begun to come and is not yet whole.
    if (FPartialSince != 0)
        due = std::min(due, FPartialSince + Micro(FPartialTimeout));
    return due;
}

void TBusConnection::Arm()
{
    if (FState != sRunning && FState != sAuthenticating)
        return;

    const int want = TEventLoop::wfRead | (WantWrite() ? TEventLoop::wfWrite : 0);
    if (want != FWatched) {
        FLoop.Watch(FFd, want, FdReady, this);
        FWatched = want;
    }

    if (FTimerArmed) {
        FLoop.Arm(-1, TimerDue, this);
        FTimerArmed = false;
    }
    // Only while a call waits, a message is half in, or the bus has yet to
    // let us in: idle, no timer runs.
    const std::uint64_t due = NextDue();
    if (due != UINT64_MAX) {
        const std::uint64_t now = MonotonicNowUsec();
        const double delay = due > now ? static_cast<double>(due - now) / 1e6 : 0.0;
        FLoop.Arm(delay, TimerDue, this);
        FTimerArmed = true;
    }
}

void TBusConnection::Disarm()
{
    if (FWatched) {
        FLoop.Watch(FFd, 0, FdReady, this);
        FWatched = 0;
    }
    if (FTimerArmed) {
        FLoop.Arm(-1, TimerDue, this);
        FTimerArmed = false;
    }
}

TBusConnection::TSubscription TBusConnection::SubscribeDisconnect(std::function<void()> listener)
{
    const unsigned id = ++FLastListenerId;
    FDisconnectListeners.emplace_back(id, std::move(listener));
    return TSubscription(this, id);
}

TBusConnection::TSubscription TBusConnection::SubscribeRejoin(std::function<void()> listener)
{
    const unsigned id = ++FLastListenerId;
    FRejoinListeners.emplace_back(id, std::move(listener));
    return TSubscription(this, id);
}

TBusConnection::TSubscription::TSubscription(TSubscription&& other) noexcept
    : FBus(std::exchange(other.FBus, nullptr)), FId(std::exchange(other.FId, 0u))
{
}

TBusConnection::TSubscription& TBusConnection::TSubscription::operator=(TSubscription&& other) noexcept
{
    if (this != &other) {
        Reset();
        FBus = std::exchange(other.FBus, nullptr);
        FId = std::exchange(other.FId, 0u);
    }
    return *this;
}

void TBusConnection::TSubscription::Reset()
{
    if (!FBus)
        return;
    for (auto* listeners : {&FBus->FDisconnectListeners, &FBus->FRejoinListeners}) {
        for (auto it = listeners->begin(); it != listeners->end(); ++it) {
            if (it->first == FId) {
                listeners->erase(it);
                break;
            }
        }
    }
    FBus = nullptr;
    FId = 0;
}

bool TBusConnection::RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit)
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
