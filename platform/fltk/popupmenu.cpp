#include "platform/fltk/popupmenu.h"

#include "platform/fltk/fltkinternals.h"
#include "platform/fltk/fontrelease.h"

#include <FL/Fl.H>

namespace {

int MenuKeyDispatch(int event, Fl_Window* window)
{
    // The access keys are upper-case letters: a typed lower-case one is
    // raised in place before FLTK's menu matches it.
    char* text = FltkEventText();
    if ((event == FL_KEYBOARD || event == FL_SHORTCUT) && FltkEventLength() == 1 && text[0] >= 'a' &&
        text[0] <= 'z')
        text[0] = static_cast<char>(text[0] - 'a' + 'A');
    return Fl::handle_(event, window);
}

} // namespace

const Fl_Menu_Item* PopupMenu(const Fl_Menu_Item* menu, int x, int y)
{
    const Fl_Event_Dispatch previous = Fl::event_dispatch();
    Fl::event_dispatch(MenuKeyDispatch);
    const TTextOnScreen captions;
    const Fl_Menu_Item* chosen = menu->popup(x, y);
    Fl::event_dispatch(previous);
    return chosen;
}
