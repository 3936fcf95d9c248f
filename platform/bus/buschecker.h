#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

// Checks that data holds well-formed values of a signature, in time linear in
// the data whatever their nesting. The signature is first laid out as a flat
// list of steps in which a structure is nothing but its alignment, and an
// array's element is the same few steps taken again and again: a structure
// 31 deep costs one step, not 31 containers entered and left.
//
// The rules are the reader's (TBusReader): lengths within their container,
// zero padding, booleans of 0 or 1, strings of UTF-8 with their terminating
// zero, sound object paths and signatures, nesting within the limit.
class TBusChecker {
public:
    explicit TBusChecker(bool bigEndian) : FBigEndian(bigEndian) {}

    // Lays out the complete types in signature[begin, end), which must be
    // valid; depth is how many containers the values lie in.
    void Plan(const char* signature, std::size_t begin, std::size_t end, std::size_t depth);
    // Whether the planned values lie well-formed at data[pos], within limit;
    // pos moves past them.
    bool Run(const std::uint8_t* data, std::size_t& pos, std::size_t limit);

private:
    struct TStep {
        char Type;          // a basic type, '(' for a structure's alignment, 'a' or 'v'
        std::uint8_t Align; // an array's element's alignment
        std::uint16_t End;  // an array's: the step after its element's
        std::uint32_t Depth; // the containers around the value, an array or variant itself included
    };
    using TSteps = std::vector<TStep>;
    static std::size_t Lay(TSteps& steps, const char* signature, std::size_t pos, std::size_t depth);
    bool Steps(const TSteps& steps, std::size_t from, std::size_t to, const std::uint8_t* data, std::size_t& pos,
               std::size_t limit, std::size_t level);
    bool Variant(const std::uint8_t* data, std::size_t& pos, std::size_t limit, std::size_t depth, std::size_t level);

    bool FBigEndian;
    TSteps FSteps;
    // The steps of the variants being checked, one list for each level of
    // variants in variants, kept for the next (a deque: a level's list stays
    // where it is while deeper ones are added).
    std::deque<TSteps> FVariants;
};
