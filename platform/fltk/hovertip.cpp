#include "platform/fltk/hovertip.h"

#include "platform/base/exception.h"
#include "platform/x11/xproperty.h"

#include <FL/Fl.H>
#include <FL/Fl_Menu_Window.H>
#include <FL/Fl_Tooltip.H>
#include <FL/fl_draw.H>
#include <FL/x.H>

#include <algorithm>
#include <utility>

namespace {

// Where the tooltip goes, as FLTK places its own for a tall widget: below
// the pointer, or above it when there is no room below.
constexpr int BelowPointer = 13;
constexpr int AbovePointer = 23;

// The text is drawn as written: no "@" symbols, no "&" underlines.
constexpr int DrawSymbols = 0;

} // namespace

class THoverTip::TWindow : public Fl_Menu_Window {
public:
    explicit TWindow(THoverTip& owner) : Fl_Menu_Window(0, 0), FOwner(owner)
    {
        set_override();
        set_tooltip_window();
        end();
    }

    void Show(const std::string& text, int pointerX, int pointerY)
    {
        FText = text;
        fl_font(Fl_Tooltip::font(), Fl_Tooltip::size());
        int width = 0;
        int height = 0;
        fl_measure(FText.c_str(), width, height, DrawSymbols);
        width += 2 * MarginWidth();
        height += 2 * MarginHeight();

        int sx, sy, sw, sh;
        Fl::screen_xywh(sx, sy, sw, sh, pointerX, pointerY);
        int left = std::max(sx, std::min(pointerX, sx + sw - width));
        int top = pointerY + BelowPointer;
        if (top + height > sy + sh)
            top = pointerY - AbovePointer - height;
        top = std::max(top, sy);

        resize(left, top, width, height);
        // resize keeps a table of the children's places, and a tooltip has
        // none to place.
        init_sizes();
        redraw();
        show();
        // Its name is its text; its type tells a compositor what it is
        // (FLTK marks every such window a menu).
        copy_label(FText.c_str());
        SetXAtoms(fl_xid(this), XAtom("_NET_WM_WINDOW_TYPE"), {XAtom("_NET_WM_WINDOW_TYPE_TOOLTIP")});
    }

    // Closed, it keeps no copy of its text: made while the text libraries
    // were up, each would hold a page of the heap after they have gone.
    void Hide()
    {
        hide();
        label(nullptr);
        std::string().swap(FText);
    }

protected:
    void draw() override
    {
        draw_box(FL_BORDER_BOX, 0, 0, w(), h(), Fl_Tooltip::color());
        fl_color(Fl_Tooltip::textcolor());
        fl_font(Fl_Tooltip::font(), Fl_Tooltip::size());
        const int mx = MarginWidth();
        const int my = MarginHeight();
        fl_draw(FText.c_str(), mx, my, w() - 2 * mx, h() - 2 * my,
                Fl_Align(FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE), nullptr, DrawSymbols);
    }

    int handle(int event) override
    {
        // A click on the tooltip itself closes it, as on the window below.
        if (event == FL_PUSH || event == FL_KEYDOWN) {
            Guarded([this] { FOwner.Handle(FL_PUSH); });
            return 1;
        }
        return Fl_Menu_Window::handle(event);
    }

private:
    int MarginWidth() const { return Fl_Tooltip::margin_width() * FOwner.FScale; }
    int MarginHeight() const { return Fl_Tooltip::margin_height() * FOwner.FScale; }

    THoverTip& FOwner;
    std::string FText;
};

THoverTip::THoverTip(Fl_Window& owner, std::function<std::string()> text) : FOwner(owner), FText(std::move(text))
{
}

THoverTip::~THoverTip()
{
    Disarm();
}

void THoverTip::SetEnabled(bool value)
{
    if (value == FEnabled)
        return;
    FEnabled = value;
    if (!FEnabled) {
        Disarm();
        Close();
    }
}

bool THoverTip::Shown() const
{
    return FWindow && FWindow->shown();
}

void THoverTip::Handle(int event)
{
    switch (event) {
    case FL_ENTER:
    case FL_MOVE:
        FPointerX = Fl::event_x_root();
        FPointerY = Fl::event_y_root();
        // A window that opened over ours and closed again (the menu the click
        // opened) sends us leaving and entering where the click was: that is
        // no coming in anew, unless the pointer has been seen outside.
        if (event == FL_ENTER && FDismissed && (FPointerX != FDismissedX || FPointerY != FDismissedY))
            FDismissed = false;
        // The delay runs from coming in, not from the last move, as FLTK's
        // own tooltips do; a move only starts it when the coming in was
        // missed (the window appeared under the pointer).
        if (!FWaiting && !FDismissed && !Shown())
            Arm();
        break;
    case FL_LEAVE:
        // Leaving for real, not for a window that opened under the pointer.
        if (Fl::event_x_root() < FOwner.x() || Fl::event_y_root() < FOwner.y() ||
            Fl::event_x_root() >= FOwner.x() + FOwner.w() || Fl::event_y_root() >= FOwner.y() + FOwner.h())
            FDismissed = false;
        Disarm();
        Close();
        break;
    case FL_HIDE:
        Disarm();
        Close();
        break;
    case FL_PUSH:
    case FL_KEYDOWN:
    case FL_MOUSEWHEEL:
        FDismissed = true;
        FDismissedX = Fl::event_x_root();
        FDismissedY = Fl::event_y_root();
        Disarm();
        Close();
        break;
    default:
        break;
    }
}

void THoverTip::Arm()
{
    if (!FEnabled || !Fl_Tooltip::enabled())
        return;
    Fl::add_timeout(Fl_Tooltip::delay(), Due, this);
    FWaiting = true;
}

void THoverTip::Disarm()
{
    if (!FWaiting)
        return;
    Fl::remove_timeout(Due, this);
    FWaiting = false;
}

void THoverTip::Due(void* data)
{
    Guarded([data] {
        auto* self = static_cast<THoverTip*>(data);
        self->FWaiting = false;
        self->Open();
    });
}

void THoverTip::Open()
{
    const std::string text = FText ? FText() : std::string();
    if (text.empty())
        return;
    if (!FWindow)
        FWindow = std::make_unique<TWindow>(*this);
    FShownText = text;
    if (!FTextOnScreen) FTextOnScreen.emplace();
    FOpenedX = FPointerX;
    FOpenedY = FPointerY;
    FWindow->Show(FShownText, FOpenedX, FOpenedY);
}

void THoverTip::Refresh()
{
    if (!Shown())
        return;
    const std::string text = FText ? FText() : std::string();
    if (text.empty()) {
        Close();
        return;
    }
    if (text == FShownText)
        return;
    FShownText = text;
    // Where it opened, though the pointer may have moved since: a tooltip
    // that jumps about is harder to read.
    FWindow->Show(FShownText, FOpenedX, FOpenedY);
}

void THoverTip::Close()
{
    std::string().swap(FShownText);
    // Hiding gives the X window back; the object stays for the next time.
    if (FWindow && FWindow->shown())
        FWindow->Hide();
    FTextOnScreen.reset();
}
