// libFuzzer target for what UPower sends: the properties of its signals and
// answers as the power source reads them, the status the display maps them
// to, and the detail tooltip with what a sleep cost.
//
// An input is a run of messages. Each starts with a byte that says whose
// properties follow (odd: the display device, even: the manager) and how many
// (its upper bits); each property is a byte choosing its name, a byte
// choosing its D-Bus type, then the value's bytes. The first message's
// charge counts as the charge before a sleep, the last one's as after.
//
// Every reading keeps UPower's ranges (a percentage within 0..100, energies
// and times not below 0, or no number at all), the status stays within what
// the display shows, and the tooltip prints no minus of its own making and
// nothing that is no number.
#include "app/powertip.h"
#include "platform/bus/upowersource.h"
#include "platform/powerdetail.h"

#include <systemd/sd-bus.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

sd_bus* Bus = nullptr;

[[noreturn]] void Broken(const char* rule)
{
    std::fprintf(stderr, "UPower mapping rule broken: %s\n", rule);
    std::abort();
}

void Check(bool holds, const char* rule)
{
    if (!holds) Broken(rule);
}

class TInput {
public:
    TInput(const std::uint8_t* data, std::size_t size) : FData(data), FSize(size) {}
    bool Empty() const { return FPos >= FSize; }
    std::uint8_t Byte() { return FPos < FSize ? FData[FPos++] : 0; }
    template <class T>
    T Value()
    {
        T v{};
        unsigned char bytes[sizeof(T)]{};
        for (unsigned char& b : bytes) b = Byte();
        std::memcpy(&v, bytes, sizeof v);
        return v;
    }

private:
    const std::uint8_t* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
};

constexpr const char* Names[] = {"Type",     "State",      "WarningLevel", "Percentage", "TimeToEmpty", "IsPresent",
                                 "TimeToFull", "EnergyRate", "Energy",     "Capacity",   "OnBattery",   "Unknown"};
constexpr char Types[] = {'b', 'y', 'i', 'u', 'x', 't', 'd', 's'};

// One PropertiesChanged's a{sv}, made from the input and sealed for reading.
sd_bus_message* Message(TInput& in, bool& device)
{
    const std::uint8_t head = in.Byte();
    device = head & 1;
    const int count = head >> 4;
    sd_bus_message* m = nullptr;
    if (sd_bus_message_new_signal(Bus, &m, "/", "org.freedesktop.DBus.Properties", "PropertiesChanged") < 0)
        Broken("cannot make a message");
    sd_bus_message_open_container(m, 'a', "{sv}");
    for (int i = 0; i < count && !in.Empty(); ++i) {
        const char* name = Names[in.Byte() % (sizeof Names / sizeof *Names)];
        const char type = Types[in.Byte() % sizeof Types];
        const char signature[2] = {type, '\0'};
        sd_bus_message_open_container(m, 'e', "sv");
        sd_bus_message_append(m, "s", name);
        sd_bus_message_open_container(m, 'v', signature);
        switch (type) {
        case 'b': sd_bus_message_append(m, "b", in.Byte() & 1); break;
        case 'y': sd_bus_message_append(m, "y", in.Byte()); break;
        case 'i': sd_bus_message_append(m, "i", in.Value<std::int32_t>()); break;
        case 'u': sd_bus_message_append(m, "u", in.Value<std::uint32_t>()); break;
        case 'x': sd_bus_message_append(m, "x", in.Value<std::int64_t>()); break;
        case 't': sd_bus_message_append(m, "t", in.Value<std::uint64_t>()); break;
        case 'd': sd_bus_message_append(m, "d", in.Value<double>()); break;
        default: sd_bus_message_append(m, "s", "text"); break;
        }
        sd_bus_message_close_container(m);
        sd_bus_message_close_container(m);
    }
    sd_bus_message_close_container(m);
    if (sd_bus_message_seal(m, 1, 0) < 0 || sd_bus_message_rewind(m, 1) < 0) Broken("cannot seal a message");
    return m;
}

bool InRangeOrNoNumber(double value, double low, double high)
{
    return std::isnan(value) || (value >= low && value <= high);
}

void CheckReading(const TUPowerSource::TReading& r)
{
    Check(InRangeOrNoNumber(r.Percentage, 0.0, 100.0), "a percentage outside 0..100");
    Check(InRangeOrNoNumber(r.Capacity, 0.0, 100.0), "a capacity outside 0..100");
    Check(std::isnan(r.EnergyRate) || r.EnergyRate >= 0.0, "a negative rate");
    Check(std::isnan(r.Energy) || r.Energy >= 0.0, "a negative energy");
    Check(r.TimeToEmpty >= 0 && r.TimeToFull >= 0, "a negative time");

    const TSystemPowerStatus status = TUPowerSource::Map(r);
    Check(status.BatteryLifePercent <= 100 || status.BatteryLifePercent == 255, "a percent the display can't show");
    Check(status.BatteryLifeTime <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
              || status.BatteryLifeTime == 0xFFFFFFFFu,
          "a time past the display's 32 bits");
    Check(status.ACLineStatus <= 1 || status.ACLineStatus == 255, "an odd mains state");
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // A connection that never talks: enough to make and read messages.
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, fds) != 0 || sd_bus_new(&Bus) < 0
        || sd_bus_set_fd(Bus, fds[0], fds[0]) < 0 || sd_bus_start(Bus) < 0)
        Broken("cannot make a bus to build messages on");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TInput in(data, size);
    TUPowerSource::TReading reading;
    reading.Reachable = true;
    double before = std::numeric_limits<double>::quiet_NaN();
    bool first = true;
    while (!in.Empty()) {
        bool device = false;
        sd_bus_message* m = Message(in, device);
        TUPowerSource::ReadChange(reading, device, m);
        sd_bus_message_unref(m);
        CheckReading(reading);
        if (first) before = reading.Percentage;
        first = false;
    }

    TPowerDetail detail;
    detail.Reachable = true;
    detail.OnBattery = reading.OnBattery;
    detail.Present = reading.IsPresent && reading.Type == 2;
    detail.State = reading.State;
    detail.Percentage = reading.Percentage;
    detail.TimeToEmpty = reading.TimeToEmpty;
    detail.TimeToFull = reading.TimeToFull;
    detail.EnergyRate = reading.EnergyRate;
    detail.Capacity = reading.Capacity;
    detail.WarningLevel = reading.WarningLevel;
    detail.LastSleep.Known = true;
    detail.LastSleep.Seconds = static_cast<std::int64_t>(size) * 7919;
    detail.LastSleep.PercentBefore = before;
    detail.LastSleep.PercentAfter = reading.Percentage;
    const std::string text = PowerTipText(detail, ",");
    Check(text.find('-') == std::string::npos, "a minus sign of printf's in the tooltip");
    Check(text.find("nan") == std::string::npos && text.find("inf") == std::string::npos,
          "something that is no number in the tooltip");
    return 0;
}
