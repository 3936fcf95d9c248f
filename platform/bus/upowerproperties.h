#pragma once
#include "platform/bus/upowerbatteries.h"
#include "platform/bus/upowerdisplaydevice.h"

#include <string>

class TBusReader;

// UPower's properties by name, from one table for the manager, the display
// device and the listed devices. Each reads the value where m stands into
// its place, held to UPower's range; false, and the caller skips the value,
// for a property that object does not read or a value of another type.
namespace UPowerProperties {
bool Apply(TUPowerDisplayDevice::TReading& reading, bool device, const char* name, TBusReader& m);
bool Apply(TUPowerBatteries::TDeviceValues& values, const char* name, TBusReader& m);
} // namespace UPowerProperties

class TBusMessage;

namespace UPowerProperties {
// The rule for a device's PropertiesChanged, from UPower at path.
std::string DeviceChangedRule(const std::string& path);
// A method call's error answer, for the log.
void LogCallError(const char* method, const char* path, const TBusMessage& m);
} // namespace UPowerProperties
