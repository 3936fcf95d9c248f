#pragma once
#include <initializer_list>
#include <optional>
#include <string>

// The whole program is drawn at an integer scale: 1 on an ordinary screen of
// 96 pixels per inch, 2 or more on a HiDPI one. Sizes, places, fonts and
// pictures are multiplied by it; screen positions (the window's Left and Top)
// are not.
constexpr int MinScale = 1;
constexpr int MaxScale = 4;

// What the scale is worked out from when the settings file leaves it open.
class TScaleSources {
public:
    virtual ~TScaleSources() = default;
    // An environment variable; nothing when it is unset.
    virtual std::optional<std::string> Variable(const char* name) const = 0;
    // The X resources of the display (the RESOURCE_MANAGER text, as xrdb
    // loads it); empty when there are none or no display.
    virtual std::string XResources() const = 0;
};

// This process's environment and its X display.
class TSystemScaleSources : public TScaleSources {
public:
    std::optional<std::string> Variable(const char* name) const override;
    std::string XResources() const override;
};

// The scale, in this order: the setting when it holds a whole number from
// MinScale to MaxScale; else each of the environment variables in turn, when
// it holds such a number; else Xft.dpi of the X resources divided by 96 and
// rounded to the nearest whole number, kept within MinScale and MaxScale; else
// MinScale. Any other setting ("auto", empty for none, junk, 0, 5) leaves the
// choice to the sources that follow it.
int ScaleFromSources(const std::string& setting, std::initializer_list<const char*> variables,
                     const TScaleSources& sources);

// A whole number from MinScale to MaxScale, blanks around it allowed.
std::optional<int> ParseScale(const std::string& text);

// Xft.dpi from an X resource text, when it names a positive number.
std::optional<double> XftDpi(const std::string& resources);
