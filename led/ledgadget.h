#pragma once
#include <FL/Fl_Widget.H>
#include <array>
#include <cstdint>
#include <functional>
#include <string>

#include "led/ledshapes.h"
#include "platform/tcanvas.h"

enum TLEDDrawMode : std::uint8_t { dmPolygon = 0, dmLine = 1 };
using TSegmentSize = std::uint8_t; // 1..16

class TLEDGadget;
using TNotifyEvent = std::function<void(TLEDGadget& sender)>;
using TMouseEvent = std::function<void(TLEDGadget& sender, int button, int x, int y)>;

// A windowless control that shows its caption as a grid of sixteen-segment
// LED character cells.
class TLEDGadget : public Fl_Widget {
public:
    TLEDGadget(int left, int top);

    TColor BackColor() const { return FBackColor; }
    void SetBackColor(TColor value);
    TLEDDrawMode DrawMode() const { return FDrawMode; }
    void SetDrawMode(TLEDDrawMode value);
    bool DrawOnScreen() const { return FDrawOnScreen; }
    void SetDrawOnScreen(bool value);
    TColor UnlitColor() const { return FUnlitColor; }
    void SetUnlitColor(TColor value);
    TColor LitColor() const { return FLitColor; }
    void SetLitColor(TColor value);
    TSegmentSize SegmentSize() const { return FSegmentSize; }
    void SetSegmentSize(TSegmentSize value);
    // The whole picture magnified, for a screen drawn at a scale: every shape
    // point, the pen, the cells and the control's size are multiplied by it.
    // 1 (the default) to 16.
    int Scale() const { return FScale; }
    void SetScale(int value);

    // The text on display.
    const std::string& Caption() const { return FCaption; }

    // Events, set by the owning window. A mouse event that has no handler is
    // left to the parent window.
    TNotifyEvent OnClick;
    TNotifyEvent OnDblClick;
    TMouseEvent OnMouseDown;
    TMouseEvent OnMouseUp;

    // Draws the background and every cell.
    void DrawOn(TCanvas& canvas);

    // The shape points of one drawing pass, scaled for the current mode.
    using TScaledPoints = std::array<TPoint, ScaledPointCount>;

    int Left() const { return x(); }
    int Top() const { return y(); }
    int Width() const { return w(); }
    int Height() const { return h(); }

protected:
    int Rows() const { return FRows; }
    void SetRows(int value);
    int Columns() const { return FColumns; }
    void SetColumns(int value);
    void SetLayout(int rows, int columns, TSegmentSize segmentSize);
    // Repaints on a change only.
    void SetCaption(const std::string& value);
    void Invalidate();
    // Moves and sizes the control; the parent repaints what it uncovers.
    void SetBounds(int left, int top, int width, int height);
    // The caption has a new text.
    void CMTextChanged();

    // One drawing pass, in the order DrawOn runs them.
    void ScaleShapes(TScaledPoints& points);
    void DrawCaption(TCanvas& canvas, const TScaledPoints& points);
    void DrawGlyph(std::uint16_t mask, TCanvas& canvas, const TScaledPoints& points, int x, int y);
    void DrawSegment(int segment, TColor color, TCanvas& canvas, const TScaledPoints& points, int x,
                     int y);
    // The position plus the cell width (axis 'x') or the row height (any other axis).
    long long Advance(char axis, long long position) const;
    static std::string PrefixLeadingPoint(const std::string& text);
    // Line shapes are drawn: dmLine, or segment size 1 in polygon mode.
    bool LineMode() const { return FDrawMode == dmLine || FLineShapes; }
    // Where the first cell of a row starts.
    long long FirstCellX() const { return static_cast<long long>(FSegmentSize) * FScale; }

    void draw() override;
    int handle(int event) override;

private:
    void PaintOffscreen();
    void PaintDirect();

    bool FLineShapes = false;
    TColor FBackColor = clBlack;
    int FColumns = 4;
    TLEDDrawMode FDrawMode = dmPolygon;
    TColor FUnlitColor = 0x004000;
    TColor FLitColor = clLime;
    bool FDrawOnScreen = false;
    int FRows = 1;
    TSegmentSize FSegmentSize = 2;
    int FScale = 1;

    std::string FCaption;
    bool FClicked = false; // a left press armed a click
};
