#pragma once
#include <functional>
#include <string>

// Tells of a change of the system's regional settings while the program
// runs: the locale the time of day is now to be written in.
class TTimeLocaleSource {
public:
    virtual ~TTimeLocaleSource() = default;
    // Starts listening; until then (and without the service) nothing comes.
    virtual void Start() = 0;
    // Called on the UI thread with the locale's name ("en_US.UTF-8").
    std::function<void(const std::string& locale)> OnTimeLocaleChange;
};
