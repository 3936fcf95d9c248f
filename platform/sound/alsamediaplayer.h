#pragma once
#include "platform/mediaplayer.h"

#include <chrono>
#include <memory>
#include <string>
#include <thread>

// The media player over libsndfile and ALSA's default PCM. The file is decoded
// while it plays, a few tens of milliseconds at a time: memory stays the same
// whatever the file's size, and the first sound comes at once.
//
// From Open to Close a thread of the player's own feeds the device. A device
// that stops taking data (a hung sound server, a pipe nobody reads) blocks
// inside ALSA's plugins, where no time-out reaches, so the window waits for a
// strike no longer than its sound and a margin. A device that hasn't kept up
// by then is dropped: the rest of that strike and the strikes after it until
// Close stay silent, and the stuck device is left to its thread, which lets
// it go once the device takes data again. Until then every Open stays silent
// too, rather than pile up more stuck devices.
//
// Both libraries, and every codec libsndfile pulls in, are loaded on the first
// Open and stay loaded: an idle gadget that chimes once an hour should not
// carry them in memory from start-up.
class TAlsaMediaPlayer : public TMediaPlayer {
public:
    TAlsaMediaPlayer();
    // Names other library files to load, so that tests can make one missing.
    TAlsaMediaPlayer(std::string sndfileLibrary, std::string asoundLibrary);
    ~TAlsaMediaPlayer() override;
    TAlsaMediaPlayer(const TAlsaMediaPlayer&) = delete;
    TAlsaMediaPlayer& operator=(const TAlsaMediaPlayer&) = delete;

    const std::string& FileName() const override { return FFileName; }
    void SetFileName(const std::string& fileName) override;
    void Open() override;
    void SetWait(bool wait) override;
    void Play() override;
    void Close() override;

private:
    using TClock = std::chrono::steady_clock;
    struct TApi;
    struct TDevice;
    static const TApi& LoadApi(const std::string& sndfileLibrary, const std::string& asoundLibrary);
    bool WaitForStrikes();

    std::string FSndfileLibrary;
    std::string FAsoundLibrary;
    const TApi* FApi = nullptr;
    std::string FFileName;
    bool FWait = false;
    std::shared_ptr<TDevice> FDevice;  // shared with FFeeder, which feeds it
    std::thread FFeeder;
    std::shared_ptr<TDevice> FStuck;   // closed while stalled, still held by its thread
    bool FStalled = false;             // nothing more plays until Close
    TClock::duration FStrikeLength{};
    TClock::time_point FStrikeDeadline{};
};
