#pragma once

class Fl_Window;

// The X input method turns dead keys, compose sequences and an input server's
// text (XMODIFIERS, such as ibus) into characters. Opening it reads the
// locale's compose table, half a megabyte, and asks the server for a font
// set, so FLTK does not open it with the display: the program opens it only
// while one of its text fields has the focus, and closes it after.

// Hands the keyboard input of the window (shown) to the input method, which
// is opened first if it is not open. Does nothing when there is none.
void OpenInputMethod(Fl_Window& window);
// Closes the input method and gives its memory back to the system.
void CloseInputMethod();
