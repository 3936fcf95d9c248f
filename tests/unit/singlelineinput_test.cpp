/*
 * Pastes text into the single-line field the way FLTK delivers it and checks that only the part
 * before the first line break goes in, at the cursor or over the selection.
 */
#include "platform/fltk/singlelineinput.h"

#include <gtest/gtest.h>
#include <FL/Fl.H>

#include <string>

namespace {

// What a paste (Ctrl+V, middle click, a drop) hands the field.
int Paste(TSingleLineInput& input, std::string text)
{
    // FLTK hands pasted text over in these two globals. They refer to the local copy here, so they
    // are cleared before it is destroyed on return.
    Fl::e_text = text.data();
    Fl::e_length = static_cast<int>(text.size());
    const int handled = input.handle(FL_PASTE);
    Fl::e_text = nullptr;
    Fl::e_length = 0;
    return handled;
}

TEST(SingleLineInput, PasteKeepsWhatComesBeforeTheFirstLineBreak)
{
    const struct {
        const char* before;  // the field's text; the paste replaces [from, to)
        // Equal ends insert without replacing: at 3 in "run here", "ning" makes "running here".
        int from, to;
        const char* pasted;
        const char* after;
    } rows[] = {
        {"", 0, 0, "echo one\necho two\n", "echo one"},
        {"", 0, 0, "echo one\r\necho two", "echo one"},
        {"", 0, 0, "echo one\recho two", "echo one"},
        {"", 0, 0, "ls -l  \n", "ls -l"},
        {"", 0, 0, "no break at all", "no break at all"},
        {"old", 0, 3, "\nnothing before the break", "old"},  // an empty paste, as FLTK has it
        {"xterm -e top", 9, 12, "htop\nrm -rf ~", "xterm -e htop"},
        {"run here", 3, 3, "ning\nx", "running here"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.pasted);
        TSingleLineInput input(0, 0, 200, 23);
        input.value(row.before);
#if FL_API_VERSION >= 10400
        input.insert_position(row.from, row.to);
#else
        input.position(row.from, row.to);
#endif
        EXPECT_EQ(Paste(input, row.pasted), 1);
        EXPECT_STREQ(input.value(), row.after);
    }
}

} // namespace
