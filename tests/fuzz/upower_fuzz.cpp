// libFuzzer target for what UPower sends: the properties of its signals and
// answers as the power source reads them, the status the display maps them
// to, and the detail tooltip with what a sleep cost.
//
// An input is a run of messages. Each starts with a byte that says whose
// properties follow (bit 0 set: the display device, else the manager), in
// which byte order they travel (bit 1 set: big-endian) and how many (its
// upper bits); each property is a byte choosing its name, a byte choosing its
// D-Bus type, then the value's bytes. The first message's charge counts as
// the charge before a sleep, the last one's as after. Each message is
// written as the bus would carry it and taken apart again by the program's
// own reader, which must give back exactly what was written.
//
// The input's raw bytes also go to the reader as they are: as a whole
// message, and as the body of a PropertiesChanged in either byte order. A
// reader that reads out of bounds, loops, or lets a malformed property
// through fails here.
//
// Every reading keeps UPower's ranges (a percentage within 0..100, energies
// and times not below 0, or no number at all), also read as a listed
// device's (a battery with a charge limit, a mouse), the status stays within
// what the display shows, and the tooltip prints no minus of its own making
// and nothing that is no number.
#include "app/powertip.h"
#include "platform/bus/busmessage.h"
#include "platform/bus/busreader.h"
#include "platform/bus/upowerbatteries.h"
#include "platform/bus/upowerdisplaydevice.h"
#include "platform/bus/upowersource.h"
#include "platform/powerdetail.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

namespace {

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
                                 "TimeToFull", "EnergyRate", "Energy",     "Capacity",   "OnBattery",   "Unknown",
                                 "Model",      "BatteryLevel", "PowerSupply", "ChargeThresholdSupported",
                                 "ChargeThresholdEnabled", "ChargeEndThreshold", "EnergyFull"};
constexpr char Types[] = {'b', 'y', 'i', 'u', 'x', 't', 'd', 's'};

// One PropertiesChanged's a{sv}, made from the input.
TBusMessage Message(TInput& in, bool& device)
{
    const std::uint8_t head = in.Byte();
    device = head & 1;
    const int count = head >> 4;
    TBusMessage m = TBusMessage::Signal("/org/freedesktop/UPower", "org.freedesktop.DBus.Properties",
                                        "PropertiesChanged");
    m.SetBigEndian((head & 2) != 0);
    m.SetSender(":1.7");
    TBusWriter w = m.Append();
    w.OpenArray("{sv}");
    for (int i = 0; i < count && !in.Empty(); ++i) {
        const char* name = Names[in.Byte() % (sizeof Names / sizeof *Names)];
        const char type = Types[in.Byte() % sizeof Types];
        w.OpenDictEntry().String(name).OpenVariant(std::string(1, type));
        switch (type) {
        case 'b': w.Bool(in.Byte() & 1); break;
        case 'y': w.Byte(in.Byte()); break;
        case 'i': w.Int32(in.Value<std::int32_t>()); break;
        case 'u': w.UInt32(in.Value<std::uint32_t>()); break;
        case 'x': w.Int64(in.Value<std::int64_t>()); break;
        case 't': w.UInt64(in.Value<std::uint64_t>()); break;
        case 'd': w.Double(in.Value<double>()); break;
        default: w.String("text"); break;
        }
        w.Close().Close();
    }
    w.Close();
    return m;
}

// The message as it crosses the bus: written out, then taken apart again.
TBusMessage Carried(const TBusMessage& sent)
{
    const std::vector<std::uint8_t> bytes = sent.Serialize(42);
    Check(!bytes.empty(), "a message that could not be written");
    Check(TBusMessage::Frame(bytes.data(), bytes.size()) == bytes.size(), "a written message of the wrong length");
    TBusMessage received;
    Check(TBusMessage::Parse(bytes.data(), bytes.size(), received), "a written message the reader refuses");
    Check(received.Body() == sent.Body() && received.Signature() == sent.Signature() &&
              received.Sender() == sent.Sender() && received.Path() == sent.Path() &&
              received.Member() == sent.Member() && received.BigEndian() == sent.BigEndian(),
          "a message that changed on its way");
    return received;
}

bool InRangeOrNoNumber(double value, double low, double high)
{
    return std::isnan(value) || (value >= low && value <= high);
}

void CheckReading(const TUPowerDisplayDevice::TReading& r)
{
    Check(InRangeOrNoNumber(r.Percentage, 0.0, 100.0), "a percentage outside 0..100");
    Check(InRangeOrNoNumber(r.Capacity, 0.0, 100.0), "a capacity outside 0..100");
    Check(std::isnan(r.EnergyRate) || r.EnergyRate >= 0.0, "a negative rate");
    Check(std::isnan(r.Energy) || r.Energy >= 0.0, "a negative energy");
    Check(r.TimeToEmpty >= 0 && r.TimeToFull >= 0, "a negative time");

    const TSystemPowerStatus status = TUPowerDisplayDevice::Map(r);
    Check(status.BatteryLifePercent <= 100 || status.BatteryLifePercent == 255, "a percent the display can't show");
    Check(status.BatteryLifeTime <= static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())
              || status.BatteryLifeTime == 0xFFFFFFFFu,
          "a time past the display's 32 bits");
    Check(status.ACLineStatus <= 1 || status.ACLineStatus == 255, "an odd mains state");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TInput in(data, size);
    TUPowerDisplayDevice::TReading reading;
    reading.Reachable = true;
    double before = std::numeric_limits<double>::quiet_NaN();
    bool first = true;
    TUPowerBatteries::TDeviceValues listed;
    while (!in.Empty()) {
        bool device = false;
        const TBusMessage m = Carried(Message(in, device));
        TBusReader body(m);
        TUPowerDisplayDevice::ReadChange(reading, device, body);
        CheckReading(reading);
        // The same properties as a listed device's: a battery or a mouse.
        TBusReader again(m);
        TUPowerBatteries::ReadDevice(listed, again);
        Check(InRangeOrNoNumber(listed.Battery.Percentage, 0.0, 100.0), "a device's percentage outside 0..100");
        Check(listed.Model.size() <= 96, "a model name past its length");
        if (first) before = reading.Percentage;
        first = false;
    }

    // The raw bytes: never read past their end (the sanitiser watches), and
    // whatever gets through keeps the ranges.
    TBusMessage raw;
    if (TBusMessage::Frame(data, size) == size && TBusMessage::Parse(data, size, raw)) {
        TBusReader body(raw);
        std::string interface;
        body.Read(interface);
        TUPowerDisplayDevice::TReading fromRaw;
        TUPowerDisplayDevice::ReadChange(fromRaw, size & 1, body);
        CheckReading(fromRaw);
    }
    for (const bool big : {false, true}) {
        TUPowerDisplayDevice::TReading fromRaw;
        TBusReader body(data, size, "a{sv}", big);
        TUPowerDisplayDevice::ReadChange(fromRaw, big, body);
        CheckReading(fromRaw);
        TBusReader whole(data, size, "sa{sv}as", big);
        whole.CheckAll();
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
    // Held at a limit, or charging toward it, and a device of its own.
    detail.Batteries.push_back(listed.Battery);
    TPeripheralDetail peripheral;
    peripheral.Type = listed.Type;
    peripheral.Model = listed.Model;
    peripheral.Percentage = listed.Battery.Percentage;
    peripheral.BatteryLevel = listed.BatteryLevel;
    peripheral.WarningLevel = listed.WarningLevel;
    detail.Peripherals.push_back(peripheral);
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
