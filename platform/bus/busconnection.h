#pragma once
#include "platform/bus/busaddress.h"
#include "platform/bus/busmatchrule.h"
#include "platform/bus/busmessage.h"
#include "platform/eventloop.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class TBusSlot;

// What a call's answer or a matched signal is handed to.
using TBusHandler = std::function<void(TBusMessage&)>;

// One connection to a message bus (the system bus unless asked for the
// session bus), driven by the event loop it is given: the socket is watched,
// and the calls' deadlines are a timer armed only while any call is waiting,
// so nothing here wakes the program unless the bus has work.
//
// It speaks the little of D-Bus the program needs: the socket forms of the
// bus addresses, EXTERNAL authentication, Hello, method calls with their
// answers matched by serial, signals matched by rule, and, when asked for,
// file descriptors that come with a message (logind's inhibitor). It sends
// none and offers no objects of its own (a call to us is answered with an
// error).
//
// Whatever the peers send, a message costs little: one that no call and no
// match wants is known by its header and its body skipped unread, and one
// that is wanted is checked in time linear in its size. An answer counts
// only from the peer its call went to (the bus, a unique name, or the
// current owner of a well-known name, which the connection follows for each
// name it calls or matches a sender by) and only when addressed to us; a
// signal matched by a well-known sender only from that name's owner.
//
// A fault in reading (a message that stays incomplete, memory that ran out)
// drops the connection and joins the bus again at once; a fault that comes
// back soon after waits longer each time before the next try.
//
// Without the bus (no daemon, no socket) the object is simply empty:
// Connected() is false and every service built on it reports "undetermined"
// or does nothing.
//
// Users of the connection (power source, power request) must not outlive it.
class TBusConnection {
public:
    // With acceptUnixFds the connection asks the bus to pass descriptors
    // (NEGOTIATE_UNIX_FD) and hands them over with their messages.
    explicit TBusConnection(TEventLoop& loop, TBusKind kind = bkSystem, bool acceptUnixFds = false);
    ~TBusConnection();
    TBusConnection(const TBusConnection&) = delete;
    TBusConnection& operator=(const TBusConnection&) = delete;

    // False when there is no connection (never had one, it dropped, or it
    // waits to join the bus again).
    bool Connected() const noexcept { return FState != sClosed && FState != sWaiting; }
    // The name the bus gave this connection; "" until it has answered Hello.
    const std::string& UniqueName() const noexcept { return FUniqueName; }

    // How long a call waits for its answer unless told otherwise.
    static constexpr std::chrono::milliseconds CallTimeout{25000};
    // How long the bus may take to authenticate us.
    static constexpr std::chrono::milliseconds AuthTimeout{25000};
    // How long a message may take to come whole once it has begun; the bus
    // writes a message at once, even the largest in well under this.
    static constexpr std::chrono::milliseconds PartialTimeout{5000};
    // How much may wait to be sent: a bus that takes nothing from us gets
    // nothing more (Call and Send return false).
    static constexpr std::size_t MaxQueued = std::size_t{1} << 20;
    // For tests: a shorter wait for the rest of a message.
    void SetPartialTimeout(std::chrono::milliseconds timeout) { FPartialTimeout = timeout; }

    // Sends a method call. Its answer goes to handler, or an error answer: the
    // callee's, or one made here when no answer came within timeout
    // ("org.freedesktop.DBus.Error.NoReply") or the connection was lost. With
    // a slot, letting it go forgets the call; without one the connection keeps
    // it. False (the handler never runs) without a connection or for a message
    // the bus would refuse.
    bool Call(const TBusMessage& call, TBusSlot* slot, TBusHandler handler,
              std::chrono::milliseconds timeout = CallTimeout);
    // Sends a message that wants no answer; a method call goes out flagged so.
    bool Send(const TBusMessage& message);
    // Asks the bus for the signals rule matches (a refusal, by a strict bus
    // policy, costs only those signals, and is logged), and hands each one that
    // comes to handler until slot lets go, which asks the bus to stop.
    bool AddMatch(TBusSlot& slot, const std::string& rule, TBusHandler handler);

    // Start-up only: lets the bus work on its own until done() holds or the
    // limit has passed, whichever comes first. Returns done().
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

    // Runs action after the current round of bus processing, inside Guarded().
    // Handlers use this to reach program code: a handler that opens a modal
    // box re-enters the event loop, and that must not happen while the
    // connection is taking a read apart.
    void Post(const void* owner, std::function<void()> action);
    // Drops every posted action of owner that has not run yet.
    void Cancel(const void* owner);

    // Call after sending from outside a bus handler, so that the socket is
    // watched for writing and the call's deadline is kept.
    void Arm();

    // Processes everything the connection has pending, then runs the posted
    // actions and re-arms the watches. The loop calls it; tests may call it
    // too.
    void Dispatch();

    // A listener's hold on the bus; letting it go unsubscribes the listener.
    class TSubscription {
    public:
        TSubscription() = default;
        ~TSubscription() { Reset(); }
        TSubscription(TSubscription&& other) noexcept;
        TSubscription& operator=(TSubscription&& other) noexcept;
        TSubscription(const TSubscription&) = delete;
        TSubscription& operator=(const TSubscription&) = delete;
        void Reset();

    private:
        friend class TBusConnection;
        TSubscription(TBusConnection* bus, unsigned id) : FBus(bus), FId(id) {}
        TBusConnection* FBus = nullptr;
        unsigned FId = 0;
    };

    // listener runs (inside Guarded) once, after the connection has been lost,
    // in the order of subscribing; the calls still waiting have had their
    // error answers by then. A bus that closes the connection or refuses us
    // is not joined again: the system bus going away means the system is
    // going down.
    [[nodiscard]] TSubscription SubscribeDisconnect(std::function<void()> listener);
    // listener runs (inside Guarded) each time the bus has been joined again
    // after a fault, once Hello is answered: the calls that were waiting have
    // had their error answers, the matches still held are asked for again,
    // and whatever was read from the bus before is to be read anew.
    [[nodiscard]] TSubscription SubscribeRejoin(std::function<void()> listener);

private:
    friend class TBusSlot;
    enum TState { sAuthenticating, sRunning, sClosing, sWaiting, sClosed };
    struct TCall {
        unsigned Id;
        std::uint32_t Serial;
        std::uint64_t Due; // monotonic, in microseconds
        TBusHandler Handler;
        TBusSlot* Slot;
        std::string Destination;
        // Who may answer: the destination's owners since the call was sent.
        std::vector<std::string> Senders;
    };
    struct TMatch {
        unsigned Id;
        TBusMatchRule Rule;
        std::string Text;
        TBusHandler Handler;
        TBusSlot* Slot; // null for the connection's own (following a name)
    };
    // A well-known name that calls went to or a match names as sender, and
    // its owner as the bus last said.
    struct TPeer {
        std::string Name;
        std::string Owner; // "" while unknown or unowned
    };
    using TListeners = std::vector<std::pair<unsigned, std::function<void()>>>;

    bool Join();
    bool Open(const TBusAddress& address);
    bool Queue(const TBusMessage& message, std::uint32_t& serial);
    bool Request(const TBusMatchRule& rule, const std::string& text);
    TPeer* Follow(const std::string& name);
    TPeer* FindPeer(const std::string& name);
    void Owned(const std::string& name, const std::string& owner);
    void Release(unsigned id);
    bool Process();
    bool Flush();
    bool Receive();
    bool ReadAuth();
    bool ReadMessages();
    bool TakeUnixFds(TBusMessage& m);
    void DropUnixFds(std::uint32_t count);
    bool Sift(const TBusMessage& header);
    std::vector<TCall>::iterator FindCall(const TBusMessage& m, bool log);
    bool Wants(const TMatch& match, const TBusMessage& m, bool headerOnly);
    void Deliver(TBusMessage& m);
    void Welcomed(TBusMessage& m);
    void Expire();
    void Answer(TCall call, TBusMessage& answer);
    void Lose(const char* reason, bool rejoin);
    bool Rejoin();
    void Ended();
    static void RunListeners(const TListeners& listeners);
    void RunPosted();
    void Disarm();
    bool WantWrite() const;
    std::uint64_t NextDue() const;
    static void FdReady(int fd, void* data);
    static void TimerDue(void* data);
    static void RejoinDue(void* data);
    static void PostedDue(void* data);

    TEventLoop& FLoop;
    TBusKind FKind;
    TState FState = sClosed;
    int FFd = -1;
    std::string FGuid;             // what the address says the server's is
    std::string FUniqueName;
    std::uint32_t FHelloSerial = 0;
    bool FRejoining = false;       // this connection follows a fault
    std::string FAuthOut;          // the authentication's lines, sent first
    std::vector<std::uint8_t> FOut; // messages, sent once authenticated
    std::size_t FOutPos = 0;
    std::vector<std::uint8_t> FIn;
    std::size_t FInPos = 0;
    // The message at FInPos: its header, once taken apart and wanted, or the
    // bytes of one unwanted still to be skipped.
    bool FHaveHeader = false;
    TBusMessage FHeader;
    std::size_t FSkip = 0;
    std::uint64_t FPartialSince = 0; // when the message still incomplete began to come
    std::chrono::milliseconds FPartialTimeout = PartialTimeout;
    bool FEnded = false;           // the bus has closed its side
    // Descriptors: asked for; the bus's answer awaited; agreed. Those that
    // came wait here, in order, for the messages they came with.
    bool FAcceptUnixFds = false;
    bool FNegotiating = false;
    bool FUnixFds = false;
    std::deque<int> FInFds;
    const char* FFailure = nullptr; // why the connection must go, once processing is done
    bool FRejoin = false;          // and whether to join again then
    std::uint64_t FAuthDue = 0;
    std::uint32_t FLastSerial = 0;
    unsigned FLastId = 0;
    std::vector<TCall> FCalls;
    std::vector<TMatch> FMatches;
    std::vector<TPeer> FPeers;
    bool FProcessing = false;

    int FWatched = 0; // what the loop watches the socket for
    bool FTimerArmed = false;
    bool FRejoinArmed = false;
    std::uint64_t FLastRejoin = 0;  // monotonic, in microseconds
    std::uint64_t FRejoinDelay = 0; // before the next try, after a fault soon after the last
    std::deque<std::pair<const void*, std::function<void()>>> FPosted;
    bool FPostedArmed = false; // the loop is to run them later
    TListeners FDisconnectListeners;
    TListeners FRejoinListeners;
    unsigned FLastListenerId = 0;
};
