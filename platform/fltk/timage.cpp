#include "platform/fltk/timage.h"

#include <FL/Fl_Image.H>
#include <FL/Fl_Window.H>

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
    if (FScale > 1) {
        if (!FScaled)
            FScaled.reset(picture->copy(picture->w() * FScale, picture->h() * FScale));
        picture = FScaled.get();
    }
    // Placed as FLTK places a control's image with no text: centred.
    picture->draw(x() + (w() - picture->w()) / 2, y() + (h() - picture->h()) / 2);
}
