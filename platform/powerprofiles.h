#pragma once
#include <functional>
#include <string>

// The power profiles the system offers, in the order the menu lists them.
enum TPowerProfile : int { ppPowerSaver, ppBalanced, ppPerformance };
constexpr int PowerProfileCount = 3;
// The daemon's names for them.
constexpr const char* PowerProfileNames[PowerProfileCount] = {"power-saver", "balanced", "performance"};

// The system's power profile (power-profiles-daemon): what it is, what can
// be chosen, and asking for another. Nothing here waits: the state is the
// last the daemon told, and a request is answered later, if at all.
class TPowerProfiles {
public:
    virtual ~TPowerProfiles() = default;
    // Starts following the service; until then it counts as absent.
    virtual void Start() = 0;
    // Whether a daemon has answered and is still there.
    virtual bool Available() const = 0;
    // Whether the daemon lists profile among those it can run.
    virtual bool Offered(TPowerProfile profile) const = 0;
    // The profile in force, or -1 when it is none of the three (or unknown).
    virtual int ActiveProfile() const = 0;
    // Why the performance profile runs below its best ("lap-detected",
    // "high-operating-temperature"); empty when it doesn't.
    virtual std::string PerformanceDegraded() const = 0;
    // Asks for profile. The daemon's own change signal tells when it holds.
    virtual void SetActiveProfile(TPowerProfile profile) = 0;

    // Called on the UI thread after what the getters give may have changed.
    std::function<void()> OnChange;
    // Called on the UI thread, outside any bus processing and
    // guarded (it may throw: the error box shows it), when the daemon
    // refused a request; with its reason.
    std::function<void(const std::string& reason)> OnRefused;
};
