#pragma once
#include <string>
#include <vector>

#include "fakes/calllog.h"
#include "platform/notifier.h"

// Records the notices as the desktop would show them: Shown is what is on
// the desktop now (empty after Close), Sent every notice in order.
class TFakeNotifier : public TNotifier {
public:
    explicit TFakeNotifier(TCallLog* log = nullptr) : FLog(log) {}

    struct TNotice {
        std::string Summary;
        std::string Body;
        TUrgency Urgency;
        bool operator==(const TNotice& other) const
        {
            return Summary == other.Summary && Body == other.Body && Urgency == other.Urgency;
        }
    };
    std::vector<TNotice> Sent;
    std::string Shown;
    int Closes = 0;

    void Notify(const std::string& summary, const std::string& body, TUrgency urgency) override
    {
        if (FLog)
            FLog->Add("Notify " + summary);
        Sent.push_back({summary, body, urgency});
        Shown = summary;
    }

    void Close() override
    {
        if (FLog)
            FLog->Add("CloseNotification");
        ++Closes;
        Shown.clear();
    }

private:
    TCallLog* FLog;
};
