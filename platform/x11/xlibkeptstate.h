#pragma once
#include <X11/Xlib.h>

// Xlib makes some of what it keeps for good on first need: the keyboard map
// with the first key, RENDER's list of picture formats when Xft first asks,
// a node of its event queue each time more events wait than ever before
// (freed nodes are kept for reuse, never given back). Made amid a heap that
// text has grown, each such block holds a page of it once the text is given
// back. Made just before the text, they lie together.
//
// How many waiting events the queue is made ready for: a menu's or a
// dialog's first showing queues a few dozen at most.
constexpr int QueuedEventsKept = 48;

// Loads the keyboard map and RENDER's formats, and readies the event queue
// for QueuedEventsKept events, through Xlib's and RENDER's public calls.
// Events already queued stay as they are, in order; nothing is sent to the
// server but the requests for the map and the formats.
void MakeXlibKeptState(Display* display);
