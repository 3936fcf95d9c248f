#pragma once
#include <systemd/sd-bus.h>

// Owns one reference to an sd-bus message, let go with the object.
class TBusMessage {
public:
    TBusMessage() = default;
    ~TBusMessage() { sd_bus_message_unref(FMessage); }
    TBusMessage(const TBusMessage&) = delete;
    TBusMessage& operator=(const TBusMessage&) = delete;

    // For the sd_bus_* calls that hand back a new message: lets go of the old
    // one first.
    sd_bus_message** Receive()
    {
        FMessage = sd_bus_message_unref(FMessage);
        return &FMessage;
    }
    sd_bus_message* Get() const noexcept { return FMessage; }
    explicit operator bool() const noexcept { return FMessage != nullptr; }

private:
    sd_bus_message* FMessage = nullptr;
};
