#pragma once
#include "platform/bus/busconnection.h"

// BusCallback<&TClass::Member>(object) is the handler that runs
// object->Member(message). The connection runs every handler inside
// Guarded, so no exception reaches the bus code or the event loop.
template <auto Handler, class TOwner>
TBusHandler BusCallback(TOwner* owner)
{
    return [owner](TBusMessage& m) { (owner->*Handler)(m); };
}
