#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/chargelimit.h"

struct TBatteryDetail;
struct TPeripheralDetail;
struct TPowerDetail;

// What the window says of a charge limit and of the devices with a battery
// of their own (a mouse, a headset): the tooltip's lines, the notice's and
// the error box's words. Where UPower reports neither, none of it shows.

// Some battery can be held short of full; some battery is.
bool ChargeLimitSupported(const TPowerDetail& detail);
bool ChargeLimitEnabled(const TPowerDetail& detail);
// The percent the machine's charge is held at: the end of the first limit
// that is on, 0 when that limit leaves its end out, below 0 when none is on.
int ChargeLimit(const TPowerDetail& detail);
// On mains, not charging, because a limit holds it there: no fault.
bool HeldAtLimit(const TPowerDetail& detail);
bool HeldAtLimit(const TBatteryDetail& battery, bool onBattery);
// A battery's limit: its end in percent, 0 where UPower leaves it out.
int BatteryLimit(const TBatteryDetail& battery);
// "held at 80 %"; the charge's whole percent where the limit leaves its end
// out.
std::string HeldText(int limit, double percentage);
// Charging toward a limit below full: the seconds to reach it, from UPower's
// time to full (which counts to 100 %); below 0 when there is none.
std::int64_t TimeToLimit(const TPowerDetail& detail, int limit);

// A device's kind in words ("mouse", "headset"), from UPower's Type.
std::string DeviceKind(std::uint32_t type);
// "Mouse MX Master 3: 55 %" or "Keyboard K380: low", one a device, at most
// a screenful.
std::vector<std::string> PeripheralLines(const std::vector<TPeripheralDetail>& devices);
// "Mouse battery low: 9 %", "Headset battery critical: 3 %".
std::string PeripheralLowSummary(const TPeripheralDetail& device, std::uint32_t warningLevel);
// The model as it can be shown: no control characters, trimmed.
std::string ShownModel(const std::string& model);

// The error box's text (the box adds the full stop).
std::string ChargeLimitRefusalText(bool enabled, TChargeLimitRefusal why, const std::string& reason);
