#pragma once
// Stand-ins for the services beside the power source: the power profiles,
// Keep Awake and the system's locale. Each records what it was asked and
// tells what a test sets.
#include "platform/keepawake.h"
#include "platform/powerprofiles.h"
#include "platform/timelocale.h"

#include <string>
#include <vector>

class TFakePowerProfiles : public TPowerProfiles {
public:
    bool Started = false;
    bool Present = true;
    unsigned OfferedBits = 0x7;
    int Active = ppBalanced;
    std::string Degraded;
    std::vector<int> Asked;

    void Start() override { Started = true; }
    bool Available() const override { return Started && Present; }
    bool Offered(TPowerProfile profile) const override { return Available() && (OfferedBits & (1u << profile)); }
    int ActiveProfile() const override { return Available() ? Active : -1; }
    std::string PerformanceDegraded() const override { return Available() ? Degraded : std::string(); }
    void SetActiveProfile(TPowerProfile profile) override { Asked.push_back(profile); }
};

class TFakeKeepAwake : public TKeepAwake {
public:
    bool Started = false;
    bool Present = true;
    bool Wanted = false;
    std::vector<bool> Asked;

    void Start() override { Started = true; }
    bool Available() const override { return Started && Present; }
    bool Active() const override { return Wanted; }
    void SetActive(bool active) override
    {
        Asked.push_back(active);
        Wanted = active;
    }
};

class TFakeTimeLocale : public TTimeLocaleSource {
public:
    bool Started = false;
    void Start() override { Started = true; }
};
