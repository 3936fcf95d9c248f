#include "platform/fltk/tform.h"
#include "platform/fltk/fontrelease.h"

#include "platform/base/debuglog.h"
#include "platform/x11/doubleclick.h"
#include "platform/base/exception.h"
#include "platform/x11/xproperty.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <algorithm>
#include <vector>

namespace {

struct TAtoms {
    Atom WmState;
    Atom WmStateAbove;
    Atom WmStateHidden;
    Atom WmStateSkipTaskbar;
    Atom WmStateSticky;
    Atom WmStateShaded;
    Atom WmWindowType;
    Atom WmWindowTypeUtility;
    Atom WmDesktop;
    Atom MotifWmHints;
    Atom IcccmState;
    Atom Supported;
};

// Only called once the display is open.
const TAtoms& Atoms()
{
    static const TAtoms atoms = [] {
        TAtoms a;
        a.WmState = XAtom("_NET_WM_STATE");
        a.WmStateAbove = XAtom("_NET_WM_STATE_ABOVE");
        a.WmStateHidden = XAtom("_NET_WM_STATE_HIDDEN");
        a.WmStateSkipTaskbar = XAtom("_NET_WM_STATE_SKIP_TASKBAR");
        a.WmStateSticky = XAtom("_NET_WM_STATE_STICKY");
        a.WmStateShaded = XAtom("_NET_WM_STATE_SHADED");
        a.WmWindowType = XAtom("_NET_WM_WINDOW_TYPE");
        a.WmWindowTypeUtility = XAtom("_NET_WM_WINDOW_TYPE_UTILITY");
        a.WmDesktop = XAtom("_NET_WM_DESKTOP");
        a.MotifWmHints = XAtom("_MOTIF_WM_HINTS");
        a.IcccmState = XAtom("WM_STATE");
        a.Supported = XAtom("_NET_SUPPORTED");
        return a;
    }();
    return atoms;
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

bool HasAtom(Window window, Atom property, Atom atom, long maxItems)
{
    std::vector<long> atoms;
    if (!GetXProperty(window, property, XA_ATOM, maxItems, atoms)) return false;
    return std::find(atoms.begin(), atoms.end(), static_cast<long>(atom)) != atoms.end();
}

// Minimised by the window manager. Iconic alone may mean hidden for the
// manager's own reasons: mutter 48 takes a mapped window in through a moment
// of Iconic. A manager that knows the hidden state sets it on a minimise, so
// where it does, that is what tells. A shaded window keeps its caption bar in
// view and is left alone.
bool IsMinimized(Window window)
{
    if (!IsIconic(window)) return false;
    std::vector<long> states;
    GetXProperty(window, Atoms().WmState, XA_ATOM, 64, states);
    const auto has = [&states](Atom state) {
        return std::find(states.begin(), states.end(), static_cast<long>(state)) != states.end();
    };
    if (has(Atoms().WmStateShaded)) return false;
    if (has(Atoms().WmStateHidden) ||
        !HasAtom(RootWindow(fl_display, fl_screen), Atoms().Supported, Atoms().WmStateHidden, 1024))
        return true;
    DebugLog("window manager shows the window Iconic, not hidden: no minimise");
    return false;
}

} // namespace

TForm::TForm(int left, int top, int clientWidth, int clientHeight, const char* caption)
    : Fl_Window(left, top, clientWidth, clientHeight),
      FCaption(caption ? caption : ""),
      FFrame(*this, left, top, clientWidth, clientHeight)
{
    copy_label(FCaption.c_str());
    // Controls keep their designed places; the border has no sizing grip.
    resizable(nullptr);
    callback(CloseBoxCallback);
    FFrame.OnManaged = [this] { AskStates(); };
    // FLTK writes its own decoration hints (with a minimise box) whenever the
    // program changes the size: ours go back over them.
    FFrame.OnSized = [this] { SetMotifHints(); };
}

TForm::~TForm() = default;

void TForm::SetLeft(int value)
{
    if (value == Left()) return;
    SetBounds(value, Top(), Width(), Height());
}

void TForm::SetTop(int value)
{
    if (value == Top()) return;
    SetBounds(Left(), value, Width(), Height());
}

void TForm::SetWidth(int value)
{
    if (value == Width()) return;
    SetBounds(Left(), Top(), value, Height());
}

void TForm::SetHeight(int value)
{
    if (value == Height()) return;
    SetBounds(Left(), Top(), Width(), value);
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

// FLTK reports the server's moves and resizes here. The frame's own bounds
// go past (straight to Fl_Window::resize), so nothing comes back round.
void TForm::resize(int x, int y, int w, int h)
{
    const bool sized = w != this->w() || h != this->h();
    Fl_Window::resize(x, y, w, h);
    FFrame.Resized(x, y, w, h);
    // Called by the program all the same, FLTK would write its own
    // decoration hints over ours.
    if (sized && shown()) SetMotifHints();
}

void TForm::show()
{
    if (shown()) {
        Fl_Window::show();
        return;
    }
    fl_open_display();
    Atoms(); // no round trip may come between the map and the hints below
    FIconified = false;
    FFrame.BeforeMap();
    Fl_Window::show();
    // These go out in the same request batch as the map, so the window
    // manager finds them when it takes the window in.
    SetWindowManagerHints();
    FFrame.Mapped();
}

void TForm::SetWindowManagerHints()
{
    const Window window = fl_xid(this);
    if (!window) return;
    const TAtoms& a = Atoms();
    SetXAtoms(window, a.WmWindowType, {a.WmWindowTypeUtility});
    // Stay on top is asked for once the window is managed (AskStates), not
    // here: icewm holds a window that maps above for good, and the command
    // could no longer turn it off.
    std::vector<Atom> states{a.WmStateSkipTaskbar};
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

// The window manager has taken the window in: make sure it holds the states
// even if it read the property before we had written it.
void TForm::AskStates()
{
    const Window window = fl_xid(this);
    SendWmState(window, true, Atoms().WmStateSkipTaskbar);
    if (FFormStyle == fsStayOnTop) SendWmState(window, true, Atoms().WmStateAbove);
    if (FAllWorkspaces) {
        SendDesktop(window, AllDesktops);
        SendWmState(window, true, Atoms().WmStateSticky);
    }
}

// Iconified by the window manager (its caption bar's minimise box, a key, a
// taskbar): the program's own minimising takes over, or the window returns.
// The manager writes WM_STATE and _NET_WM_STATE one after the other, so
// either may come last; a minimise is handed on once.
void TForm::CheckIconified()
{
    const Window window = fl_xid(this);
    const bool minimized = IsMinimized(window);
    if (minimized == FIconified) return;
    FIconified = minimized;
    if (!minimized) return;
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
        FFrame.HandleEvent(*fl_xevent);
        if (fl_xevent->type == PropertyNotify &&
            (fl_xevent->xproperty.atom == Atoms().IcccmState || fl_xevent->xproperty.atom == Atoms().WmState)) {
            CheckIconified();
            return 1;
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
    // Every box the program shows modally is text.
    const TTextOnScreen text;
    set_modal();
    CenterOnScreen();
    show();
    FModal = true;
    // A nested loop: timers and bus messages go on while the box is open.
    while (FModalResult == mrNone && shown()) Fl::wait();
    FModal = false;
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
    if (form->FModal) {
        form->FModalResult = mrCancel;
        return;
    }
    form->hide();
}
