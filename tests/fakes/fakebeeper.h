/*
 * Counts beeps instead of sounding them, and writes each one's frequency and duration to the
 * shared log if one was given.
 */
#pragma once
#include "fakes/calllog.h"
#include "platform/beeper.h"

class TFakeBeeper : public TBeeper {
public:
    explicit TFakeBeeper(TCallLog* log = nullptr) : FLog(log) {}

    int Beeps = 0;

    void Beep(unsigned frequency, unsigned duration) override
    {
        ++Beeps;
        if (FLog)
            FLog->Add("Beep " + std::to_string(frequency) + " " + std::to_string(duration));
    }

private:
    TCallLog* FLog;
};
