#include "platform/sound/alsamediaplayer.h"

#include "platform/base/debuglog.h"
#include "platform/base/exception.h"
#include "platform/files/filedescriptor.h"
#include "platform/memory/lazylibrary.h"

// The headers give the types and constants; the functions are looked up.
#include <alsa/asoundlib.h>
#include <sndfile.h>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <condition_variable>
#include <map>
#include <mutex>
#include <system_error>
#include <utility>
#include <vector>

struct TAlsaMediaPlayer::TApi {
    decltype(&::sf_open_fd) sf_open_fd;
    decltype(&::sf_strerror) sf_strerror;
    decltype(&::sf_error_number) sf_error_number;
    decltype(&::sf_error) sf_error;
    decltype(&::sf_readf_short) sf_readf_short;
    decltype(&::sf_seek) sf_seek;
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

// How much longer than its sound a strike may hold the window when the device
// doesn't keep up.
constexpr std::chrono::seconds StallMargin{1};
// The file is decoded and handed to the device this many times a second.
constexpr int BlocksPerSecond = 25;
// No wait is longer than this, whatever length a file claims.
constexpr std::chrono::hours LongestSound{24};

// The back ends' texts end in a full stop, and the error box adds its own.
std::string BackEndText(const char* text)
{
    std::string s = (text && *text) ? text : "Unknown error code";
    while (!s.empty() && (s.back() == '.' || s.back() == ' ' || s.back() == '\n')) s.pop_back();
    return s;
}

// In the words libsndfile uses for a file it cannot open, so that every
// failed open reads alike.
std::string CannotOpenText(int error)
{
    return "System error : " + std::string(std::strerror(error));
}

// Opens the sound file for reading without ever waiting. A FIFO would block
// in open() until a writer came, a device might never answer, and either
// would hold the window's thread for good: anything but a regular file counts
// as missing, and is opened not at all (the descriptor is checked again, in
// case the name was swapped in between).
int OpenSoundFile(const std::string& name)
{
    struct stat st {};
    if (::stat(name.c_str(), &st) != 0) throw EMCIDeviceError(CannotOpenText(errno));
    if (!S_ISREG(st.st_mode)) throw EMCIDeviceError(CannotOpenText(ENOENT));
    TFileDescriptor fd(::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
    if (!fd) throw EMCIDeviceError(CannotOpenText(errno));
    if (::fstat(fd.Get(), &st) != 0 || !S_ISREG(st.st_mode)) throw EMCIDeviceError(CannotOpenText(ENOENT));
    return fd.Release();
}

// alsa-lib prints its own diagnostics to stderr; the program reports failures
// through the exception's text alone.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}

// Holds a library loaded until Keep: a half-loaded pair is let go again.
class TLibrary {
public:
    explicit TLibrary(const std::string& name) : FName(name), FLibrary(FName.c_str())
    {
        if (!FLibrary.Load()) throw EMCIDeviceError(BackEndText(TLazyLibrary::Error()));
    }
    ~TLibrary()
    {
        if (!FKept) FLibrary.Unload();
    }
    TLibrary(const TLibrary&) = delete;
    TLibrary& operator=(const TLibrary&) = delete;

    template <typename F>
    void Resolve(const char* name, F& function) const
    {
        void* address = FLibrary.Find(name);
        if (!address) throw EMCIDeviceError(BackEndText(TLazyLibrary::Error()));
        function = reinterpret_cast<F>(address);
    }
    // The library stays loaded for good.
    void Keep() { FKept = true; }

private:
    std::string FName;
    TLazyLibrary FLibrary;
    bool FKept = false;
};

}  // namespace

// One table per pair of library files, never unloaded: the next strike, an
// hour on, must not pay for loading them again. Nor is the table destroyed at
// exit, where a thread left on a stuck device may still use it.
const TAlsaMediaPlayer::TApi& TAlsaMediaPlayer::LoadApi(const std::string& sndfileLibrary,
                                                        const std::string& asoundLibrary)
{
    static auto& loaded = *new std::map<std::pair<std::string, std::string>, TApi>;

    const auto key = std::make_pair(sndfileLibrary, asoundLibrary);
    const auto found = loaded.find(key);
    if (found != loaded.end()) return found->second;

    TLibrary sndfile(sndfileLibrary);
    TLibrary asound(asoundLibrary);
    TApi api{};
#define PLIM_RESOLVE(library, function) library.Resolve(#function, api.function)
    PLIM_RESOLVE(sndfile, sf_open_fd);
    PLIM_RESOLVE(sndfile, sf_strerror);
    PLIM_RESOLVE(sndfile, sf_error_number);
    PLIM_RESOLVE(sndfile, sf_error);
    PLIM_RESOLVE(sndfile, sf_readf_short);
    PLIM_RESOLVE(sndfile, sf_seek);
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
    return loaded.emplace(key, api).first->second;
}

// One open file on one open device, and the thread that feeds the one to the
// other. The player and the thread share it, so a thread left behind on a
// stuck device never reaches into a player that has moved on.
struct TAlsaMediaPlayer::TDevice {
    TDevice(const TApi& api, SNDFILE* file, snd_pcm_t* pcm, unsigned channels, unsigned rate)
        : Api(api), File(file), Pcm(pcm), Channels(channels),
          BlockFrames(std::max(1u, rate / BlocksPerSecond))
    {
    }

    // The thread: plays each strike asked for, and lets the device and the
    // file go once the player closes.
    static void Feed(const std::shared_ptr<TDevice>& device);
    void Strike(std::vector<short>& block);

    const TApi& Api;
    SNDFILE* const File;
    snd_pcm_t* const Pcm;
    const unsigned Channels;
    const snd_pcm_uframes_t BlockFrames;

    std::mutex Lock;
    std::condition_variable Changed;
    int Asked = 0;          // strikes the player asked for
    int Ended = 0;          // strikes played out, failed or dropped
    bool Closing = false;   // the player is done with the device
    bool Released = false;  // the device and the file are closed
    std::atomic<bool> Dropping{false};  // feed nothing more
};

void TAlsaMediaPlayer::TDevice::Feed(const std::shared_ptr<TDevice>& device)
{
    TDevice& d = *device;
    std::vector<short> block(d.BlockFrames * d.Channels);
    std::unique_lock<std::mutex> lock(d.Lock);
    for (;;) {
        d.Changed.wait(lock, [&] { return d.Closing || d.Ended < d.Asked; });
        if (d.Closing) break;
        lock.unlock();
        d.Strike(block);
        lock.lock();
        ++d.Ended;
        d.Changed.notify_all();
    }
    lock.unlock();
    d.Api.snd_pcm_close(d.Pcm);
    d.Api.sf_close(d.File);
    lock.lock();
    d.Released = true;
    d.Changed.notify_all();
}

void TAlsaMediaPlayer::TDevice::Strike(std::vector<short>& block)
{
    // Every strike plays the whole file from its start. Whatever an earlier
    // one left in the device goes.
    if (Api.sf_seek(File, 0, SEEK_SET) < 0) return;
    if (Api.snd_pcm_state(Pcm) != SND_PCM_STATE_PREPARED) {
        Api.snd_pcm_drop(Pcm);
        Api.snd_pcm_prepare(Pcm);
    }
    while (!Dropping) {
        const sf_count_t got = Api.sf_readf_short(File, block.data(), static_cast<sf_count_t>(BlockFrames));
        if (got <= 0) break;
        const short* frames = block.data();
        auto left = static_cast<snd_pcm_uframes_t>(got);
        while (left > 0 && !Dropping) {
            const snd_pcm_sframes_t n = Api.snd_pcm_writei(Pcm, frames, left);
            if (n < 0) {
                const int error = Api.snd_pcm_recover(Pcm, static_cast<int>(n), 1);
                if (error < 0) {
                    DebugLog("sound device failed mid-strike: %s", Api.snd_strerror(error));
                    return;
                }
                continue;
            }
            frames += static_cast<std::size_t>(n) * Channels;
            left -= static_cast<snd_pcm_uframes_t>(n);
        }
    }
    if (Dropping)
        Api.snd_pcm_drop(Pcm);
    else
        Api.snd_pcm_drain(Pcm);
    Api.snd_pcm_prepare(Pcm);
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
    if (FFileName == fileName) return;
    FFileName = fileName;
}

void TAlsaMediaPlayer::Open()
{
    Close();
    if (!FApi) FApi = &LoadApi(FSndfileLibrary, FAsoundLibrary);
    const TApi& api = *FApi;

    SF_INFO info{};
    // libsndfile takes the descriptor over, also when it fails.
    SNDFILE* file = api.sf_open_fd(OpenSoundFile(FFileName), SFM_READ, &info, SF_TRUE);
    if (!file) throw EMCIDeviceError(BackEndText(api.sf_strerror(nullptr)));
    if (info.channels <= 0 || info.samplerate <= 0 || info.frames < 0) {
        api.sf_close(file);
        throw EMCIDeviceError(BackEndText(api.sf_error_number(SF_ERR_MALFORMED_FILE)));
    }

    if (FStuck) {
        const std::lock_guard<std::mutex> lock(FStuck->Lock);
        if (FStuck->Released) FStuck.reset();
    }
    if (FStuck) {
        // The device that stalled before still holds its thread: this one
        // would most likely stall as well.
        DebugLog("sound device still stopped since an earlier chime: this chime is silent");
        api.sf_close(file);
        return;
    }

    snd_pcm_t* pcm = nullptr;
    // Non-blocking open: a device held by another program must fail, not hang
    // the window until it is free.
    int err = api.snd_pcm_open(&pcm, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK);
    if (err >= 0) err = api.snd_pcm_nonblock(pcm, 0);
    if (err >= 0)
        err = api.snd_pcm_set_params(pcm, SND_PCM_FORMAT_S16, SND_PCM_ACCESS_RW_INTERLEAVED,
                                     static_cast<unsigned>(info.channels), static_cast<unsigned>(info.samplerate),
                                     1, 500000);
    if (err < 0) {
        if (pcm) api.snd_pcm_close(pcm);
        api.sf_close(file);
        throw EMCIDeviceError(BackEndText(api.snd_strerror(err)));
    }

    auto device = std::make_shared<TDevice>(api, file, pcm, static_cast<unsigned>(info.channels),
                                            static_cast<unsigned>(info.samplerate));
    // Signals stay with the window's thread. One that cut into the feeder's
    // write to a pipe would leave it short, and ALSA's file plugin aborts the
    // program on a short write.
    sigset_t all, before;
    sigfillset(&all);
    pthread_sigmask(SIG_BLOCK, &all, &before);
    try {
        FFeeder = std::thread(TDevice::Feed, device);
    } catch (const std::system_error& e) {
        pthread_sigmask(SIG_SETMASK, &before, nullptr);
        api.snd_pcm_close(pcm);
        api.sf_close(file);
        throw EMCIDeviceError(BackEndText(e.what()));
    }
    pthread_sigmask(SIG_SETMASK, &before, nullptr);
    FDevice = std::move(device);
    const std::chrono::duration<double> length(static_cast<double>(info.frames) / info.samplerate);
    FStrikeLength = length < LongestSound ? std::chrono::duration_cast<TClock::duration>(length)
                                          : std::chrono::duration_cast<TClock::duration>(LongestSound);
    FStrikeDeadline = TClock::now();
}

void TAlsaMediaPlayer::SetWait(bool wait)
{
    FWait = wait;
}

void TAlsaMediaPlayer::Play()
{
    const bool wait = FWait;
    FWait = false;
    if (!FDevice || FStalled) return;

    // One strike at a time: one that was not waited for plays out first.
    if (!WaitForStrikes()) return;
    {
        const std::lock_guard<std::mutex> lock(FDevice->Lock);
        ++FDevice->Asked;
    }
    FDevice->Changed.notify_all();
    FStrikeDeadline = TClock::now() + FStrikeLength + StallMargin;
    if (wait) WaitForStrikes();
}

// Waits for the strikes asked for, until the sound of the last one and the
// margin have passed. A device that hasn't kept up by then plays nothing more.
bool TAlsaMediaPlayer::WaitForStrikes()
{
    TDevice& d = *FDevice;
    std::unique_lock<std::mutex> lock(d.Lock);
    if (d.Changed.wait_until(lock, FStrikeDeadline, [&] { return d.Ended == d.Asked; })) return true;
    FStalled = true;
    d.Dropping = true;
    DebugLog("sound device stopped taking data: the rest of this chime is silent");
    return false;
}

void TAlsaMediaPlayer::Close()
{
    FWait = false;
    if (FDevice) {
        TDevice& d = *FDevice;
        // As a playing device does when closed, a strike not waited for stops here.
        d.Dropping = true;
        bool released;
        {
            std::unique_lock<std::mutex> lock(d.Lock);
            d.Closing = true;
            d.Changed.notify_all();
            // A device that has stalled gets no more waiting.
            const TClock::time_point deadline = TClock::now() + (FStalled ? TClock::duration() : StallMargin);
            released = d.Changed.wait_until(lock, deadline, [&] { return d.Released; });
        }
        if (released) {
            FFeeder.join();
        } else {
            DebugLog("sound device did not let go on close: left to its thread");
            FFeeder.detach();
            FStuck = FDevice;
        }
        FDevice.reset();
    }
    FStalled = false;
}
