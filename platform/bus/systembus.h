#pragma once
#include <chrono>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

struct sd_bus;

enum TBusKind { bkSystem, bkSession };

// One connection to a message bus (the system bus unless asked for the
// session bus), driven by FLTK's event loop: the socket is watched with
// Fl::add_fd, the connection's own deadlines with an Fl timeout, so nothing
// here wakes the program unless the bus has work.
//
// Without the bus (no daemon, no socket) the object is simply empty: Bus()
// is null and every service built on it reports "undetermined" or does nothing.
//
// Users of the connection (power source, power request) must not outlive it.
class TSystemBus {
public:
    explicit TSystemBus(TBusKind kind = bkSystem);
    ~TSystemBus();
    TSystemBus(const TSystemBus&) = delete;
    TSystemBus& operator=(const TSystemBus&) = delete;

    // Null when there is no connection (never had one, or it dropped).
    sd_bus* Bus() const noexcept { return FBus; }
    bool Connected() const noexcept { return FBus != nullptr; }

    // Start-up only: lets the bus work on its own until done() holds or the
    // limit has passed, whichever comes first. Returns done().
    bool RunUntil(const std::function<bool()>& done, std::chrono::milliseconds limit);

    // Runs action after the current round of bus processing, inside Guarded().
    // sd-bus callbacks use this to reach program code: a handler that opens a
    // modal box re-enters the event loop, and sd-bus must not be inside
    // sd_bus_process when that happens.
    void Post(const void* owner, std::function<void()> action);
    // Drops every posted action of owner that has not run yet.
    void Cancel(const void* owner);

    // Call after queuing a message from outside a bus callback, so that the
    // socket is watched for writing if the message could not go out at once.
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
    // in the order of subscribing. Reconnecting is not attempted: the system
    // bus going away means the system is going down. Listeners drop their
    // slots there; the slots hold references, so the connection is freed with
    // the last of them.
    [[nodiscard]] TSubscription SubscribeDisconnect(std::function<void()> listener);

private:
    void Process();
    void RunPosted();
    void Close();
    void Disarm();
    static void FdReady(int fd, void* data);
    static void TimerDue(void* data);

    sd_bus* FBus = nullptr;
    int FFd = -1;
    int FWatched = 0; // FL_READ / FL_WRITE bits currently given to Fl::add_fd
    bool FTimerArmed = false;
    std::deque<std::pair<const void*, std::function<void()>>> FPosted;
    std::vector<std::pair<unsigned, std::function<void()>>> FDisconnectListeners;
    unsigned FLastListenerId = 0;
};
