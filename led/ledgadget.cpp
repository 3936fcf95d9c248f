/*
 * Draws a grid of segment-display cells from a caption and turns mouse events into callbacks.
 * Setters that affect the size go through SetLayout, which works out the widget's bounds; the
 * others only ask for a repaint. A paint scales the shape table for the current mode and size,
 * fills the background, then walks the caption and draws cell by cell, segment by segment. Drawing
 * uses coordinates relative to the control, so the same code serves the off-screen buffer and the
 * window. ScaleShapes must run before the caption is drawn, as it supplies the points.
 */
#include "led/ledgadget.h"

#include <FL/Fl.H>
#include <FL/Fl_Group.H>
#include <FL/fl_draw.H>
#include <algorithm>
#include <climits>

#include "platform/base/exception.h"
#include "platform/canvas/fltkcanvas.h"
#include "platform/canvas/offscreen.h"

namespace {

constexpr int NewWidth = 75;
constexpr int NewHeight = 31;
constexpr int MinSegmentSize = 1;
constexpr int MaxSegmentSize = 16;
constexpr int MinMagnification = 1;
constexpr int MaxMagnification = 16;

// How far the next cell (Across) or row (Down) starts, per scale unit.
struct TCellPitch {
    int Across;
    int Down;
};
constexpr TCellPitch PolygonPitch{17, 30}; // scale: segment size - 1
constexpr TCellPitch LinePitch{8, 20};     // scale: segment size

// In line mode the control is wider than its cells: each column is given
// LineWidthPerColumn per scale unit, and the row as a whole LineWidthTrim
// scale units less (no trim at segment size 1).
constexpr int LineWidthPerColumn = 9;
constexpr int LineWidthTrim = 7;

constexpr int FirstSegmentWithBit = 1;
constexpr int LastSegmentWithBit = 16;
constexpr int DecimalPointSegment = 15;
constexpr int CommaSegment = 16;
// The two colon segments lie past the sixteen that have a mask bit, so a colon is recognised by
// its whole mask.
constexpr int ColonUpperSegment = 17;
constexpr int ColonLowerSegment = 18;

constexpr unsigned char LineFeed = 10;
constexpr unsigned char CarriageReturn = 13;

int ClampSegmentSize(int value)
{
    return std::clamp(value, MinSegmentSize, MaxSegmentSize);
}

// Takes the wide product, so a huge grid ends at INT_MAX instead of wrapping round to a negative
// size.
int ClampExtent(long long value)
{
    return static_cast<int>(std::clamp<long long>(value, 0, INT_MAX));
}

// Characters that share the cell of the glyph before them. A colon is not one of them and takes a
// cell of its own.
bool IsPoint(unsigned char c)
{
    return c == '.' || c == ',';
}

} // namespace

TLEDGadget::TLEDGadget(int left, int top) : Fl_Widget(left, top, NewWidth, NewHeight)
{
    box(FL_NO_BOX);
    clear_visible_focus();
}

void TLEDGadget::SetBackColor(TColor value)
{
    if (value == FBackColor)
        return;
    FBackColor = value;
    Invalidate();
}

void TLEDGadget::SetUnlitColor(TColor value)
{
    if (value == FUnlitColor)
        return;
    FUnlitColor = value;
    Invalidate();
}

void TLEDGadget::SetLitColor(TColor value)
{
    if (value == FLitColor)
        return;
    FLitColor = value;
    Invalidate();
}

// The size formula depends on the mode, so the layout is worked out again. One row of 13 columns
// at segment size 2 is 221 by 30 in polygon mode and 220 by 20 in line mode.
void TLEDGadget::SetDrawMode(TLEDDrawMode value)
{
    if (value == FDrawMode)
        return;
    FDrawMode = value;
    SetLayout(FRows, FColumns, FSegmentSize);
}

void TLEDGadget::SetDrawOnScreen(bool value)
{
    FDrawOnScreen = value;
    Invalidate();
}

void TLEDGadget::SetSegmentSize(TSegmentSize value)
{
    // Clamped before the comparison, so an out-of-range request at the limit already in force
    // changes nothing.
    const auto size = static_cast<TSegmentSize>(ClampSegmentSize(value));
    if (size == FSegmentSize)
        return;
    SetLayout(FRows, FColumns, size);
}

void TLEDGadget::SetScale(int value)
{
    value = std::clamp(value, MinMagnification, MaxMagnification);
    if (value == FScale)
        return;
    FScale = value;
    SetLayout(FRows, FColumns, FSegmentSize);
}

void TLEDGadget::SetRows(int value)
{
    if (value == FRows)
        return;
    SetLayout(value, FColumns, FSegmentSize);
}

void TLEDGadget::SetColumns(int value)
{
    if (value == FColumns)
        return;
    SetLayout(FRows, value, FSegmentSize);
}

// Stores the grid and derives the control's size from it. Rows and columns are kept as given, even
// zero or negative; only the resulting extent is clamped. With 4 rows of 13 columns, polygon mode
// at segment size 3 gives 17*13*2 = 442 by 30*4*2 = 240, before magnification.
void TLEDGadget::SetLayout(int rows, int columns, TSegmentSize segmentSize)
{
    FRows = rows;
    FColumns = columns;
    FSegmentSize = static_cast<TSegmentSize>(ClampSegmentSize(segmentSize));

    const long long r = rows, c = columns, s = FSegmentSize;
    long long width, height;
    // Polygon mode scales by segment size - 1, which would be zero at size 1, so that size uses
    // the line measures in both modes.
    if (FDrawMode != dmLine && s != 1) {
        width = PolygonPitch.Across * c * (s - 1);
        height = PolygonPitch.Down * r * (s - 1);
    } else if (s == 1) {
        width = LineWidthPerColumn * c;
        height = LinePitch.Down * r;
    } else {
        // For 13 columns at segment size 2 this is 2 * (9*13 - 7) = 220.
        width = s * (LineWidthPerColumn * c - LineWidthTrim);
        height = LinePitch.Down * r * s;
    }
    // A grid of no cells has no size; negative sizes are not kept.
    SetBounds(x(), y(), ClampExtent(width * FScale), ClampExtent(height * FScale));
    // Needed even when the size comes out the same, because SetBounds then returns without doing
    // anything.
    Invalidate();
}

void TLEDGadget::SetBounds(int left, int top, int width, int height)
{
    if (left == x() && top == y() && width == w() && height == h())
        return;
    // The parent must repaint what the old rectangle covered and the new one no longer does.
    if (parent() && w() > 0 && h() > 0)
        parent()->damage(FL_DAMAGE_ALL, x(), y(), w(), h());
    // Comes after the parent's damage call, which needs the old rectangle.
    resize(left, top, width, height);
}

void TLEDGadget::SetCaption(const std::string& value)
{
    if (value == FCaption)
        return;
    FCaption = value;
    CMTextChanged();
}

void TLEDGadget::CMTextChanged()
{
    Invalidate();
}

void TLEDGadget::Invalidate()
{
    redraw();
}

void TLEDGadget::draw()
{
    if (w() <= 0 || h() <= 0)
        return;
    // The early return stands before the push, so that every push here has its pop below. The clip
    // keeps cells that cross the edge from painting over neighbours.
    fl_push_clip(x(), y(), w(), h());
    Guarded([this] {
        if (FDrawOnScreen) {
            PaintDirect();
            return;
        }
        // Only a lack of resources leads to direct painting; other exceptions pass on to Guarded.
        try {
            PaintOffscreen();
        } catch (const EOutOfResources&) {
            PaintDirect(); // flickers, but shows the same picture
        }
    });
    fl_pop_clip();
}

// The buffer is as large as the control, so the canvas starts at its corner and the control's
// position matters only in the final copy.
void TLEDGadget::PaintOffscreen()
{
    TOffscreen surface(w(), h());
    surface.DrawInto([this] {
        TFltkCanvas canvas(0, 0);
        DrawOn(canvas);
    });
    surface.CopyTo(x(), y());
}

void TLEDGadget::PaintDirect()
{
    TFltkCanvas canvas(x(), y());
    DrawOn(canvas);
}

// Returns 1 when a callback has a use for the event. FLTK sends the release to the widget that
// took the press, so a press is also claimed for callbacks that run only on release.
int TLEDGadget::handle(int event)
{
    const int button = Fl::event_button();
    const int localX = Fl::event_x() - x();
    const int localY = Fl::event_y() - y();
    bool handled = false;
    switch (event) {
    case FL_PUSH:
        if (button == FL_LEFT_MOUSE) {
            // The second press of a double click raises OnDblClick and arms no click.
            if (Fl::event_clicks() > 0) {
                FClicked = false;
                if (OnDblClick) {
                    Guarded([this] { OnDblClick(*this); });
                    handled = true;
                }
            } else {
                // Remembers the press; the click itself is raised on release.
                FClicked = true;
                handled = static_cast<bool>(OnClick);
            }
        }
        if (OnMouseDown) {
            Guarded([&] { OnMouseDown(*this, button, localX, localY); });
            handled = true;
        }
        // Taking the press is what brings the release here.
        if (OnMouseUp)
            handled = true;
        return handled ? 1 : 0;
    case FL_RELEASE:
        if (button == FL_LEFT_MOUSE && FClicked) {
            // Cleared before the callback, so one press gives at most one click. A release outside
            // the control raises no click but still counts as handled.
            FClicked = false;
            if (OnClick) {
                if (Fl::event_inside(this))
                    Guarded([this] { OnClick(*this); });
                handled = true;
            }
        }
        if (OnMouseUp) {
            Guarded([&] { OnMouseUp(*this, button, localX, localY); });
            handled = true;
        }
        return handled ? 1 : 0;
    default:
        return 0;
    }
}

void TLEDGadget::DrawOn(TCanvas& canvas)
{
    // Filled anew at each paint, so the points cannot lag behind a changed mode, size or
    // magnification.
    TScaledPoints points{};
    ScaleShapes(points);
    canvas.FillRect(TRect{0, 0, w(), h()}, FBackColor);
    DrawCaption(canvas, points);
}

// Fills the points from the line table or the polygon table. The line table uses only the first
// SegmentCount * LineShapePoints entries.
void TLEDGadget::ScaleShapes(TScaledPoints& points)
{
    FLineShapes = false;
    // Rounded at the segment size first, then magnified, so that a scaled
    // picture is the unscaled one made larger, point for point.
    const int magnify = FScale;
    const auto scaleLines = [&points, magnify](int scale) {
        for (int i = 0; i < SegmentCount * LineShapePoints; ++i)
            points[i] = TPoint{ScaleCoordinate(LineShapes[i].x, scale) * magnify,
                               ScaleCoordinate(LineShapes[i].y, scale) * magnify};
    };
    if (FDrawMode == dmLine) {
        scaleLines(FSegmentSize);
    } else if (FSegmentSize == 1) {
        // A scale of size - 1 would collapse every shape to a point here, so line shapes stand in,
        // and FLineShapes records that although the draw mode is not dmLine.
        scaleLines(1);
        FLineShapes = true;
    } else {
        const int scale = FSegmentSize - 1;
        for (int i = 0; i < ScaledPointCount; ++i)
            points[i] = TPoint{ScaleCoordinate(PolygonShapes[i].x, scale) * magnify,
                               ScaleCoordinate(PolygonShapes[i].y, scale) * magnify};
    }
}

// Moves a position on by one cell or row; from position 0 it yields the pitch itself. Polygon mode
// at segment size 3 and magnification 2 steps 17*2*2 = 68 across. An axis other than 'x' means
// down.
long long TLEDGadget::Advance(char axis, long long position) const
{
    const bool line = LineMode();
    const TCellPitch& pitch = line ? LinePitch : PolygonPitch;
    const long long scale = (line ? FSegmentSize : FSegmentSize - 1) * static_cast<long long>(FScale);
    return position + (axis == 'x' ? pitch.Across : pitch.Down) * scale;
}

// A point is drawn into the cell before it, and at the start of the text there is none. ".5"
// becomes " .5", so the point lands in a blank first cell.
std::string TLEDGadget::PrefixLeadingPoint(const std::string& text)
{
    if (!text.empty() && IsPoint(static_cast<unsigned char>(text[0])))
        return " " + text;
    return text;
}

// Walks the caption once, with x and y as the next cell's corner, row counted from 1 and col as
// the number of columns used in the row.
void TLEDGadget::DrawCaption(TCanvas& canvas, const TScaledPoints& points)
{
    // A grid without rows or columns shows no cell at all.
    if (FRows <= 0 || FColumns <= 0)
        return;

    const long long cellWidth = Advance('x', 0);
    const long long rowHeight = Advance('y', 0);
    // A cell that starts this far right or down lies wholly outside the control:
    // it is skipped, and runs of blank cells stop there.
    const long long xLimit = static_cast<long long>(w()) + cellWidth;
    const long long yLimit = static_cast<long long>(h()) + rowHeight;
    const auto visible = [&](long long cx, long long cy) {
        return cx < xLimit && cy < yLimit && cx > -cellWidth && cy > -rowHeight;
    };
    const auto drawCell = [&](std::uint16_t mask, long long cx, long long cy) {
        if (visible(cx, cy))
            DrawGlyph(mask, canvas, points, static_cast<int>(cx), static_cast<int>(cy));
    };
    // Advances the caller's x as it draws. Stopping at xLimit keeps a huge column count from
    // costing more than the cells that can show.
    const auto drawBlanks = [&](long long count, long long& cx, long long cy) {
        for (long long i = 0; i < count && cx < xLimit; ++i) {
            drawCell(0, cx, cy);
            cx = Advance('x', cx);
        }
    };

    const std::string text = PrefixLeadingPoint(FCaption);
    long long x = FirstCellX();
    long long y = 0;
    long long row = 1;
    long long col = 0;
    unsigned char previous = 0;

    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        // Takes no cell, so a carriage return followed by a line feed makes one new row.
        if (c == LineFeed) {
            previous = c;
            continue;
        }
        if (c == CarriageReturn) {
            // Fills up the row, so its unused cells still show their unlit segments.
            if (col < FColumns)
                drawBlanks(FColumns - col, x, y);
            ++row;
            if (row > FRows)
                return;
            y = Advance('y', y);
            x = FirstCellX();
            col = 0;
            previous = c;
            continue;
        }
        // The wrap waits for the next character. A row filled exactly and followed by a carriage
        // return therefore moves down once, not twice.
        if (col == FColumns) {
            ++row;
            if (row > FRows)
                return;
            y = Advance('y', y);
            x = FirstCellX();
            col = 0;
        }
        const std::uint16_t mask = GlyphMask(c);
        // A character without segments still takes a column, as a blank cell.
        if (mask == 0 && !IsPoint(c)) {
            drawCell(0, x, y);
            x = Advance('x', x);
            ++col;
        } else if (IsPoint(c) && IsPoint(previous)) {
            drawCell(mask, x, y);
            x = Advance('x', x);
        } else if (IsPoint(c)) {
            // Steps back and redraws the previous cell with both masks joined, then returns to
            // where it was. col stays as it is, so "87.5" uses three columns.
            x -= cellWidth;
            drawCell(static_cast<std::uint16_t>(mask | GlyphMask(previous)), x, y);
            x = Advance('x', x);
        } else {
            drawCell(mask, x, y);
            x = Advance('x', x);
            ++col;
        }
        previous = c;
    }

    if (FColumns - col > 0)
        drawBlanks(FColumns - col, x, y);

    // Rows the text never reached show blank cells, unless the text was long
    // enough to fill the grid.
    if (static_cast<long long>(FCaption.size()) < static_cast<long long>(FRows) * FColumns) {
        // row still names the last row the text reached, so the loop starts one below it.
        for (++row; row <= FRows; ++row) {
            x = FirstCellX();
            y = Advance('y', y);
            if (y >= yLimit)
                break;
            drawBlanks(FColumns, x, y);
        }
    }
}

// Draws one cell; a zero mask gives a blank cell of unlit segments. Segment i owns bit 0x8000 >>
// (i - 1), so segment 1 is 0x8000, the decimal point 0x0002 and the comma 0x0001.
void TLEDGadget::DrawGlyph(std::uint16_t mask, TCanvas& canvas, const TScaledPoints& points, int x, int y)
{
    if (mask == ColonMask) {
        DrawSegment(ColonUpperSegment, FLitColor, canvas, points, x, y);
        DrawSegment(ColonLowerSegment, FLitColor, canvas, points, x, y);
        return;
    }
    const TColor background = ColorToRGB(FBackColor);
    for (int i = FirstSegmentWithBit; i <= LastSegmentWithBit; ++i) {
        const unsigned bit = 0x8000u >> (i - 1);
        TColor color;
        if (mask & bit)
            color = FLitColor;
        else if (i == DecimalPointSegment || i == CommaSegment)
            continue; // an unlit point or comma is never drawn
        else
            color = FUnlitColor;
        // The background is already filled, so a segment in that colour would add nothing.
        if (ColorToRGB(color) == background)
            continue;
        DrawSegment(i, color, canvas, points, x, y);
    }
}

void TLEDGadget::DrawSegment(int segment, TColor color, TCanvas& canvas, const TScaledPoints& points, int x,
                             int y)
{
    const int index = segment - 1;
    if (!LineMode()) {
        TPoint shape[PolygonShapePoints];
        const int first = index * PolygonShapePoints;
        for (int i = 0; i < PolygonShapePoints; ++i)
            shape[i] = TPoint{points[first + i].x + x, points[first + i].y + y};
        // Every segment has a slot of the same length in the table; the count tells how many of
        // its points belong to the shape.
        canvas.Polygon(shape, PolygonPointCounts[index], color);
        return;
    }
    const int first = index * LineShapePoints;
    // The stroke grows with the shape: segment size 3 at magnification 2 is drawn 6 wide.
    canvas.Line(TPoint{points[first].x + x, points[first].y + y},
                TPoint{points[first + 1].x + x, points[first + 1].y + y}, color, FSegmentSize * FScale);
}
