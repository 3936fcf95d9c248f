#pragma once
#include "platform/bus/busnameowner.h"
#include "platform/bus/busslot.h"
#include "platform/timelocale.h"

#include <string>
#include <vector>

class TBusMessage;
class TBusReader;
class TBusConnection;

// The system's regional settings as systemd-localed announces them: its
// PropertiesChanged for Locale on org.freedesktop.locale1, from the name's
// present owner (localed starts on demand and leaves when idle). Nothing is
// read at start: the session's own environment holds until a change comes.
class TLocaledWatch : public TTimeLocaleSource {
public:
    explicit TLocaledWatch(TBusConnection& bus);
    ~TLocaledWatch() override;
    TLocaledWatch(const TLocaledWatch&) = delete;
    TLocaledWatch& operator=(const TLocaledWatch&) = delete;

    void Start() override;

    // The locale the time of day is written in, from localed's entries
    // ("LANG=de_DE.UTF-8", "LC_TIME=en_GB.UTF-8"): LC_TIME's, else LANG's,
    // else "C".
    static std::string TimeLocale(const std::vector<std::string>& entries);

private:
    void Changed(TBusMessage& m);
    void Answered(TBusMessage& m);
    bool ReadLocale(TBusReader& m);

    TBusConnection& FBus;
    TBusNameOwner FOwner;
    TBusSlot FMatch;
    TBusSlot FCall;
};
