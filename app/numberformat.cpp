/*
 * Writes a time in seconds as hours and minutes. LifeTimeText splits the seconds, rounds both
 * parts with ToReal48 and hands them to FormatGeneral, which assembles the decimal text itself
 * from printf's scientific notation. PadLeft and RepeatChar are separate helpers for text of a
 * fixed width.
 */
#include "app/numberformat.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

long double ToReal48(long double x)
{
    if (x == 0)
        return 0; // a negative zero is stored as zero
    int exponent = 0;
    const long double mantissa = std::frexp(x, &exponent); // 0.5 <= |mantissa| < 1
    if (exponent < -127)
        return 0; // below the smallest 6-byte real
    // Scaled by 2^40, the mantissa's size lies between 2^39 and 2^40, so rounding to an integer
    // keeps 40 significant bits.
    return std::ldexp(std::round(std::ldexp(mantissa, 40)), exponent - 40);
}

std::string FormatGeneral(long double value, const std::string& decimalSeparator)
{
    if (value == 0)
        return "0";
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.14Le", value);
    std::string text(buffer);
    std::string sign;
    if (text[0] == '-') {
        sign = "-";
        text.erase(0, 1);
    }
    const std::size_t e = text.find('e');
    const int exponent = std::atoi(text.c_str() + e + 1);
    // Position 1 is skipped, so the decimal point printf wrote does not reach the result.
    std::string digits = text.substr(0, 1) + text.substr(2, e - 2);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();

    if (exponent < -4 || exponent >= 15) {
        std::string result = sign + digits.substr(0, 1);
        if (digits.size() > 1)
            result += decimalSeparator + digits.substr(1);
        return result + "E" + std::to_string(exponent);
    }
    std::string integer, fraction;
    if (exponent < 0) {
        integer = "0";
        // 0.05 has the digits "5" and exponent -2: one zero goes in front of them.
        fraction = std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else {
        const std::size_t integerDigits = static_cast<std::size_t>(exponent) + 1;
        if (digits.size() <= integerDigits) {
            // 1500 has the digits "15" and exponent 3: it needs four integer digits, so the two
            // stripped zeros come back.
            integer = digits + std::string(integerDigits - digits.size(), '0');
        } else {
            integer = digits.substr(0, integerDigits);
            fraction = digits.substr(integerDigits);
        }
    }
    return sign + integer + (fraction.empty() ? "" : decimalSeparator + fraction);
}


std::string LifeTimeText(std::int32_t seconds, const std::string& decimalSeparator)
{
    const long double s = seconds;
    const long double hours = ToReal48(std::trunc(s * (1.0L / 3600.0L)));
    // 3630 seconds leave 0.5 minutes after 1 hour, which gives "1:00.5".
    const long double minutes = ToReal48((s - hours * 3600.0L) * (1.0L / 60.0L));
    return FormatGeneral(hours, decimalSeparator) + (minutes < 10 ? ":0" : ":") +
           FormatGeneral(minutes, decimalSeparator);
}

std::string PadLeft(const std::string& text, int width)
{
    const int length = static_cast<int>(text.size());
    if (width > length)
        return RepeatChar(' ', width - length) + text;
    // A negative width must not reach the cast, which would make it a huge count.
    return width <= 0 ? std::string() : text.substr(0, static_cast<std::size_t>(width));
}

std::string RepeatChar(char ch, int count)
{
    return count <= 0 ? std::string() : std::string(static_cast<std::size_t>(count), ch);
}
