#include "platform/tform.h"

#include "platform/exception.h"
#include "platform/xproperty.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <algorithm>
#include <vector>

namespace {

struct TExtents {
    int left = 0;
    int right = 0;
    int top = 0;
    int bottom = 0;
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
    Atom WmWindowType;
    Atom WmWindowTypeUtility;
    Atom FrameExtents;
    Atom MotifWmHints;
};

// Only called once the display is open.
const TAtoms& Atoms()
{
    static const TAtoms atoms = [] {
        TAtoms a;
        a.WmState = XAtom("_NET_WM_STATE");
        a.WmStateAbove = XAtom("_NET_WM_STATE_ABOVE");
        a.WmStateSkipTaskbar = XAtom("_NET_WM_STATE_SKIP_TASKBAR");
        a.WmWindowType = XAtom("_NET_WM_WINDOW_TYPE");
        a.WmWindowTypeUtility = XAtom("_NET_WM_WINDOW_TYPE_UTILITY");
        a.FrameExtents = XAtom("_NET_FRAME_EXTENTS");
        a.MotifWmHints = XAtom("_MOTIF_WM_HINTS");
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

} // namespace

// The outer bounds asked for are kept until the window manager has told us
// its frame; from then on they are read back from the window itself, so they
// follow the user's moves.
struct TForm::TFrameState {
    TExtents ext;          // the frame used to turn outer bounds into client ones
    bool settled = false;  // the real window and frame are known

    // Wanted bounds while not settled. Width and height are either outer ones
    // (set through the properties) or the client size of the definition.
    int left = 0;
    int top = 0;
    int width = 0;
    int height = 0;
    bool outerWidth = false;
    bool outerHeight = false;
    bool centre = false;   // centre the outer bounds on the screen when placed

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

TForm::~TForm() = default;

int TForm::Left() const
{
    return FFrame->settled ? x() - FFrame->ext.left : FFrame->left;
}

int TForm::Top() const
{
    return FFrame->settled ? y() - FFrame->ext.top : FFrame->top;
}

int TForm::Width() const
{
    const TFrameState& f = *FFrame;
    if (f.settled || !f.outerWidth) return w() + f.ext.left + f.ext.right;
    return f.width;
}

int TForm::Height() const
{
    const TFrameState& f = *FFrame;
    if (f.settled || !f.outerHeight) return h() + f.ext.top + f.ext.bottom;
    return f.height;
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
    if (!f.settled) {
        f.left = left;
        f.top = top;
        if (moved) f.centre = false;
        if (width != Width()) {
            f.width = width;
            f.outerWidth = true;
        }
        if (height != Height()) {
            f.height = height;
            f.outerHeight = true;
        }
        PlaceWanted();
        return;
    }
    resize(left + f.ext.left, top + f.ext.top,
           std::max(1, width - f.ext.left - f.ext.right),
           std::max(1, height - f.ext.top - f.ext.bottom));
}

void TForm::SetClientSize(int clientWidth, int clientHeight)
{
    TFrameState& f = *FFrame;
    if (f.settled) {
        size(std::max(1, clientWidth), std::max(1, clientHeight));
        return;
    }
    if (!f.outerWidth && !f.outerHeight && f.width == clientWidth && f.height == clientHeight) return;
    f.width = clientWidth;
    f.height = clientHeight;
    f.outerWidth = f.outerHeight = false;
    PlaceWanted();
}

void TForm::PlaceWanted()
{
    TFrameState& f = *FFrame;
    const int clientWidth = std::max(1, f.outerWidth ? f.width - f.ext.left - f.ext.right : f.width);
    const int clientHeight = std::max(1, f.outerHeight ? f.height - f.ext.top - f.ext.bottom : f.height);
    if (f.centre && fl_display) {
        int sx, sy, sw, sh;
        Fl::screen_xywh(sx, sy, sw, sh, 0);
        f.left = sx + (sw - (clientWidth + f.ext.left + f.ext.right)) / 2;
        f.top = sy + (sh - (clientHeight + f.ext.top + f.ext.bottom)) / 2;
    }
    resize(f.left + f.ext.left, f.top + f.ext.top, clientWidth, clientHeight);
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
        // Shown again after a hide: come back where it was, as it was.
        f.left = Left();
        f.top = Top();
        f.width = w();
        f.height = h();
        f.outerWidth = f.outerHeight = false;
        f.settled = false;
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
    SetXAtoms(window, a.WmState, states, PropModeAppend);
    // A tool window has a caption bar and a close box, nothing else: window
    // managers otherwise offer maximise, and an iconified window that skips the
    // taskbar would be lost to the user.
    enum : long { FunctionsAndDecorations = 1 | 2, FuncMove = 4, FuncClose = 32,
                  DecorBorder = 2, DecorTitle = 8, DecorMenu = 16 };
    SetXProperty(window, a.MotifWmHints, a.MotifWmHints,
                 {FunctionsAndDecorations, FuncMove | FuncClose, DecorBorder | DecorTitle | DecorMenu, 0, 0});
}

void TForm::AdoptFrameExtents()
{
    TExtents extents;
    if (!ReadFrameExtents(fl_xid(this), extents)) return;
    LastExtents = extents;
    TFrameState& f = *FFrame;
    f.ext = extents;
    if (f.settled) return;
    PlaceWanted();
    f.settled = true;
    f.centre = false;
    // The window manager has taken the window in: make sure it holds the
    // states even if it read the property before we had written it.
    const Window window = fl_xid(this);
    SendWmState(window, true, Atoms().WmStateSkipTaskbar);
    if (FFormStyle == fsStayOnTop) SendWmState(window, true, Atoms().WmStateAbove);
}

int TForm::handle(int event)
{
    // FLTK passes the X events it has no name for as event 0, with the raw
    // event in fl_xevent: the frame extents arrive that way.
    if (event == 0 && fl_xevent && shown() && fl_xevent->xany.window == fl_xid(this)) {
        switch (fl_xevent->type) {
        case PropertyNotify:
            if (fl_xevent->xproperty.atom == Atoms().FrameExtents) AdoptFrameExtents();
            break;
        case ConfigureNotify:
        case ReparentNotify:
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
