#include "platform/x11/displayscale.h"

#include <FL/Fl.H>
#include <FL/x.H>
#include <X11/Xresource.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

// The pixels per inch the program's sizes were drawn for.
constexpr double DesignDpi = 96.0;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

// The pixels per inch as the scale that comes nearest, kept in range.
int ScaleOfDpi(double dpi)
{
    const long scale = std::lround(dpi / DesignDpi);
    return static_cast<int>(std::clamp<long>(scale, MinScale, MaxScale));
}

} // namespace

std::optional<std::string> TSystemScaleSources::Variable(const char* name) const
{
    const char* value = std::getenv(name);
    if (!value) return std::nullopt;
    return std::string(value);
}

std::string TSystemScaleSources::XResources() const
{
    // The program's own connection when it is open; otherwise one just for
    // this, so that working out the scale never decides when FLTK connects.
    Display* display = fl_display;
    Display* own = nullptr;
    if (!display) display = own = XOpenDisplay(nullptr);
    if (!display) return std::string();
    const char* text = XResourceManagerString(display);
    std::string resources = text ? text : "";
    if (own) XCloseDisplay(own);
    return resources;
}

std::optional<int> ParseScale(const std::string& text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) ++begin;
    while (end > begin && IsBlank(text[end - 1])) --end;
    if (begin == end) return std::nullopt;
    int value = 0;
    for (std::size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return std::nullopt;
        value = std::min(value * 10 + (text[i] - '0'), MaxScale + 1); // no overflow, still out of range
    }
    if (value < MinScale || value > MaxScale) return std::nullopt;
    return value;
}

std::optional<double> XftDpi(const std::string& resources)
{
    if (resources.empty()) return std::nullopt;
    XrmInitialize();
    XrmDatabase database = XrmGetStringDatabase(resources.c_str());
    if (!database) return std::nullopt;
    std::optional<double> dpi;
    char* type = nullptr;
    XrmValue value{};
    // Looked up the way Xft looks it up, so wildcards such as *dpi count too.
    if (XrmGetResource(database, "Xft.dpi", "Xft.Dpi", &type, &value) && value.addr) {
        const std::string text(value.addr, value.size && value.addr[value.size - 1] == '\0' ? value.size - 1
                                                                                           : value.size);
        char* end = nullptr;
        const double number = std::strtod(text.c_str(), &end);
        while (end && IsBlank(*end)) ++end;
        if (end != text.c_str() && end && *end == '\0' && std::isfinite(number) && number > 0) dpi = number;
    }
    XrmDestroyDatabase(database);
    return dpi;
}

int ScaleFromSources(const std::string& setting, std::initializer_list<const char*> variables,
                     const TScaleSources& sources)
{
    if (const auto scale = ParseScale(setting)) return *scale;
    for (const char* variable : variables) {
        if (const auto value = sources.Variable(variable)) {
            if (const auto scale = ParseScale(*value)) return *scale;
        }
    }
    if (const auto dpi = XftDpi(sources.XResources())) return ScaleOfDpi(*dpi);
    return MinScale;
}
