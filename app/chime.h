#pragma once

class TMediaPlayer;

// The hourly chime: its mode, whether this hour has been struck, and the
// strikes, played through the window's media player.
class TChime {
public:
    explicit TChime(TMediaPlayer& player)
        : FPlayer(player)
    {
    }

    // 0 none, 1 one strike an hour, 2 (or more) the hour's count; below 0,
    // as read from the settings file, none.
    int ChimeMode() const { return FChimeMode; }
    void SetChimeMode(int mode) { FChimeMode = mode; }
    // This hour's chime has begun.
    bool HourChimed() const { return FHourChimed; }
    // Each start finds the hour not yet struck.
    void Rearm() { FHourChimed = false; }

    // The clock's tick at a time of day. With the chime on (sound, and a mode
    // that strikes), minute 0 strikes once an hour, and any other minute
    // rearms it; off, the hour's flag stays as it is.
    void Tick(int hour, int minute, bool sound);
    // How often an hour (0..23) strikes in a mode.
    static int Strikes(int mode, int hour);
    // One open of the player, each strike waited for, one close. A player that
    // cannot open throws, and nothing plays.
    void Strike(int strikes);

private:
    TMediaPlayer& FPlayer;
    int FChimeMode = 0;
    bool FHourChimed = false;
};
