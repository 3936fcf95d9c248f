/*
 * Gets the desktop's integer settings. ReadXSettingsIntegers finds the window that owns the
 * screen's settings selection, fetches the property's bytes from it and hands them to
 * ParseXSettingsIntegers. That walks the records with a TReader, whose reads check the remaining
 * size first and return false when too little is left, so parsing can stop at a bad record and
 * keep the integers it already has.
 */
#include "platform/x11/xsettings.h"

#include <FL/Fl.H>
#include <FL/x.H>

#include <string>

namespace {

enum : unsigned char { stInteger = 0, stString = 1, stColor = 2 };

// Reads the property's fields in the byte order its first byte names.
class TReader {
public:
    TReader(const unsigned char* data, std::size_t size) : FData(data), FSize(size) {}

    bool Byte(unsigned char& value)
    {
        if (!Has(1)) return false;
        value = FData[FPos++];
        return true;
    }

    bool Card16(std::uint32_t& value) { return Number(2, value); }
    bool Card32(std::uint32_t& value) { return Number(4, value); }

    bool Text(std::size_t length, std::string& value)
    {
        if (!Has(length)) return false;
        value.assign(reinterpret_cast<const char*>(FData + FPos), length);
        FPos += length;
        return true;
    }

    bool Skip(std::size_t count)
    {
        if (!Has(count)) return false;
        FPos += count;
        return true;
    }

    // Names and strings are padded to a multiple of four bytes.
    bool SkipPadding(std::size_t length) { return Skip((4 - length % 4) % 4); }

    void SetBigEndian(bool value) { FBigEndian = value; }

private:
    // FPos never passes FSize, so the subtraction cannot wrap; adding count to FPos instead could
    // overflow for a huge length taken from the data.
    bool Has(std::size_t count) const { return count <= FSize - FPos; }

    bool Number(std::size_t bytes, std::uint32_t& value)
    {
        if (!Has(bytes)) return false;
        value = 0;
        for (std::size_t i = 0; i < bytes; ++i) {
            // Takes the most significant byte first in either order: the bytes 34 12 (hex),
            // little-endian, are read as 12 then 34 and give 0x1234.
            const std::uint32_t byte = FData[FPos + (FBigEndian ? i : bytes - 1 - i)];
            value = (value << 8) | byte;
        }
        FPos += bytes;
        return true;
    }

    const unsigned char* FData;
    std::size_t FSize;
    std::size_t FPos = 0;
    bool FBigEndian = false;
};

} // namespace

std::map<std::string, std::int32_t> ParseXSettingsIntegers(const unsigned char* data, std::size_t size)
{
    std::map<std::string, std::int32_t> integers;
    if (!data) return integers;
    TReader reader(data, size);
    unsigned char order = 0;
    std::uint32_t serial = 0;
    std::uint32_t count = 0;
    if (!reader.Byte(order) || order > 1) return integers;
    // Must come before the first Card16 or Card32, whose result depends on it.
    reader.SetBigEndian(order == 1);
    if (!reader.Skip(3) || !reader.Card32(serial) || !reader.Card32(count)) return integers;

    // count comes from the data and may be far too large; the loop still ends, because a read
    // fails once the bytes run out.
    for (std::uint32_t n = 0; n < count; ++n) {
        unsigned char type = 0;
        std::uint32_t nameLength = 0;
        std::string name;
        std::uint32_t lastChange = 0;
        if (!reader.Byte(type) || !reader.Skip(1) || !reader.Card16(nameLength) || !reader.Text(nameLength, name) ||
            !reader.SkipPadding(nameLength) || !reader.Card32(lastChange))
            break;
        bool ok = false;
        switch (type) {
        case stInteger: {
            std::uint32_t value = 0;
            ok = reader.Card32(value);
            // A name that occurs twice keeps its later value. The cast turns 0xFFFFFFFF into -1.
            if (ok) integers[name] = static_cast<std::int32_t>(value);
            break;
        }
        case stString: {
            std::uint32_t length = 0;
            // The text is passed over with its padding, so that the next record starts at the
            // right byte: a length of 5 skips 5 and then 3.
            ok = reader.Card32(length) && reader.Skip(length) && reader.SkipPadding(length);
            break;
        }
        case stColor:
            ok = reader.Skip(8);
            break;
        default:
            break; // an unknown type: its length is unknown, so nothing after it can be read
        }
        if (!ok) break;
    }
    return integers;
}

namespace {

bool GXError = false;

int NoteXError(Display*, XErrorEvent*)
{
    // Only notes the error and returns, where Xlib's default handler would end the program.
    GXError = true;
    return 0;
}

} // namespace

std::map<std::string, std::int32_t> ReadXSettingsIntegers()
{
    std::map<std::string, std::int32_t> integers;
    if (!fl_display) return integers;
    const std::string selectionName = "_XSETTINGS_S" + std::to_string(fl_screen);
    const Atom selection = XInternAtom(fl_display, selectionName.c_str(), False);
    const Atom settings = XInternAtom(fl_display, "_XSETTINGS_SETTINGS", False);
    const Window owner = XGetSelectionOwner(fl_display, selection);
    if (owner == None) return integers;

    // The manager may go away between the two requests: its window is then
    // gone, which is no error of ours.
    XSync(fl_display, False);
    GXError = false;
    XErrorHandler previous = XSetErrorHandler(NoteXError);
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // The limit counts 32-bit units, so up to 262144 bytes are fetched; of a longer property, the
    // parser keeps the integers that arrived whole.
    const int status = XGetWindowProperty(fl_display, owner, settings, 0, 0x10000, False, settings, &type, &format,
                                          &count, &after, &data);
    // Brings in any error still on its way before the previous handler is put back.
    XSync(fl_display, False);
    XSetErrorHandler(previous);
    // Here count is in bytes, since the format is 8.
    if (status == Success && !GXError && type == settings && format == 8 && data)
        integers = ParseXSettingsIntegers(data, count);
    if (data) XFree(data);
    return integers;
}
