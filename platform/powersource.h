#pragma once
#include <cstdint>
#include <functional>

// The fields of a power status reading; 255 and 0xFFFFFFFF mean "undetermined".
struct TSystemPowerStatus {
    std::uint8_t ACLineStatus = 255;       // 0 offline, 1 online, 255 unknown
    std::uint8_t BatteryFlag = 255;
    std::uint8_t BatteryLifePercent = 255; // 0..100, 255 unknown
    std::uint8_t Reserved1 = 0;
    std::uint32_t BatteryLifeTime = 0xFFFFFFFFu;     // seconds, all bits set when unknown
    std::uint32_t BatteryFullLifeTime = 0xFFFFFFFFu;
};

// The system's power state, and the broadcast that tells of a change.
class TPowerSource {
public:
    virtual ~TPowerSource() = default;
    // Fills status from the latest snapshot; never waits. False when the source
    // has no reading (status then holds the undetermined values).
    virtual bool GetSystemPowerStatus(TSystemPowerStatus& status) = 0;
    // Called once for every power broadcast, on the UI thread.
    std::function<void()> OnPowerBroadcast;
};
