#include "platform/bus/upowerproperties.h"

#include "platform/bus/busnames.h"
#include "platform/bus/busread.h"
#include "platform/base/debuglog.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// UPower's values have their ranges: a percentage from 0 to 100, an energy,
// a power or a time never below 0. A daemon or a driver that sends more is
// held to the nearer end here, where the values come in, so that nothing
// further on meets them; a value that is no number stays so, and reads as
// unknown.
bool ReadPercent(TBusReader& m, double& value)
{
    if (!ReadVariant(m, value))
        return false;
    if (!std::isnan(value))
        value = std::clamp(value, 0.0, 100.0);
    return true;
}

template <class T>
bool ReadNotNegative(TBusReader& m, T& value)
{
    if (!ReadVariant(m, value))
        return false;
    if (value < T{})
        value = T{};
    return true;
}


// A model name is shown as it comes, so a daemon or a device that sends a
// book is cut short here (on a character's boundary).
constexpr std::size_t LongestModel = 96;

bool ReadModel(TBusReader& m, std::string& model)
{
    if (!ReadVariant(m, model))
        return false;
    if (model.size() > LongestModel) {
        std::size_t cut = LongestModel;
        while (cut > 0 && (static_cast<unsigned char>(model[cut]) & 0xC0) == 0x80)
            --cut;
        model.resize(cut);
    }
    return true;
}

// UPower's properties the source reads, each with where it goes: the
// manager's, the display device's, a listed device's. A property one of
// them does not read has no reader there.
using TReading = TUPowerDisplayDevice::TReading;
using TDeviceValues = TUPowerBatteries::TDeviceValues;
struct TProperty {
    const char* Name;
    bool (*Manager)(TReading&, TBusReader&);
    bool (*Display)(TReading&, TBusReader&);
    bool (*Listed)(TDeviceValues&, TBusReader&);
};

const TProperty Properties[] = {
    {"OnBattery", [](TReading& r, TBusReader& m) { return ReadVariant(m, r.OnBattery); }, nullptr, nullptr},
    {"Type", nullptr, [](TReading& r, TBusReader& m) { return ReadVariant(m, r.Type); },
     [](TDeviceValues& d, TBusReader& m) { return ReadVariant(m, d.Type); }},
    {"State", nullptr, [](TReading& r, TBusReader& m) { return ReadVariant(m, r.State); },
     [](TDeviceValues& d, TBusReader& m) { return ReadVariant(m, d.Battery.State); }},
    {"WarningLevel", nullptr, [](TReading& r, TBusReader& m) { return ReadVariant(m, r.WarningLevel); },
     [](TDeviceValues& d, TBusReader& m) { return ReadVariant(m, d.WarningLevel); }},
    {"Percentage", nullptr, [](TReading& r, TBusReader& m) { return ReadPercent(m, r.Percentage); },
     [](TDeviceValues& d, TBusReader& m) { return ReadPercent(m, d.Battery.Percentage); }},
    {"IsPresent", nullptr, [](TReading& r, TBusReader& m) { return ReadVariant(m, r.IsPresent); },
     [](TDeviceValues& d, TBusReader& m) { return ReadVariant(m, d.IsPresent); }},
    {"Capacity", nullptr, [](TReading& r, TBusReader& m) { return ReadPercent(m, r.Capacity); },
     [](TDeviceValues& d, TBusReader& m) { return ReadPercent(m, d.Battery.Capacity); }},
    {"TimeToEmpty", nullptr, [](TReading& r, TBusReader& m) { return ReadNotNegative(m, r.TimeToEmpty); }, nullptr},
    {"TimeToFull", nullptr, [](TReading& r, TBusReader& m) { return ReadNotNegative(m, r.TimeToFull); }, nullptr},
    {"EnergyRate", nullptr, [](TReading& r, TBusReader& m) { return ReadNotNegative(m, r.EnergyRate); }, nullptr},
    {"Energy", nullptr, [](TReading& r, TBusReader& m) { return ReadNotNegative(m, r.Energy); }, nullptr},
    {"PowerSupply", nullptr, nullptr, [](TDeviceValues& d, TBusReader& m) { return ReadVariant(m, d.PowerSupply); }},
    {"Model", nullptr, nullptr, [](TDeviceValues& d, TBusReader& m) { return ReadModel(m, d.Model); }},
    {"BatteryLevel", nullptr, nullptr,
     [](TDeviceValues& d, TBusReader& m) { return ReadVariant(m, d.BatteryLevel); }},
    {"EnergyFull", nullptr, nullptr,
     [](TDeviceValues& d, TBusReader& m) { return ReadNotNegative(m, d.Battery.EnergyFull); }},
    {"EnergyFullDesign", nullptr, nullptr,
     [](TDeviceValues& d, TBusReader& m) { return ReadNotNegative(m, d.Battery.EnergyFullDesign); }},
    {"ChargeThresholdSupported", nullptr, nullptr,
     [](TDeviceValues& d, TBusReader& m) { return ReadVariant(m, d.Battery.ChargeThresholdSupported); }},
    {"ChargeThresholdEnabled", nullptr, nullptr,
     [](TDeviceValues& d, TBusReader& m) { return ReadVariant(m, d.Battery.ChargeThresholdEnabled); }},
    // UPower says 4294967295 for a limit the machine leaves out.
    {"ChargeStartThreshold", nullptr, nullptr,
     [](TDeviceValues& d, TBusReader& m) { return ReadVariant(m, d.Battery.ChargeStartThreshold); }},
    {"ChargeEndThreshold", nullptr, nullptr,
     [](TDeviceValues& d, TBusReader& m) { return ReadVariant(m, d.Battery.ChargeEndThreshold); }},
};

const TProperty* FindProperty(const char* name)
{
    for (const TProperty& property : Properties) {
        if (std::strcmp(name, property.Name) == 0)
            return &property;
    }
    return nullptr;
}

} // namespace

bool UPowerProperties::Apply(TReading& reading, bool device, const char* name, TBusReader& m)
{
    const TProperty* property = FindProperty(name);
    const auto read = property ? (device ? property->Display : property->Manager) : nullptr;
    return read && read(reading, m);
}

bool UPowerProperties::Apply(TDeviceValues& values, const char* name, TBusReader& m)
{
    const TProperty* property = FindProperty(name);
    return property && property->Listed && property->Listed(values, m);
}

void UPowerProperties::LogCallError(const char* method, const char* path, const TBusMessage& m)
{
    if (!DebugEnabled())
        return;
    DebugLog("UPower %s on %s failed: %s: %s", method, path, ErrorName(m).c_str(), ErrorText(m).c_str());
}

std::string UPowerProperties::DeviceChangedRule(const std::string& path)
{
    using namespace BusNames;
    return SignalRule(UPower::Name, path, DBus::PropertiesInterface, DBus::PropertiesChanged,
                      UPower::DeviceInterface);
}
