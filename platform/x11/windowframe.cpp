#include "platform/x11/windowframe.h"

#include "platform/files/debuglog.h"
#include "platform/x11/screens.h"
#include "platform/x11/xproperty.h"

#include <FL/Fl.H>
#include <FL/Fl_Window.H>
#include <FL/x.H>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

using TExtents = TFrameExtents;

// What openbox draws around a tool window with its default theme. Only the
// first window of the program starts from this guess; it is corrected as soon
// as the window manager reports the real frame.
constexpr TExtents FrameGuess = {1, 1, 20, 1};

// The frame the window manager last reported for one of our windows. All our
// windows share one border style, so a new window starts from this one.
TExtents LastExtents = FrameGuess;

Atom FrameExtentsAtom()
{
    return XAtom("_NET_FRAME_EXTENTS");
}

bool ReadFrameExtents(Window window, TExtents& extents)
{
    std::vector<long> values;
    if (!GetXProperty(window, FrameExtentsAtom(), XA_CARDINAL, 4, values) || values.size() != 4) return false;
    extents.left = static_cast<int>(values[0]);
    extents.right = static_cast<int>(values[1]);
    extents.top = static_cast<int>(values[2]);
    extents.bottom = static_cast<int>(values[3]);
    return true;
}

// Whether the window manager tells its windows their frame: i3 and sway, for
// one, never do.
bool ManagerReportsFrame()
{
    std::vector<long> supported;
    if (!GetXProperty(RootWindow(fl_display, fl_screen), XAtom("_NET_SUPPORTED"), XA_ATOM, 1024, supported))
        return false;
    return std::find(supported.begin(), supported.end(), static_cast<long>(FrameExtentsAtom())) != supported.end();
}

// The window that holds window, and the root window; false when the server
// can't tell (the window is gone).
bool ParentOf(Window window, Window& parent, Window& root)
{
    Window* children = nullptr;
    unsigned count = 0;
    root = parent = None;
    if (!XQueryTree(fl_display, window, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    return true;
}

// The frame worked out from the window the manager put ours into: its bounds
// around our client area. A window that stayed a child of the root window
// (under a Wayland compositor's Xwayland) has none.
TExtents ExtentsFromParent(Window window)
{
    Window root = None, parent = None;
    if (!ParentOf(window, parent, root) || parent == None || parent == root) return {};
    int cx = 0, cy = 0, px = 0, py = 0;
    unsigned cw = 0, ch = 0, pw = 0, ph = 0, border = 0, depth = 0;
    Window child = None;
    if (!XGetGeometry(fl_display, window, &root, &cx, &cy, &cw, &ch, &border, &depth) ||
        !XGetGeometry(fl_display, parent, &root, &px, &py, &pw, &ph, &border, &depth))
        return {};
    XTranslateCoordinates(fl_display, window, root, 0, 0, &cx, &cy, &child);
    XTranslateCoordinates(fl_display, parent, root, 0, 0, &px, &py, &child);
    TExtents e;
    e.left = std::max(0, cx - px);
    e.top = std::max(0, cy - py);
    e.right = std::max(0, static_cast<int>(pw) - static_cast<int>(cw) - e.left);
    e.bottom = std::max(0, static_cast<int>(ph) - static_cast<int>(ch) - e.top);
    return e;
}

// Whether the window stands straight on the root window: no manager has put
// it into a frame window of its own (Xwayland's windows under sway).
bool ChildOfRoot(Window window)
{
    Window root = None, parent = None;
    return ParentOf(window, parent, root) && parent == root;
}

bool WindowManagerRunning()
{
    std::vector<long> check;
    return GetXProperty(RootWindow(fl_display, fl_screen), XAtom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 1, check) &&
           check.size() == 1;
}

int ToInt(long long value)
{
    return static_cast<int>(std::clamp<long long>(value, INT_MIN, INT_MAX));
}

// Where the window really is on the root window, asked of the X server: FLTK's
// own idea is a guess while a window manager takes the window in or lets it go.
void RealPosition(Window window, int& x, int& y)
{
    Window child = None;
    XTranslateCoordinates(fl_display, window, RootWindow(fl_display, fl_screen), 0, 0, &x, &y, &child);
}

// How long a place the program asked for stands in for the window's real one
// while the window manager has not yet carried it out.
constexpr double RequestPatience = 1.0;

// How long a window manager that announces frame extents may take to write
// them before the frame is worked out from the parent window instead.
constexpr double ExtentsPatience = 1.0;

} // namespace

// The outer bounds asked for are kept until the window manager has told us
// its frame; from then on the position is read back from the window itself,
// so that it follows the user's moves. The size asked for is kept for good:
// it is worked out again for every new frame.
struct TWindowFrame::TState {
    TExtents ext;          // the frame used to turn outer bounds into client ones
    bool settled = false;  // the real window and frame are known
    bool windowManager = false; // one ran when the window was mapped
    bool managed = false;  // a window manager has taken the window in
    bool derived = false;  // the frame comes from the parent window, not from extents

    // The outer place last given to the window: with no window manager the
    // server carries it out as asked, so it stays the window's place until
    // a manager takes the window in, whatever that manager does first.
    int placeLeft = 0;
    int placeTop = 0;

    // Wanted position while not settled: outer bounds.
    int left = 0;
    int top = 0;
    // Wanted size: outer (set through the properties) or the client size of
    // the definition or of SetClientSize.
    int width = 0;
    int height = 0;
    bool outerWidth = false;
    bool outerHeight = false;
    bool centre = false;   // centre the outer bounds on the screen when placed

    // A place asked of the window manager and not yet carried out: until it is
    // (or RequestPatience has passed), it is the window's outer position.
    bool requested = false;
    int requestedLeft = 0;
    int requestedTop = 0;
    int requestedX = 0;    // the client bounds that carry it out
    int requestedY = 0;
    int requestedW = 0;
    int requestedH = 0;
    bool retried = false;  // asked a second time already
    bool applying = false; // inside the program's own resize
};

TWindowFrame::TWindowFrame(Fl_Window& window, int left, int top, int clientWidth, int clientHeight)
    : FWindow(window), F(std::make_unique<TState>())
{
    F->left = left;
    F->top = top;
    F->width = clientWidth;
    F->height = clientHeight;
}

TWindowFrame::~TWindowFrame()
{
    Fl::remove_timeout(RequestTimedOut, this);
    Fl::remove_timeout(ExtentsTimedOut, this);
}

int TWindowFrame::ClientWidthFor(int frameWidth) const
{
    return std::max({1, FMinClientWidth, F->outerWidth ? F->width - frameWidth : F->width});
}

int TWindowFrame::ClientHeightFor(int frameHeight) const
{
    return std::max({1, FMinClientHeight, F->outerHeight ? F->height - frameHeight : F->height});
}

void TWindowFrame::OuterPosition(int& left, int& top) const
{
    const TState& f = *F;
    if (!f.settled) {
        left = f.left;
        top = f.top;
        return;
    }
    if (!f.managed) {
        left = f.placeLeft;
        top = f.placeTop;
        return;
    }
    if (f.requested) {
        left = f.requestedLeft;
        top = f.requestedTop;
        return;
    }
    int clientX = FWindow.x();
    int clientY = FWindow.y();
    if (FWindow.shown()) RealPosition(fl_xid(&FWindow), clientX, clientY);
    left = clientX - f.ext.left;
    top = clientY - f.ext.top;
}

int TWindowFrame::Left() const
{
    int left, top;
    OuterPosition(left, top);
    return left;
}

int TWindowFrame::Top() const
{
    int left, top;
    OuterPosition(left, top);
    return top;
}

// The size is the one asked for, with the frame of the moment: the window's
// own may lag behind while the window manager carries out a change.
int TWindowFrame::Width() const
{
    const TExtents& e = F->ext;
    return ClientWidthFor(e.left + e.right) + e.left + e.right;
}

int TWindowFrame::Height() const
{
    const TExtents& e = F->ext;
    return ClientHeightFor(e.top + e.bottom) + e.top + e.bottom;
}

void TWindowFrame::SetBounds(int left, int top, int width, int height)
{
    TState& f = *F;
    const bool moved = left != Left() || top != Top();
    const bool sized = width != Width() || height != Height();
    if (!moved && !sized) return;
    // A height the frame or the lowest client height forced stays what was
    // asked for, so that a later, lower frame gives it back.
    if (width != Width()) {
        f.width = width;
        f.outerWidth = true;
    }
    if (height != Height()) {
        f.height = height;
        f.outerHeight = true;
    }
    if (!f.settled) {
        f.left = left;
        f.top = top;
        if (moved) f.centre = false;
        PlaceWanted();
        return;
    }
    ApplyBounds(left, top, false);
}

void TWindowFrame::SetClientSize(int clientWidth, int clientHeight)
{
    TState& f = *F;
    if (!f.outerWidth && !f.outerHeight && f.width == clientWidth && f.height == clientHeight) return;
    f.width = clientWidth;
    f.height = clientHeight;
    f.outerWidth = f.outerHeight = false;
    if (f.settled) {
        FWindow.size(ClientWidthFor(0), ClientHeightFor(0));
        return;
    }
    PlaceWanted();
}

void TWindowFrame::SetMinClientWidth(int value)
{
    if (value == FMinClientWidth) return;
    const int frameWidth = F->ext.left + F->ext.right;
    const int before = ClientWidthFor(frameWidth);
    FMinClientWidth = value;
    if (ClientWidthFor(frameWidth) == before) return;
    // Read from the server once the window is settled: only for a change.
    int left, top;
    OuterPosition(left, top);
    if (F->settled) {
        ApplyBounds(left, top, false);
        return;
    }
    PlaceWanted();
}

void TWindowFrame::SetMinClientHeight(int value)
{
    if (value == FMinClientHeight) return;
    int left, top;
    OuterPosition(left, top);
    FMinClientHeight = value;
    if (F->settled) {
        ApplyBounds(left, top, false);
        return;
    }
    PlaceWanted();
}

void TWindowFrame::PlaceWanted()
{
    TState& f = *F;
    if (f.centre && fl_display) {
        int sx, sy, sw, sh;
        Fl::screen_xywh(sx, sy, sw, sh, 0);
        f.left = sx + (sw - (ClientWidthFor(f.ext.left + f.ext.right) + f.ext.left + f.ext.right)) / 2;
        f.top = sy + (sh - (ClientHeightFor(f.ext.top + f.ext.bottom) + f.ext.top + f.ext.bottom)) / 2;
    }
    ApplyBounds(f.left, f.top, true);
}

// Puts the outer bounds at (left, top) with the wanted size and the frame of
// the moment. Placed by the program (keepInView), the whole window is kept in
// view once the display is open: a place beyond the screens (a monitor since
// unplugged, a hand-edited file, a number past X's 16-bit coordinates) never
// reaches the X server.
void TWindowFrame::ApplyBounds(int left, int top, bool keepInView)
{
    TState& f = *F;
    const TExtents& e = f.ext;
    const int clientWidth = ClientWidthFor(e.left + e.right);
    const int clientHeight = ClientHeightFor(e.top + e.bottom);
    TScreenRect outer{left, top, static_cast<long long>(clientWidth) + e.left + e.right,
                      static_cast<long long>(clientHeight) + e.top + e.bottom};
    if (keepInView && fl_display) outer = MoveOntoScreens(outer, ScreenWorkAreas());
    const int clientX = ToInt(outer.Left + e.left);
    const int clientY = ToInt(outer.Top + e.top);
    f.placeLeft = ToInt(outer.Left);
    f.placeTop = ToInt(outer.Top);
    f.applying = true;
    FWindow.resize(clientX, clientY, clientWidth, clientHeight);
    f.applying = false;
    if (!FWindow.shown()) return;
    // Sent even when FLTK believes the window is there already: its belief
    // lags behind while a window manager comes or goes.
    XMoveResizeWindow(fl_display, fl_xid(&FWindow), clientX, clientY, static_cast<unsigned>(clientWidth),
                      static_cast<unsigned>(clientHeight));
    f.requested = true;
    f.retried = false;
    f.requestedLeft = ToInt(outer.Left);
    f.requestedTop = ToInt(outer.Top);
    f.requestedX = clientX;
    f.requestedY = clientY;
    f.requestedW = clientWidth;
    f.requestedH = clientHeight;
    Fl::remove_timeout(RequestTimedOut, this);
    Fl::add_timeout(RequestPatience, RequestTimedOut, this);
}

// A window manager that is going away drops what it was asked: once the
// patience is over, a place not carried out is asked for once more (with no
// window manager left, the server itself carries it out), and then let be.
void TWindowFrame::RequestTimedOut(void* data)
{
    auto* frame = static_cast<TWindowFrame*>(data);
    TState& f = *frame->F;
    if (!f.requested) return;
    f.requested = false;
    Fl_Window& window = frame->FWindow;
    if (f.retried || !window.shown()) return;
    int x = 0, y = 0;
    RealPosition(fl_xid(&window), x, y);
    XWindowAttributes attributes{};
    XGetWindowAttributes(fl_display, fl_xid(&window), &attributes);
    if (x == f.requestedX && y == f.requestedY && attributes.width == f.requestedW &&
        attributes.height == f.requestedH)
        return;
    // A manager that keeps no frame has placed the window itself: asking
    // again would only leave the asked place standing in for the real one.
    if (frame->NoFrameFromManager()) return;
    DebugLog("window manager left the place %d,%d %dx%d undone (the window stands at %d,%d %dx%d); asking again",
             f.requestedX, f.requestedY, f.requestedW, f.requestedH, x, y, attributes.width, attributes.height);
    frame->ApplyBounds(f.requestedLeft, f.requestedTop, false);
    f.retried = true;
}

void TWindowFrame::Resized(int x, int y, int w, int h)
{
    TState& f = *F;
    // FLTK tells the window where the server has put it: the place asked for
    // has been carried out once the window stands there.
    if (f.applying || !f.requested) return;
    if (x == f.requestedX && y == f.requestedY && w == f.requestedW && h == f.requestedH) {
        f.requested = false;
        Fl::remove_timeout(RequestTimedOut, this);
        return;
    }
    // A manager that puts no frame around the window and tells no extents
    // (sway) answers a place it won't carry out by configuring the window
    // where it wants it: from then on the window's real place counts.
    if (f.settled && NoFrameFromManager()) {
        DebugLog("window manager put the window at %d,%d in place of %d,%d", x, y, f.requestedX, f.requestedY);
        f.requested = false;
        Fl::remove_timeout(RequestTimedOut, this);
    }
}

bool TWindowFrame::NoFrameFromManager() const
{
    const TState& f = *F;
    // A manager that reparents (i3) may show the window in a bare frame
    // window first and add its decorations a moment later: that is a frame.
    return f.managed && f.derived && f.ext == TExtents{} && FWindow.shown() && ChildOfRoot(fl_xid(&FWindow));
}

void TWindowFrame::CenterOnScreen()
{
    TState& f = *F;
    if (f.settled && FWindow.shown()) {
        int sx, sy, sw, sh;
        Fl::screen_xywh(sx, sy, sw, sh, 0);
        SetBounds(sx + (sw - Width()) / 2, sy + (sh - Height()) / 2, Width(), Height());
        return;
    }
    f.centre = true;
    if (!f.settled) PlaceWanted();
}

void TWindowFrame::BeforeMap()
{
    TState& f = *F;
    if (f.settled) {
        // Shown again after a hide: come back where it was, as it was asked for.
        OuterPosition(f.left, f.top);
        f.settled = false;
        f.requested = false;
    }
    f.managed = false;
    f.derived = false;
    FrameExtentsAtom(); // no round trip may come between the map and the window's hints
    f.windowManager = WindowManagerRunning();
    f.ext = f.windowManager ? LastExtents : TExtents{};
    PlaceWanted();
}

void TWindowFrame::Mapped()
{
    TState& f = *F;
    if (f.windowManager) return;
    // FLTK keeps room for a caption bar above a new window that nobody
    // will draw: with no window manager the window goes where it was asked.
    XMoveWindow(fl_display, fl_xid(&FWindow), FWindow.x(), FWindow.y());
    f.settled = true;
    f.centre = false;
}

// A window manager has taken the window in (it reparented the window, or,
// not reparenting, wrote its WM_STATE). One that came after the window was
// placed may have moved it on the way: the window goes back to the outer
// place it had, as on a first map.
void TWindowFrame::TakenIn()
{
    TState& f = *F;
    if (f.managed) return;
    f.managed = true;
    if (f.settled) {
        DebugLog("window manager took the window in late: back to %d,%d", f.placeLeft, f.placeTop);
        f.left = f.placeLeft;
        f.top = f.placeTop;
        f.settled = false;
        f.requested = false;
        f.centre = false;
    }
    AdoptFrameExtents();
    if (f.settled) return;
    if (!ManagerReportsFrame()) {
        AdoptFrame(ExtentsFromParent(fl_xid(&FWindow)), true);
        return;
    }
    Fl::remove_timeout(ExtentsTimedOut, this);
    Fl::add_timeout(ExtentsPatience, ExtentsTimedOut, this);
}

// The manager said it would report the frame and has not: the parent window
// tells it instead.
void TWindowFrame::ExtentsTimedOut(void* data)
{
    auto* frame = static_cast<TWindowFrame*>(data);
    if (frame->F->settled || !frame->FWindow.shown()) return;
    frame->AdoptFrame(ExtentsFromParent(fl_xid(&frame->FWindow)), true);
}

// The frame extents arrived or changed.
void TWindowFrame::AdoptFrameExtents()
{
    TExtents extents;
    if (!ReadFrameExtents(fl_xid(&FWindow), extents)) return;
    LastExtents = extents;
    AdoptFrame(extents, false);
}

// A frame is known: the outer bounds stay, the client area moves and resizes
// inside them.
void TWindowFrame::AdoptFrame(const TExtents& extents, bool derived)
{
    TState& f = *F;
    if (!f.settled || !(extents == f.ext))
        DebugLog("window manager frame: left %d, right %d, top %d, bottom %d%s%s", extents.left, extents.right,
                 extents.top, extents.bottom, derived ? " (from the parent window)" : "",
                 f.settled ? "" : " (taken in)");
    f.derived = derived;
    if (f.settled) {
        if (extents == f.ext) return;
        int left, top;
        OuterPosition(left, top);
        f.ext = extents;
        ApplyBounds(left, top, true);
        return;
    }
    Fl::remove_timeout(ExtentsTimedOut, this);
    f.managed = true;
    f.ext = extents;
    PlaceWanted();
    f.settled = true;
    f.centre = false;
    if (OnManaged) OnManaged();
}

// The window manager let the window go (it ended, or is being replaced): the
// window has no frame until the next one takes it in.
void TWindowFrame::FrameGone()
{
    TState& f = *F;
    if (!f.settled) return;
    DebugLog("window manager let the window go: no frame");
    int left, top;
    OuterPosition(left, top);
    f.managed = false;
    f.derived = false;
    if (f.ext == TExtents{}) {
        f.placeLeft = left;
        f.placeTop = top;
        return;
    }
    f.ext = TExtents{};
    ApplyBounds(left, top, true);
}

void TWindowFrame::HandleEvent(const _XEvent& event)
{
    TState& f = *F;
    switch (event.type) {
    case PropertyNotify:
        if (event.xproperty.atom == FrameExtentsAtom())
            AdoptFrameExtents();
        else if (event.xproperty.atom == XAtom("WM_STATE") && event.xproperty.state == PropertyNewValue &&
                 f.windowManager)
            TakenIn();
        break;
    case ReparentNotify:
        if (event.xreparent.parent == RootWindow(fl_display, fl_screen)) {
            FrameGone();
        } else {
            f.windowManager = true;
            TakenIn();
        }
        break;
    case ConfigureNotify:
        if (!f.settled)
            AdoptFrameExtents();
        else if (f.settled && f.derived)
            // No extents tell of a new frame (a new title font, a border
            // toggled): the parent window does.
            AdoptFrame(ExtentsFromParent(fl_xid(&FWindow)), true);
        break;
    default:
        break;
    }
}
