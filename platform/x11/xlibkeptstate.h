#pragma once
#include <X11/Xlib.h>

// Xlib makes some of what it keeps for good on first need: the keyboard map
// with the first key, RENDER's list of picture formats when Xft first asks.
// Made amid a heap that text has grown, each such block holds a page of it
// once the text is given back. Made here, before the text, they lie together.
//
// Loads the keyboard map and RENDER's formats. Nothing is sent to the server
// but the requests for them; the event queue is left as it is.
void MakeXlibKeptState(Display* display);

// Xlib keeps the node of each event it has handed out for the next event to
// come, and never frees one: the queue's longest ever stays, scattered over
// the heap wherever the nodes were made (a menu's or dialog's first showing
// queues a few dozen). Frees those spare nodes; events waiting in the queue
// keep theirs, and the next events take new ones.
void FreeXlibSpareEventNodes(Display* display);

// The keyboard map is loaded again with the next key, as Xlib does after the
// server changes it: once the text has gone, the map goes with it, and a
// used window holds what an untouched one does. Frees the map Xlib keeps,
// XKB's and the core one; true when there was one to free. XKB's is reached
// through a record of Xlib's that no installed header describes: where that
// record is not laid out as known (xlibkeptstate.cpp), the map is left alone.
bool FreeXlibKeyboardMap(Display* display);
