// libFuzzer target for the XSETTINGS property: any bytes a settings manager
// (or anyone who owns the selection) may publish.
//
// The integers read are written out again as a property of their own, in
// both byte orders, with a string and a colour between them; read back, each
// gives exactly the same integers.
#include "platform/x11/xsettings.h"

#include <FL/x.H>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <vector>

// The parser's source also reads the property through FLTK's display, which
// this target never opens.
Display* fl_display = nullptr;
int fl_screen = 0;

namespace {

class TWriter {
public:
    explicit TWriter(bool bigEndian) : FBigEndian(bigEndian) {}

    void Byte(unsigned char value) { FData.push_back(value); }
    void Number(std::uint32_t value, int bytes)
    {
        for (int i = 0; i < bytes; ++i) {
            const int shift = 8 * (FBigEndian ? bytes - 1 - i : i);
            FData.push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
        }
    }
    void Padded(const std::string& text)
    {
        FData.insert(FData.end(), text.begin(), text.end());
        for (std::size_t i = text.size(); i % 4 != 0; ++i) FData.push_back(0);
    }
    void Header(unsigned char type, const std::string& name)
    {
        Byte(type);
        Byte(0);
        Number(static_cast<std::uint32_t>(name.size()), 2);
        Padded(name);
        Number(7, 4);  // last change serial
    }
    const std::vector<unsigned char>& Data() const { return FData; }

private:
    bool FBigEndian;
    std::vector<unsigned char> FData;
};

std::vector<unsigned char> Encode(const std::map<std::string, std::int32_t>& integers, bool bigEndian)
{
    TWriter w(bigEndian);
    w.Byte(bigEndian ? 1 : 0);
    w.Byte(0);
    w.Byte(0);
    w.Byte(0);
    w.Number(1, 4);  // serial
    w.Number(static_cast<std::uint32_t>(3 * integers.size()), 4);
    for (const auto& [name, value] : integers) {
        w.Header(0, name);
        w.Number(static_cast<std::uint32_t>(value), 4);
        w.Header(1, "Plim/Text");
        w.Number(3, 4);
        w.Padded("abc");
        w.Header(2, "Plim/Colour");
        w.Number(0xFFFF, 2);
        w.Number(0, 2);
        w.Number(0x8000, 2);
        w.Number(0xFFFF, 2);
    }
    return w.Data();
}

[[noreturn]] void Broken(const char* rule)
{
    std::fprintf(stderr, "XSETTINGS rule broken: %s\n", rule);
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const auto integers = ParseXSettingsIntegers(data, size);
    if (ParseXSettingsIntegers(data, size) != integers) Broken("two readings of one property differ");
    for (const auto& [name, value] : integers)
        if (name.size() > 0xFFFF) Broken("a name longer than its 16-bit length");
    for (bool bigEndian : {false, true}) {
        const std::vector<unsigned char> again = Encode(integers, bigEndian);
        if (ParseXSettingsIntegers(again.data(), again.size()) != integers)
            Broken(bigEndian ? "the integers read back otherwise, big-endian"
                             : "the integers read back otherwise, little-endian");
    }
    return 0;
}
