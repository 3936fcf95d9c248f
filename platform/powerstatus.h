#pragma once
#include <cstdint>

// The fields of a power status reading; 255 and 0xFFFFFFFF mean "undetermined".
struct TSystemPowerStatus {
    std::uint8_t ACLineStatus = 255;       // 0 offline, 1 online, 255 unknown
    std::uint8_t BatteryFlag = 255;
    std::uint8_t BatteryLifePercent = 255; // 0..100, 255 unknown
    std::uint8_t Reserved1 = 0;
    std::uint32_t BatteryLifeTime = 0xFFFFFFFFu;     // seconds, all bits set when unknown
    std::uint32_t BatteryFullLifeTime = 0xFFFFFFFFu;
};
