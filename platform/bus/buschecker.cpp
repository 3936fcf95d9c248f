/*
 * Validates marshalled D-Bus values against a signature without building them. Plan has Lay
 * flatten the signature into steps; Run has Steps walk the bytes along them, moving pos past each
 * value and stopping at the first fault. An array repeats its element's steps, while a variant
 * brings its own signature in the data, which Variant checks, lays out and walks through a nested
 * Steps. Plan must come before Run, and one plan can serve several runs. After a failure pos may
 * already have moved, so it marks no value's start.
 */
#include "platform/bus/buschecker.h"

#include "platform/bus/busreader.h"

namespace {

// The size of these types is also their alignment. 0 means a type without a fixed size, which
// Steps takes as a failure.
std::size_t FixedSize(char type)
{
    switch (type) {
    case 'y': return 1;
    case 'n':
    case 'q': return 2;
    case 'b':
    case 'i':
    case 'u':
    case 'h': return 4; // a descriptor's index
    case 'x':
    case 't':
    case 'd': return 8;
    default: return 0;
    }
}

} // namespace

void TBusChecker::Plan(const char* signature, std::size_t begin, std::size_t end, std::size_t depth)
{
    FSteps.clear();
    for (std::size_t pos = begin; pos < end;)
        pos = Lay(FSteps, signature, pos, depth);
}

// Lays out the one complete type at signature[pos]; returns where it ends.
std::size_t TBusChecker::Lay(TSteps& steps, const char* signature, std::size_t pos, std::size_t depth)
{
    const char c = signature[pos];
    const auto level = static_cast<std::uint32_t>(depth);
    if (c == 'a') {
        // An index, not a reference: laying out the element can grow the vector and move its
        // storage.
        const std::size_t at = steps.size();
        steps.push_back(TStep{'a', static_cast<std::uint8_t>(TBusReader::Alignment(signature[pos + 1])), 0,
                              level + 1});
        const std::size_t end = Lay(steps, signature, pos + 1, depth + 1);
        // For "ai" the array is step 0 and its element step 1, so End is 2.
        steps[at].End = static_cast<std::uint16_t>(steps.size());
        return end;
    }
    // A dictionary entry is laid out like a structure. Merging loses no depth, because the values
    // inside carry it: "((i))" at depth 0 becomes '(' with Depth 1 and 'i' with Depth 2.
    if (c == '(' || c == '{') {
        // Nothing of a structure is on the wire but its alignment: one in a
        // structure that starts where it does adds nothing.
        if (steps.empty() || steps.back().Type != '(')
            steps.push_back(TStep{'(', 8, 0, level + 1});
        const char close = c == '(' ? ')' : '}';
        ++pos;
        while (signature[pos] != close)
            pos = Lay(steps, signature, pos, depth + 1);
        return pos + 1;
    }
    steps.push_back(TStep{c, 0, 0, c == 'v' ? level + 1 : level});
    return pos + 1;
}

bool TBusChecker::Run(const std::uint8_t* data, std::size_t& pos, std::size_t limit)
{
    return Steps(FSteps, 0, FSteps.size(), data, pos, limit, 0);
}

bool TBusChecker::Steps(const TSteps& steps, std::size_t from, std::size_t to, const std::uint8_t* data,
                        std::size_t& pos, std::size_t limit, std::size_t level)
{
    // Counted from data[0], not from the address in memory: pos 5 aligned to 4 becomes 8, and
    // bytes 5 to 7 must be zero. On success pos is within limit, so the subtractions limit - pos
    // that follow can't wrap.
    const auto align = [&](std::size_t alignment) {
        const std::size_t aligned = (pos + alignment - 1) / alignment * alignment;
        if (aligned > limit)
            return false;
        for (; pos < aligned; ++pos) {
            if (data[pos] != 0)
                return false;
        }
        return true;
    };
    // Checks no bounds: each caller has made sure that four bytes are left.
    const auto load32 = [&](std::size_t at) {
        const std::uint8_t* p = data + at;
        return FBigEndian ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
                          : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
    };
    for (std::size_t i = from; i < to; ++i) {
        const TStep& step = steps[i];
        // Tested while walking, since variants add nesting that only the data reveals.
        if (step.Depth > TBusReader::MaxDepth)
            return false;
        switch (step.Type) {
        case '(':
            if (!align(8))
                return false;
            break;
        case 's':
        case 'o': {
            if (!align(4) || limit - pos < 4)
                return false;
            const std::size_t length = load32(pos);
            pos += 4;
            // The terminating zero must fit as well, hence >=: with 4 bytes left, a string has at
            // most 3. Comparing with what is left avoids a sum that could overflow.
            if (length >= limit - pos || data[pos + length] != 0)
                return false;
            const char* text = reinterpret_cast<const char*>(data + pos);
            if (!TBusReader::ValidUtf8(text, length) ||
                (step.Type == 'o' && !TBusReader::ValidObjectPath(text, length)))
                return false;
            pos += length + 1;
            break;
        }
        case 'g': {
            if (pos >= limit)
                return false;
            const std::size_t length = data[pos++];
            if (length >= limit - pos || data[pos + length] != 0)
                return false;
            const char* text = reinterpret_cast<const char*>(data + pos);
            if (!TBusReader::ValidUtf8(text, length) || !TBusReader::ValidSignature(text, length))
                return false;
            pos += length + 1;
            break;
        }
        case 'a': {
            if (!align(4) || limit - pos < 4)
                return false;
            const std::size_t length = load32(pos);
            pos += 4;
            // The padding up to the first element lies outside the length.
            if (length > TBusReader::MaxArrayBytes || !align(step.Align) || length > limit - pos)
                return false;
            const std::size_t end = pos + length;
            // Every element takes a byte at least: this ends.
            while (pos < end) {
                // The array's end is the limit here, so an element that would reach past it fails,
                // and the loop can only finish exactly at end.
                if (!Steps(steps, i + 1, step.End, data, pos, end, level))
                    return false;
            }
            // Goes past the element's steps, which an empty array never ran. For "ai" i becomes 1
            // and the loop's ++i makes it 2, the array's End.
            i = step.End - 1u;
            break;
        }
        case 'v':
            if (!Variant(data, pos, limit, step.Depth, level))
                return false;
            break;
        default: {
            const std::size_t size = FixedSize(step.Type);
            if (size == 0 || !align(size) || limit - pos < size)
                return false;
            // The four bytes are there: size is 4 for 'b' and was checked against the limit above.
            if (step.Type == 'b' && load32(pos) > 1)
                return false;
            pos += size;
            break;
        }
        }
    }
    return true;
}

bool TBusChecker::Variant(const std::uint8_t* data, std::size_t& pos, std::size_t limit, std::size_t depth,
                          std::size_t level)
{
    // The contents' signature, then exactly one complete type of it. Laying
    // it out costs no more than the bytes the signature took.
    if (pos >= limit)
        return false;
    const std::size_t length = data[pos++];
    if (length == 0 || length >= limit - pos || data[pos + length] != 0)
        return false;
    const char* type = reinterpret_cast<const char*>(data + pos);
    if (!TBusReader::ValidUtf8(type, length) || TBusReader::CompleteTypeEnd(type, length, 0) != length)
        return false;
    pos += length + 1;
    // The lists of outer variants are still being walked, so the contents need one of their own: a
    // variant at level 0 fills list 0, one inside it list 1.
    if (FVariants.size() <= level)
        FVariants.resize(level + 1);
    TSteps& steps = FVariants[level];
    steps.clear();
    // depth already counts this variant, so nesting adds up across variants instead of starting
    // again at 0 in each.
    Lay(steps, type, 0, depth);
    return Steps(steps, 0, steps.size(), data, pos, limit, level + 1);
}
