#pragma once
#include <functional>
#include <optional>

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
// window manager the outer bounds are the window's own). Set before the
// window is shown, they are only kept, and given to the window once, as it
// maps; then once more whenever the frame changes (a window manager that
// starts late, is replaced or ends). A window placed so that part of it would
// be out of view moves just far enough onto the nearest screen.
//
// The window hands it its X events and the server's moves and resizes; the
// frame moves and sizes the window through FLTK's own Fl_Window::resize(),
// never the window's override, which so hears only of the server's changes.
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
    // The server has put the window's client area here (FLTK tells the
    // window through its resize()).
    void Resized(int x, int y, int w, int h);

    // Runs once a window manager has taken the window in and reported its
    // frame: what the window asked of it when it mapped is asked again.
    std::function<void()> OnManaged;
    // Runs after the frame has given the shown window a new size: FLTK has
    // then written its own size and decoration hints.
    std::function<void()> OnSized;

private:
    // Where the window is in its life with the window manager.
    enum class TPhase {
        Unmapped,       // never shown: the bounds are kept for the map
        Mapping,        // mapped while a manager runs, not yet taken in
        TakingIn,       // taken in, its frame not yet told (ExtentsTimedOut waits)
        Alone,          // mapped with no manager: the window is its outer bounds
        LetGo,          // a manager let the window go; the next may take it in
        Framed,         // managed, the frame from the manager's extents
        FramedByParent, // managed, the frame from the window the manager put ours into
    };

    // A width or height asked for: of the client area alone, or with the
    // frame (set through the outer bounds).
    struct TLength {
        int size = 0;
        bool outer = false;
    };

    // A place asked of the window manager and not yet carried out: until it
    // is (or RequestTimedOut has run), it is the window's outer position.
    struct TRequest {
        int left = 0; // the outer place
        int top = 0;
        int x = 0;    // the client bounds that carry it out
        int y = 0;
        int w = 0;
        int h = 0;
        bool again = false; // asked a second time already
    };

    Fl_Window& FWindow;
    int FMinClientWidth = 0;
    int FMinClientHeight = 0;
    TPhase FPhase = TPhase::Unmapped;
    TFrameExtents FExt; // the frame used to turn outer bounds into client ones

    // The outer position wanted until the window settles; from then on it is
    // read back from the window itself, so that it follows the user's moves.
    int FWantedLeft = 0;
    int FWantedTop = 0;
    bool FCentred = false; // centre the outer bounds on the screen when placed
    // The size wanted, kept for good: worked out again for every new frame.
    TLength FWidth;
    TLength FHeight;

    // The outer place last given to the window: with no window manager the
    // server carries it out as asked, so it stays the window's place until
    // a manager takes the window in, whatever that manager does first.
    int FPlaceLeft = 0;
    int FPlaceTop = 0;

    std::optional<TRequest> FRequest;

    bool Settled() const;
    bool Managed() const;
    void Settle(TPhase phase);
    int ClientWidthFor(int frameWidth) const;
    int ClientHeightFor(int frameHeight) const;
    void WantedPosition(int& left, int& top) const;
    void OuterPosition(int& left, int& top) const;
    void PlaceWanted();
    void ApplyBounds(int left, int top, bool keepInView);
    void Replace(bool keepInView);
    void DropRequest();
    static void RequestTimedOut(void* frame);
    static void ExtentsTimedOut(void* frame);
    void TakenIn();
    void AdoptFrameExtents();
    void AdoptFrame(const TFrameExtents& extents, bool derived);
    void FrameGone();
    // The manager keeps no frame around the window and tells no extents.
    bool NoFrameFromManager() const;
};
