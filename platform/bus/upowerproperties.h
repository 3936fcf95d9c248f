#pragma once
#include "platform/bus/upowerbatteries.h"
#include "platform/bus/upowerdisplaydevice.h"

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
// A method call's error answer, for the log.
void LogCallError(const char* method, const char* path, const TBusMessage& m);
} // namespace UPowerProperties
