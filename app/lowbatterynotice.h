#pragma once
#include <cstdint>
#include <string>

class TNotifier;
struct TPowerDetail;

// The desktop notice of a battery running low. While on battery, UPower's
// warning level rising to Low, Critical or Action sends one notice; each level
// does so once a discharge. Plugging in takes the notice off the desktop and
// arms every level again.
class TLowBatteryNotice {
public:
    explicit TLowBatteryNotice(TNotifier& notifier) : FNotifier(notifier) {}

    // Off: it neither sends nor closes anything.
    void SetEnabled(bool value) { FEnabled = value; }
    bool Enabled() const { return FEnabled; }

    // Each new reading of the power supply.
    void Update(const TPowerDetail& detail);

    // "9 % left (0:14)": the whole percent and, when UPower knows it, the
    // time to empty.
    static std::string Body(const TPowerDetail& detail);

private:
    TNotifier& FNotifier;
    bool FEnabled = true;
    std::uint32_t FLevel = 0;  // the level seen last on battery
    std::uint32_t FNotified = 0; // a bit for each level notified this discharge
    bool FOpen = false;        // a notice of ours may be on the desktop
};
