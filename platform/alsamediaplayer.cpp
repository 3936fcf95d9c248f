#include "platform/alsamediaplayer.h"

#include "platform/exception.h"

#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <cerrno>
#include <cstdarg>

namespace {

// The back ends' texts end in a full stop, and the error box adds its own.
std::string BackEndText(const char* text)
{
    std::string s = (text && *text) ? text : "Unknown error code";
    while (!s.empty() && (s.back() == '.' || s.back() == ' ' || s.back() == '\n')) s.pop_back();
    return s;
}

// alsa-lib prints its own diagnostics to stderr; the program reports failures
// through the exception's text alone.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

}  // namespace

TAlsaMediaPlayer::TAlsaMediaPlayer()
{
    snd_lib_error_set_handler(QuietAlsa);
}

TAlsaMediaPlayer::~TAlsaMediaPlayer()
{
    Close();
}

void TAlsaMediaPlayer::SetFileName(const std::string& fileName)
{
    if (FFileName == fileName) return;
    FFileName = fileName;
}

void TAlsaMediaPlayer::Open()
{
    Close();

    SF_INFO info{};
    SNDFILE* file = sf_open(FFileName.c_str(), SFM_READ, &info);
    if (!file) throw EMCIDeviceError(BackEndText(sf_strerror(nullptr)));
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
        sf_close(file);
        throw EMCIDeviceError(BackEndText(sf_error_number(SF_ERR_MALFORMED_FILE)));
    }
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t got = sf_readf_short(file, samples.data(), info.frames);
    const int readError = sf_error(file);
    std::string readText = readError ? BackEndText(sf_strerror(file)) : std::string();
    sf_close(file);
    if (readError) throw EMCIDeviceError(readText);
    samples.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(info.channels));

    snd_pcm_t* pcm = nullptr;
    // Non-blocking open: a device held by another program must fail, not hang
    // the window until it is free.
    int err = snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err >= 0) err = snd_pcm_nonblock(pcm, 0);
    if (err >= 0)
        err = snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                                 static_cast<unsigned>(info.channels), static_cast<unsigned>(info.samplerate),
                                 1, 500000);
    if (err < 0) {
        if (pcm) snd_pcm_close(pcm);
        throw EMCIDeviceError(BackEndText(snd_strerror(err)));
    }
    FPcm = pcm;
    FSamples = std::move(samples);
    FChannels = static_cast<unsigned>(info.channels);
}

void TAlsaMediaPlayer::SetWait(bool wait)
{
    FWait = wait;
}

void TAlsaMediaPlayer::Play()
{
    const bool wait = FWait;
    FWait = false;
    if (!FPcm) return;

    // Whatever an earlier strike left in the device goes: this one starts at the beginning.
    if (snd_pcm_state(FPcm) != SND_PCM_STATE_PREPARED) {
        snd_pcm_drop(FPcm);
        snd_pcm_prepare(FPcm);
    }
    const std::size_t frames = FSamples.size() / FChannels;
    std::size_t done = 0;
    while (done < frames) {
        snd_pcm_sframes_t n = snd_pcm_writei(FPcm, FSamples.data() + done * FChannels,
                                             static_cast<snd_pcm_uframes_t>(frames - done));
        if (n < 0) {
            if (n == -EAGAIN) continue;
            if (snd_pcm_recover(FPcm, static_cast<int>(n), 1) < 0) return;
            continue;
        }
        done += static_cast<std::size_t>(n);
    }
    if (wait) {
        snd_pcm_drain(FPcm);
        snd_pcm_prepare(FPcm);
    }
}

void TAlsaMediaPlayer::Close()
{
    FWait = false;
    if (FPcm) {
        snd_pcm_close(FPcm);
        FPcm = nullptr;
    }
    FSamples.clear();
    FSamples.shrink_to_fit();
    FChannels = 0;
}
