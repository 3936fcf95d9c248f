#include "platform/canvas/offscreen.h"

#include <FL/Fl.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include "platform/base/exception.h"

namespace {
// X measures drawables in 16 bits.
constexpr int MaxSurfaceSide = 32767;
} // namespace

TOffscreen::TOffscreen(int width, int height) : FWidth(width), FHeight(height)
{
    if (fl_display == nullptr || width <= 0 || height <= 0 || width > MaxSurfaceSide ||
        height > MaxSurfaceSide)
        throw EOutOfResources("Out of system resources");
    FPixmap = fl_create_offscreen(width, height);
    if (FPixmap == 0)
        throw EOutOfResources("Out of system resources");
}

TOffscreen::~TOffscreen()
{
    fl_delete_offscreen(FPixmap);
}

void TOffscreen::DrawInto(const std::function<void()>& paint)
{
    fl_begin_offscreen(FPixmap);
    try {
        paint();
    } catch (...) {
        fl_end_offscreen();
        throw;
    }
    fl_end_offscreen();
}

void TOffscreen::CopyTo(int x, int y) const
{
    // The whole source is always there, so no exposure can be missing; without
    // this the server answers every copy with an event that wakes the program.
    XSetGraphicsExposures(fl_display, fl_gc, False);
    fl_copy_offscreen(x, y, FWidth, FHeight, FPixmap, 0, 0);
    XSetGraphicsExposures(fl_display, fl_gc, True);
}

std::vector<unsigned char> TOffscreen::ReadRGB()
{
    std::vector<unsigned char> pixels(static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FHeight) * 3);
    DrawInto([&] { fl_read_image(pixels.data(), 0, 0, FWidth, FHeight); });
    return pixels;
}
