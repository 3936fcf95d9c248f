#include "platform/fltk/timage.h"

#include <FL/Fl_Pixmap.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>

#include <array>
#include <cstdio>
#include <cstring>
#include <optional>

#include <strings.h>

namespace {

// An XPM colour: its RGB, or none (transparent).
struct TPixmapColour {
    bool Painted = false;
    Fl_Color Colour = FL_BLACK;
};

// The colour a line of an XPM's colour table gives: "<char> c #RRGGBB" or
// "<char> c None". Anything else is not read here.
std::optional<TPixmapColour> ReadColour(const char* line)
{
    const char* c = std::strstr(line + 1, " c ");
    if (!c) return std::nullopt;
    c += 3;
    while (*c == ' ' || *c == '\t') ++c;
    if (strncasecmp(c, "None", 4) == 0) return TPixmapColour{};
    unsigned r = 0, g = 0, b = 0;
    int used = 0;
    if (std::sscanf(c, "#%2x%2x%2x%n", &r, &g, &b, &used) != 3 || used != 7) return std::nullopt;
    return TPixmapColour{true, fl_rgb_color(static_cast<uchar>(r), static_cast<uchar>(g), static_cast<uchar>(b))};
}

// Paints an XPM of one character a pixel as runs of one colour, each pixel a
// scale × scale square, leaving its transparent pixels alone: what
// Fl_Pixmap::draw shows, without the picture FLTK renders it to first (and
// the buffer it keeps for good, as large as the largest picture it ever
// rendered). False, with nothing painted, for an XPM of another form.
bool PaintRuns(const char* const* xpm, int left, int top, int scale)
{
    int width = 0, height = 0, colours = 0, perPixel = 0;
    if (!xpm || std::sscanf(xpm[0], "%d %d %d %d", &width, &height, &colours, &perPixel) != 4 || perPixel != 1 ||
        colours <= 0 || colours > 256 || width < 0 || height < 0)
        return false;
    std::array<std::optional<TPixmapColour>, 256> table;
    for (int i = 1; i <= colours; ++i) {
        const auto key = static_cast<unsigned char>(xpm[i][0]);
        table[key] = ReadColour(xpm[i]);
        if (!table[key]) return false;
    }
    for (int row = 0; row < height; ++row) {
        const char* line = xpm[1 + colours + row];
        if (std::strlen(line) < static_cast<std::size_t>(width)) return false;
        for (int i = 0; i < width; ++i)
            if (!table[static_cast<unsigned char>(line[i])]) return false;
    }
    for (int row = 0; row < height; ++row) {
        const char* line = xpm[1 + colours + row];
        for (int start = 0; start < width;) {
            int end = start + 1;
            while (end < width && line[end] == line[start]) ++end;
            const TPixmapColour& colour = *table[static_cast<unsigned char>(line[start])];
            if (colour.Painted) {
                fl_color(colour.Colour);
                fl_rectf(left + start * scale, top + row * scale, (end - start) * scale, scale);
            }
            start = end;
        }
    }
    return true;
}

} // namespace

TImage::TImage(int x, int y, int w, int h) : Fl_Widget(x, y, w, h)
{
    box(FL_NO_BOX);
}

TImage::~TImage() = default;

void TImage::SetPicture(Fl_Image* picture)
{
    if (picture == image()) return;
    image(picture);
    FScaled.reset();
    Repaint();
}

void TImage::SetScale(int scale)
{
    if (scale < 1) scale = 1;
    if (scale == FScale) return;
    FScale = scale;
    FScaled.reset();
    Repaint();
}

void TImage::Repaint()
{
    // The picture has transparent parts: what lies behind must be painted
    // again too, or the old picture would show through them.
    if (Fl_Window* form = window())
        form->damage(FL_DAMAGE_EXPOSE, x(), y(), w(), h());
    else
        redraw();
}

void TImage::draw()
{
    Fl_Image* picture = image();
    if (!picture) return;
    // Placed as FLTK places a control's image with no text: centred.
    if (auto* pixmap = dynamic_cast<Fl_Pixmap*>(picture)) {
        const int left = x() + (w() - pixmap->w() * FScale) / 2;
        const int top = y() + (h() - pixmap->h() * FScale) / 2;
        if (PaintRuns(pixmap->data(), left, top, FScale)) return;
    }
    if (FScale > 1) {
        if (!FScaled)
            FScaled.reset(picture->copy(picture->w() * FScale, picture->h() * FScale));
        picture = FScaled.get();
    }
    picture->draw(x() + (w() - picture->w()) / 2, y() + (h() - picture->h()) / 2);
}
