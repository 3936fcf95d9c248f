#include "platform/bus/busslot.h"

#include "platform/bus/systembus.h"

void TBusSlot::Reset()
{
    if (!FBus)
        return;
    // Safe inside the slot's own handler: the connection runs a copy.
    TSystemBus* bus = FBus;
    FBus = nullptr;
    bus->Release(FId);
    FId = 0;
}
