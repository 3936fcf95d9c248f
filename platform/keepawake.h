#pragma once
#include <functional>
#include <string>

// Keeps the machine from sleeping and going idle while asked to (logind's
// inhibitor). Nothing here waits: the request is answered later.
class TKeepAwake {
public:
    virtual ~TKeepAwake() = default;
    // Starts following the service; until then it counts as absent.
    virtual void Start() = 0;
    // Whether the service that takes the request is there.
    virtual bool Available() const = 0;
    // Whether the machine is being kept awake, or that has been asked for and
    // not refused.
    virtual bool Active() const = 0;
    // Asks for it, or lets it go at once.
    virtual void SetActive(bool active) = 0;

    // Called on the UI thread, outside any bus processing and
    // guarded (it may throw: the error box shows it), when the request
    // was refused (Active() is false again); with the reason.
    std::function<void(const std::string& reason)> OnRefused;
};
