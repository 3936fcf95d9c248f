/*
 * Ties an sd-bus connection to FLTK's event loop. Arm asks sd-bus which socket events and which
 * deadline it waits for and registers them with FLTK; FdReady and TimerDue then lead to Dispatch,
 * which processes messages, runs the posted actions and arms again. RunUntil drives the same steps
 * in a loop of its own. When processing fails or the connection is no longer open, Close takes it
 * down and tells the listeners.
 */
#include "platform/bus/systembus.h"

#include "platform/files/debuglog.h"
#include "platform/files/exception.h"

#include <FL/Fl.H>
#include <systemd/sd-bus.h>

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// Reads the clock that sd_bus_get_timeout gives its deadlines on, so the two can be subtracted. 2
// s and 500000 ns give 2000500.
std::uint64_t MonotonicNowUsec()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000000u + static_cast<std::uint64_t>(ts.tv_nsec) / 1000u;
}

} // namespace

TSystemBus::TSystemBus(TBusKind kind)
{
    sd_bus* bus = nullptr;
    // Honours DBUS_SYSTEM_BUS_ADDRESS / DBUS_SESSION_BUS_ADDRESS; fails at
    // once when nobody listens.
    const int r = kind == bkSession ? sd_bus_open_user(&bus) : sd_bus_open_system(&bus);
    if (r < 0 || bus == nullptr) {
        DebugLog("cannot connect to the %s bus: %s", kind == bkSession ? "session" : "system",
                 std::strerror(r < 0 ? -r : EINVAL));
        return;
    }
    const int fd = sd_bus_get_fd(bus);
    if (fd < 0) {
        sd_bus_close_unref(bus);
        return;
    }
    // The members are set only once both the connection and its descriptor are there, so a failure
    // above leaves the object empty.
    FBus = bus;
    FFd = fd;
    Arm();
}

TSystemBus::~TSystemBus()
{
    Disarm();
    FPosted.clear();
    if (FBus) {
        // Queued one-way requests still go out if the socket takes them now;
        // waiting for a stuck daemon at exit would be worse than losing them.
        sd_bus_close_unref(FBus);
        FBus = nullptr;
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
    Process();
    RunPosted();
    Arm();
}

void TSystemBus::Process()
{
    if (!FBus)
        return;
    int r;
    do {
        r = sd_bus_process(FBus, nullptr);
    } while (r > 0 && FBus);
    if (FBus && (r < 0 || sd_bus_is_open(FBus) <= 0))
        Close();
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

void TSystemBus::Arm()
{
    if (!FBus)
        return;

    const int events = sd_bus_get_events(FBus);
    int want = 0;
    if (events > 0) {
        if (events & POLLIN)
            want |= FL_READ;
        if (events & POLLOUT)
            want |= FL_WRITE;
    }
    // FLTK is told only of changes. The old watch goes first: from read and write down to read
    // alone, a write watch left behind would keep firing while the socket is writable.
    if (want != FWatched) {
        if (FWatched)
            Fl::remove_fd(FFd);
        if (want)
            Fl::add_fd(FFd, want, FdReady, this);
        FWatched = want;
    }

    if (FTimerArmed) {
        Fl::remove_timeout(TimerDue, this);
        FTimerArmed = false;
    }
    std::uint64_t due = UINT64_MAX;
    if (sd_bus_get_timeout(FBus, &due) >= 0 && due != UINT64_MAX) {
        const std::uint64_t now = MonotonicNowUsec();
        // The deadline is absolute and FLTK wants seconds from now: due 5250000 at 5000000 gives
        // 0.25. One already past gives 0, as the unsigned subtraction would wrap.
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

void TSystemBus::Close()
{
    DebugLog("bus connection lost");
    Disarm();
    // The members are emptied before the listeners run, so they see no connection, and Process and
    // Arm return at once if re-entered. The local pointer keeps our reference until the listeners
    // have dropped their slots.
    sd_bus* bus = FBus;
    FBus = nullptr;
    FFd = -1;
    sd_bus_close(bus);
    // A listener may unsubscribe itself or others: each runs only if it is
    // still subscribed when its turn comes.
    std::vector<unsigned> ids;
    for (const auto& listener : FDisconnectListeners)
        ids.push_back(listener.first);
    for (const unsigned id : ids) {
        for (const auto& listener : FDisconnectListeners) {
            if (listener.first != id)
                continue;
            // A copy, since a listener that unsubscribes itself erases the stored function while
            // it runs.
            const std::function<void()> action = listener.second;
            Guarded(action);
            break;
        }
    }
    sd_bus_unref(bus);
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
    const std::uint64_t deadline = MonotonicNowUsec() + static_cast<std::uint64_t>(limit.count()) * 1000u;
    while (FBus && !done()) {
        const int r = sd_bus_process(FBus, nullptr);
        if (r < 0 || sd_bus_is_open(FBus) <= 0) {
            Close();
            break;
        }
        // Progress was made, so done() is asked again; the clock is read only when sd-bus has
        // nothing left to process.
        if (r > 0)
            continue;
        const std::uint64_t now = MonotonicNowUsec();
        if (now >= deadline)
            break;
        if (sd_bus_wait(FBus, deadline - now) < 0) {
            Close();
            break;
        }
    }
    // Posted actions run before the last done(), so what they change counts in the result, even
    // after a timeout.
    RunPosted();
    Arm();
    return done();
}
