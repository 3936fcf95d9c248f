#include "platform/bus/busslot.h"

#include <systemd/sd-bus.h>

void TBusSlot::Reset()
{
    // Safe inside the slot's own callback: sd-bus holds a reference while it runs.
    FSlot = sd_bus_slot_unref(FSlot);
}
