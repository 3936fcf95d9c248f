#pragma once
#include "platform/mediaplayer.h"

#include <cstdint>
#include <string>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

// The media player over libsndfile and ALSA's default PCM. Open decodes the
// whole file into memory, so every strike replays it from its start without
// touching the disk again.
class TAlsaMediaPlayer : public TMediaPlayer {
public:
    TAlsaMediaPlayer();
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
    std::string FFileName;
    bool FWait = false;
    snd_pcm_t* FPcm = nullptr;
    std::vector<std::int16_t> FSamples;  // interleaved frames
    unsigned FChannels = 0;
};
