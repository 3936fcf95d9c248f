#pragma once
#include "platform/bus/busaddress.h"
#include "platform/bus/busmatchrule.h"
#include "platform/bus/busmessage.h"

#include <chrono>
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
// session bus), driven by FLTK's event loop: the socket is watched with
// Fl::add_fd, the calls' deadlines with an Fl timeout while any call is
// waiting, so nothing here wakes the program unless the bus has work.
//
// It speaks the little of D-Bus the program needs: the socket forms of the
// bus addresses, EXTERNAL authentication, Hello, method calls with their
// answers matched by serial, signals matched by rule, and, when asked for,
// file descriptors that come with a message (logind's inhibitor). It sends
// none and offers no objects of its own (a call to us is answered with an
// error).
//
// Without the bus (no daemon, no socket) the object is simply empty:
// Connected() is false and every service built on it reports "undetermined"
// or does nothing.
//
// Users of the connection (power source, power request) must not outlive it.
class TSystemBus {
public:
    // With acceptUnixFds the connection asks the bus to pass descriptors
    // (NEGOTIATE_UNIX_FD) and hands them over with their messages.
    explicit TSystemBus(TBusKind kind = bkSystem, bool acceptUnixFds = false);
    ~TSystemBus();
    TSystemBus(const TSystemBus&) = delete;
    TSystemBus& operator=(const TSystemBus&) = delete;

    // False when there is no connection (never had one, or it dropped).
    bool Connected() const noexcept { return FState != sClosed; }
    // The name the bus gave this connection; "" until it has answered Hello.
    const std::string& UniqueName() const noexcept { return FUniqueName; }

    // How long a call waits for its answer unless told otherwise.
    static constexpr std::chrono::milliseconds CallTimeout{25000};
    // How long the bus may take to authenticate us.
    static constexpr std::chrono::milliseconds AuthTimeout{25000};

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
    // actions and re-arms the watches. FLTK calls it; tests may call it too.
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
        friend class TSystemBus;
        TSubscription(TSystemBus* bus, unsigned id) : FBus(bus), FId(id) {}
        TSystemBus* FBus = nullptr;
        unsigned FId = 0;
    };

    // listener runs (inside Guarded) once, after the connection has been lost,
    // in the order of subscribing; the calls still waiting have had their
    // error answers by then. Reconnecting is not attempted: the system bus
    // going away means the system is going down.
    [[nodiscard]] TSubscription SubscribeDisconnect(std::function<void()> listener);

private:
    friend class TBusSlot;
    enum TState { sAuthenticating, sRunning, sClosing, sClosed };
    struct TCall {
        unsigned Id;
        std::uint32_t Serial;
        std::uint64_t Due; // monotonic, in microseconds
        TBusHandler Handler;
        TBusSlot* Slot;
    };
    struct TMatch {
        unsigned Id;
        TBusMatchRule Rule;
        std::string Text;
        TBusHandler Handler;
        TBusSlot* Slot;
    };

    bool Open(const TBusAddress& address);
    bool Queue(const TBusMessage& message, std::uint32_t& serial);
    void Release(unsigned id);
    bool Process();
    bool Flush();
    bool Receive();
    bool ReadAuth();
    bool ReadMessages();
    bool TakeUnixFds(TBusMessage& m);
    void Deliver(TBusMessage& m);
    void Expire();
    void Answer(TCall call, TBusMessage& answer);
    void Lose(const char* reason);
    void RunPosted();
    void Disarm();
    bool WantWrite() const;
    std::uint64_t NextDue() const;
    static void FdReady(int fd, void* data);
    static void TimerDue(void* data);

    TState FState = sClosed;
    int FFd = -1;
    std::string FUniqueName;
    std::string FAuthOut;          // the authentication's lines, sent first
    std::vector<std::uint8_t> FOut; // messages, sent once authenticated
    std::size_t FOutPos = 0;
    std::vector<std::uint8_t> FIn;
    std::size_t FInPos = 0;
    bool FEnded = false;           // the bus has closed its side
    // Descriptors: asked for; the bus's answer awaited; agreed. Those that
    // came wait here, in order, for the messages they came with.
    bool FAcceptUnixFds = false;
    bool FNegotiating = false;
    bool FUnixFds = false;
    std::deque<int> FInFds;
    const char* FFailure = nullptr; // why the connection must go, once processing is done
    std::uint64_t FAuthDue = 0;
    std::uint32_t FLastSerial = 0;
    unsigned FLastId = 0;
    std::vector<TCall> FCalls;
    std::vector<TMatch> FMatches;
    bool FProcessing = false;

    int FWatched = 0; // FL_READ / FL_WRITE bits currently given to Fl::add_fd
    bool FTimerArmed = false;
    std::deque<std::pair<const void*, std::function<void()>>> FPosted;
    std::vector<std::pair<unsigned, std::function<void()>>> FDisconnectListeners;
    unsigned FLastListenerId = 0;
};
