#pragma once
#include "platform/mediaplayer.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

// The media player over libsndfile and ALSA's default PCM. Open decodes the
// whole file into memory, so every strike replays it from its start without
// touching the disk again.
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
    struct TApi;
    static const TApi& LoadApi(const std::string& sndfileLibrary, const std::string& asoundLibrary);

    std::string FSndfileLibrary;
    std::string FAsoundLibrary;
    const TApi* FApi = nullptr;
    std::string FFileName;
    bool FWait = false;
    snd_pcm_t* FPcm = nullptr;
    std::vector<std::int16_t> FSamples;  // interleaved frames
    unsigned FChannels = 0;
};
