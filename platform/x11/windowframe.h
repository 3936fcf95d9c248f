#pragma once
#include <functional>
#include <memory>

class Fl_Window;
union _XEvent; // Xlib's XEvent, kept out of the header with Xlib's macros

// What a window manager draws on each side of a window's client area.
struct TFrameExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;

    bool operator==(const TFrameExtents& other) const
    {
        return left == other.left && right == other.right && top == other.top && bottom == other.bottom;
    }
    bool operator!=(const TFrameExtents& other) const { return !(*this == other); }
};

// The frame a window manager draws around a top-level window, and the outer
// bounds (frame included) the program gives that window. Left, Top, Width and
// Height are worked out from the window manager's frame extents (with no
// window manager the outer bounds are the window's own). They may be set
// before the window is shown; they are applied when it maps, and once more
// whenever the frame changes (a window manager that starts late, is replaced
// or ends). A window placed so that part of it would be out of view moves
// just far enough onto the nearest screen.
//
// The window hands it its X events and its resizes; the frame moves and
// sizes the window's client area through the window's resize().
class TWindowFrame {
public:
    TWindowFrame(Fl_Window& window, int left, int top, int clientWidth, int clientHeight);
    ~TWindowFrame();
    TWindowFrame(const TWindowFrame&) = delete;
    TWindowFrame& operator=(const TWindowFrame&) = delete;

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetBounds(int left, int top, int width, int height);
    // The client area's size, frame excluded.
    void SetClientSize(int clientWidth, int clientHeight);
    // The client area is never lower than this: under a taller frame than the
    // outer height allows for, the window grows by the difference instead.
    int MinClientHeight() const { return FMinClientHeight; }
    void SetMinClientHeight(int value);
    // Nor narrower than this, whatever the frame's borders take.
    int MinClientWidth() const { return FMinClientWidth; }
    void SetMinClientWidth(int value);
    // Places the outer bounds centred on the screen. Before the window is
    // shown this waits for the frame to be known.
    void CenterOnScreen();

    // The window is about to be mapped: it is placed for the frame it is
    // likely to get. Mapped() follows once the map request is queued.
    void BeforeMap();
    void Mapped();
    // An X event for the window (property, reparent and configure events).
    void HandleEvent(const _XEvent& event);
    // The window's resize() ran with these client bounds.
    void Resized(int x, int y, int w, int h);

    // Runs once a window manager has taken the window in and reported its
    // frame: what the window asked of it when it mapped is asked again.
    std::function<void()> OnManaged;

private:
    struct TState;

    Fl_Window& FWindow;
    int FMinClientWidth = 0;
    int FMinClientHeight = 0;
    std::unique_ptr<TState> F;

    int ClientWidthFor(int frameWidth) const;
    int ClientHeightFor(int frameHeight) const;
    void OuterPosition(int& left, int& top) const;
    void PlaceWanted();
    void ApplyBounds(int left, int top, bool keepInView);
    static void RequestTimedOut(void* frame);
    static void ExtentsTimedOut(void* frame);
    void TakenIn();
    void AdoptFrameExtents();
    void AdoptFrame(const TFrameExtents& extents, bool derived);
    void FrameGone();
    // The manager keeps no frame around the window and tells no extents.
    bool NoFrameFromManager() const;
};
