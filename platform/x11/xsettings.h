#pragma once
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>

// The integer settings of an XSETTINGS property ("Net/DoubleClickTime" ...),
// read from its bytes in either byte order. Strings and colours are skipped;
// data that ends early or is malformed gives the settings read before the fault.
std::map<std::string, std::int32_t> ParseXSettingsIntegers(const unsigned char* data, std::size_t size);

// The integer settings that the desktop's settings manager publishes for the
// display's default screen, or none when no manager runs. One round trip to
// the X server; needs the display to be open.
std::map<std::string, std::int32_t> ReadXSettingsIntegers();
