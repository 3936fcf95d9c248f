#pragma once
#include "platform/files/exception.h"

#include <systemd/sd-bus.h>

// sd-bus calls a plain function with the object it was given as userdata.
// BusCallback<&TClass::Member> is that function for a member taking the
// message: it runs it inside Guarded, and tells sd-bus the message was
// handled, so that neither an exception nor an error code reaches sd-bus.
namespace BusCallbackDetail {
template <class>
struct TMemberOf;
template <class C>
struct TMemberOf<void (C::*)(sd_bus_message*)> {
    using Type = C;
};
} // namespace BusCallbackDetail

template <auto Handler>
int BusCallback(sd_bus_message* m, void* data, sd_bus_error*)
{
    using TOwner = typename BusCallbackDetail::TMemberOf<decltype(Handler)>::Type;
    Guarded([&] { (static_cast<TOwner*>(data)->*Handler)(m); });
    return 0;
}
