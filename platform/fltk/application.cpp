#include "platform/fltk/application.h"

#include "platform/base/debuglog.h"
#include "platform/x11/displayscale.h"
#include "platform/base/exception.h"
#include "platform/base/programname.h"
#include "platform/base/translate.h"
#include "platform/x11/inputmethod.h"
#include "platform/fltk/fltkinternals.h"
#include "platform/fltk/fontrelease.h"
#include "platform/fltk/singlelineinput.h"
#include "platform/fltk/tform.h"
#include "platform/tplace.h"
#include "platform/x11/xproperty.h"

#include <FL/Fl.H>
#include <FL/Fl_Button.H>
#include <FL/Fl_Image.H>
#include <FL/Fl_Input.H>
#include <FL/Fl_Pixmap.H>
#include <FL/Fl_Return_Button.H>
#include <FL/Fl_Window.H>
#include <FL/fl_draw.H>
#include <FL/x.H>
#include <X11/Xutil.h>

#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

TApplication* Application = nullptr;

namespace {

// FLTK's input context and the input method it is refused.
const TInputContextHolder FltkInputContextHolder{FltkInputContext, SetFltkInputContext, OpenRealInputMethod};

void OpenFltkInputMethod(Fl_Window& window)
{
    if (!fl_display || !window.shown()) return;
    OpenInputMethod(fl_display, fl_xid(&window), FltkInputContextHolder);
}

// Geometry of the program's own dialogs, in pixels at scale 1; every size
// and the font are multiplied by the program's scale.
constexpr Fl_Font DialogFont = FL_HELVETICA;
constexpr Fl_Fontsize DialogFontSize = 12;
constexpr int Margin = 12;
constexpr int IconSize = 32;
constexpr int ButtonWidth = 75;
constexpr int ButtonHeight = 25;
constexpr int ButtonGap = 8;
constexpr int MaxTextWidth = 420;
constexpr int MinBoxWidth = 180;

// The input query's client area and controls.
constexpr TPlace QueryClient = {0, 0, 280, 100};
constexpr TPlace QueryPrompt = {10, 8, 260, 16};
constexpr TPlace QueryInput = {10, 28, 260, 23};
constexpr TPlace QueryOK = {61, 64, ButtonWidth, ButtonHeight};
constexpr TPlace QueryCancel = {144, 64, ButtonWidth, ButtonHeight};

// The most the Run field takes.
constexpr int QueryMaxLength = 255;

// Text drawn as given: FLTK reads "@" in labels as a symbol, and an error
// text or a prompt may hold one.
class TPlainText : public Fl_Widget {
public:
    TPlainText(int x, int y, int w, int h, std::string text, Fl_Fontsize size)
        : Fl_Widget(x, y, w, h), FText(std::move(text)), FSize(size)
    {
    }

protected:
    void draw() override
    {
        fl_font(DialogFont, FSize);
        fl_color(FL_FOREGROUND_COLOR);
        fl_draw(FText.c_str(), x(), y(), w(), h(),
                FL_ALIGN_LEFT | FL_ALIGN_TOP | FL_ALIGN_INSIDE | FL_ALIGN_WRAP, nullptr, 0);
    }

private:
    std::string FText;
    Fl_Fontsize FSize;
};

// The stop sign of error boxes: a red disc with a white cross.
class TStopIcon : public Fl_Widget {
public:
    TStopIcon(int x, int y, int scale) : Fl_Widget(x, y, IconSize * scale, IconSize * scale), FScale(scale) {}

protected:
    void draw() override
    {
        fl_color(FL_DARK_RED);
        fl_pie(x(), y(), w(), h(), 0.0, 360.0);
        fl_color(FL_RED);
        fl_pie(x() + FScale, y() + FScale, w() - 2 * FScale, h() - 2 * FScale, 0.0, 360.0);
        fl_color(FL_WHITE);
        fl_line_style(FL_SOLID | FL_CAP_ROUND, 4 * FScale);
        const int inset = w() / 3;
        fl_line(x() + inset, y() + inset, x() + w() - 1 - inset, y() + h() - 1 - inset);
        fl_line(x() + w() - 1 - inset, y() + inset, x() + inset, y() + h() - 1 - inset);
        fl_line_style(0);
    }

private:
    int FScale;
};

// A dialog button: its user data is the modal result it gives its form.
void ButtonCallback(Fl_Widget* button, void* result)
{
    auto* form = static_cast<TForm*>(button->window());
    form->SetModalResult(static_cast<int>(reinterpret_cast<std::intptr_t>(result)));
}

void* ResultData(int result)
{
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(result));
}

// Enter presses the button that has the focus, as Space does. The default
// button, drawn with its return mark, takes Enter too while the focus is on
// something that leaves the key alone (the Run field): FLTK offers a key as
// a shortcut only once the focused widget has not taken it.
template <class TBase>
class TDialogButton : public TBase {
public:
    using TBase::TBase;

    int handle(int event) override
    {
        if (event == FL_KEYBOARD && Fl::focus() == this &&
            (Fl::event_key() == FL_Enter || Fl::event_key() == FL_KP_Enter)) {
            this->do_callback();
            return 1;
        }
        return TBase::handle(event);
    }
};

Fl_Button* AddButton(bool isDefault, int x, int y, const char* caption, int result, int scale)
{
    const int w = ButtonWidth * scale;
    const int h = ButtonHeight * scale;
    Fl_Button* button = isDefault ? static_cast<Fl_Button*>(new TDialogButton<Fl_Return_Button>(x, y, w, h, caption))
                                  : new TDialogButton<Fl_Button>(x, y, w, h, caption);
    button->labelfont(DialogFont);
    button->labelsize(DialogFontSize * scale);
    button->callback(ButtonCallback, ResultData(result));
    return button;
}

class TMessageForm : public TForm {
public:
    TMessageForm(const std::string& text, const std::string& caption, int flags, int scale)
        : TForm(0, 0, MinBoxWidth * scale, 100 * scale, caption.c_str()), FOkCancel((flags & MB_OKCANCEL) != 0)
    {
        const bool stop = (flags & MB_ICONSTOP) != 0;
        const int margin = Margin * scale;
        const int iconSize = IconSize * scale;
        const int buttonWidth = ButtonWidth * scale;
        const int buttonGap = ButtonGap * scale;
        const Fl_Fontsize fontSize = DialogFontSize * scale;
        fl_font(DialogFont, fontSize);
        int textWidth = 0;
        int textHeight = 0;
        fl_measure(text.c_str(), textWidth, textHeight, 0);
        if (textWidth > MaxTextWidth * scale) {
            textWidth = MaxTextWidth * scale;
            textHeight = 0;
            fl_measure(text.c_str(), textWidth, textHeight, 0);
        }
        const int textX = margin + (stop ? iconSize + margin : 0);
        const int contentHeight = std::max(textHeight, stop ? iconSize : 0);
        const int textY = margin + (contentHeight - textHeight) / 2;
        const int buttonCount = FOkCancel ? 2 : 1;
        const int rowWidth = buttonCount * buttonWidth + (buttonCount - 1) * buttonGap;
        const int clientWidth =
            std::max({MinBoxWidth * scale, textX + textWidth + margin, rowWidth + 2 * margin});
        const int buttonsY = margin + contentHeight + margin + 4 * scale;
        const int clientHeight = buttonsY + ButtonHeight * scale + margin;
        SetClientSize(clientWidth, clientHeight);

        if (stop) new TStopIcon(margin, margin, scale);
        new TPlainText(textX, textY, textWidth + 1, textHeight, text, fontSize);
        int buttonX = (clientWidth - rowWidth) / 2;
        AddButton(true, buttonX, buttonsY, Tr("OK"), mrOk, scale);
        if (FOkCancel) {
            buttonX += buttonWidth + buttonGap;
            Fl_Button* cancel = AddButton(false, buttonX, buttonsY, Tr("Cancel"), mrCancel, scale);
            cancel->shortcut(FL_Escape);
        }
        end();
    }

protected:
    int handle(int event) override
    {
        // Esc answers like the close box: Cancel, or OK when that is the only button.
        if (event == FL_SHORTCUT && Fl::event_key() == FL_Escape) {
            SetModalResult(FOkCancel ? mrCancel : mrOk);
            return 1;
        }
        return TForm::handle(event);
    }

private:
    bool FOkCancel;
};

// The field starts with all of its text selected, however it got the focus.
// While it has the focus, typing goes through the input method.
class TQueryInput : public TSingleLineInput {
public:
    TQueryInput(int x, int y, int w, int h) : TSingleLineInput(x, y, w, h) {}

protected:
    int handle(int event) override
    {
        const int handled = TSingleLineInput::handle(event);
        if (event == FL_FOCUS) {
            if (window()) OpenFltkInputMethod(*window());
            if (FFirstFocus) {
                FFirstFocus = false;
                SelectAll();
            }
        }
        return handled;
    }

private:
    bool FFirstFocus = true;
};

class TQueryForm : public TForm {
public:
    TQueryForm(const std::string& caption, const std::string& prompt, const std::string& value, int scale)
        : TForm(QueryClient.Left, QueryClient.Top, QueryClient.Width * scale, QueryClient.Height * scale,
                caption.c_str())
    {
        const TPlace promptPlace = QueryPrompt * scale;
        const TPlace inputPlace = QueryInput * scale;
        new TPlainText(promptPlace.Left, promptPlace.Top, promptPlace.Width, promptPlace.Height, prompt,
                       DialogFontSize * scale);
        FInput = new TQueryInput(inputPlace.Left, inputPlace.Top, inputPlace.Width, inputPlace.Height);
        FInput->textfont(DialogFont);
        FInput->textsize(DialogFontSize * scale);
        FInput->maximum_size(QueryMaxLength);
        FInput->value(value.c_str());
        FInput->SelectAll();
        AddButton(true, QueryOK.Left * scale, QueryOK.Top * scale, Tr("OK"), mrOk, scale);
        Fl_Button* cancel =
            AddButton(false, QueryCancel.Left * scale, QueryCancel.Top * scale, Tr("Cancel"), mrCancel, scale);
        cancel->shortcut(FL_Escape);
        end();
    }

    std::string Text() const { return FInput->value(); }

private:
    TQueryInput* FInput = nullptr;
};

} // namespace

// The window that stands for the program on the taskbar while the status
// window is minimised. It maps iconified; the user restoring it (the window
// manager turning it from Iconic to Normal) brings the main form back. A
// window manager may take a window in as Normal before it honours the Iconic
// start, or never start one iconified: the window is then asked once more to
// iconify. Where it still stays Normal, it stays in view as a small window
// titled with the time, and a click on it brings the main form back.
struct TApplication::TTaskbarWindow : public Fl_Window {
    explicit TTaskbarWindow(TApplication& app) : Fl_Window(0, 0, 1, 1), FApp(app)
    {
        end();
        callback(CloseCallback, this);
    }

    void SetTitle(const std::string& title)
    {
        FLabel = title;
        label(FLabel.c_str(), FLabel.c_str());
    }

    // Maps the window iconified where the main form's client area was.
    void ShowIconified(int x, int y, int w, int h)
    {
        FSeenIconic = false;
        FAskedAgain = false;
        resize(x, y, std::max(1, w), std::max(1, h));
        size_range(this->w(), this->h(), this->w(), this->h());
        iconize();
    }

    int handle(int event) override
    {
        switch (event) {
        case 0:
            // FLTK hands property changes on as an unnamed event.
            if (fl_xevent && fl_xevent->type == PropertyNotify && shown() &&
                fl_xevent->xproperty.window == fl_xid(this) && fl_xevent->xproperty.atom == WmStateAtom() &&
                fl_xevent->xproperty.state == PropertyNewValue)
                StateChanged();
            break;
        case FL_PUSH:
            RestoreApp();
            return 1;
        default:
            break;
        }
        return Fl_Window::handle(event);
    }

    void StateChanged()
    {
        const long state = WmState();
        if (state == IconicState) {
            FSeenIconic = true;
        } else if (state == NormalState) {
            if (FSeenIconic) {
                RestoreApp();
            } else if (!FAskedAgain) {
                // Taken in as Normal: asked again now that the window is managed.
                DebugLog("taskbar window taken in as Normal: asking again to iconify");
                FAskedAgain = true;
                XIconifyWindow(fl_display, fl_xid(this), fl_screen);
                XFlush(fl_display);
            }
        }
    }

    void RestoreApp()
    {
        Guarded([this] {
            if (FApp.Minimized()) FApp.Restore();
        });
    }

    static Atom WmStateAtom() { return XAtom("WM_STATE"); }

    long WmState()
    {
        std::vector<long> state;
        if (!GetXProperty(fl_xid(this), WmStateAtom(), WmStateAtom(), 2, state) || state.empty())
            return WithdrawnState;
        return state[0];
    }

    // Closing the program's taskbar entry closes the program.
    static void CloseCallback(Fl_Widget*, void* data)
    {
        if (Fl::event() == FL_SHORTCUT && Fl::event_key() == FL_Escape) return;
        auto* self = static_cast<TTaskbarWindow*>(data);
        self->FApp.SetMinimized(false);
        self->hide();
        if (self->FApp.FMainForm) self->FApp.FMainForm->hide();
    }

    TApplication& FApp;
    std::string FLabel;
    bool FSeenIconic = false; // the window manager has shown it Iconic
    bool FAskedAgain = false; // asked to iconify after it was taken in
};

struct TApplication::TIcon {
    std::unique_ptr<Fl_RGB_Image> image;
};

TApplication::TApplication() : FNormalSize(FL_NORMAL_SIZE)
{
    if (!Application) Application = this;
    // Every window of the program is of its name's class ("plim", "Plim":
    // FLTK capitalises the class), so that window rules and a desktop entry
    // can find it.
    Fl_Window::default_xclass(ProgramName());
    SetExceptionHandler([this](const std::exception& error) { ShowException(error); });
}

TApplication::~TApplication()
{
    FL_NORMAL_SIZE = FNormalSize;
    SetExceptionHandler(nullptr);
    if (Application == this) Application = nullptr;
}

void TApplication::SetTitle(const std::string& title)
{
    if (title == FTitle) return;
    FTitle = title;
    if (FTaskbar) FTaskbar->SetTitle(FTitle);
}

std::string TApplication::ExeName() const
{
    std::vector<char> buffer(256);
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0) return std::string();
        if (static_cast<size_t>(length) < buffer.size()) return std::string(buffer.data(), static_cast<size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

TApplication::TTaskbarWindow& TApplication::TaskbarWindow()
{
    if (!FTaskbar) {
        FTaskbar = std::make_unique<TTaskbarWindow>(*this);
        FTaskbar->SetTitle(FTitle);
        if (FIcon) FTaskbar->icon(FIcon->image.get());
    }
    return *FTaskbar;
}

void TApplication::HideApplicationWindow()
{
    // Runs on every paint of the status window: cheap when already hidden.
    if (FTaskbar && FTaskbar->shown()) FTaskbar->hide();
}

void TApplication::Minimize()
{
    if (FMinimized) return;
    SetMinimized(true);
    TTaskbarWindow& taskbar = TaskbarWindow();
    taskbar.SetTitle(FTitle);
    // Shown first, so that the event loop always has a window while the main
    // form is away.
    if (FMainForm)
        taskbar.ShowIconified(FMainForm->x(), FMainForm->y(), FMainForm->w(), FMainForm->h());
    else
        taskbar.ShowIconified(0, 0, 1, 1);
    if (FMainForm) FMainForm->hide();
}

bool TApplication::Minimized() const
{
    return FMinimized;
}

void TApplication::Restore()
{
    if (!FMinimized) return;
    SetMinimized(false);
    if (FMainForm) FMainForm->show();
}

void TApplication::SetMinimized(bool value)
{
    FMinimized = value;
    if (FMainForm) FMainForm->SetApplicationMinimized(value);
}

void TApplication::SetScale(int value)
{
    value = std::clamp(value, MinScale, MaxScale);
    if (value == FScale) return;
    FScale = value;
    FL_NORMAL_SIZE = static_cast<Fl_Fontsize>(FNormalSize * value);
}

void TApplication::SetIcon(const char* const* xpm)
{
    if (!FIcon) FIcon = std::make_unique<TIcon>();
    Fl_Pixmap pixmap(xpm);
    FIcon->image = std::make_unique<Fl_RGB_Image>(&pixmap);
    Fl_Window::default_icon(FIcon->image.get());
    if (FTaskbar) FTaskbar->icon(FIcon->image.get());
}

int TApplication::MessageBox(const std::string& text, const std::string& caption, int flags)
{
    fl_open_display();
    TMessageForm box(text, caption, flags, FScale);
    if (box.ShowModal() == mrOk) return IDOK;
    // The close box of a box with one button means that button.
    return (flags & MB_OKCANCEL) ? IDCANCEL : IDOK;
}

bool TApplication::InputQuery(const std::string& caption, const std::string& prompt, std::string& value)
{
    fl_open_display();
    TQueryForm query(caption, prompt, value, FScale);
    const int result = query.ShowModal();
    CloseInputMethod(FltkInputContextHolder);
    if (result != mrOk) return false;
    value = query.Text();
    return true;
}

void TApplication::ShowException(const std::exception& error)
{
    MessageBox(std::string(error.what()) + ".", Title(), MB_OK | MB_ICONSTOP);
}

void TApplication::Run(TForm* mainForm)
{
    FMainForm = mainForm;
    if (!mainForm) return;
    mainForm->show();
    GiveBackStartPagesLater();
    // The program lives while its main form is shown or waits on the taskbar.
    while ((FMainForm->shown() || FMinimized) && Fl::first_window()) Fl::wait();
    HideApplicationWindow();
}
