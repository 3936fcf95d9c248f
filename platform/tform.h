#pragma once
#include <FL/Fl_Window.H>
#include <functional>
#include <memory>
#include <string>

enum TFormStyle { fsNormal, fsStayOnTop };
enum TWindowState { wsNormal, wsMinimized };

// What ShowModal gives back: mrOk from an OK button, mrCancel from a Cancel
// button or the close box. mrNone keeps the modal loop running.
constexpr int mrNone = 0;
constexpr int mrOk = 1;
constexpr int mrCancel = 2;

// A top-level tool window: a small caption bar and a close box, no taskbar
// button of its own. Left, Top, Width and Height are the outer bounds, frame
// included, worked out from the window manager's frame extents (with no window
// manager the outer bounds are the window's own). They may be set before the
// window is shown; they are applied when it maps.
class TForm : public Fl_Window {
public:
    TForm(int left, int top, int clientWidth, int clientHeight, const char* caption);
    ~TForm() override;

    int Left() const;
    int Top() const;
    int Width() const;
    int Height() const;
    void SetLeft(int value);
    void SetTop(int value);
    void SetWidth(int value);
    void SetHeight(int value);
    void SetBounds(int left, int top, int width, int height);
    // The client area's size, frame excluded.
    void SetClientSize(int clientWidth, int clientHeight);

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

    // Shows the window modally, centred on the screen, and returns the modal
    // result once it is hidden (mrCancel by the close box).
    int ShowModal();
    int ModalResult() const { return FModalResult; }
    void SetModalResult(int value);

    void show() override;

    // Places the window so that its outer bounds are centred on the screen.
    // Before the window is shown this waits for the frame to be known.
    void CenterOnScreen();

protected:
    void draw() override;
    int handle(int event) override;

private:
    std::string FCaption;
    TFormStyle FFormStyle = fsNormal;
    int FModalResult = mrNone;
    bool FApplicationMinimized = false;
    struct TFrameState;
    std::unique_ptr<TFrameState> FFrame;

    void PlaceWanted();
    void AdoptFrameExtents();
    void SetWindowManagerHints();
    static void CloseBoxCallback(Fl_Widget* widget, void*);
};
