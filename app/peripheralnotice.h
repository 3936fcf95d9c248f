#pragma once
#include <cstdint>
#include <map>
#include <string>

class TNotifier;
struct TPowerDetail;

// The desktop notice of a device's battery running low (a mouse, a
// keyboard): at UPower's own warning level for the device, low and critical
// each once a discharge. A device's discharge ends when it charges, or comes
// back well charged (charged elsewhere, or while it was away); a device that
// goes and comes back low, as wireless mice do when idle, is not told of
// again. The notices have a notifier of their own, so that they and the
// machine's notice never take each other's place.
class TPeripheralNotice {
public:
    // Without a notifier nothing is sent.
    explicit TPeripheralNotice(TNotifier* notifier) : FNotifier(notifier) {}

    void SetEnabled(bool value) { FEnabled = value; }
    bool Enabled() const { return FEnabled; }

    // Each new reading of the devices.
    void Update(const TPowerDetail& detail);

    // A charge this much above the one at the last notice is a new discharge.
    static constexpr double RechargedBy = 20.0;

private:
    struct TRecord {
        std::uint32_t Level = 0;    // the warning level seen last
        std::uint32_t Notified = 0; // a bit for each level notified this discharge
        double PercentAtNotice = 0.0;
    };
    void Forget(const TPowerDetail& detail);

    TNotifier* FNotifier;
    bool FEnabled = true;
    // By device path; kept while a device is away, so that it is not told of
    // anew when it comes back.
    std::map<std::string, TRecord> FRecords;
    std::string FShown; // the device whose notice is on the desktop
};
