#pragma once

class TBusConnection;

// Owns one match or one call in flight on a connection. Letting it go
// removes the match or forgets the call: its handler never runs after that.
// A call's slot lets go by itself just before its handler runs.
class TBusSlot {
public:
    TBusSlot() = default;
    ~TBusSlot() { Reset(); }
    TBusSlot(const TBusSlot&) = delete;
    TBusSlot& operator=(const TBusSlot&) = delete;

    void Reset();
    bool Pending() const noexcept { return FBus != nullptr; }

private:
    friend class TBusConnection;
    TBusConnection* FBus = nullptr;
    unsigned FId = 0;
};
