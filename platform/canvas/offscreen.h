#pragma once
#include <functional>
#include <vector>

// An off-screen drawing surface of a fixed size, freed with its owner.
class TOffscreen {
public:
    // Throws EOutOfResources when the display can give no surface of this size.
    TOffscreen(int width, int height);
    ~TOffscreen();
    TOffscreen(const TOffscreen&) = delete;
    TOffscreen& operator=(const TOffscreen&) = delete;

    // Runs paint with the surface as FLTK's current drawable, origin at its top left.
    void DrawInto(const std::function<void()>& paint);
    // Copies the whole surface to (x, y) of the current drawable in one operation.
    void CopyTo(int x, int y) const;
    // The surface's pixels, row by row, three bytes (R, G, B) each.
    std::vector<unsigned char> ReadRGB();

private:
    unsigned long FPixmap = 0;
    int FWidth;
    int FHeight;
};
