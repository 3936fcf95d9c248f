#include "app/chime.h"

#include "platform/mediaplayer.h"

void TChime::Tick(int hour, int minute, bool sound)
{
    if (!sound || FChimeMode <= 0)
        return;
    if (minute != 0) {
        FHourChimed = false;
        return;
    }
    if (FHourChimed)
        return;
    // Marked before it strikes: a chime that fails tells of it once an hour.
    FHourChimed = true;
    Strike(Strikes(FChimeMode, hour));
}

int TChime::Strikes(int mode, int hour)
{
    if (mode <= 0)
        return 0;
    if (mode == 1)
        return 1;
    // A twelve-hour dial; midnight opens and closes the player, and strikes none.
    return hour > 12 ? hour - 12 : hour;
}

void TChime::Strike(int strikes)
{
    FPlayer.Open();
    for (int strike = 0; strike < strikes; ++strike) {
        FPlayer.SetWait(true);
        FPlayer.Play();
    }
    FPlayer.Close();
}
