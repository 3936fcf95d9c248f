#pragma once
#include <functional>
#include <string>

// Why a charge limit was not changed.
enum TChargeLimitRefusal {
    crNotAllowed, // the system's policy refused (not the active local session)
    crNoAnswer,   // the service never answered
    crNoService,  // nothing offers a charge limit
    crFailed,     // the service tried and failed; its reason goes with it
};

// Holding the batteries short of full, where the system offers it. Whether a
// battery can, and whether it does, is read from the power detail; this only
// asks for the change.
class TChargeLimitControl {
public:
    virtual ~TChargeLimitControl() = default;
    // Asks every battery that has a charge limit to turn it on or off. Never
    // waits: the power detail tells of the change once it is made.
    virtual void SetChargeLimit(bool enabled) = 0;
    // Called on the UI thread, once for a request that was refused, with the
    // service's own words where it gave any.
    std::function<void(bool enabled, TChargeLimitRefusal why, const std::string& reason)> OnRefused;
};
