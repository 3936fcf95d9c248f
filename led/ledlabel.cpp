/*
 * Builds the label by passing its position to the base gadget.
 */
#include "led/ledlabel.h"

TLEDLabel::TLEDLabel(int left, int top) : TLEDGadget(left, top) {}
