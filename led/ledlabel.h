#pragma once
#include "led/ledgadget.h"

// An LED control for free text in Rows by Columns cells.
class TLEDLabel : public TLEDGadget {
public:
    TLEDLabel(int left, int top);

    using TLEDGadget::Caption;
    using TLEDGadget::SetCaption;
    using TLEDGadget::Columns;
    using TLEDGadget::SetColumns;
    using TLEDGadget::Rows;
    using TLEDGadget::SetRows;
};
