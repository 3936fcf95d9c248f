#pragma once
#include <functional>

// Tells whether anyone can see the screen. Each source knows one reason
// nobody can: the screen saver has blanked the screen, or the session is
// locked. Without its service a source never says so.
class TScreenWatch {
public:
    virtual ~TScreenWatch() = default;

    // True while this source knows that nobody can see the screen.
    bool Unseen() const { return FUnseen; }
    // Called after Unseen() has changed.
    std::function<void()> OnChange;

protected:
    void SetUnseen(bool value)
    {
        if (value == FUnseen)
            return;
        FUnseen = value;
        if (OnChange)
            OnChange();
    }

private:
    bool FUnseen = false;
};
