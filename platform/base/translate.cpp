/*
 * Looks texts up through gettext in one process-wide domain and formats them with printf patterns;
 * while no domain is bound, lookups hand back their own arguments.
 */
#include "platform/base/translate.h"

#include <cstdarg>
#include <cstdio>
#include <libintl.h>

namespace {

// Null until bound: nothing is looked up, every text is its English.
const char* Domain = nullptr;

} // namespace

void BindTranslations(const char* domain, const std::string& folder)
{
    // If either call fails, the domain bound before, or none, stays in force.
    if (!bindtextdomain(domain, folder.c_str()) || !bind_textdomain_codeset(domain, "UTF-8"))
        return;
    Domain = domain;
}

void UnbindTranslations()
{
    Domain = nullptr;
}

const char* Tr(const char* text)
{
    if (!Domain || !text || !*text)
        return text;
    return dgettext(Domain, text);
}

const char* NTr(const char* singular, const char* plural, unsigned long count)
{
    if (!Domain)
        return count == 1 ? singular : plural;
    return dngettext(Domain, singular, plural, count);
}

std::string FormatText(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    // The measuring pass uses args up, so the writing pass needs its own copy.
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text;
    // Length 0 and the negative length of a failed format both give an empty string.
    if (length > 0) {
        // One more for the zero vsnprintf writes: "abc" needs 4, then is cut back to 3.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(&text[0], text.size(), format, again);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(again);
    return text;
}
