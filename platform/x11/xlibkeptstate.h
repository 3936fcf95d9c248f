#pragma once
#include <X11/Xlib.h>

// Xlib makes some of what it keeps for good on first need: the keyboard map
// with the first key, a node of its event queue each time more events wait
// than ever before (freed nodes are kept for reuse, never given back). Made
// amid a heap that text has grown, each such block holds a page of it once
// the text is given back. Made here, before the text, they lie together.
// So does the RENDER extension's list of picture formats, which Xft asks for
// first.
//
// How many waiting events the queue is made ready for: a menu's or a dialog's
// first showing queues a few dozen at most.
constexpr int QueuedEventsKept = 64;

// Loads the keyboard map and RENDER's formats, and readies the event queue
// for QueuedEventsKept events. Events already queued stay as they are, in
// order; nothing is sent to the server but the requests for the map and the
// formats.
void MakeXlibKeptState(Display* display);
