#pragma once
#include <string>

// How pressing a desktop notice is, in the words of the notification servers.
enum TUrgency { nuLow = 0, nuNormal = 1, nuCritical = 2 };

// Desktop notices. The program shows at most one at a time: a new one takes
// the place of the one before. Nothing is reported back; without a
// notification server nothing happens.
class TNotifier {
public:
    virtual ~TNotifier() = default;
    virtual void Notify(const std::string& summary, const std::string& body, TUrgency urgency) = 0;
    // Takes the notice shown last off the desktop, if it is still there.
    virtual void Close() = 0;
};
