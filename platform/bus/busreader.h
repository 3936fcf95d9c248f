#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class TBusChecker;
class TBusMessage;

// Reads D-Bus values in their wire form, one after the other, the way their
// signature lays them out: the body of a message, or (when a message comes
// in) its header.
//
// Every read checks the type it is asked for against the signature and every
// byte against the end of the data and of the container it is in; nothing
// is ever read out of bounds. A value of another type than asked for is left
// unread (the call returns false, the reader stays usable); malformed data
// (a length past the end, padding that is not zero, a string without its
// terminating zero or not UTF-8, a bad object path or signature, nesting
// too deep) makes the reader fail for good, and every later call returns
// false.
class TBusReader {
public:
    // The wire format's limits: an array's data, and containers (arrays,
    // structures, dictionary entries, variants) inside each other.
    static constexpr std::size_t MaxArrayBytes = std::size_t{64} << 20;
    static constexpr std::size_t MaxDepth = 64;

    // data is read from its start, which must lie on an 8-byte boundary of the
    // message (a body does, and so does the header).
    TBusReader(const std::uint8_t* data, std::size_t size, const std::string& signature, bool bigEndian);
    // A message's body.
    explicit TBusReader(const TBusMessage& message);
    ~TBusReader();
    TBusReader(const TBusReader&) = delete;
    TBusReader& operator=(const TBusReader&) = delete;

    // The type letter of the next value in the current container ('(' for a
    // structure, '{' for a dictionary entry), or '\0' at its end.
    char PeekType();
    bool AtEnd() { return PeekType() == '\0'; }
    bool Failed() const noexcept { return FFailed; }
    // Bytes read so far, padding included.
    std::size_t Position() const noexcept { return FPos; }

    bool Read(std::uint8_t& value);
    bool Read(bool& value);
    bool Read(std::int16_t& value);
    bool Read(std::uint16_t& value);
    bool Read(std::int32_t& value);
    bool Read(std::uint32_t& value);
    bool Read(std::int64_t& value);
    bool Read(std::uint64_t& value);
    bool Read(double& value);
    // A string ('s').
    bool Read(std::string& value);
    bool ReadObjectPath(std::string& value);
    bool ReadSignature(std::string& value);
    // A file descriptor ('h'): its index into the message's descriptors.
    bool ReadUnixFd(std::uint32_t& index);

    // Enters an array whose elements have the signature element (any, when
    // null); each Read then takes the next element's parts, until AtEnd.
    bool EnterArray(const char* element = nullptr);
    bool EnterStruct();
    bool EnterDictEntry();
    // Enters a variant; contents, when given, receives the signature of the
    // value it holds.
    bool EnterVariant(std::string* contents = nullptr);
    // The signature of the next value if it is a variant, else "". Reads
    // nothing.
    std::string PeekVariant();
    // Leaves the current container, skipping what is left of it.
    bool Exit();
    // Skips the next value, whole, checking it as it goes.
    bool Skip();

    // Whether the whole data holds exactly the values of the signature, each
    // one well-formed.
    bool CheckAll();

    // Checks on the wire format's texts.
    static bool ValidSignature(const char* signature, std::size_t length);
    static bool ValidSignature(const std::string& signature)
    {
        return ValidSignature(signature.data(), signature.size());
    }
    static bool ValidObjectPath(const char* path, std::size_t length);
    static bool ValidUtf8(const char* text, std::size_t length);
    // Where the single complete type starting at pos in signature ends, or
    // npos (malformed, or nested beyond the limit of 32 arrays and 32
    // structures).
    static std::size_t CompleteTypeEnd(const char* signature, std::size_t length, std::size_t pos);
    static std::size_t CompleteTypeEnd(const std::string& signature, std::size_t pos)
    {
        return CompleteTypeEnd(signature.data(), signature.size(), pos);
    }
    // The boundary a value of this type starts on.
    static std::size_t Alignment(char type);

private:
    // A container being read: where its types lie in one of the signatures
    // (the top one's, or a variant's), and the data it may use. Nothing is
    // copied on entering one, so that the cost of a value does not grow with
    // the containers around it.
    struct TContainer {
        char Kind;           // '\0' for the top, 'a', '(', '{' or 'v'
        std::size_t Text;    // which of FSignatures
        std::size_t Begin;   // its types: Begin up to End
        std::size_t End;
        std::size_t Pos;     // the next type
        std::size_t Limit;   // the end of the data the container may use
    };
    bool Fail();
    bool Align(std::size_t alignment);
    bool Fixed(char type, std::size_t size, std::uint64_t& raw);
    template <typename T>
    bool FixedAs(char type, T& value);
    bool Text(char type, std::string& value);
    bool TextAt(char type, const char*& text, std::size_t& length);
    bool EnterGroup(char open);
    bool Push(char kind, std::size_t text, std::size_t begin, std::size_t end, std::size_t limit);
    std::uint64_t Load(std::size_t at, std::size_t size) const;

    const std::uint8_t* FData;
    std::size_t FSize;
    bool FBigEndian;
    std::size_t FPos = 0;
    bool FFailed = false;
    std::vector<TContainer> FStack;
    // The top signature, then one for each variant entered and not yet left;
    // each stamped with a number of its own, which tells it from one that
    // later takes its place.
    struct TSignature {
        std::string Text;
        std::uint64_t Stamp;
    };
    std::vector<TSignature> FSignatures;
    std::uint64_t FLastStamp = 0;
    // Skip's checker, and what it was last laid out for: the same type
    // skipped again (an array's next element) is not laid out anew.
    std::unique_ptr<TBusChecker> FChecker;
    std::uint64_t FPlanStamp = 0;
    std::size_t FPlanBegin = 0;
    std::size_t FPlanEnd = 0;
    std::size_t FPlanDepth = 0;
};
