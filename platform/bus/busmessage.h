#pragma once
#include "platform/bus/buswriter.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

enum TBusMessageType : std::uint8_t {
    mtInvalid = 0,
    mtMethodCall = 1,
    mtMethodReturn = 2,
    mtError = 3,
    mtSignal = 4,
};

// One D-Bus message: its header's fields and its body in wire form. Built
// here to be sent (MethodCall, then Append), or taken apart from what came
// in (Frame, then Parse), which checks all of it first: a message that
// Parse accepts can be read without surprises. Parse is ParseHeader, then
// TakeBody: the header alone says whether the body is wanted at all.
class TBusUnixFds;

class TBusMessage {
public:
    // The wire format's limit on a whole message.
    static constexpr std::size_t MaxSize = std::size_t{128} << 20;
    // The fixed part of the header, up to and including the length of the
    // header fields' array.
    static constexpr std::size_t FixedHeader = 16;
    // Header flags.
    static constexpr std::uint8_t NoReplyExpected = 0x1;
    // A call to a name nobody owns fails at once rather than start a service.
    static constexpr std::uint8_t NoAutoStart = 0x2;

    TBusMessage() = default;
    static TBusMessage MethodCall(const std::string& destination, const std::string& path,
                                  const std::string& interface, const std::string& member);
    static TBusMessage Signal(const std::string& path, const std::string& interface, const std::string& member);
    // An answer to the call with serial replySerial (arguments to append).
    static TBusMessage MethodReturn(std::uint32_t replySerial);
    // An error answer to the call with serial replySerial, with text as its
    // one argument.
    static TBusMessage Error(std::uint32_t replySerial, const std::string& name, const std::string& text);

    // Appends arguments to the body, in the message's byte order.
    TBusWriter Append() { return TBusWriter(FBody, FSignature, FBigEndian, FBroken); }

    // The whole message, ready for the socket; empty when it must not be sent
    // (a value the bus would refuse, or past the size limit).
    std::vector<std::uint8_t> Serialize(std::uint32_t serial) const;

    // How much of data the message at its start takes: 0 while the fixed
    // header has not all come, FrameBad when it is no message at all (the
    // stream can't be followed after it), else the whole message's size.
    static constexpr std::size_t FrameBad = ~std::size_t{0};
    static std::size_t Frame(const std::uint8_t* data, std::size_t size);
    // Takes apart one whole message (size from Frame). False, with out
    // unusable, for anything malformed.
    static bool Parse(const std::uint8_t* data, std::size_t size, TBusMessage& out);
    // The size of the header with its padding, where the body starts; data
    // holds a fixed header that Frame has taken.
    static std::size_t HeaderSize(const std::uint8_t* data);
    // Takes apart a message's header (size from HeaderSize), leaving the body
    // empty. False, with out unusable, for anything malformed.
    static bool ParseHeader(const std::uint8_t* data, std::size_t size, TBusMessage& out);
    // After ParseHeader: checks the body against the signature and takes it
    // in. False, the body left empty, for one that doesn't hold what the
    // signature says.
    bool TakeBody(const std::uint8_t* data, std::size_t size);

    TBusMessageType Type() const noexcept { return FType; }
    bool IsError() const noexcept { return FType == mtError; }
    std::uint8_t Flags() const noexcept { return FFlags; }
    void SetFlags(std::uint8_t flags) noexcept { FFlags = flags; }
    std::uint32_t Serial() const noexcept { return FSerial; }
    std::uint32_t ReplySerial() const noexcept { return FReplySerial; }
    const std::string& Path() const noexcept { return FPath; }
    const std::string& Interface() const noexcept { return FInterface; }
    const std::string& Member() const noexcept { return FMember; }
    const std::string& ErrorName() const noexcept { return FErrorName; }
    const std::string& Destination() const noexcept { return FDestination; }
    void SetDestination(const std::string& destination) { FDestination = destination; }
    // The sender's unique name, as the bus stamps it ("" if none).
    const std::string& Sender() const noexcept { return FSender; }
    void SetSender(const std::string& sender) { FSender = sender; }
    const std::string& Signature() const noexcept { return FSignature; }
    const std::vector<std::uint8_t>& Body() const noexcept { return FBody; }
    bool BigEndian() const noexcept { return FBigEndian; }
    // The file descriptors the header says came with the message; the body's
    // 'h' values are indexes into them. A message whose descriptors did not
    // all come is dropped by the connection before anyone sees it.
    std::uint32_t UnixFdCount() const noexcept { return FUnixFdCount; }
    // Hands descriptor index over to the caller, who closes it; -1 when there
    // is none by that index or it was taken already. The rest close with the
    // message's last copy.
    int TakeUnixFd(std::uint32_t index);
    // The connection gives the message the descriptors that came with it.
    void AttachUnixFds(std::shared_ptr<TBusUnixFds> fds) { FUnixFds = std::move(fds); }

    // Written in the other byte order from the machine's (for tests: the
    // reading side must take both).
    void SetBigEndian(bool big);

private:
    TBusMessageType FType = mtInvalid;
    std::uint8_t FFlags = 0;
    std::uint32_t FSerial = 0;
    std::uint32_t FReplySerial = 0;
    std::string FPath;
    std::string FInterface;
    std::string FMember;
    std::string FErrorName;
    std::string FDestination;
    std::string FSender;
    std::string FSignature;
    std::vector<std::uint8_t> FBody;
    std::uint32_t FBodyLength = 0; // what the header says the body takes
    bool FBigEndian = false;
    bool FBroken = false;
    std::uint32_t FUnixFdCount = 0;
    std::shared_ptr<TBusUnixFds> FUnixFds;
};
