/*
 * Rings the display's bell at its base volume, flushing the request out at once.
 */
#include "platform/x11/xbellbeeper.h"

#include <FL/x.H>

void TXBellBeeper::Beep(unsigned, unsigned)
{
    if (!fl_display) return;
    XBell(fl_display, 0);
    XFlush(fl_display);
}
