#pragma once
#include <vector>

#include "platform/tcanvas.h"

// A canvas that draws nothing and keeps every call, in order.
class TRecordingCanvas : public TCanvas {
public:
    enum TKind { ckFillRect, ckPolygon, ckLine };
    struct TCall {
        TKind Kind;
        std::vector<TPoint> Points; // FillRect: top left, bottom right (exclusive)
        TColor Color;
        int Width; // pen width of a line; 0 otherwise
    };

    void FillRect(const TRect& rect, TColor color) override
    {
        Calls.push_back({ckFillRect, {{rect.Left, rect.Top}, {rect.Right, rect.Bottom}}, color, 0});
    }
    void Polygon(const TPoint* points, int count, TColor color) override
    {
        Calls.push_back({ckPolygon, std::vector<TPoint>(points, points + count), color, 0});
    }
    void Line(TPoint from, TPoint to, TColor color, int width) override
    {
        Calls.push_back({ckLine, {from, to}, color, width});
    }

    std::vector<TCall> Calls;
};
