#pragma once
#include <cstdint>
#include <string>

// The names of the D-Bus services the program talks to, and the numbers they
// use, in one place: the code and the tests that stand in for these services
// both take them from here. (The test world in Python, tests/tools/world.py,
// keeps its own copy of the few it needs.)
//
// The battery states and warning levels are part of what the program sees,
// and lie with the power detail (platform/powerdetail.h).
namespace BusNames {

// The message bus itself, and the interfaces every object has.
namespace DBus {
constexpr const char* Name = "org.freedesktop.DBus";
constexpr const char* Path = "/org/freedesktop/DBus";
constexpr const char* Interface = "org.freedesktop.DBus";
constexpr const char* NameOwnerChanged = "NameOwnerChanged";
constexpr const char* PropertiesInterface = "org.freedesktop.DBus.Properties";
constexpr const char* Get = "Get";
constexpr const char* GetAll = "GetAll";
constexpr const char* Set = "Set";
constexpr const char* PropertiesChanged = "PropertiesChanged";
} // namespace DBus

// UPower: the manager (on battery or not, the list of devices) and the
// display device, the one UPower composes from all batteries.
namespace UPower {
constexpr const char* Name = "org.freedesktop.UPower";
constexpr const char* Path = "/org/freedesktop/UPower";
constexpr const char* Interface = "org.freedesktop.UPower";
constexpr const char* DisplayDevicePath = "/org/freedesktop/UPower/devices/DisplayDevice";
constexpr const char* DeviceInterface = "org.freedesktop.UPower.Device";
constexpr const char* EnumerateDevices = "EnumerateDevices";
constexpr const char* DeviceAdded = "DeviceAdded";
constexpr const char* DeviceRemoved = "DeviceRemoved";
// A device's recorded history: GetHistory(kind, span, resolution).
constexpr const char* GetHistory = "GetHistory";
constexpr const char* HistoryCharge = "charge";
constexpr const char* HistoryRate = "rate";
// A battery's charge limit, on or off (UPower 1.90 and later).
constexpr const char* EnableChargeThreshold = "EnableChargeThreshold";

// A device's Type.
enum TDeviceType : std::uint32_t {
    dtUnknown = 0,
    dtLinePower = 1,
    dtBattery = 2,
};
} // namespace UPower

// logind: suspending, the signal around each sleep, and whether this
// session is locked.
namespace Login1 {
constexpr const char* Name = "org.freedesktop.login1";
constexpr const char* Path = "/org/freedesktop/login1";
constexpr const char* ManagerInterface = "org.freedesktop.login1.Manager";
constexpr const char* Suspend = "Suspend";
constexpr const char* PrepareForSleep = "PrepareForSleep";
// Inhibit(what, who, why, mode): a descriptor that holds the lock while open.
constexpr const char* Inhibit = "Inhibit";
// GetSession(id) gives a session's object; "auto" is the caller's own.
constexpr const char* GetSession = "GetSession";
constexpr const char* AutoSession = "auto";
constexpr const char* SessionInterface = "org.freedesktop.login1.Session";
constexpr const char* LockedHint = "LockedHint";
} // namespace Login1

// power-profiles-daemon: the name it has had since 0.20, and the one every
// version answers on, each with its own object and interface.
namespace PowerProfiles {
constexpr const char* Name = "org.freedesktop.UPower.PowerProfiles";
constexpr const char* Path = "/org/freedesktop/UPower/PowerProfiles";
constexpr const char* Interface = "org.freedesktop.UPower.PowerProfiles";
constexpr const char* LegacyName = "net.hadess.PowerProfiles";
constexpr const char* LegacyPath = "/net/hadess/PowerProfiles";
constexpr const char* LegacyInterface = "net.hadess.PowerProfiles";
constexpr const char* ActiveProfile = "ActiveProfile";
constexpr const char* Profiles = "Profiles";
constexpr const char* PerformanceDegraded = "PerformanceDegraded";
} // namespace PowerProfiles

// systemd-localed: the system's locale, as "LANG=...", "LC_TIME=...".
namespace Locale1 {
constexpr const char* Name = "org.freedesktop.locale1";
constexpr const char* Path = "/org/freedesktop/locale1";
constexpr const char* Interface = "org.freedesktop.locale1";
constexpr const char* Locale = "Locale";
} // namespace Locale1

// The desktop's notification server, on the session bus.
namespace Notifications {
constexpr const char* Name = "org.freedesktop.Notifications";
constexpr const char* Path = "/org/freedesktop/Notifications";
constexpr const char* Interface = "org.freedesktop.Notifications";
constexpr const char* Notify = "Notify";
constexpr const char* CloseNotification = "CloseNotification";
// Notify's expiry that leaves it to the server.
constexpr std::int32_t DefaultExpiry = -1;
} // namespace Notifications

// The match rule for one signal. Object paths and the names above hold no
// quote, so nothing needs escaping.
inline std::string SignalRule(const char* sender, const std::string& path, const char* interface,
                              const char* member, const char* arg0 = nullptr)
{
    std::string rule = "type='signal',sender='";
    rule += sender;
    rule += "',path='" + path + "',interface='";
    rule += interface;
    rule += "',member='";
    rule += member;
    rule += '\'';
    if (arg0) {
        rule += ",arg0='";
        rule += arg0;
        rule += '\'';
    }
    return rule;
}

} // namespace BusNames
