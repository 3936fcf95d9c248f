/*
 * Stands in for the sound player in tests: each call except FileName goes through Record into the
 * fake's own Calls and, prefixed "MediaPlayer.", into an optional log shared with other fakes, so
 * order across services can be checked.
 */
#pragma once
#include <string>

#include "fakes/calllog.h"
#include "platform/base/exception.h"
#include "platform/mediaplayer.h"

// Records the chime's calls in Calls ("Open", "Wait", "Play", "Close"). With
// FailOpen set, Open throws EMCIDeviceError(OpenError) as a missing or broken
// sound file does.
class TFakeMediaPlayer : public TMediaPlayer {
public:
    explicit TFakeMediaPlayer(TCallLog* log = nullptr) : FLog(log) {}

    TCallLog Calls;
    bool FailOpen = false;
    std::string OpenError = "The specified file cannot be played";

    const std::string& FileName() const override { return FFileName; }
    void SetFileName(const std::string& fileName) override
    {
        FFileName = fileName;
        Record("SetFileName " + fileName);
    }
    void Open() override
    {
        // Recorded before the throw, so a failed Open still counts as a call.
        Record("Open");
        if (FailOpen)
            throw EMCIDeviceError(OpenError);
    }
    void SetWait(bool wait) override { Record(wait ? "Wait" : "NoWait"); }
    void Play() override { Record("Play"); }
    void Close() override { Record("Close"); }

    int Count(const std::string& call) const
    {
        // Whole entries are compared: after SetFileName("a.wav") only "SetFileName a.wav" counts,
        // not "SetFileName".
        int n = 0;
        for (const auto& c : Calls.Calls)
            n += c == call;
        return n;
    }
    void Clear() { Calls.Calls.clear(); }

private:
    void Record(const std::string& call)
    {
        Calls.Add(call);
        if (FLog)
            FLog->Add("MediaPlayer." + call);
    }

    // Not owned; null means only Calls is kept.
    TCallLog* FLog;
    std::string FFileName;
};
