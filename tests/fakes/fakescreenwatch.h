#pragma once
#include "platform/screenwatch.h"

// A screen watch the test blanks and unblanks.
class TFakeScreenWatch : public TScreenWatch {
public:
    void Set(bool unseen) { SetUnseen(unseen); }
};
