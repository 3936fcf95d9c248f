/*
 * Plays a sound file by decoding it whole with libsndfile and writing the samples to ALSA's
 * default device. Open fetches the function table through LoadApi, fills the sample buffer and
 * then opens the device; Play writes that buffer from its start, and Close releases both. Play
 * does nothing until an Open has succeeded. Failures in loading or opening are thrown as
 * EMCIDeviceError, while a failed write just ends Play.
 */
#include "platform/alsamediaplayer.h"

#include "platform/exception.h"

// The headers give the types and constants; the functions come from dlsym.
#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <dlfcn.h>

#include <map>
#include <utility>

// Pointers to the library functions in use. decltype takes each type from the headers without
// creating a link-time reference, and each member bears the exact symbol name that LoadApi looks
// up.
struct TAlsaMediaPlayer::TApi {
    decltype(&::sf_open) sf_open;
    decltype(&::sf_strerror) sf_strerror;
    decltype(&::sf_error_number) sf_error_number;
    decltype(&::sf_error) sf_error;
    decltype(&::sf_readf_short) sf_readf_short;
    decltype(&::sf_close) sf_close;

    decltype(&::snd_lib_error_set_handler) snd_lib_error_set_handler;
    decltype(&::snd_strerror) snd_strerror;
    decltype(&::snd_pcm_open) snd_pcm_open;
    decltype(&::snd_pcm_nonblock) snd_pcm_nonblock;
    decltype(&::snd_pcm_set_params) snd_pcm_set_params;
    decltype(&::snd_pcm_state) snd_pcm_state;
    decltype(&::snd_pcm_drop) snd_pcm_drop;
    decltype(&::snd_pcm_prepare) snd_pcm_prepare;
    decltype(&::snd_pcm_writei) snd_pcm_writei;
    decltype(&::snd_pcm_recover) snd_pcm_recover;
    decltype(&::snd_pcm_drain) snd_pcm_drain;
    decltype(&::snd_pcm_close) snd_pcm_close;
};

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

// Owns a library handle until Keep: a half-loaded pair is let go again.
class TLibrary {
public:
    explicit TLibrary(const std::string& name) : FHandle(dlopen(name.c_str(), RTLD_NOW | RTLD_LOCAL))
    {
        if (!FHandle) throw EMCIDeviceError(BackEndText(dlerror()));
    }
    ~TLibrary()
    {
        if (FHandle) dlclose(FHandle);
    }
    TLibrary(const TLibrary&) = delete;
    TLibrary& operator=(const TLibrary&) = delete;

    template <typename F>
    void Resolve(const char* name, F& function) const
    {
        // Clears any older error, so that the text read after a failed lookup belongs to this
        // symbol.
        dlerror();
        void* address = dlsym(FHandle, name);
        if (!address) throw EMCIDeviceError(BackEndText(dlerror()));
        function = reinterpret_cast<F>(address);
    }
    // After this the destructor has nothing to close, and the library stays loaded.
    void Keep() { FHandle = nullptr; }

private:
    void* FHandle;
};

}  // namespace

// One table per pair of library files, never unloaded: the next strike, an
// hour on, must not pay for loading them again.
const TAlsaMediaPlayer::TApi& TAlsaMediaPlayer::LoadApi(const std::string& sndfileLibrary,
                                                        const std::string& asoundLibrary)
{
    static std::map<std::pair<std::string, std::string>, TApi> loaded;

    const auto key = std::make_pair(sndfileLibrary, asoundLibrary);
    const auto found = loaded.find(key);
    if (found != loaded.end()) return found->second;

    // Nothing is stored until both libraries and all symbols are found. A throw before that
    // unloads what was opened, and the next Open tries again.
    TLibrary sndfile(sndfileLibrary);
    TLibrary asound(asoundLibrary);
    TApi api{};
// The one name serves as both the symbol string and the table member, so the two can't drift
// apart.
#define PLIM_RESOLVE(library, function) library.Resolve(#function, api.function)
    PLIM_RESOLVE(sndfile, sf_open);
    PLIM_RESOLVE(sndfile, sf_strerror);
    PLIM_RESOLVE(sndfile, sf_error_number);
    PLIM_RESOLVE(sndfile, sf_error);
    PLIM_RESOLVE(sndfile, sf_readf_short);
    PLIM_RESOLVE(sndfile, sf_close);
    PLIM_RESOLVE(asound, snd_lib_error_set_handler);
    PLIM_RESOLVE(asound, snd_strerror);
    PLIM_RESOLVE(asound, snd_pcm_open);
    PLIM_RESOLVE(asound, snd_pcm_nonblock);
    PLIM_RESOLVE(asound, snd_pcm_set_params);
    PLIM_RESOLVE(asound, snd_pcm_state);
    PLIM_RESOLVE(asound, snd_pcm_drop);
    PLIM_RESOLVE(asound, snd_pcm_prepare);
    PLIM_RESOLVE(asound, snd_pcm_writei);
    PLIM_RESOLVE(asound, snd_pcm_recover);
    PLIM_RESOLVE(asound, snd_pcm_drain);
    PLIM_RESOLVE(asound, snd_pcm_close);
#undef PLIM_RESOLVE

    api.snd_lib_error_set_handler(QuietAlsa);
    sndfile.Keep();
    asound.Keep();
    // Map entries don't move when others are added, so the pointer kept in FApi stays valid.
    return loaded.emplace(key, api).first->second;
}

TAlsaMediaPlayer::TAlsaMediaPlayer()
    : TAlsaMediaPlayer("libsndfile.so.1", "libasound.so.2")
{
}

TAlsaMediaPlayer::TAlsaMediaPlayer(std::string sndfileLibrary, std::string asoundLibrary)
    : FSndfileLibrary(std::move(sndfileLibrary)), FAsoundLibrary(std::move(asoundLibrary))
{
}

TAlsaMediaPlayer::~TAlsaMediaPlayer()
{
    Close();
}

void TAlsaMediaPlayer::SetFileName(const std::string& fileName)
{
    // Only the name changes here; samples already loaded keep playing until the next Open.
    if (FFileName == fileName) return;
    FFileName = fileName;
}

void TAlsaMediaPlayer::Open()
{
    // Closing first means that a failed Open leaves the player closed, not holding the previous
    // sound.
    Close();
    if (!FApi) FApi = &LoadApi(FSndfileLibrary, FAsoundLibrary);
    const TApi& api = *FApi;

    SF_INFO info{};
    SNDFILE* file = api.sf_open(FFileName.c_str(), SFM_READ, &info);
    if (!file) throw EMCIDeviceError(BackEndText(api.sf_strerror(nullptr)));
    // Play divides by the channel count and the buffer size is computed from these figures, so a
    // zero or negative one must stop here.
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
        api.sf_close(file);
        throw EMCIDeviceError(BackEndText(api.sf_error_number(SF_ERR_MALFORMED_FILE)));
    }
    std::vector<std::int16_t> samples(static_cast<std::size_t>(info.frames) * static_cast<std::size_t>(info.channels));
    const sf_count_t got = api.sf_readf_short(file, samples.data(), info.frames);
    const int readError = api.sf_error(file);
    // The error text is copied before sf_close, because it is looked up through the open handle.
    std::string readText = readError ? BackEndText(api.sf_strerror(file)) : std::string();
    api.sf_close(file);
    if (readError) throw EMCIDeviceError(readText);
    // The count read is in frames, not samples. If the header promises 1000 stereo frames but 900
    // arrive, the buffer shrinks from 2000 to 1800 values.
    samples.resize(static_cast<std::size_t>(got) * static_cast<std::size_t>(info.channels));

    snd_pcm_t* pcm = nullptr;
    // Non-blocking open: a device held by another program must fail, not hang
    // the window until it is free.
    int err = api.snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    // Back to blocking mode, so that the writes in Play wait for room in the device buffer.
    if (err >= 0) err = api.snd_pcm_nonblock(pcm, 0);
    if (err >= 0)
        err = api.snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                                     static_cast<unsigned>(info.channels), static_cast<unsigned>(info.samplerate),
                                     1, 500000);
    if (err < 0) {
        // pcm is still null when the open itself failed.
        if (pcm) api.snd_pcm_close(pcm);
        throw EMCIDeviceError(BackEndText(api.snd_strerror(err)));
    }
    // The members are set only once everything has succeeded, so a non-null FPcm implies a usable
    // FApi and a nonzero FChannels.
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
    // The wait flag is good for one Play and is used up even when no device is open.
    const bool wait = FWait;
    FWait = false;
    if (!FPcm) return;
    const TApi& api = *FApi;

    // Whatever an earlier strike left in the device goes: this one starts at the beginning.
    if (api.snd_pcm_state(FPcm) != SND_PCM_STATE_PREPARED) {
        api.snd_pcm_drop(FPcm);
        api.snd_pcm_prepare(FPcm);
    }
    // Two channels and 88200 samples make 44100 frames.
    const std::size_t frames = FSamples.size() / FChannels;
    std::size_t done = 0;
    while (done < frames) {
        snd_pcm_sframes_t n = api.snd_pcm_writei(FPcm, FSamples.data() + done * FChannels,
                                                 static_cast<snd_pcm_uframes_t>(frames - done));
        if (n < 0) {
            // Recovery handles an underrun or a suspend; done is unchanged, so the same frames are
            // written again. Any other error ends the playing without an exception.
            if (api.snd_pcm_recover(FPcm, static_cast<int>(n), 1) < 0) return;
            continue;
        }
        done += static_cast<std::size_t>(n);
    }
    if (wait) {
        // Draining blocks until the last frame has sounded. Preparing afterwards returns the
        // device to the state the next Play expects.
        api.snd_pcm_drain(FPcm);
        api.snd_pcm_prepare(FPcm);
    }
}

void TAlsaMediaPlayer::Close()
{
    FWait = false;
    if (FPcm) {
        FApi->snd_pcm_close(FPcm);
        FPcm = nullptr;
    }
    FSamples.clear();
    // clear alone would keep the decoded sound's memory allocated.
    FSamples.shrink_to_fit();
    FChannels = 0;
}
