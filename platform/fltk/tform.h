#pragma once
#include <FL/Fl_Window.H>
#include <functional>
#include <string>

#include "platform/x11/windowframe.h"

enum TFormStyle { fsNormal, fsStayOnTop };
enum TWindowState { wsNormal, wsMinimized };

// What ShowModal gives back: mrOk from an OK button, mrCancel from a Cancel
// button or the close box. mrNone keeps the modal loop running.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

// A top-level tool window: a small caption bar and a close box, no taskbar
// button of its own. Left, Top, Width and Height are the outer bounds, frame
// included, as TWindowFrame keeps them.
class TForm : public Fl_Window {
public:
    TForm(int left, int top, int clientWidth, int clientHeight, const char* caption);
    ~TForm() override;

    int Left() const { return FFrame.Left(); }
    int Top() const { return FFrame.Top(); }
    int Width() const { return FFrame.Width(); }
    int Height() const { return FFrame.Height(); }
    void SetLeft(int value);
    void SetTop(int value);
    void SetWidth(int value);
    void SetHeight(int value);
    void SetBounds(int left, int top, int width, int height) { FFrame.SetBounds(left, top, width, height); }
    // The client area's size, frame excluded.
    void SetClientSize(int clientWidth, int clientHeight) { FFrame.SetClientSize(clientWidth, clientHeight); }
    // The client area is never lower than this: under a taller frame than the
    // outer height allows for, the window grows by the difference instead.
    int MinClientHeight() const { return FFrame.MinClientHeight(); }
    void SetMinClientHeight(int value) { FFrame.SetMinClientHeight(value); }
    // Nor narrower than this, whatever the frame's borders take.
    int MinClientWidth() const { return FFrame.MinClientWidth(); }
    void SetMinClientWidth(int value) { FFrame.SetMinClientWidth(value); }

    // Shown on every workspace of the desktop.
    bool AllWorkspaces() const { return FAllWorkspaces; }
    void SetAllWorkspaces(bool value);

    TFormStyle FormStyle() const { return FFormStyle; }
    // Switches _NET_WM_STATE_ABOVE at once, without re-creating the window.
    void SetFormStyle(TFormStyle value);
    TWindowState WindowState() const;
    // The application tells its main form while it has put the program on
    // the taskbar: the form is then hidden, yet counts as minimised.
    void SetApplicationMinimized(bool value) { FApplicationMinimized = value; }

    const std::string& Caption() const { return FCaption; }
    void SetCaption(const std::string& value);

    // Runs (guarded) after every paint of the client area.
    std::function<void()> OnPaint;
    // Runs (guarded) when the window manager iconifies the window, from its
    // caption bar or otherwise. Without a handler the window comes straight
    // back, so that no window of the program is ever out of reach.
    std::function<void()> OnMinimize;

    // Shows the window modally, centred on the screen, and returns the modal
    // result once it is hidden (mrCancel by the close box).
    int ShowModal();
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int value);

    void show() override;
    void resize(int x, int y, int w, int h) override;

    // Places the window so that its outer bounds are centred on the screen.
    // Before the window is shown this waits for the frame to be known.
    void CenterOnScreen() { FFrame.CenterOnScreen(); }

protected:
    void draw() override;
    int handle(int event) override;

private:
    std::string FCaption;
    TFormStyle FFormStyle = fsNormal;
    int FModalResult = mrNone;
    bool FApplicationMinimized = false;
    bool FAllWorkspaces = false;
    bool FModal = false; // inside ShowModal's loop
    bool FIconified = false; // the window manager has it minimised
    TWindowFrame FFrame;

    void AskStates();
    void SetWindowManagerHints();
    void SetMotifHints();
    void CheckIconified();
    void CountClicks();
    static void CloseBoxCallback(Fl_Widget* widget, void*);
};
