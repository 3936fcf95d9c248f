// Prints the power status at start and on every power broadcast, until
// interrupted. Handy to watch what the status window would be told.
#include "platform/bus/logindpowerrequest.h"
#include "platform/bus/busconnection.h"
#include "platform/fltk/fltkeventloop.h"
#include "platform/bus/upowersource.h"

#include <FL/Fl.H>

#include <cstdio>
#include <cstring>

namespace {

// Asks the source again instead of taking the broadcast's snapshot. The fields are printed even
// when the query returns false, with the note added. BatteryLifeTime goes through a signed 32-bit
// type, so a value with all bits set prints as -1.
void Print(TUPowerSource& source, const char* why)
{
    TSystemPowerStatus s;
    const bool known = source.GetSystemPowerStatus(s);
    std::printf("%s: ACLineStatus %u, BatteryLifePercent %u, BatteryLifeTime %ld%s\n", why,
                static_cast<unsigned>(s.ACLineStatus), static_cast<unsigned>(s.BatteryLifePercent),
                static_cast<long>(static_cast<std::int32_t>(s.BatteryLifeTime)), known ? "" : " (no UPower)");
    std::fflush(stdout);
}

} // namespace

int main(int argc, char** argv)
{
    TFltkEventLoop loop;
    TBusConnection bus(loop);
    TUPowerSource source(bus);
    // Set before Start, so that a broadcast raised while starting is printed too.
    source.OnPowerBroadcast = [&](const TPowerSnapshot&) { Print(source, "broadcast"); };
    source.Start();
    Print(source, bus.Connected() ? "start" : "start without a system bus");

    if (argc > 1 && std::strcmp(argv[1], "--suspend") == 0) {
        TLogindPowerRequest request(bus);
        request.SetSystemPowerState(false, true);
        std::puts("suspend requested");
        std::fflush(stdout);
    }
    // Each wait sleeps until something happens; the loop has no exit, so only a signal ends the
    // program.
    for (;;)
        Fl::wait(1e20);
}
