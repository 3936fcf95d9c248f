#include "platform/x11/windowframe.h"

#include "platform/base/debuglog.h"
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
// one, never do. One that has not yet said what it supports may be starting:
// fluxbox takes in the windows already there first, into frames still being
// made, which tell nothing yet.
bool ManagerMayReportFrame()
{
    std::vector<long> supported;
    if (!GetXProperty(RootWindow(fl_display, fl_screen), XAtom("_NET_SUPPORTED"), XA_ATOM, 1024, supported))
        return true;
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

TWindowFrame::TWindowFrame(Fl_Window& window, int left, int top, int clientWidth, int clientHeight)
    : FWindow(window), FWantedLeft(left), FWantedTop(top), FWidth{clientWidth, false}, FHeight{clientHeight, false}
{
}

TWindowFrame::~TWindowFrame()
{
    Fl::remove_timeout(RequestTimedOut, this);
    Fl::remove_timeout(ExtentsTimedOut, this);
}

// The real window and its frame are known (or there is no frame to wait for).
bool TWindowFrame::Settled() const
{
    switch (FPhase) {
    case TPhase::Alone:
    case TPhase::LetGo:
    case TPhase::Framed:
    case TPhase::FramedByParent:
        return true;
    case TPhase::Unmapped:
    case TPhase::Mapping:
    case TPhase::TakingIn:
        break;
    }
    return false;
}

// A window manager has taken the window in.
bool TWindowFrame::Managed() const
{
    return FPhase == TPhase::TakingIn || FPhase == TPhase::Framed || FPhase == TPhase::FramedByParent;
}

// Placed for good: a centred window stays where it was centred.
void TWindowFrame::Settle(TPhase phase)
{
    FPhase = phase;
    FCentred = false;
}

int TWindowFrame::ClientWidthFor(int frameWidth) const
{
    return std::max({1, FMinClientWidth, FWidth.outer ? FWidth.size - frameWidth : FWidth.size});
}

int TWindowFrame::ClientHeightFor(int frameHeight) const
{
    return std::max({1, FMinClientHeight, FHeight.outer ? FHeight.size - frameHeight : FHeight.size});
}

void TWindowFrame::WantedPosition(int& left, int& top) const
{
    left = FWantedLeft;
    top = FWantedTop;
    if (!FCentred || !fl_display) return;
    int sx, sy, sw, sh;
    Fl::screen_xywh(sx, sy, sw, sh, 0);
    left = sx + (sw - Width()) / 2;
    top = sy + (sh - Height()) / 2;
}

void TWindowFrame::OuterPosition(int& left, int& top) const
{
    switch (FPhase) {
    case TPhase::Unmapped:
    case TPhase::Mapping:
    case TPhase::TakingIn:
        WantedPosition(left, top);
        return;
    case TPhase::Alone:
    case TPhase::LetGo:
        left = FPlaceLeft;
        top = FPlaceTop;
        return;
    case TPhase::Framed:
    case TPhase::FramedByParent:
        break;
    }
    if (FRequest) {
        left = FRequest->left;
        top = FRequest->top;
        return;
    }
    int clientX = FWindow.x();
    int clientY = FWindow.y();
    if (FWindow.shown()) RealPosition(fl_xid(&FWindow), clientX, clientY);
    left = clientX - FExt.left;
    top = clientY - FExt.top;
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
    return ClientWidthFor(FExt.left + FExt.right) + FExt.left + FExt.right;
}

int TWindowFrame::Height() const
{
    return ClientHeightFor(FExt.top + FExt.bottom) + FExt.top + FExt.bottom;
}

void TWindowFrame::SetBounds(int left, int top, int width, int height)
{
    const bool moved = left != Left() || top != Top();
    const bool sized = width != Width() || height != Height();
    if (!moved && !sized) return;
    // A height the frame or the lowest client height forced stays what was
    // asked for, so that a later, lower frame gives it back.
    if (width != Width()) FWidth = {width, true};
    if (height != Height()) FHeight = {height, true};
    if (!Settled()) {
        FWantedLeft = left;
        FWantedTop = top;
        if (moved) FCentred = false;
        if (FPhase != TPhase::Unmapped) PlaceWanted();
        return;
    }
    ApplyBounds(left, top, false);
}

void TWindowFrame::SetClientSize(int clientWidth, int clientHeight)
{
    if (!FWidth.outer && !FHeight.outer && FWidth.size == clientWidth && FHeight.size == clientHeight) return;
    int left, top;
    OuterPosition(left, top);
    FWidth = {clientWidth, false};
    FHeight = {clientHeight, false};
    if (Settled()) {
        ApplyBounds(left, top, false);
        return;
    }
    if (FPhase != TPhase::Unmapped) PlaceWanted();
}

void TWindowFrame::SetMinClientWidth(int value)
{
    if (value == FMinClientWidth) return;
    const int frameWidth = FExt.left + FExt.right;
    const int before = ClientWidthFor(frameWidth);
    FMinClientWidth = value;
    if (ClientWidthFor(frameWidth) == before) return;
    if (Settled()) {
        // Read from the server once the window is settled: only for a change.
        int left, top;
        OuterPosition(left, top);
        ApplyBounds(left, top, false);
        return;
    }
    if (FPhase != TPhase::Unmapped) PlaceWanted();
}

void TWindowFrame::SetMinClientHeight(int value)
{
    if (value == FMinClientHeight) return;
    const int frameHeight = FExt.top + FExt.bottom;
    const int before = ClientHeightFor(frameHeight);
    FMinClientHeight = value;
    if (ClientHeightFor(frameHeight) == before) return;
    if (Settled()) {
        int left, top;
        OuterPosition(left, top);
        ApplyBounds(left, top, false);
        return;
    }
    if (FPhase != TPhase::Unmapped) PlaceWanted();
}

void TWindowFrame::PlaceWanted()
{
    WantedPosition(FWantedLeft, FWantedTop);
    ApplyBounds(FWantedLeft, FWantedTop, true);
}

// Puts the outer bounds at (left, top) with the wanted size and the frame of
// the moment. Placed by the program (keepInView), the whole window is kept in
// view once the display is open: a place beyond the screens (a monitor since
// unplugged, a hand-edited file, a number past X's 16-bit coordinates) never
// reaches the X server.
void TWindowFrame::ApplyBounds(int left, int top, bool keepInView)
{
    const TExtents& e = FExt;
    const int clientWidth = ClientWidthFor(e.left + e.right);
    const int clientHeight = ClientHeightFor(e.top + e.bottom);
    TScreenRect outer{left, top, static_cast<long long>(clientWidth) + e.left + e.right,
                      static_cast<long long>(clientHeight) + e.top + e.bottom};
    if (keepInView && fl_display) outer = MoveOntoScreens(outer, ScreenWorkAreas());
    const int clientX = ToInt(outer.Left + e.left);
    const int clientY = ToInt(outer.Top + e.top);
    FPlaceLeft = ToInt(outer.Left);
    FPlaceTop = ToInt(outer.Top);
    const bool sized = clientWidth != FWindow.w() || clientHeight != FWindow.h();
    // FLTK's own resize, not the window's override: FLTK's idea of the window
    // and its size hints follow, and the override hears only of the server.
    FWindow.Fl_Window::resize(clientX, clientY, clientWidth, clientHeight);
    if (!FWindow.shown()) return;
    // Sent even when FLTK believes the window is there already: its belief
    // lags behind while a window manager comes or goes.
    XMoveResizeWindow(fl_display, fl_xid(&FWindow), clientX, clientY, static_cast<unsigned>(clientWidth),
                      static_cast<unsigned>(clientHeight));
    FRequest = TRequest{FPlaceLeft, FPlaceTop, clientX, clientY, clientWidth, clientHeight, false};
    Fl::remove_timeout(RequestTimedOut, this);
    Fl::add_timeout(RequestPatience, RequestTimedOut, this);
    if (sized && OnSized) OnSized();
}

void TWindowFrame::DropRequest()
{
    FRequest.reset();
    Fl::remove_timeout(RequestTimedOut, this);
}

// A window manager that is going away drops what it was asked: once the
// patience is over, a place not carried out is asked for once more (with no
// window manager left, the server itself carries it out), and then let be.
void TWindowFrame::RequestTimedOut(void* data)
{
    auto* frame = static_cast<TWindowFrame*>(data);
    if (!frame->FRequest) return;
    const TRequest request = *frame->FRequest;
    frame->FRequest.reset();
    Fl_Window& window = frame->FWindow;
    if (request.again || !window.shown()) return;
    int x = 0, y = 0;
    RealPosition(fl_xid(&window), x, y);
    XWindowAttributes attributes{};
    XGetWindowAttributes(fl_display, fl_xid(&window), &attributes);
    if (x == request.x && y == request.y && attributes.width == request.w && attributes.height == request.h)
        return;
    // A manager that keeps no frame has placed the window itself: asking
    // again would only leave the asked place standing in for the real one.
    if (frame->NoFrameFromManager()) return;
    DebugLog("window manager left the place %d,%d %dx%d undone (the window stands at %d,%d %dx%d); asking again",
             request.x, request.y, request.w, request.h, x, y, attributes.width, attributes.height);
    frame->ApplyBounds(request.left, request.top, false);
    if (frame->FRequest) frame->FRequest->again = true;
}

void TWindowFrame::Resized(int x, int y, int w, int h)
{
    // The place asked for has been carried out once the window stands there.
    if (!FRequest) return;
    const TRequest& r = *FRequest;
    if (x == r.x && y == r.y && w == r.w && h == r.h) {
        DropRequest();
        return;
    }
    // A manager that puts no frame around the window and tells no extents
    // (sway) answers a place it won't carry out by configuring the window
    // where it wants it: from then on the window's real place counts.
    if (NoFrameFromManager()) {
        DebugLog("window manager put the window at %d,%d in place of %d,%d", x, y, r.x, r.y);
        DropRequest();
    }
}

bool TWindowFrame::NoFrameFromManager() const
{
    // A manager that reparents (i3) may show the window in a bare frame
    // window first and add its decorations a moment later: that is a frame.
    return FPhase == TPhase::FramedByParent && FExt == TExtents{} && FWindow.shown() &&
           ChildOfRoot(fl_xid(&FWindow));
}

void TWindowFrame::CenterOnScreen()
{
    if (Settled() && FWindow.shown()) {
        int sx, sy, sw, sh;
        Fl::screen_xywh(sx, sy, sw, sh, 0);
        SetBounds(sx + (sw - Width()) / 2, sy + (sh - Height()) / 2, Width(), Height());
        return;
    }
    FCentred = true;
    if (FPhase == TPhase::Mapping || FPhase == TPhase::TakingIn) PlaceWanted();
}

void TWindowFrame::BeforeMap()
{
    // Shown again after a hide: come back where it was, as it was asked for.
    if (Settled()) OuterPosition(FWantedLeft, FWantedTop);
    DropRequest();
    Fl::remove_timeout(ExtentsTimedOut, this);
    FrameExtentsAtom(); // no round trip may come between the map and the window's hints
    const bool manager = WindowManagerRunning();
    FExt = manager ? LastExtents : TExtents{};
    // The one place the window is created at.
    PlaceWanted();
    if (manager)
        FPhase = TPhase::Mapping;
    else
        Settle(TPhase::Alone);
}

void TWindowFrame::Mapped()
{
    if (FPhase != TPhase::Alone) return;
    // FLTK keeps room for a caption bar above a new window that nobody
    // will draw: with no window manager the window goes where it was asked.
    XMoveWindow(fl_display, fl_xid(&FWindow), FWindow.x(), FWindow.y());
}

// A window manager has taken the window in (it reparented the window, or,
// not reparenting, wrote its WM_STATE). One that came after the window was
// placed may have moved it on the way: the window goes back to the outer
// place it had, as on a first map.
void TWindowFrame::TakenIn()
{
    if (Managed()) return;
    if (Settled()) {
        DebugLog("window manager took the window in late: back to %d,%d", FPlaceLeft, FPlaceTop);
        FWantedLeft = FPlaceLeft;
        FWantedTop = FPlaceTop;
        FCentred = false;
        DropRequest();
    }
    FPhase = TPhase::TakingIn;
    AdoptFrameExtents();
    if (FPhase != TPhase::TakingIn) return;
    if (!ManagerMayReportFrame()) {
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
    if (frame->FPhase != TPhase::TakingIn || !frame->FWindow.shown()) return;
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
    const bool settled = Settled();
    if (!settled || extents != FExt)
        DebugLog("window manager frame: left %d, right %d, top %d, bottom %d%s%s", extents.left, extents.right,
                 extents.top, extents.bottom, derived ? " (from the parent window)" : "",
                 settled ? "" : " (taken in)");
    if (settled) {
        if (Managed()) FPhase = derived ? TPhase::FramedByParent : TPhase::Framed;
        if (extents == FExt) return;
        int left, top;
        OuterPosition(left, top);
        FExt = extents;
        ApplyBounds(left, top, true);
        return;
    }
    Fl::remove_timeout(ExtentsTimedOut, this);
    FExt = extents;
    PlaceWanted();
    Settle(derived ? TPhase::FramedByParent : TPhase::Framed);
    if (OnManaged) OnManaged();
}

// The window manager let the window go (it ended, or is being replaced): the
// window has no frame until the next one takes it in.
void TWindowFrame::FrameGone()
{
    if (!Settled()) return;
    DebugLog("window manager let the window go: no frame");
    int left, top;
    OuterPosition(left, top);
    if (FPhase != TPhase::Alone) FPhase = TPhase::LetGo;
    if (FExt == TExtents{}) {
        FPlaceLeft = left;
        FPlaceTop = top;
        return;
    }
    FExt = TExtents{};
    ApplyBounds(left, top, true);
}

void TWindowFrame::HandleEvent(const _XEvent& event)
{
    switch (event.type) {
    case PropertyNotify:
        if (event.xproperty.atom == FrameExtentsAtom())
            AdoptFrameExtents();
        // With no manager at the map, a late one counts once it reparents
        // the window: WM_STATE alone then takes nothing in.
        else if (event.xproperty.atom == XAtom("WM_STATE") && event.xproperty.state == PropertyNewValue &&
                 FPhase != TPhase::Alone)
            TakenIn();
        break;
    case ReparentNotify:
        if (event.xreparent.parent == RootWindow(fl_display, fl_screen))
            FrameGone();
        else
            TakenIn();
        break;
    case ConfigureNotify:
        if (!Settled())
            AdoptFrameExtents();
        else if (FPhase == TPhase::FramedByParent)
            // No extents tell of a new frame (a new title font, a border
            // toggled): the parent window does.
            AdoptFrame(ExtentsFromParent(fl_xid(&FWindow)), true);
        break;
    default:
        break;
    }
}
