#include "platform/fltk/singlelineinput.h"

#include "platform/fltk/fltkinternals.h"

#include <FL/Fl.H>

TSingleLineInput::TSingleLineInput(int x, int y, int w, int h, const char* label)
    : Fl_Input(x, y, w, h, label)
{
}

int TSingleLineInput::handle(int event)
{
    if (event != FL_PASTE || !Fl::event_text()) return Fl_Input::handle(event);
    // FLTK pastes event_length() bytes of event_text(); shortening the length
    // for the one call leaves the rest of its paste rules (read-only fields,
    // trailing blanks) as they are.
    const char* text = Fl::event_text();
    int length = 0;
    while (length < Fl::event_length() && text[length] != '\r' && text[length] != '\n') ++length;
    const int whole = FltkEventLength();
    SetFltkEventLength(length);
    const int handled = Fl_Input::handle(event);
    SetFltkEventLength(whole);
    return handled;
}

void TSingleLineInput::SelectAll()
{
#if FL_API_VERSION >= 10400
    insert_position(size(), 0);
#else
    position(size(), 0);
#endif
}
