#pragma once
#include "platform/bus/busslot.h"

#include <functional>
#include <string>

class TBusMessage;
class TBusConnection;

// Who owns a well-known name on the bus now, for telling a service's signals
// from anyone else's. The bus keeps a match rule's sender only for
// broadcasts: a signal sent straight to our unique name reaches every match
// whoever sent it. So a signal counts only when its sender is the name's
// current unique owner.
//
// The owner is asked for once (GetNameOwner, answered without waiting) and
// then followed through the bus's NameOwnerChanged, which only the bus itself
// sends: a peer's message always carries the peer's own unique name as its
// sender, and none is "org.freedesktop.DBus". Until the answer comes, and
// while nobody owns the name, no signal counts.
class TBusNameOwner {
public:
    explicit TBusNameOwner(const char* name);
    TBusNameOwner(const TBusNameOwner&) = delete;
    TBusNameOwner& operator=(const TBusNameOwner&) = delete;

    // Subscribes and asks; a second Start starts afresh.
    void Start(TBusConnection& bus);
    // Forgets the owner and stops following it.
    void Stop();

    // Whether m comes from the name's current owner. A message that doesn't
    // is logged, naming what (a signal of the name's), and is to be ignored.
    bool Sent(const TBusMessage& m, const char* what) const;
    // Whether m comes from the bus itself.
    static bool FromBus(const TBusMessage& m);

    const std::string& Owner() const { return FOwner; }

    // Called after the owner has changed, with the new one ("" when the name
    // has none now); not for the first answer.
    std::function<void(const std::string& owner)> OnChanged;

private:
    void Changed(TBusMessage& m);
    void Answer(TBusMessage& m);

    const char* FName;
    std::string FOwner;
    TBusSlot FMatch;
    TBusSlot FCall;
};
