#include "platform/bus/busslot.h"

#include "platform/bus/busconnection.h"

void TBusSlot::Reset()
{
    if (!FBus)
        return;
    // Safe inside the slot's own handler: the connection runs a copy.
    TBusConnection* bus = FBus;
    FBus = nullptr;
    bus->Release(FId);
    FId = 0;
}
