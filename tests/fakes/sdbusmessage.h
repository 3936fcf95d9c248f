#pragma once
// The tests' own hold on an sd-bus message. The tests drive the mocks through
// sd-bus, a D-Bus implementation independent of the program's: what the
// program reads was written by other hands than its own.
#include <systemd/sd-bus.h>

class TSdBusMessage {
public:
    TSdBusMessage() = default;
    ~TSdBusMessage() { sd_bus_message_unref(FMessage); }
    TSdBusMessage(const TSdBusMessage&) = delete;
    TSdBusMessage& operator=(const TSdBusMessage&) = delete;

    // For the sd_bus_* calls that hand back a new message: lets go of the old
    // one first.
    sd_bus_message** Receive()
    {
        FMessage = sd_bus_message_unref(FMessage);
        return &FMessage;
    }
    sd_bus_message* Get() const noexcept { return FMessage; }

private:
    sd_bus_message* FMessage = nullptr;
};
