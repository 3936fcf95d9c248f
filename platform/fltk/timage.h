#pragma once
#include <FL/Fl_Widget.H>

#include <memory>

class Fl_Image;

// A picture control: draws its picture and nothing else. It has no text, so
// showing it never opens a font. The picture is centred in the control, each
// of its pixels drawn as a Scale × Scale square (nearest neighbour); at the
// default scale of 1 it is drawn as it is. A picture from an XPM of one
// character a pixel, colours in #RRGGBB, is painted straight from its text.
// The control does not own the picture; it lives as long as the control
// shows it.
class TImage : public Fl_Widget {
public:
    TImage(int x, int y, int w, int h);
    ~TImage() override;

    const Fl_Image* Picture() const { return image(); }
    Fl_Image* Picture() { return image(); }
    void SetPicture(Fl_Image* picture);
    int Scale() const { return FScale; }
    // Values below 1 count as 1.
    void SetScale(int scale);

protected:
    void draw() override;

private:
    int FScale = 1;
    // The picture at Scale, made on the first draw that needs it.
    std::unique_ptr<Fl_Image> FScaled;

    void Repaint();
};
