/*
 * Builds D-Bus messages, writes them in wire form and takes received ones apart. Outgoing, a
 * factory sets the type, names and byte order, arguments are appended to the body, and Serialize
 * puts a checked header in front of it. Incoming, Frame finds the message's length from its first
 * 16 bytes, ParseHeader reads the fields, and TakeBody checks the body against the signature and
 * length the header gave. Both directions use the same name checks, so names refused on reading
 * aren't written either.
 */
#include "platform/bus/busmessage.h"

#include "platform/bus/busreader.h"
#include "platform/bus/busunixfds.h"

namespace {

constexpr bool NativeBigEndian = __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__;
constexpr std::uint8_t ProtocolVersion = 1;
constexpr std::size_t MaxName = 255;

// The header fields' codes.
enum : std::uint8_t {
    hfInvalid = 0,
    hfPath = 1,
    hfInterface = 2,
    hfMember = 3,
    hfErrorName = 4,
    hfReplySerial = 5,
    hfDestination = 6,
    hfSender = 7,
    hfSignature = 8,
    // The known codes double as bit numbers in ParseHeader's 32-bit mask of fields seen, so they
    // have to stay below 32.
    hfUnixFds = 9,
};

bool NameChar(char c, bool digit, bool dash)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || (digit && c >= '0' && c <= '9') ||
           (dash && c == '-');
}

// Dotted names: two elements or more, none empty, none starting with a
// digit (unless unique), within 255 letters.
bool DottedName(const std::string& name, bool dash, bool leadingDigits)
{
    if (name.empty() || name.size() > MaxName)
        return false;
    std::size_t elements = 1;
    // True while the current element has no letter yet. A dot met then means an empty element, as
    // in "a..b", and a name that ends so has a trailing dot.
    bool start = true;
    for (const char c : name) {
        if (c == '.') {
            if (start)
                return false;
            ++elements;
            start = true;
            continue;
        }
        // A digit is taken once the element has begun, or at its start for unique names: "a.1b"
        // fails as an interface, while the "1.42" of ":1.42" passes.
        if (!NameChar(c, !start || leadingDigits, dash))
            return false;
        start = false;
    }
    return !start && elements >= 2;
}

bool ValidInterface(const std::string& name)
{
    return DottedName(name, false, false);
}

bool ValidMember(const std::string& name)
{
    if (name.empty() || name.size() > MaxName)
        return false;
    for (std::size_t i = 0; i < name.size(); ++i) {
        if (!NameChar(name[i], i > 0, false))
            return false;
    }
    return true;
}

bool ValidBusName(const std::string& name)
{
    // The colon is cut off before the elements are checked, so the length is tested here on the
    // whole name: DottedName would see one letter less.
    if (!name.empty() && name[0] == ':')
        return name.size() <= MaxName && DottedName(name.substr(1), true, true);
    return DottedName(name, true, false);
}

std::uint32_t Load32(const std::uint8_t* p, bool big)
{
    // Each byte is widened before it is shifted: as a plain int, a top byte of 128 or more shifted
    // by 24 would run into the sign bit. Going byte by byte also works at any alignment.
    return big ? (std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3])
               : (std::uint32_t{p[3]} << 24 | std::uint32_t{p[2]} << 16 | std::uint32_t{p[1]} << 8 | p[0]);
}

std::size_t Align8(std::size_t n)
{
    // Rounds up to a multiple of 8: 61 gives 68 / 8 * 8 = 64, and 64 stays 64.
    return (n + 7) / 8 * 8;
}

} // namespace

TBusMessage TBusMessage::MethodCall(const std::string& destination, const std::string& path,
                                    const std::string& interface, const std::string& member)
{
    TBusMessage m;
    m.FType = mtMethodCall;
    m.FDestination = destination;
    m.FPath = path;
    m.FInterface = interface;
    m.FMember = member;
    m.FBigEndian = NativeBigEndian;
    return m;
}

TBusMessage TBusMessage::Signal(const std::string& path, const std::string& interface, const std::string& member)
{
    TBusMessage m;
    m.FType = mtSignal;
    m.FPath = path;
    m.FInterface = interface;
    m.FMember = member;
    m.FBigEndian = NativeBigEndian;
    return m;
}

TBusMessage TBusMessage::MethodReturn(std::uint32_t replySerial)
{
    TBusMessage m;
    m.FType = mtMethodReturn;
    m.FReplySerial = replySerial;
    m.FBigEndian = NativeBigEndian;
    return m;
}

TBusMessage TBusMessage::Error(std::uint32_t replySerial, const std::string& name, const std::string& text)
{
    TBusMessage m;
    m.FType = mtError;
    m.FReplySerial = replySerial;
    m.FErrorName = name;
    m.FBigEndian = NativeBigEndian;
    // The byte order has to be set before this, as the writer takes it when Append makes it.
    m.Append().String(text);
    return m;
}

int TBusMessage::TakeUnixFd(std::uint32_t index)
{
    // The index must be below the count the header declared, and a message without attached
    // descriptors gives -1 for every index.
    return FUnixFds && index < FUnixFdCount ? FUnixFds->Take(index) : -1;
}

void TBusMessage::SetBigEndian(bool big)
{
    // Call this before appending: bytes already in the body are not turned round, while Serialize
    // writes the header in the new order.
    FBigEndian = big;
}

std::vector<std::uint8_t> TBusMessage::Serialize(std::uint32_t serial) const
{
    // The body's size is tested before anything is written, so it fits the 32-bit length field
    // below. A zero serial is refused, as ParseHeader would refuse it.
    if (FBroken || serial == 0 || FBody.size() > MaxSize)
        return {};
    // The header checks what Parse checks: the bus would drop us for less.
    switch (FType) {
    // A call may leave out its interface; a signal may not.
    case mtMethodCall:
        if (FPath.empty() || !ValidMember(FMember))
            return {};
        break;
    case mtSignal:
        if (FPath.empty() || !ValidInterface(FInterface) || !ValidMember(FMember))
            return {};
        break;
    case mtError:
        if (!ValidInterface(FErrorName) || FReplySerial == 0)
            return {};
        break;
    case mtMethodReturn:
        if (FReplySerial == 0)
            return {};
        break;
    default:
        return {};
    }
    // Fields the type doesn't require are checked too when they are set, since they are written
    // whatever the type is.
    if ((!FInterface.empty() && !ValidInterface(FInterface)) || (!FMember.empty() && !ValidMember(FMember)) ||
        (!FDestination.empty() && !ValidBusName(FDestination)) || (!FSender.empty() && !ValidBusName(FSender)))
        return {};

    std::vector<std::uint8_t> out;
    std::string signature;
    bool broken = false;
    // This signature collects the types of the header being written and is dropped afterwards. The
    // one sent as a field is FSignature, which describes the body.
    TBusWriter w(out, signature, FBigEndian, broken);
    w.Byte(FBigEndian ? 'B' : 'l').Byte(FType).Byte(FFlags).Byte(ProtocolVersion);
    w.UInt32(static_cast<std::uint32_t>(FBody.size())).UInt32(serial);
    w.OpenArray("(yv)");
    // Writes one (code, variant) struct, or nothing for an empty value, so an unset field is left
    // out rather than sent empty. The two closes end the variant, then the struct.
    const auto field = [&](std::uint8_t code, char type, const std::string& value) {
        if (value.empty())
            return;
        w.OpenStruct().Byte(code).OpenVariant(std::string(1, type));
        if (type == 'o')
            w.ObjectPath(value);
        else if (type == 'g')
            w.Signature(value);
        else
            w.String(value);
        w.Close().Close();
    };
    field(hfPath, 'o', FPath);
    field(hfInterface, 's', FInterface);
    field(hfMember, 's', FMember);
    field(hfErrorName, 's', FErrorName);
    if (FReplySerial != 0)
        w.OpenStruct().Byte(hfReplySerial).OpenVariant("u").UInt32(FReplySerial).Close().Close();
    field(hfDestination, 's', FDestination);
    field(hfSender, 's', FSender);
    field(hfSignature, 'g', FSignature);
    w.Close();
    if (broken)
        return {};
    // The body starts on a multiple of 8. The filling must be zeros, as ParseHeader refuses
    // anything else there.
    out.resize(Align8(out.size()), 0);
    out.insert(out.end(), FBody.begin(), FBody.end());
    // A body within the limit can still pass it once the header is added.
    if (out.size() > MaxSize)
        return {};
    return out;
}

std::size_t TBusMessage::Frame(const std::uint8_t* data, std::size_t size)
{
    if (size < FixedHeader)
        return 0;
    // The order mark has to be known before the lengths can be read, as it says which way round
    // their bytes are.
    if ((data[0] != 'l' && data[0] != 'B') || data[3] != ProtocolVersion)
        return FrameBad;
    const bool big = data[0] == 'B';
    const std::size_t bodyLength = Load32(data + 4, big);
    const std::size_t fieldsLength = Load32(data + 12, big);
    // Both lengths are bounded before they are added up, so a huge value can't wrap the sum into a
    // small total.
    if (fieldsLength > TBusReader::MaxArrayBytes || bodyLength > MaxSize)
        return FrameBad;
    // The padding after the fields counts, though the field length leaves it out: 45 bytes of
    // fields and a body of 10 give 16 + 45 = 61, padded to 64, then 74 in all.
    const std::size_t total = Align8(FixedHeader + fieldsLength) + bodyLength;
    return total > MaxSize ? FrameBad : total;
}

std::size_t TBusMessage::HeaderSize(const std::uint8_t* data)
{
    return Align8(FixedHeader + Load32(data + 12, data[0] == 'B'));
}

bool TBusMessage::Parse(const std::uint8_t* data, std::size_t size, TBusMessage& out)
{
    const std::size_t total = Frame(data, size);
    // The buffer must hold exactly one message: bytes left over are refused just as missing ones
    // are.
    if (total == 0 || total == FrameBad || total != size)
        return false;
    TBusMessage m;
    const std::size_t header = HeaderSize(data);
    if (!ParseHeader(data, header, m) || !m.TakeBody(data + header, size - header))
        return false;
    // The result is built in a local and moved out at the end, so a failure leaves out as it was.
    out = std::move(m);
    return true;
}

bool TBusMessage::ParseHeader(const std::uint8_t* data, std::size_t size, TBusMessage& out)
{
    const std::size_t total = Frame(data, size);
    // Frame reads just the fixed header, so it can be asked with the body not there. Its total
    // includes the body, which is why size is compared with HeaderSize instead.
    if (total == 0 || total == FrameBad || size != HeaderSize(data))
        return false;
    const bool big = data[0] == 'B';
    TBusMessage m;
    m.FBigEndian = big;
    // The fields end here, before the padding; the body starts after it. With 45 bytes of fields
    // these are 61 and 64.
    const std::size_t headerEnd = FixedHeader + Load32(data + 12, big);
    const std::size_t bodyStart = size;

    TBusReader header(data, headerEnd, "yyyyuua(yv)", big);
    std::uint8_t endian = 0, type = 0, version = 0;
    std::uint32_t bodyLength = 0;
    // The order mark and version are read to move past them, as Frame has checked both. The calls
    // must follow the order of the signature given above.
    if (!header.Read(endian) || !header.Read(type) || !header.Read(m.FFlags) || !header.Read(version) ||
        !header.Read(bodyLength) || !header.Read(m.FSerial) || !header.EnterArray("(yv)"))
        return false;
    // A message of a type this side doesn't know is to be ignored.
    if (type < mtMethodCall || type > mtSignal || m.FSerial == 0)
        return false;
    m.FType = static_cast<TBusMessageType>(type);

    std::uint32_t seen = 0; // the known fields met so far: each at most once
    std::uint32_t unixFds = 0;
    while (!header.AtEnd()) {
        std::uint8_t code = 0;
        if (!header.EnterStruct() || !header.Read(code) || code == hfInvalid)
            return false;
        if (code >= hfPath && code <= hfUnixFds) {
            // Code 5 sets bit 32 in the mask, so a second field 5 finds it set and fails. Codes
            // above hfUnixFds are not tracked and may repeat.
            if (seen & (1u << code))
                return false;
            seen |= 1u << code;
        }
        // The variant's type is looked at before it is entered, so that a known field carrying
        // another type is refused and an unknown one can be skipped whole.
        const std::string contents = header.PeekVariant();
        const auto text = [&](char t, std::string& value) {
            if (contents != std::string(1, t) || !header.EnterVariant())
                return false;
            const bool read = t == 'o' ? header.ReadObjectPath(value)
                              : t == 'g' ? header.ReadSignature(value)
                                         : header.Read(value);
            return read && header.Exit();
        };
        const auto number = [&](std::uint32_t& value) {
            return contents == "u" && header.EnterVariant() && header.Read(value) && header.Exit();
        };
        bool ok;
        switch (code) {
        case hfPath: ok = text('o', m.FPath); break;
        case hfInterface: ok = text('s', m.FInterface) && ValidInterface(m.FInterface); break;
        case hfMember: ok = text('s', m.FMember) && ValidMember(m.FMember); break;
        case hfErrorName: ok = text('s', m.FErrorName) && ValidInterface(m.FErrorName); break;
        case hfReplySerial: ok = number(m.FReplySerial) && m.FReplySerial != 0; break;
        case hfDestination: ok = text('s', m.FDestination) && ValidBusName(m.FDestination); break;
        case hfSender: ok = text('s', m.FSender) && ValidBusName(m.FSender); break;
        case hfSignature: ok = text('g', m.FSignature); break;
        case hfUnixFds: ok = number(unixFds); break;
        default: ok = header.Skip(); break; // fields added later are to be ignored
        }
        // Leaves the struct, which must hold nothing after the variant for the next field to start
        // in the right place.
        if (!ok || !header.Exit())
            return false;
    }
    // Leaving the array must bring the reader exactly to the end the fixed header announced;
    // otherwise the array's length and its contents disagree.
    if (!header.Exit() || !header.AtEnd() || header.Failed() || header.Position() != headerEnd)
        return false;
    m.FUnixFdCount = unixFds;
    for (std::size_t i = headerEnd; i < bodyStart; ++i) {
        if (data[i] != 0)
            return false;
    }

    // Fields may come in any order, so what a type requires can be checked only after the loop.
    // The default is a method return, as the range check above left no other type.
    switch (m.FType) {
    case mtMethodCall:
        if (m.FPath.empty() || m.FMember.empty())
            return false;
        break;
    case mtSignal:
        if (m.FPath.empty() || m.FInterface.empty() || m.FMember.empty())
            return false;
        break;
    case mtError:
        if (m.FErrorName.empty() || m.FReplySerial == 0)
            return false;
        break;
    default:
        if (m.FReplySerial == 0)
            return false;
        break;
    }

    // Kept for TakeBody, which compares it with the bytes it is given. Until then the message has
    // its signature but an empty body.
    m.FBodyLength = bodyLength;
    out = std::move(m);
    return true;
}

bool TBusMessage::TakeBody(const std::uint8_t* data, std::size_t size)
{
    // The body holds exactly what the signature says (nothing without one).
    if (size != FBodyLength)
        return false;
    TBusReader body(data, size, FSignature, FBigEndian);
    if (!body.CheckAll())
        return false;
    // Copied only once the check has passed, so a refused body leaves FBody as it was.
    FBody.assign(data, data + size);
    return true;
}
