#pragma once
#include <string>

// The program's texts in the user's language, through gettext. Until
// BindTranslations is called, and wherever no translation is found (the C
// or an English locale, a missing catalogue), each text is its own English.
//
// xgettext collects the texts marked by Tr, NTr and TrNoop (po/CMakeLists.txt).

// Looks the program's translations up in `domain` under `folder`
// (FOLDER/LANG/LC_MESSAGES/DOMAIN.mo), in UTF-8 whatever the locale's own
// character set. The domain is kept, not copied.
void BindTranslations(const char* domain, const std::string& folder);

// For tests: back to English, whatever was bound.
void UnbindTranslations();

// The text in the language of LC_MESSAGES. Null and empty texts stay as
// they are (gettext would answer "" with its catalogue's header).
const char* Tr(const char* text) __attribute__((format_arg(1)));

// The singular or the plural of a count, in the language's own plural rules.
const char* NTr(const char* singular, const char* plural, unsigned long count)
    __attribute__((format_arg(1), format_arg(2)));

// Marks a text of a constant table for xgettext; Tr translates it where it
// is shown.
constexpr const char* TrNoop(const char* text)
{
    return text;
}

// printf into a string: a translated pattern keeps the English one's
// directives (msgfmt --check sees to it).
std::string FormatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
