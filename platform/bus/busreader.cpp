/*
 * Decodes D-Bus wire values by moving two positions together: FPos through the bytes, and the top
 * frame's Pos through the signature letters. Entering a container first moves the parent's Pos
 * past the whole type, then pushes a frame with its own range of letters and byte limit; Exit
 * skips what is left and pops it. PeekType decides what comes next and every read goes through it,
 * so a reader that has failed, or a container at its end, yields no more values. Skipping is
 * handed to a TBusChecker, whose layout is kept from one call to the next.
 */
#include "platform/bus/busreader.h"

#include "platform/bus/buschecker.h"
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

// strchr also finds the zero that ends its own list, so '\0' has to be refused separately.
bool IsBasic(char type)
{
    // 'h' is a file descriptor's index into those sent with the message.
    return std::strchr("ybnqiuxtdsogh", type) != nullptr && type != '\0';
}

// Returns the position just after the one complete type at pos, or None. In "a{sv}i" from 0, the
// array recurses to 1, the entry checks its key at 2 and recurses to 3, the 'v' ends at 4 where
// '}' stands, and the answer is 5.
std::size_t TypeEnd(const char* s, std::size_t size, std::size_t pos, int arrays, int structs,
                    bool dictEntry = false)
{
    if (pos >= size)
        return None;
    const char c = s[pos];
    if (IsBasic(c) || c == 'v')
        return pos + 1;
    if (c == '{') {
        // A dictionary entry: a basic key and one complete value, and only
        // ever as an array's element.
        if (!dictEntry || structs >= MaxStructs || pos + 1 >= size || !IsBasic(s[pos + 1]))
            return None;
        // An entry counts as a structure towards the depth limit. dictEntry falls back to false
        // here, so the value can't be a bare entry itself.
        const std::size_t end = TypeEnd(s, size, pos + 2, arrays, structs + 1);
        if (end == None || end >= size || s[end] != '}')
            return None;
        return end + 1;
    }
    if (c == 'a') {
        if (arrays >= MaxArrays)
            return None;
        // An array ends where its element ends; an 'a' with nothing after it runs past size and
        // gives None.
        return TypeEnd(s, size, pos + 1, arrays + 1, structs, true);
    }
    if (c == '(') {
        if (structs >= MaxStructs)
            return None;
        std::size_t p = pos + 1;
        if (p < size && s[p] == ')')
            return None; // no empty structures
        // Each turn takes one whole member. When the ')' is missing, p reaches size and the result
        // is None.
        while (p < size && s[p] != ')') {
            p = TypeEnd(s, size, p, arrays, structs + 1);
            if (p == None)
                return None;
        }
        return p < size ? p + 1 : None;
    }
    return None;
}

} // namespace

TBusReader::TBusReader(const std::uint8_t* data, std::size_t size, const std::string& signature, bool bigEndian)
    : FData(data), FSize(size), FBigEndian(bigEndian)
{
    // Stamps start at 1, so FPlanStamp's initial 0 matches no signature.
    FSignatures.push_back(TSignature{signature, ++FLastStamp});
    // This bottom frame is never popped, which is why FStack.back() can be used everywhere without
    // a check.
    FStack.push_back(TContainer{'\0', 0, 0, signature.size(), 0, size});
    if (!ValidSignature(signature))
        Fail();
}

// The reader keeps a pointer to the body's bytes, not a copy, so the message must outlive it and
// stay unchanged.
TBusReader::TBusReader(const TBusMessage& message)
    : TBusReader(message.Body().data(), message.Body().size(), message.Signature(), message.BigEndian())
{
}

// Defined here because destroying FChecker needs the complete TBusChecker, which the header only
// declares.
TBusReader::~TBusReader() = default;

// Accepts any run of complete types, including none at all: an empty signature is valid.
bool TBusReader::ValidSignature(const char* signature, std::size_t length)
{
    if (length > MaxSignature)
        return false;
    for (std::size_t pos = 0; pos < length;) {
        pos = TypeEnd(signature, length, pos, 0, 0);
        if (pos == None)
            return false;
    }
    return true;
}

std::size_t TBusReader::CompleteTypeEnd(const char* signature, std::size_t length, std::size_t pos)
{
    // Inside an array of dictionary entries, the element is one.
    return TypeEnd(signature, length, pos, 0, 0, true);
}

bool TBusReader::ValidObjectPath(const char* path, std::size_t length)
{
    // "/" alone, or "/" followed by elements of [A-Za-z0-9_], none empty.
    if (length == 0 || path[0] != '/')
        return false;
    if (length == 1)
        return true;
    // With a trailing slash ruled out here, the loop finds every other empty element as two
    // slashes in a row. The lone "/" must have been accepted before this.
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
        // 0xC0 and 0xC1 are left out because they could only begin overlong forms.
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
        // length - i counts the lead byte too, so it must be greater than the number of bytes that
        // follow.
        if (length - i <= more)
            return false;
        for (std::size_t k = 1; k <= more; ++k) {
            if ((s[i + k] & 0xC0u) != 0x80u)
                return false;
            // For E2 82 AC, code goes from 2 to 130 to 8364, which is U+20AC.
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

// Strings and arrays align for the four-byte length they start with, and a boolean travels as four
// bytes. A signature's length is a single byte, so 'g' and 'v' need no padding.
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
        // An array ends by its bytes, not by its letters. With "ai" and 8 bytes of data, Pos is at
        // End after the first number but FPos is 4 short of Limit, so the letters start over. Code
        // that uses Pos must therefore call PeekType first.
        if (c.Pos >= c.End)
            c.Pos = c.Begin; // the next element
    }
    return c.Pos < c.End ? FSignatures[c.Text].Text[c.Pos] : '\0';
}

// Moves FPos up to the next multiple, from 5 to 8 for an alignment of 4, and requires zero
// padding. On false FPos stays put and FFailed is not set: the callers turn it into a failure.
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

// Puts the most significant byte first whatever the order on the wire: little-endian 2C 01 00 00
// gives 0x012C, 300. The caller must have checked that the bytes are there.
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
    // A fixed type's size is also its alignment. Align never moves FPos past Limit, so the
    // subtraction can't wrap.
    if (!Align(size) || FStack.back().Limit - FPos < size)
        return Fail();
    raw = Load(FPos, size);
    FPos += size;
    ++FStack.back().Pos;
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
    // Load has already put the bits in order as a number, so copying them gives the double without
    // any conversion.
    std::memcpy(&value, &raw, sizeof value);
    return true;
}

// Finds a text and steps over its bytes, but leaves the frame's Pos to the caller, since
// EnterVariant reads a 'g' where the signature has a 'v'. text points into the data and is not a
// copy.
bool TBusReader::TextAt(char type, const char*& text, std::size_t& length)
{
    const std::size_t limit = FStack.back().Limit;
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
    text = reinterpret_cast<const char*>(FData + FPos);
    if (!ValidUtf8(text, length) || (type == 'o' && !ValidObjectPath(text, length)) ||
        (type == 'g' && !ValidSignature(text, length)))
        return Fail();
    FPos += length + 1;
    return true;
}

bool TBusReader::Text(char type, std::string& value)
{
    if (PeekType() != type)
        return false;
    const char* text = nullptr;
    std::size_t length = 0;
    if (!TextAt(type, text, length))
        return false;
    ++FStack.back().Pos;
    value.assign(text, length);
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

// The bottom frame counts in FStack.size(), so a size above MaxDepth means 64 containers are
// already open. push_back may move the frames: callers must be done with references to the parent
// by then.
bool TBusReader::Push(char kind, std::size_t text, std::size_t begin, std::size_t end, std::size_t limit)
{
    if (FStack.size() > MaxDepth)
        return Fail();
    FStack.push_back(TContainer{kind, text, begin, end, begin, limit});
    return true;
}

bool TBusReader::EnterArray(const char* element)
{
    if (PeekType() != 'a')
        return false;
    TContainer& parent = FStack.back();
    const std::string& signature = FSignatures[parent.Text].Text;
    const std::size_t start = parent.Pos;
    const std::size_t end = CompleteTypeEnd(signature, start);
    if (end == None)
        return Fail();
    // Compared before any byte is read, so a mismatch leaves the array in place. For "a{sv}",
    // start is 0, end is 5, and the four letters from 1 are compared.
    if (element && signature.compare(start + 1, end - start - 1, element) != 0)
        return false;
    if (!Align(4) || parent.Limit - FPos < 4)
        return Fail();
    const std::size_t length = static_cast<std::size_t>(Load(FPos, 4));
    FPos += 4;
    if (length > MaxArrayBytes)
        return Fail();
    // The padding up to the first element lies outside the array's length,
    // and is there even when the array is empty.
    if (!Align(Alignment(signature[start + 1])) || length > parent.Limit - FPos)
        return Fail();
    parent.Pos = end;
    return Push('a', parent.Text, start + 1, end, FPos + length);
}

bool TBusReader::EnterGroup(char open)
{
    if (PeekType() != open)
        return false;
    TContainer& parent = FStack.back();
    const std::size_t start = parent.Pos;
    const std::size_t end = CompleteTypeEnd(FSignatures[parent.Text].Text, start);
    if (end == None)
        return Fail();
    if (!Align(8))
        return Fail();
    parent.Pos = end;
    // A structure carries no length of its own, so it shares the parent's limit. The range leaves
    // out both brackets: "(iu)" at 0 gives 1 up to 3.
    return Push(open, parent.Text, start + 1, end - 1, parent.Limit);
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
    const char* text = nullptr;
    std::size_t length = 0;
    if (!TextAt('g', text, length))
        return false;
    // Exactly one complete type.
    if (length == 0 || CompleteTypeEnd(text, length, 0) != length)
        return Fail();
    // Tested ahead of Push, so that no signature is added without a frame to remove it.
    if (FStack.size() > MaxDepth)
        return Fail();
    ++FStack.back().Pos;
    FSignatures.push_back(TSignature{std::string(text, length), ++FLastStamp});
    if (contents)
        *contents = FSignatures.back().Text;
    return Push('v', FSignatures.size() - 1, 0, length, FStack.back().Limit);
}

// Returns "" for a malformed variant without failing the reader; entering or skipping it
// afterwards reports the fault.
std::string TBusReader::PeekVariant()
{
    if (PeekType() != 'v')
        return {};
    // Only looks: the signature where the variant starts, if sound.
    const std::size_t limit = FStack.back().Limit;
    if (FPos >= limit)
        return {};
    const std::size_t length = FData[FPos];
    if (length == 0 || length >= limit - FPos - 1 || FData[FPos + 1 + length] != 0)
        return {};
    const char* text = reinterpret_cast<const char*>(FData + FPos + 1);
    if (!ValidUtf8(text, length) || CompleteTypeEnd(text, length, 0) != length)
        return {};
    return std::string(text, length);
}

// Trying to leave the top level fails the reader for good.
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
    // Variants close in the reverse order of opening, so the last signature is this one's.
    if (c.Kind == 'v')
        FSignatures.pop_back();
    FStack.pop_back();
    return true;
}

bool TBusReader::Skip()
{
    // Checked as the checker lays it out, whole, in time that doesn't grow
    // with its nesting.
    const char type = PeekType();
    if (type == '\0')
        return Fail();
    TContainer& c = FStack.back();
    const TSignature& signature = FSignatures[c.Text];
    const std::size_t depth = FStack.size() - 1;
    // In an array of "(iu)" each element starts at the same letter, signature and depth, so one
    // plan serves them all. The stamp is compared because a later variant can reuse the same index
    // in FSignatures.
    if (!FChecker || FPlanStamp != signature.Stamp || FPlanBegin != c.Pos || FPlanDepth != depth) {
        const std::size_t end = CompleteTypeEnd(signature.Text, c.Pos);
        if (end == None)
            return Fail();
        if (!FChecker)
            FChecker = std::make_unique<TBusChecker>(FBigEndian);
        FChecker->Plan(signature.Text.data(), c.Pos, end, depth);
        FPlanStamp = signature.Stamp;
        FPlanBegin = c.Pos;
        FPlanEnd = end;
        FPlanDepth = depth;
    }
    if (!FChecker->Run(FData, FPos, c.Limit))
        return Fail();
    c.Pos = FPlanEnd;
    return true;
}

// Closes any open containers, then skips the remaining values, so nothing is left to read
// afterwards. Bytes beyond the last value give false without marking the reader as failed.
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
