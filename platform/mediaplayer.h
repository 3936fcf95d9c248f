#pragma once
#include <string>

// Plays one sound file, as the chime needs it: Open, then per strike
// SetWait(true) and Play, then Close.
class TMediaPlayer {
public:
    virtual ~TMediaPlayer() = default;
    virtual const std::string& FileName() const = 0;
    virtual void SetFileName(const std::string& fileName) = 0;
    // Closes any open device first. Throws EMCIDeviceError with the back end's text.
    virtual void Open() = 0;
    // Applies to the next Play only: it returns when the sound has ended.
    virtual void SetWait(bool wait) = 0;
    // Plays the whole sound from its start. Failures are silent.
    virtual void Play() = 0;
    // Failures are silent.
    virtual void Close() = 0;
};
