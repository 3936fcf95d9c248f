#include "platform/bus/busreader.h"

#include "platform/bus/busmessage.h"

#include <cstring>
#include <type_traits>
#include <utility>

namespace {

constexpr std::size_t None = std::string::npos;
// The signature's own limits: 255 letters, 32 arrays and 32 structures deep.
constexpr std::size_t MaxSignature = 255;
constexpr int MaxArrays = 32;
constexpr int MaxStructs = 32;

bool IsBasic(char type)
{
    // 'h' is a file descriptor's index into those sent with the message.
    return std::strchr("ybnqiuxtdsogh", type) != nullptr && type != '\0';
}

std::size_t TypeEnd(const std::string& s, std::size_t pos, int arrays, int structs, bool dictEntry = false)
{
    if (pos >= s.size())
        return None;
    const char c = s[pos];
    if (IsBasic(c) || c == 'v')
        return pos + 1;
    if (c == '{') {
        // A dictionary entry: a basic key and one complete value, and only
        // ever as an array's element.
        if (!dictEntry || structs >= MaxStructs || pos + 1 >= s.size() || !IsBasic(s[pos + 1]))
            return None;
        const std::size_t end = TypeEnd(s, pos + 2, arrays, structs + 1);
        if (end == None || end >= s.size() || s[end] != '}')
            return None;
        return end + 1;
    }
    if (c == 'a') {
        if (arrays >= MaxArrays)
            return None;
        return TypeEnd(s, pos + 1, arrays + 1, structs, true);
    }
    if (c == '(') {
        if (structs >= MaxStructs)
            return None;
        std::size_t p = pos + 1;
        if (p < s.size() && s[p] == ')')
            return None; // no empty structures
        while (p < s.size() && s[p] != ')') {
            p = TypeEnd(s, p, arrays, structs + 1);
            if (p == None)
                return None;
        }
        return p < s.size() ? p + 1 : None;
    }
    return None;
}

} // namespace

TBusReader::TBusReader(const std::uint8_t* data, std::size_t size, const std::string& signature, bool bigEndian)
    : FData(data), FSize(size), FBigEndian(bigEndian)
{
    FStack.push_back(TContainer{'\0', signature, 0, size});
    if (!ValidSignature(signature))
        Fail();
}

TBusReader::TBusReader(const TBusMessage& message)
    : TBusReader(message.Body().data(), message.Body().size(), message.Signature(), message.BigEndian())
{
}

bool TBusReader::ValidSignature(const std::string& signature)
{
    if (signature.size() > MaxSignature)
        return false;
    for (std::size_t pos = 0; pos < signature.size();) {
        pos = TypeEnd(signature, pos, 0, 0);
        if (pos == None)
            return false;
    }
    return true;
}

std::size_t TBusReader::CompleteTypeEnd(const std::string& signature, std::size_t pos)
{
    // Inside an array of dictionary entries, the element is one.
    return TypeEnd(signature, pos, 0, 0, true);
}

bool TBusReader::ValidObjectPath(const char* path, std::size_t length)
{
    // "/" alone, or "/" followed by elements of [A-Za-z0-9_], none empty.
    if (length == 0 || path[0] != '/')
        return false;
    if (length == 1)
        return true;
    if (path[length - 1] == '/')
        return false;
    for (std::size_t i = 1; i < length; ++i) {
        const char c = path[i];
        if (c == '/') {
            if (path[i - 1] == '/')
                return false;
        } else if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_')) {
            return false;
        }
    }
    return true;
}

bool TBusReader::ValidUtf8(const char* text, std::size_t length)
{
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    for (std::size_t i = 0; i < length;) {
        const unsigned char c = s[i];
        if (c == 0)
            return false; // a string holds no zero byte of its own
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t more;
        std::uint32_t code;
        if (c >= 0xC2 && c <= 0xDF) {
            more = 1;
            code = c & 0x1Fu;
        } else if (c >= 0xE0 && c <= 0xEF) {
            more = 2;
            code = c & 0x0Fu;
        } else if (c >= 0xF0 && c <= 0xF4) {
            more = 3;
            code = c & 0x07u;
        } else {
            return false;
        }
        if (length - i <= more)
            return false;
        for (std::size_t k = 1; k <= more; ++k) {
            if ((s[i + k] & 0xC0u) != 0x80u)
                return false;
            code = (code << 6) | (s[i + k] & 0x3Fu);
        }
        // No overlong forms, no surrogates, nothing past U+10FFFF.
        if ((more == 2 && code < 0x800) || (more == 3 && (code < 0x10000 || code > 0x10FFFF)) ||
            (code >= 0xD800 && code <= 0xDFFF))
            return false;
        i += more + 1;
    }
    return true;
}

std::size_t TBusReader::Alignment(char type)
{
    switch (type) {
    case 'n':
    case 'q':
        return 2;
    case 'b':
    case 'i':
    case 'u':
    case 'h':
    case 's':
    case 'o':
    case 'a':
        return 4;
    case 'x':
    case 't':
    case 'd':
    case '(':
    case '{':
        return 8;
    default: // y, g, v
        return 1;
    }
}

bool TBusReader::Fail()
{
    FFailed = true;
    return false;
}

char TBusReader::PeekType()
{
    if (FFailed)
        return '\0';
    TContainer& c = FStack.back();
    if (c.Kind == 'a') {
        if (FPos >= c.Limit)
            return '\0';
        if (c.SignaturePos >= c.Signature.size())
            c.SignaturePos = 0; // the next element
    }
    return c.SignaturePos < c.Signature.size() ? c.Signature[c.SignaturePos] : '\0';
}

bool TBusReader::Align(std::size_t alignment)
{
    const std::size_t limit = FStack.back().Limit;
    const std::size_t aligned = (FPos + alignment - 1) / alignment * alignment;
    if (aligned > limit)
        return false;
    for (std::size_t i = FPos; i < aligned; ++i) {
        if (FData[i] != 0)
            return false;
    }
    FPos = aligned;
    return true;
}

std::uint64_t TBusReader::Load(std::size_t at, std::size_t size) const
{
    std::uint64_t raw = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const std::size_t k = FBigEndian ? i : size - 1 - i;
        raw = (raw << 8) | FData[at + k];
    }
    return raw;
}

bool TBusReader::Fixed(char type, std::size_t size, std::uint64_t& raw)
{
    if (PeekType() != type)
        return false;
    if (!Align(size) || FStack.back().Limit - FPos < size)
        return Fail();
    raw = Load(FPos, size);
    FPos += size;
    ++FStack.back().SignaturePos;
    return true;
}

template <typename T>
bool TBusReader::FixedAs(char type, T& value)
{
    std::uint64_t raw = 0;
    if (!Fixed(type, sizeof(T), raw))
        return false;
    // The wire holds the two's-complement bits: through the unsigned type
    // of the same size, a negative number comes back as itself.
    value = static_cast<T>(static_cast<std::make_unsigned_t<T>>(raw));
    return true;
}

bool TBusReader::Read(std::uint8_t& value) { return FixedAs('y', value); }
bool TBusReader::Read(std::int16_t& value) { return FixedAs('n', value); }
bool TBusReader::Read(std::uint16_t& value) { return FixedAs('q', value); }
bool TBusReader::Read(std::int32_t& value) { return FixedAs('i', value); }
bool TBusReader::Read(std::uint32_t& value) { return FixedAs('u', value); }
bool TBusReader::Read(std::int64_t& value) { return FixedAs('x', value); }
bool TBusReader::Read(std::uint64_t& value) { return FixedAs('t', value); }
bool TBusReader::ReadUnixFd(std::uint32_t& index) { return FixedAs('h', index); }

bool TBusReader::Read(bool& value)
{
    std::uint64_t raw = 0;
    if (!Fixed('b', 4, raw))
        return false;
    if (raw > 1)
        return Fail(); // a boolean is 0 or 1, nothing else
    value = raw == 1;
    return true;
}

bool TBusReader::Read(double& value)
{
    std::uint64_t raw = 0;
    if (!Fixed('d', 8, raw))
        return false;
    std::memcpy(&value, &raw, sizeof value);
    return true;
}

bool TBusReader::Text(char type, std::string& value)
{
    if (PeekType() != type)
        return false;
    const std::size_t limit = FStack.back().Limit;
    std::size_t length;
    if (type == 'g') {
        if (FPos >= limit)
            return Fail();
        length = FData[FPos];
        ++FPos;
    } else {
        if (!Align(4) || limit - FPos < 4)
            return Fail();
        length = static_cast<std::size_t>(Load(FPos, 4));
        FPos += 4;
    }
    // The text and its terminating zero.
    if (length >= limit - FPos || FData[FPos + length] != 0)
        return Fail();
    const char* text = reinterpret_cast<const char*>(FData + FPos);
    if (!ValidUtf8(text, length))
        return Fail();
    std::string read(text, length);
    if (type == 'o' && !ValidObjectPath(text, length))
        return Fail();
    if (type == 'g' && !ValidSignature(read))
        return Fail();
    FPos += length + 1;
    ++FStack.back().SignaturePos;
    value = std::move(read);
    return true;
}

bool TBusReader::Read(std::string& value)
{
    return Text('s', value);
}

bool TBusReader::ReadObjectPath(std::string& value)
{
    return Text('o', value);
}

bool TBusReader::ReadSignature(std::string& value)
{
    return Text('g', value);
}

bool TBusReader::Push(char kind, std::string signature, std::size_t limit)
{
    if (FStack.size() > MaxDepth)
        return Fail();
    FStack.push_back(TContainer{kind, std::move(signature), 0, limit});
    return true;
}

bool TBusReader::EnterArray(const char* element)
{
    if (PeekType() != 'a')
        return false;
    TContainer& parent = FStack.back();
    const std::size_t start = parent.SignaturePos;
    const std::size_t end = CompleteTypeEnd(parent.Signature, start);
    if (end == None)
        return Fail();
    std::string type = parent.Signature.substr(start + 1, end - start - 1);
    if (element && type != element)
        return false;
    if (!Align(4) || parent.Limit - FPos < 4)
        return Fail();
    const std::size_t length = static_cast<std::size_t>(Load(FPos, 4));
    FPos += 4;
    if (length > MaxArrayBytes)
        return Fail();
    // The padding up to the first element lies outside the array's length,
    // and is there even when the array is empty.
    if (!Align(Alignment(type[0])) || length > parent.Limit - FPos)
        return Fail();
    parent.SignaturePos = end;
    return Push('a', std::move(type), FPos + length);
}

bool TBusReader::EnterGroup(char open)
{
    if (PeekType() != open)
        return false;
    TContainer& parent = FStack.back();
    const std::size_t start = parent.SignaturePos;
    const std::size_t end = CompleteTypeEnd(parent.Signature, start);
    if (end == None)
        return Fail();
    std::string inside = parent.Signature.substr(start + 1, end - start - 2);
    if (!Align(8))
        return Fail();
    parent.SignaturePos = end;
    return Push(open, std::move(inside), parent.Limit);
}

bool TBusReader::EnterStruct()
{
    return EnterGroup('(');
}

bool TBusReader::EnterDictEntry()
{
    return EnterGroup('{');
}

bool TBusReader::EnterVariant(std::string* contents)
{
    if (PeekType() != 'v')
        return false;
    // The variant's signature is read as a 'g' value in the variant's place.
    TContainer& parent = FStack.back();
    const std::string saved = parent.Signature;
    const std::size_t savedPos = parent.SignaturePos;
    parent.Signature = "g";
    parent.SignaturePos = 0;
    std::string type;
    const bool read = Text('g', type);
    FStack.back().Signature = saved;
    FStack.back().SignaturePos = savedPos;
    if (!read)
        return Fail();
    // Exactly one complete type.
    if (type.empty() || CompleteTypeEnd(type, 0) != type.size())
        return Fail();
    FStack.back().SignaturePos = savedPos + 1;
    if (contents)
        *contents = type;
    return Push('v', std::move(type), FStack.back().Limit);
}

std::string TBusReader::PeekVariant()
{
    if (PeekType() != 'v')
        return {};
    const std::size_t pos = FPos;
    const std::vector<TContainer> stack = FStack;
    std::string contents;
    const bool entered = EnterVariant(&contents);
    FPos = pos;
    FStack = stack;
    if (!entered) {
        FFailed = false; // only looked
        return {};
    }
    return contents;
}

bool TBusReader::Exit()
{
    if (FFailed || FStack.size() < 2)
        return Fail();
    while (PeekType() != '\0') {
        if (!Skip())
            return Fail();
    }
    if (FFailed)
        return false;
    const TContainer& c = FStack.back();
    // An array's elements fill its length exactly.
    if (c.Kind == 'a' && FPos != c.Limit)
        return Fail();
    FStack.pop_back();
    return true;
}

bool TBusReader::Skip()
{
    const char type = PeekType();
    switch (type) {
    case 'y': {
        std::uint8_t v;
        return Read(v);
    }
    case 'b': {
        bool v;
        return Read(v);
    }
    case 'n': {
        std::int16_t v;
        return Read(v);
    }
    case 'q': {
        std::uint16_t v;
        return Read(v);
    }
    case 'i': {
        std::int32_t v;
        return Read(v);
    }
    case 'u': {
        std::uint32_t v;
        return Read(v);
    }
    case 'h': {
        std::uint32_t v;
        return ReadUnixFd(v);
    }
    case 'x': {
        std::int64_t v;
        return Read(v);
    }
    case 't': {
        std::uint64_t v;
        return Read(v);
    }
    case 'd': {
        double v;
        return Read(v);
    }
    case 's':
    case 'o':
    case 'g': {
        std::string v;
        return Text(type, v);
    }
    case 'a':
        return EnterArray() && Exit();
    case '(':
        return EnterStruct() && Exit();
    case '{':
        return EnterDictEntry() && Exit();
    case 'v':
        return EnterVariant() && Exit();
    default:
        return Fail();
    }
}

bool TBusReader::CheckAll()
{
    while (!FFailed && FStack.size() > 1) {
        if (!Exit())
            return false;
    }
    while (PeekType() != '\0') {
        if (!Skip())
            return false;
    }
    return !FFailed && FPos == FSize;
}
