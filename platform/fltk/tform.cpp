#include "platform/fltk/tform.h"

#include "platform/files/debuglog.h"
#include "platform/x11/doubleclick.h"
#include "platform/files/exception.h"
#include "platform/x11/screens.h"
#include "platform/x11/xproperty.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <algorithm>
#include <climits>
#include <vector>

namespace {

struct TExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;

    bool operator==(const TExtents& other) const
    {
        return left == other.left && right == other.right && top == other.top && bottom == other.bottom;
    }
    bool operator!=(const TExtents& other) const { return !(*this == other); }
};

// What openbox draws around a tool window with its default theme. Only the
// first window of the program starts from this guess; it is corrected as soon
// as the window manager reports the real frame.
constexpr TExtents FrameGuess = {1, 1, 20, 1};

// The frame the window manager last reported for one of our windows. All our
// windows share one border style, so a new window starts from this one.
TExtents LastExtents = FrameGuess;

struct TAtoms {
    Atom WmState;
    Atom WmStateAbove;
    Atom WmStateSkipTaskbar;
    Atom WmStateSticky;
    Atom WmStateShaded;
    Atom WmWindowType;
    Atom WmWindowTypeUtility;
    Atom WmDesktop;
    Atom FrameExtents;
    Atom MotifWmHints;
    Atom IcccmState;
};

// Only called once the display is open.
const TAtoms& Atoms()
{
    static const TAtoms atoms = [] {
        TAtoms a;
        a.WmState = XAtom("_NET_WM_STATE");
        a.WmStateAbove = XAtom("_NET_WM_STATE_ABOVE");
        a.WmStateSkipTaskbar = XAtom("_NET_WM_STATE_SKIP_TASKBAR");
        a.WmStateSticky = XAtom("_NET_WM_STATE_STICKY");
        a.WmStateShaded = XAtom("_NET_WM_STATE_SHADED");
        a.WmWindowType = XAtom("_NET_WM_WINDOW_TYPE");
        a.WmWindowTypeUtility = XAtom("_NET_WM_WINDOW_TYPE_UTILITY");
        a.WmDesktop = XAtom("_NET_WM_DESKTOP");
        a.FrameExtents = XAtom("_NET_FRAME_EXTENTS");
        a.MotifWmHints = XAtom("_MOTIF_WM_HINTS");
        a.IcccmState = XAtom("WM_STATE");
        return a;
    }();
    return atoms;
}

bool ReadFrameExtents(Window window, TExtents& extents)
{
    std::vector<long> values;
    if (!GetXProperty(window, Atoms().FrameExtents, XA_CARDINAL, 4, values) || values.size() != 4) return false;
    extents.left = static_cast<int>(values[0]);
    extents.right = static_cast<int>(values[1]);
    extents.top = static_cast<int>(values[2]);
    extents.bottom = static_cast<int>(values[3]);
    return true;
}

bool WindowManagerRunning()
{
    std::vector<long> check;
    return GetXProperty(RootWindow(fl_display, fl_screen), XAtom("_NET_SUPPORTING_WM_CHECK"), XA_WINDOW, 1, check) &&
           check.size() == 1;
}

// Once a window is managed, only the window manager may change its state
// property; a client asks by this message.
void SendWmState(Window window, bool add, Atom state)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = Atoms().WmState;
    event.xclient.format = 32;
    event.xclient.data.l[0] = add ? 1 : 0; // _NET_WM_STATE_ADD / _REMOVE
    event.xclient.data.l[1] = static_cast<long>(state);
    event.xclient.data.l[2] = 0;
    event.xclient.data.l[3] = 1; // from a normal application
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
               SubstructureNotifyMask | SubstructureRedirectMask, &event);
}

// Asks the window manager to put the window on one workspace, or on all.
void SendDesktop(Window window, unsigned long desktop)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = Atoms().WmDesktop;
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(desktop);
    event.xclient.data.l[1] = 1; // from a normal application
    XSendEvent(fl_display, RootWindow(fl_display, fl_screen), False,
               SubstructureNotifyMask | SubstructureRedirectMask, &event);
}

// _NET_WM_DESKTOP's value for "every workspace".
constexpr unsigned long AllDesktops = 0xFFFFFFFFul;

// The window manager's state of a window (WM_STATE): iconic or not.
bool IsIconic(Window window)
{
    std::vector<long> state;
    return GetXProperty(window, Atoms().IcccmState, Atoms().IcccmState, 2, state) && !state.empty() &&
           state[0] == IconicState;
}

bool HasNetState(Window window, Atom state)
{
    std::vector<long> states;
    if (!GetXProperty(window, Atoms().WmState, XA_ATOM, 64, states)) return false;
    return std::find(states.begin(), states.end(), static_cast<long>(state)) != states.end();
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

} // namespace

// The outer bounds asked for are kept until the window manager has told us
// its frame; from then on the position is read back from the window itself,
// so that it follows the user's moves. The size asked for is kept for good:
// it is worked out again for every new frame.
struct TForm::TFrameState {
    TExtents ext;          // the frame used to turn outer bounds into client ones
    bool settled = false;  // the real window and frame are known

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

    bool modal = false;    // inside ShowModal's loop
};

TForm::TForm(int left, int top, int clientWidth, int clientHeight, const char* caption)
    : Fl_Window(left, top, clientWidth, clientHeight),
      FCaption(caption ? caption : ""),
      FFrame(std::make_unique<TFrameState>())
{
    FFrame->left = left;
    FFrame->top = top;
    FFrame->width = clientWidth;
    FFrame->height = clientHeight;
    copy_label(FCaption.c_str());
    // Controls keep their designed places; the border has no sizing grip.
    resizable(nullptr);
    callback(CloseBoxCallback);
}

TForm::~TForm()
{
    Fl::remove_timeout(RequestTimedOut, this);
}

int TForm::ClientWidthFor(int frameWidth) const
{
    const TFrameState& f = *FFrame;
    return std::max(1, f.outerWidth ? f.width - frameWidth : f.width);
}

int TForm::ClientHeightFor(int frameHeight) const
{
    const TFrameState& f = *FFrame;
    return std::max({1, FMinClientHeight, f.outerHeight ? f.height - frameHeight : f.height});
}

void TForm::OuterPosition(int& left, int& top) const
{
    const TFrameState& f = *FFrame;
    if (!f.settled) {
        left = f.left;
        top = f.top;
        return;
    }
    if (f.requested) {
        left = f.requestedLeft;
        top = f.requestedTop;
        return;
    }
    int clientX = x();
    int clientY = y();
    auto* self = const_cast<TForm*>(this); // FLTK's shown() is not const
    if (self->shown()) RealPosition(fl_xid(self), clientX, clientY);
    left = clientX - f.ext.left;
    top = clientY - f.ext.top;
}

int TForm::Left() const
{
    int left, top;
    OuterPosition(left, top);
    return left;
}

int TForm::Top() const
{
    int left, top;
    OuterPosition(left, top);
    return top;
}

// The size is the one asked for, with the frame of the moment: the window's
// own may lag behind while the window manager carries out a change.
int TForm::Width() const
{
    const TExtents& e = FFrame->ext;
    return ClientWidthFor(e.left + e.right) + e.left + e.right;
}

int TForm::Height() const
{
    const TExtents& e = FFrame->ext;
    return ClientHeightFor(e.top + e.bottom) + e.top + e.bottom;
}

void TForm::SetLeft(int value)
{
    SetBounds(value, Top(), Width(), Height());
}

void TForm::SetTop(int value)
{
    SetBounds(Left(), value, Width(), Height());
}

void TForm::SetWidth(int value)
{
    SetBounds(Left(), Top(), value, Height());
}

void TForm::SetHeight(int value)
{
    SetBounds(Left(), Top(), Width(), value);
}

void TForm::SetBounds(int left, int top, int width, int height)
{
    TFrameState& f = *FFrame;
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

void TForm::SetClientSize(int clientWidth, int clientHeight)
{
    TFrameState& f = *FFrame;
    if (!f.outerWidth && !f.outerHeight && f.width == clientWidth && f.height == clientHeight) return;
    f.width = clientWidth;
    f.height = clientHeight;
    f.outerWidth = f.outerHeight = false;
    if (f.settled) {
        size(ClientWidthFor(0), ClientHeightFor(0));
        return;
    }
    PlaceWanted();
}

void TForm::SetMinClientHeight(int value)
{
    if (value == FMinClientHeight) return;
    int left, top;
    OuterPosition(left, top);
    FMinClientHeight = value;
    if (FFrame->settled) {
        ApplyBounds(left, top, false);
        return;
    }
    PlaceWanted();
}

void TForm::SetAllWorkspaces(bool value)
{
    if (value == FAllWorkspaces) return;
    FAllWorkspaces = value;
    if (!shown()) return; // the property is set when the window is shown
    SendDesktop(fl_xid(this), value ? AllDesktops : 0);
    SendWmState(fl_xid(this), value, Atoms().WmStateSticky);
    XFlush(fl_display);
}

void TForm::PlaceWanted()
{
    TFrameState& f = *FFrame;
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
void TForm::ApplyBounds(int left, int top, bool keepInView)
{
    TFrameState& f = *FFrame;
    const TExtents& e = f.ext;
    const int clientWidth = ClientWidthFor(e.left + e.right);
    const int clientHeight = ClientHeightFor(e.top + e.bottom);
    TScreenRect outer{left, top, static_cast<long long>(clientWidth) + e.left + e.right,
                      static_cast<long long>(clientHeight) + e.top + e.bottom};
    if (keepInView && fl_display) outer = MoveOntoScreens(outer, ScreenWorkAreas());
    const int clientX = ToInt(outer.Left + e.left);
    const int clientY = ToInt(outer.Top + e.top);
    f.applying = true;
    resize(clientX, clientY, clientWidth, clientHeight);
    f.applying = false;
    if (!shown()) return;
    // Sent even when FLTK believes the window is there already: its belief
    // lags behind while a window manager comes or goes.
    XMoveResizeWindow(fl_display, fl_xid(this), clientX, clientY, static_cast<unsigned>(clientWidth),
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
void TForm::RequestTimedOut(void* data)
{
    auto* form = static_cast<TForm*>(data);
    TFrameState& f = *form->FFrame;
    if (!f.requested) return;
    f.requested = false;
    if (f.retried || !form->shown()) return;
    int x = 0, y = 0;
    RealPosition(fl_xid(form), x, y);
    XWindowAttributes attributes{};
    XGetWindowAttributes(fl_display, fl_xid(form), &attributes);
    if (x == f.requestedX && y == f.requestedY && attributes.width == f.requestedW &&
        attributes.height == f.requestedH)
        return;
    DebugLog("window manager left the place %d,%d %dx%d undone (the window stands at %d,%d %dx%d); asking again",
             f.requestedX, f.requestedY, f.requestedW, f.requestedH, x, y, attributes.width, attributes.height);
    form->ApplyBounds(f.requestedLeft, f.requestedTop, false);
    f.retried = true;
}

void TForm::resize(int x, int y, int w, int h)
{
    TFrameState& f = *FFrame;
    const bool sized = w != this->w() || h != this->h();
    Fl_Window::resize(x, y, w, h);
    // FLTK tells the window where the server has put it: the place asked for
    // has been carried out once the window stands there.
    if (!f.applying && f.requested && x == f.requestedX && y == f.requestedY && w == f.requestedW &&
        h == f.requestedH) {
        f.requested = false;
        Fl::remove_timeout(RequestTimedOut, this);
    }
    // FLTK writes its own decoration hints (with a minimise box) whenever the
    // program changes the size: ours go back over them.
    if (sized && shown()) SetMotifHints();
}

void TForm::CenterOnScreen()
{
    TFrameState& f = *FFrame;
    if (f.settled && shown()) {
        int sx, sy, sw, sh;
        Fl::screen_xywh(sx, sy, sw, sh, 0);
        SetBounds(sx + (sw - Width()) / 2, sy + (sh - Height()) / 2, Width(), Height());
        return;
    }
    f.centre = true;
    if (!f.settled) PlaceWanted();
}

void TForm::show()
{
    if (shown()) {
        Fl_Window::show();
        return;
    }
    TFrameState& f = *FFrame;
    if (f.settled) {
        // Shown again after a hide: come back where it was, as it was asked for.
        OuterPosition(f.left, f.top);
        f.settled = false;
        f.requested = false;
    }
    fl_open_display();
    Atoms(); // no round trip may come between the map and the hints below
    const bool windowManager = WindowManagerRunning();
    f.ext = windowManager ? LastExtents : TExtents{};
    PlaceWanted();
    Fl_Window::show();
    // These go out in the same request batch as the map, so the window
    // manager finds them when it takes the window in.
    SetWindowManagerHints();
    if (!windowManager) {
        // FLTK keeps room for a caption bar above a new window that nobody
        // will draw: with no window manager the window goes where it was asked.
        XMoveWindow(fl_display, fl_xid(this), x(), y());
        f.settled = true;
        f.centre = false;
    }
}

void TForm::SetWindowManagerHints()
{
    const Window window = fl_xid(this);
    if (!window) return;
    const TAtoms& a = Atoms();
    SetXAtoms(window, a.WmWindowType, {a.WmWindowTypeUtility});
    std::vector<Atom> states{a.WmStateSkipTaskbar};
    if (FFormStyle == fsStayOnTop) states.push_back(a.WmStateAbove);
    if (FAllWorkspaces) states.push_back(a.WmStateSticky);
    SetXAtoms(window, a.WmState, states, PropModeAppend);
    if (FAllWorkspaces) SetXCardinals(window, a.WmDesktop, {static_cast<long>(AllDesktops)});
    SetMotifHints();
}

void TForm::SetMotifHints()
{
    const Window window = fl_xid(this);
    if (!window) return;
    // A tool window has a caption bar and a close box, nothing else: window
    // managers otherwise offer minimise and maximise, and an iconified window
    // that skips the taskbar would be lost to the user.
    enum : long { FunctionsAndDecorations = 1 | 2, FuncMove = 4, FuncClose = 32,
                  DecorBorder = 2, DecorTitle = 8, DecorMenu = 16 };
    SetXProperty(window, Atoms().MotifWmHints, Atoms().MotifWmHints,
                 {FunctionsAndDecorations, FuncMove | FuncClose, DecorBorder | DecorTitle | DecorMenu, 0, 0});
}

// The frame extents arrived or changed: the outer bounds stay, the client
// area moves and resizes inside them.
void TForm::AdoptFrameExtents()
{
    TExtents extents;
    if (!ReadFrameExtents(fl_xid(this), extents)) return;
    LastExtents = extents;
    TFrameState& f = *FFrame;
    if (!f.settled || !(extents == f.ext))
        DebugLog("window manager frame: left %d, right %d, top %d, bottom %d%s", extents.left, extents.right,
                 extents.top, extents.bottom, f.settled ? "" : " (taken in)");
    if (f.settled) {
        if (extents == f.ext) return;
        int left, top;
        OuterPosition(left, top);
        f.ext = extents;
        ApplyBounds(left, top, true);
        return;
    }
    f.ext = extents;
    PlaceWanted();
    f.settled = true;
    f.centre = false;
    // The window manager has taken the window in: make sure it holds the
    // states even if it read the property before we had written it.
    const Window window = fl_xid(this);
    SendWmState(window, true, Atoms().WmStateSkipTaskbar);
    if (FFormStyle == fsStayOnTop) SendWmState(window, true, Atoms().WmStateAbove);
    if (FAllWorkspaces) {
        SendDesktop(window, AllDesktops);
        SendWmState(window, true, Atoms().WmStateSticky);
    }
}

// The window manager let the window go (it ended, or is being replaced): the
// window has no frame until the next one takes it in.
void TForm::FrameGone()
{
    TFrameState& f = *FFrame;
    if (!f.settled || f.ext == TExtents{}) return;
    DebugLog("window manager let the window go: no frame");
    int left, top;
    OuterPosition(left, top);
    f.ext = TExtents{};
    ApplyBounds(left, top, true);
}

// Iconified by the window manager (its caption bar's minimise box, a key, a
// taskbar): the program's own minimising takes over, or the window returns.
// A shaded window keeps its caption bar in view and is left alone.
void TForm::CheckIconified()
{
    const Window window = fl_xid(this);
    if (!IsIconic(window) || HasNetState(window, Atoms().WmStateShaded)) return;
    DebugLog("window manager iconified the window");
    if (OnMinimize) {
        Guarded([this] { OnMinimize(); });
        return;
    }
    XMapRaised(fl_display, window);
}

// A press counts towards a double click by the desktop's rule, not FLTK's
// own (a second, whatever the distance, and every further press).
void TForm::CountClicks()
{
    if (!fl_xevent || fl_xevent->type != ButtonPress || fl_xevent->xbutton.window != fl_xid(this)) return;
    const XButtonEvent& press = fl_xevent->xbutton;
    const bool isDouble = DesktopDoubleClick().Press(static_cast<int>(press.button), press.time, press.x_root,
                                                     press.y_root);
    Fl::event_clicks(isDouble ? 1 : 0);
}

int TForm::handle(int event)
{
    if (event == FL_PUSH && shown()) CountClicks();
    // FLTK passes the X events it has no name for as event 0, with the raw
    // event in fl_xevent: the frame extents and the window manager's state
    // arrive that way.
    if (event == 0 && fl_xevent && shown() && fl_xevent->xany.window == fl_xid(this)) {
        switch (fl_xevent->type) {
        case PropertyNotify:
            if (fl_xevent->xproperty.atom == Atoms().FrameExtents) {
                AdoptFrameExtents();
            } else if (fl_xevent->xproperty.atom == Atoms().IcccmState &&
                       fl_xevent->xproperty.state == PropertyNewValue) {
                CheckIconified();
                return 1;
            }
            break;
        case ReparentNotify:
            if (fl_xevent->xreparent.parent == RootWindow(fl_display, fl_screen))
                FrameGone();
            else
                AdoptFrameExtents();
            break;
        case ConfigureNotify:
            if (!FFrame->settled) AdoptFrameExtents();
            break;
        default:
            break;
        }
    }
    return Fl_Window::handle(event);
}

void TForm::SetFormStyle(TFormStyle value)
{
    if (value == FFormStyle) return;
    FFormStyle = value;
    if (!shown()) return; // the property is set when the window is shown
    SendWmState(fl_xid(this), value == fsStayOnTop, Atoms().WmStateAbove);
    XFlush(fl_display);
}

TWindowState TForm::WindowState() const
{
    auto* self = const_cast<TForm*>(this); // FLTK's shown() is not const
    if (self->shown() && !visible()) return wsMinimized;
    if (FApplicationMinimized) return wsMinimized;
    return wsNormal;
}

void TForm::SetCaption(const std::string& value)
{
    if (value == FCaption) return;
    FCaption = value;
    copy_label(FCaption.c_str());
}

void TForm::draw()
{
    Fl_Window::draw();
    if (OnPaint) Guarded([this] { OnPaint(); });
}

void TForm::SetModalResult(int value)
{
    FModalResult = value;
}

int TForm::ShowModal()
{
    FModalResult = mrNone;
    set_modal();
    CenterOnScreen();
    show();
    FFrame->modal = true;
    // A nested loop: timers and bus messages go on while the box is open.
    while (FModalResult == mrNone && shown()) Fl::wait();
    FFrame->modal = false;
    if (FModalResult == mrNone) FModalResult = mrCancel;
    hide();
    clear_modal_states();
    return FModalResult;
}

void TForm::CloseBoxCallback(Fl_Widget* widget, void*)
{
    auto* form = static_cast<TForm*>(widget);
    // FLTK closes a window on Esc; our forms close only by their close box
    // or their own buttons.
    if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
    if (form->FFrame->modal) {
        form->FModalResult = mrCancel;
        return;
    }
    form->hide();
}
