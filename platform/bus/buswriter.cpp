/*
 * Appends D-Bus values to a byte buffer and their type codes to a signature string. A value call
 * records its type, pads to its alignment and stores its bytes in the chosen order. Containers
 * push a record on FOpen and Close pops the newest one, so opens and closes must nest. While an
 * array or variant is open, FQuiet is above zero and Type adds nothing. Bad input sets FBroken but
 * writing goes on and nothing here clears it, so whoever owns that flag has to look at it before
 * sending.
 */
#include "platform/bus/buswriter.h"

#include "platform/bus/busreader.h"

#include <cstring>

TBusWriter::TBusWriter(std::vector<std::uint8_t>& data, std::string& signature, bool bigEndian, bool& broken)
    : FData(data), FSignature(signature), FBigEndian(bigEndian), FBroken(broken)
{
}

// Alignment counts from the start of FData: at 5 bytes, an alignment of 4 adds three zeros. It
// must not be zero.
void TBusWriter::Pad(std::size_t alignment)
{
    while (FData.size() % alignment != 0)
        FData.push_back(0);
}

void TBusWriter::Store(std::size_t at, std::uint64_t raw, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        // i counts from the lowest byte of raw and k is where it lands: 0x0102 in two bytes is
        // stored as 02 01 little-endian and 01 02 big-endian.
        const std::size_t k = FBigEndian ? size - 1 - i : i;
        FData[at + k] = static_cast<std::uint8_t>(raw >> (8 * i));
    }
}

void TBusWriter::Put(std::uint64_t raw, std::size_t size)
{
    // A fixed-size value aligns to its own size, so size serves as the alignment too.
    Pad(size);
    const std::size_t at = FData.size();
    FData.resize(at + size);
    Store(at, raw, size);
}

void TBusWriter::Type(const std::string& type)
{
    if (FQuiet == 0)
        FSignature += type;
}

TBusWriter& TBusWriter::Fixed(const char* type, std::uint64_t bits, std::size_t size)
{
    Type(type);
    Put(bits, size);
    return *this;
}

// Signed numbers go out as their two's-complement bits of the wire's size.
TBusWriter& TBusWriter::Byte(std::uint8_t value) { return Fixed("y", value, 1); }
TBusWriter& TBusWriter::Bool(bool value) { return Fixed("b", value ? 1u : 0u, 4); }
TBusWriter& TBusWriter::Int16(std::int16_t value) { return Fixed("n", static_cast<std::uint16_t>(value), 2); }
TBusWriter& TBusWriter::UInt16(std::uint16_t value) { return Fixed("q", value, 2); }
TBusWriter& TBusWriter::Int32(std::int32_t value) { return Fixed("i", static_cast<std::uint32_t>(value), 4); }
TBusWriter& TBusWriter::UInt32(std::uint32_t value) { return Fixed("u", value, 4); }
TBusWriter& TBusWriter::Int64(std::int64_t value) { return Fixed("x", static_cast<std::uint64_t>(value), 8); }
TBusWriter& TBusWriter::UInt64(std::uint64_t value) { return Fixed("t", value, 8); }

TBusWriter& TBusWriter::Double(double value)
{
    std::uint64_t raw;
    // Copies the bit pattern; a cast would convert the number, turning 1.5 into 1.
    std::memcpy(&raw, &value, sizeof raw);
    Type("d");
    Put(raw, 8);
    return *this;
}

TBusWriter& TBusWriter::Text(char type, const std::string& value)
{
    const bool valid = type == 'o'   ? TBusReader::ValidObjectPath(value.data(), value.size())
                       : type == 'g' ? TBusReader::ValidSignature(value)
                                     : TBusReader::ValidUtf8(value.data(), value.size());
    if (!valid)
        FBroken = true;
    Type(std::string(1, type));
    // A signature's length is one byte, the other texts' is four and aligned. Neither counts the
    // closing zero: "abc" as a little-endian string is 03 00 00 00, the three letters, then 00.
    if (type == 'g')
        Put(value.size() & 0xFFu, 1);
    else
        Put(value.size(), 4);
    FData.insert(FData.end(), value.begin(), value.end());
    FData.push_back(0);
    return *this;
}

TBusWriter& TBusWriter::String(const std::string& value)
{
    return Text('s', value);
}

TBusWriter& TBusWriter::ObjectPath(const std::string& value)
{
    return Text('o', value);
}

TBusWriter& TBusWriter::Signature(const std::string& value)
{
    return Text('g', value);
}

TBusWriter& TBusWriter::OpenArray(const std::string& element)
{
    // The "a" is put in front because a dict entry such as "{sv}" is a legal type only as an
    // array's element. One complete type must use up the whole text: "s" does, "su" does not.
    if (element.empty() || TBusReader::CompleteTypeEnd("a" + element, 0) != element.size() + 1)
        FBroken = true;
    Type("a" + element);
    ++FQuiet;
    // The length is known only in Close, so a zero holds its place. Put may pad before the field,
    // so its position is taken from the end afterwards.
    Put(0, 4);
    const std::size_t lengthAt = FData.size() - 4;
    // The padding to the first element is not part of the array's length.
    Pad(element.empty() ? 1 : TBusReader::Alignment(element[0]));
    // With empty data and element "{sv}", the length is at 0, padding fills 4 to 7 and Start is 8.
    // Closed at once, the array has length 0 but keeps the padding.
    FOpen.push_back(TOpen{'a', lengthAt, FData.size()});
    return *this;
}

TBusWriter& TBusWriter::OpenStruct()
{
    Type("(");
    Pad(8);
    FOpen.push_back(TOpen{'(', 0, 0});
    return *this;
}

TBusWriter& TBusWriter::OpenDictEntry()
{
    Type("{");
    Pad(8);
    FOpen.push_back(TOpen{'{', 0, 0});
    return *this;
}

TBusWriter& TBusWriter::OpenVariant(const std::string& contents)
{
    if (contents.empty() || TBusReader::CompleteTypeEnd(contents, 0) != contents.size())
        FBroken = true;
    // The contents' signature goes into the data itself. This must come before FQuiet is raised,
    // or the variant's own type would be missing from the outer signature.
    Text('g', contents);
    // Text wrote 'g' as the type; a variant's type is 'v'.
    if (FQuiet == 0)
        FSignature.back() = 'v';
    ++FQuiet;
    FOpen.push_back(TOpen{'v', 0, 0});
    return *this;
}

TBusWriter& TBusWriter::Close()
{
    if (FOpen.empty()) {
        FBroken = true;
        return *this;
    }
    const TOpen open = FOpen.back();
    FOpen.pop_back();
    switch (open.Kind) {
    case 'a': {
        --FQuiet;
        const std::size_t length = FData.size() - open.Start;
        if (length > TBusReader::MaxArrayBytes)
            FBroken = true;
        // Fills in the placeholder from OpenArray. LengthAt is an offset, not a pointer, so it
        // still holds after FData has grown and moved.
        Store(open.LengthAt, length, 4);
        break;
    }
    case 'v':
        --FQuiet;
        break;
    case '(':
        Type(")");
        break;
    default:
        Type("}");
        break;
    }
    return *this;
}
