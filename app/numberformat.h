#pragma once
#include <cstdint>
#include <string>

// The numbers of the battery's life-time text, as the program has always
// written them: first stored as a 6-byte real, then written in the general
// number format.

// x as a 6-byte real holds it: 40 significant bits (one of them implied) and
// an 8-bit exponent, rounded to nearest, ties away from zero.
long double ToReal48(long double x);

// The general number format with 15 significant digits: plain digits with the
// decimal separator only where a fraction remains, scientific notation below
// 0.0001 and from 10^15.
std::string FormatGeneral(long double value, const std::string& decimalSeparator);

// The battery's remaining time as hours and minutes ("1:30"); a time that is
// not a whole number of minutes keeps the fraction of the minute.
std::string LifeTimeText(std::int32_t seconds, const std::string& decimalSeparator);

// text right-aligned in width columns with blanks, or cut to width.
std::string PadLeft(const std::string& text, int width);
// count copies of ch; empty for a count of 0 or less.
std::string RepeatChar(char ch, int count);
