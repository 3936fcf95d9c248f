#pragma once

struct sd_bus_slot;

// Owns one sd-bus slot (a match or a call in flight). Letting it go removes
// the match or cancels the call: its callback never runs after that.
class TBusSlot {
public:
    TBusSlot() = default;
    ~TBusSlot() { Reset(); }
    TBusSlot(const TBusSlot&) = delete;
    TBusSlot& operator=(const TBusSlot&) = delete;

    // For the sd_bus_* calls that hand back a new slot: lets go of the old one
    // first.
    sd_bus_slot** Receive()
    {
        Reset();
        return &FSlot;
    }
    void Reset();
    bool Pending() const noexcept { return FSlot != nullptr; }

private:
    sd_bus_slot* FSlot = nullptr;
};
