// The D-Bus wire format as the program writes and reads it: a message laid
// out byte for byte in both byte orders, values written and read back, and
// the malformed input the reader must refuse rather than misread.
#include "platform/bus/busmessage.h"
#include "platform/bus/busreader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <string>
#include <vector>

namespace {

using TBytes = std::vector<std::uint8_t>;

// The signal /a a.b.C(u 0x01020304) with serial 5, laid out by hand after
// the wire format: header fields PATH, INTERFACE, MEMBER, SIGNATURE, each a
// (yv) structure on an 8-byte boundary, the body after the header's padding.
const TBytes LittleEndianSignal = {
    'l', 4, 0, 1, 4, 0, 0, 0, 5, 0, 0, 0, 0x37, 0, 0, 0,                 // fixed header, fields' length 55
    1, 1, 'o', 0, 2, 0, 0, 0, '/', 'a', 0, 0, 0, 0, 0, 0,                // PATH "/a", padding
    2, 1, 's', 0, 3, 0, 0, 0, 'a', '.', 'b', 0, 0, 0, 0, 0,              // INTERFACE "a.b"
    3, 1, 's', 0, 1, 0, 0, 0, 'C', 0, 0, 0, 0, 0, 0, 0,                  // MEMBER "C"
    8, 1, 'g', 0, 1, 'u', 0, 0,                                          // SIGNATURE "u", header padding
    4, 3, 2, 1};                                                         // the body
// The same message with its 32-bit numbers turned round: body length, serial, fields' length,
// string lengths and the body's value. Single bytes and text stay as they are, so the offsets
// agree in both arrays: the fields end at 71, the body starts at 72.
const TBytes BigEndianSignal = {
    'B', 4, 0, 1, 0, 0, 0, 4, 0, 0, 0, 5, 0, 0, 0, 0x37,
    1, 1, 'o', 0, 0, 0, 0, 2, '/', 'a', 0, 0, 0, 0, 0, 0,
    2, 1, 's', 0, 0, 0, 0, 3, 'a', '.', 'b', 0, 0, 0, 0, 0,
    3, 1, 's', 0, 0, 0, 0, 1, 'C', 0, 0, 0, 0, 0, 0, 0,
    8, 1, 'g', 0, 1, 'u', 0, 0,
    1, 2, 3, 4};

TEST(BusMessage, LaidOutByteForByteInBothOrders)
{
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        const TBytes& expected = big ? BigEndianSignal : LittleEndianSignal;
        TBusMessage m = TBusMessage::Signal("/a", "a.b", "C");
        m.SetBigEndian(big);
        // The writer from Append extends the body and, with it, the signature: this one UInt32 is
        // where the SIGNATURE field's "u" and the body length 4 come from.
        m.Append().UInt32(0x01020304);
        EXPECT_EQ(m.Serialize(5), expected);

        // Frame works out the whole message's size from the fixed header: 16 bytes, 55 of fields,
        // one of padding up to 72, then a body of 4 gives 76.
        ASSERT_EQ(TBusMessage::Frame(expected.data(), expected.size()), expected.size());
        TBusMessage read;
        ASSERT_TRUE(TBusMessage::Parse(expected.data(), expected.size(), read));
        EXPECT_EQ(read.Type(), mtSignal);
        EXPECT_EQ(read.Serial(), 5u);
        EXPECT_EQ(read.Path(), "/a");
        EXPECT_EQ(read.Interface(), "a.b");
        EXPECT_EQ(read.Member(), "C");
        EXPECT_EQ(read.Signature(), "u");
        std::uint32_t value = 0;
        TBusReader body(read);
        EXPECT_TRUE(body.Read(value));
        EXPECT_EQ(value, 0x01020304u);
        EXPECT_TRUE(body.AtEnd());
    }
}

TEST(BusMessage, FrameWaitsForTheFixedHeaderAndRefusesWhatIsNoMessage)
{
    // 15 bytes are one short of the fixed header, so the size can't be known yet. 0 asks for more
    // data, while FrameBad means that no further data can mend the message; a caller has to tell
    // the two apart.
    EXPECT_EQ(TBusMessage::Frame(LittleEndianSignal.data(), 15), 0u);
    TBytes bad = LittleEndianSignal;
    bad[0] = 'x';
    EXPECT_EQ(TBusMessage::Frame(bad.data(), bad.size()), TBusMessage::FrameBad);
    bad = LittleEndianSignal;
    bad[3] = 2; // another protocol version
    EXPECT_EQ(TBusMessage::Frame(bad.data(), bad.size()), TBusMessage::FrameBad);
    bad = LittleEndianSignal;
    // Bytes 4 to 7 hold the body's length, so this makes 0x08000004, or 134217732: four more than
    // 128 MiB. Frame has to refuse it from the header, not answer with a size the caller would
    // wait for.
    bad[7] = 0x08; // a body of 128 MiB and more
    EXPECT_EQ(TBusMessage::Frame(bad.data(), bad.size()), TBusMessage::FrameBad);
    bad = LittleEndianSignal;
    bad[15] = 0x04; // header fields past 64 MiB
    EXPECT_EQ(TBusMessage::Frame(bad.data(), bad.size()), TBusMessage::FrameBad);
}

// Header faults, each one byte (or a few) away from the good message.
TEST(BusMessage, ParseRefusesMalformedHeaders)
{
    // Offsets count into LittleEndianSignal: PATH starts at 16, INTERFACE at 32, MEMBER at 48,
    // SIGNATURE at 64, the body at 72. The text of a string or path stands 8 bytes into its field,
    // so b[25] turns "/a" into "/-" and b[41] turns "a.b" into "a_b". Change the signal and these
    // must move with it.
    const struct {
        const char* Name;
        // Breaks a copy in place. Some breaks still frame as a whole message, which leaves the
        // refusal to Parse: eight body bytes under the signature "u" frame as 80 but leave four
        // unread, and a field length of 54 still pads to 72 while it cuts off the signature's
        // closing zero.
        std::function<void(TBytes&)> Break;
    } cases[] = {
        {"serial 0", [](TBytes& b) { b[8] = 0; }},
        {"unknown message type", [](TBytes& b) { b[1] = 9; }},
        {"a path that is no object path", [](TBytes& b) { b[25] = '-'; }},
        {"a path given as a string", [](TBytes& b) { b[18] = 's'; }},
        {"an interface with one element", [](TBytes& b) { b[41] = '_'; }},
        {"a member that starts with a digit", [](TBytes& b) { b[56] = '1'; }},
        {"a signature field of another type", [](TBytes& b) { b[66] = 'x'; }},
        {"a string without its zero", [](TBytes& b) { b[26] = 'b'; }},
        {"padding between fields not zero", [](TBytes& b) { b[30] = 1; }},
        {"padding after the header not zero", [](TBytes& b) { b[71] = 1; }},
        {"a signature the body doesn't fill", [](TBytes& b) { b[69] = 't'; }},
        {"a signal without its member", [](TBytes& b) { b[48] = 100; }}, // an unknown field instead
        {"a body longer than the signature", [](TBytes& b) { b[4] = 8; b.insert(b.end(), {0, 0, 0, 0}); }},
        {"a field array one byte short", [](TBytes& b) { b[12] = 0x36; }},
    };
    TBusMessage good;
    // The unbroken message must parse first; otherwise the cases below could be refused for a
    // reason that has nothing to do with their fault.
    ASSERT_TRUE(TBusMessage::Parse(LittleEndianSignal.data(), LittleEndianSignal.size(), good));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBytes bytes = LittleEndianSignal;
        c.Break(bytes);
        TBusMessage m;
        const std::size_t frame = TBusMessage::Frame(bytes.data(), bytes.size());
        EXPECT_FALSE(frame == bytes.size() && TBusMessage::Parse(bytes.data(), bytes.size(), m));
    }
}

// A header field added after the fields of the signal /a a.b.C (no body).
TBytes WithField(const TBytes& field)
{
    const TBytes bytes = TBusMessage::Signal("/a", "a.b", "C").Serialize(1);
    EXPECT_EQ(bytes.size(), 64u); // the fields end at 58, padded to 64
    TBytes result = bytes;
    // The old padding from 58 to 64 now stands between two fields, which puts the new one on the
    // 8-byte boundary its structure needs.
    result.insert(result.end(), field.begin(), field.end());
    // Byte 12 is the low byte of the fields' length in little-endian order, so this counts on
    // Serialize using that order by default, and on a length of at most 255. An 8-byte field makes
    // it 72 - 16 = 56. It is set before the resize because the padding after the last field isn't
    // counted.
    result[12] = static_cast<std::uint8_t>(result.size() - 16);
    result.resize((result.size() + 7) / 8 * 8, 0);
    return result;
}

TEST(BusMessage, ParseCountsDescriptorsAndRefusesRepeatedFieldsAndFieldZero)
{
    const struct {
        const char* Name;
        TBytes Field;
        bool Good;
        std::uint32_t Fds;
    } cases[] = {
        // The connection drops the message if they did not come with it.
        {"a descriptor", {9, 1, 'u', 0, 1, 0, 0, 0}, true, 1},
        {"no descriptors", {9, 1, 'u', 0, 0, 0, 0, 0}, true, 0},
        {"descriptors twice", {9, 1, 'u', 0, 1, 0, 0, 0, 9, 1, 'u', 0, 1, 0, 0, 0}, false, 0},
        {"the member twice", {3, 1, 's', 0, 1, 0, 0, 0, 'C', 0}, false, 0},
        {"a field of a later version", {100, 1, 's', 0, 1, 0, 0, 0, 'C', 0}, true, 0},
        {"field code 0, which is no field", {0, 1, 's', 0, 1, 0, 0, 0, 'C', 0}, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        const TBytes bytes = WithField(c.Field);
        TBusMessage read;
        EXPECT_EQ(TBusMessage::Parse(bytes.data(), bytes.size(), read), c.Good);
        if (c.Good) {
            EXPECT_EQ(read.UnixFdCount(), c.Fds);
            // None has been attached: there is nothing to take.
            EXPECT_EQ(read.TakeUnixFd(0), -1);
        }
    }
}

// The writer takes a bad value without complaint and Serialize reports it by returning no bytes,
// so a caller must check for an empty result before sending. Bad arguments of MethodCall
// (destination, path, interface, member) come to light at the same place.
TEST(BusMessage, SerializeRefusesWhatTheBusWouldDropUsFor)
{
    const struct {
        const char* Name;
        std::function<TBusMessage()> Make;
    } cases[] = {
        {"a string that is not UTF-8", [] {
             TBusMessage m = TBusMessage::MethodCall("a.b", "/a", "a.b", "C");
             // C0 80 is the overlong two-byte form of U+0000, which UTF-8 forbids.
             m.Append().String("\xC0\x80");
             return m;
         }},
        {"a string with a zero byte", [] {
             TBusMessage m = TBusMessage::MethodCall("a.b", "/a", "a.b", "C");
             m.Append().String(std::string("a\0b", 3));
             return m;
         }},
        {"a bad object path", [] {
             TBusMessage m = TBusMessage::MethodCall("a.b", "/a", "a.b", "C");
             m.Append().ObjectPath("/a//b");
             return m;
         }},
        {"a call to a bad path", [] { return TBusMessage::MethodCall("a.b", "a", "a.b", "C"); }},
        {"a bad member", [] { return TBusMessage::MethodCall("a.b", "/a", "a.b", "C-D"); }},
        {"a bad destination", [] { return TBusMessage::MethodCall("a..b", "/a", "a.b", "C"); }},
        {"a variant of two types", [] {
             TBusMessage m = TBusMessage::MethodCall("a.b", "/a", "a.b", "C");
             m.Append().OpenVariant("ii").Int32(1).Int32(2).Close();
             return m;
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        EXPECT_TRUE(c.Make().Serialize(1).empty());
    }
}

// Values written and read back, each in both byte orders, with the padding
// rules between them: whatever was written comes back, and the whole body
// checks.
TEST(BusWire, ValuesComeBackAsWritten)
{
    for (const bool big : {false, true}) {
        SCOPED_TRACE(big ? "big-endian" : "little-endian");
        TBusMessage m = TBusMessage::Signal("/a", "a.b", "C");
        m.SetBigEndian(big);
        TBusWriter w = m.Append();
        // Values pad to their own size first: the Byte ends at 1 and the Bool starts at 4, the
        // UInt32 ends at 20 and the Int64 starts at 24. The two 16-bit values need none and fill
        // bytes 8 to 11.
        w.Byte(0xFE).Bool(true).Int16(-2).UInt16(0xFFFE).Int32(-3).UInt32(0xFFFFFFFDu);
        w.Int64(std::numeric_limits<std::int64_t>::min()).UInt64(0xFEDCBA9876543210u).Double(-0.5);
        w.String("Batterie fast leer – 5 %").ObjectPath("/org/x_1/y").Signature("a{sv}");
        w.Byte(1).OpenArray("t").Close(); // an empty array still pads to its elements' boundary
        // A structure starts on an 8-byte boundary. Inside, the Double moves from 4 to 8 and the
        // last UInt32 ends at 20, so the second structure follows 4 bytes of padding.
        w.OpenArray("(udu)");
        for (std::uint32_t i = 1; i <= 2; ++i)
            w.OpenStruct().UInt32(i).Double(i * 1.5).UInt32(i + 10).Close();
        w.Close();
        w.OpenArray("{sv}");
        w.OpenDictEntry().String("Percentage").OpenVariant("d").Double(42.25).Close().Close();
        // Containers close from the inside out: the four Close calls on the next line end the
        // array, the variant "as", the variant "v" and the entry.
        w.OpenDictEntry().String("Nested").OpenVariant("v").OpenVariant("as");
        w.OpenArray("s").String("x").String("").Close().Close().Close().Close();
        w.Close();
        // Two structures still give one (udu), and whatever a variant holds shows as a plain v,
        // since its own signature is written with the value in the body.
        EXPECT_EQ(m.Signature(), "ybnqiuxtdsogyata(udu)a{sv}");

        const TBytes bytes = m.Serialize(7);
        ASSERT_FALSE(bytes.empty());
        TBusMessage read;
        ASSERT_TRUE(TBusMessage::Parse(bytes.data(), bytes.size(), read));
        EXPECT_EQ(read.BigEndian(), big);
        TBusReader r(read);
        std::uint8_t y = 0;
        bool b = false;
        std::int16_t n = 0;
        std::uint16_t q = 0;
        std::int32_t i = 0;
        std::uint32_t u = 0;
        std::int64_t x = 0;
        std::uint64_t t = 0;
        double d = 0;
        std::string s, o, g;
        // The reads follow the signature's order and stop at the first that fails. Strings, paths
        // and signatures all land in a std::string, so Read can't tell them apart by its argument;
        // the last two have calls of their own.
        ASSERT_TRUE(r.Read(y) && r.Read(b) && r.Read(n) && r.Read(q) && r.Read(i) && r.Read(u) && r.Read(x) &&
                    r.Read(t) && r.Read(d) && r.Read(s) && r.ReadObjectPath(o) && r.ReadSignature(g));
        EXPECT_EQ(y, 0xFE);
        EXPECT_TRUE(b);
        EXPECT_EQ(n, -2);
        EXPECT_EQ(q, 0xFFFE);
        EXPECT_EQ(i, -3);
        EXPECT_EQ(u, 0xFFFFFFFDu);
        EXPECT_EQ(x, std::numeric_limits<std::int64_t>::min());
        EXPECT_EQ(t, 0xFEDCBA9876543210u);
        EXPECT_EQ(d, -0.5);
        EXPECT_EQ(s, "Batterie fast leer – 5 %");
        EXPECT_EQ(o, "/org/x_1/y");
        EXPECT_EQ(g, "a{sv}");
        ASSERT_TRUE(r.Read(y));
        ASSERT_TRUE(r.EnterArray("t"));
        // AtEnd speaks of the container entered, not of the body: it is true here at once although
        // more values follow. Exit then leads back to them.
        EXPECT_TRUE(r.AtEnd());
        ASSERT_TRUE(r.Exit());
        ASSERT_TRUE(r.EnterArray("(udu)"));
        for (std::uint32_t k = 1; k <= 2; ++k) {
            std::uint32_t time = 0, state = 0;
            double value = 0;
            ASSERT_TRUE(r.EnterStruct() && r.Read(time) && r.Read(value) && r.Read(state) && r.Exit());
            EXPECT_EQ(time, k);
            EXPECT_EQ(value, k * 1.5);
            EXPECT_EQ(state, k + 10);
        }
        EXPECT_TRUE(r.AtEnd());
        ASSERT_TRUE(r.Exit());
        ASSERT_TRUE(r.EnterArray("{sv}"));
        std::string name, contents;
        ASSERT_TRUE(r.EnterDictEntry() && r.Read(name));
        EXPECT_EQ(name, "Percentage");
        // Peeking doesn't move the reader: EnterVariant on the next line still finds the variant
        // whole. The two Exit calls there leave the variant and then the entry.
        EXPECT_EQ(r.PeekVariant(), "d");
        ASSERT_TRUE(r.EnterVariant(&contents) && r.Read(d) && r.Exit() && r.Exit());
        EXPECT_EQ(d, 42.25);
        ASSERT_TRUE(r.EnterDictEntry() && r.Read(name) && r.EnterVariant(&contents));
        EXPECT_EQ(contents, "v");
        ASSERT_TRUE(r.EnterVariant(&contents) && r.EnterArray("s"));
        EXPECT_EQ(contents, "as");
        ASSERT_TRUE(r.Read(s));
        EXPECT_EQ(s, "x");
        ASSERT_TRUE(r.Read(s));
        EXPECT_EQ(s, "");
        EXPECT_TRUE(r.AtEnd());
        // Five containers are open: the array of strings, the variants "as" and "v", the entry and
        // the array of entries. Only after the last Exit does AtEnd speak of the body again.
        ASSERT_TRUE(r.Exit() && r.Exit() && r.Exit() && r.Exit() && r.Exit());
        EXPECT_TRUE(r.AtEnd());
        EXPECT_FALSE(r.Failed());
    }
}

TEST(BusWire, AReadOfAnotherTypeLeavesTheValueUnread)
{
    TBusMessage m = TBusMessage::Signal("/a", "a.b", "C");
    m.Append().UInt32(7).OpenVariant("s").String("v").Close();
    TBusReader r(m);
    std::int32_t i = 0;
    std::string s;
    // An i where a u stands is refused although both take 4 bytes. The reader stays where it is
    // and Failed stays false, so a caller may try one type after another.
    EXPECT_FALSE(r.Read(i));
    EXPECT_FALSE(r.Read(s));
    EXPECT_FALSE(r.EnterArray());
    EXPECT_FALSE(r.Failed());
    std::uint32_t u = 0;
    EXPECT_TRUE(r.Read(u));
    EXPECT_EQ(u, 7u);
    EXPECT_EQ(r.PeekVariant(), "s");
    EXPECT_TRUE(r.Skip());
    EXPECT_TRUE(r.AtEnd());
}

TBytes Nested(int variants)
{
    // variants variants inside each other, holding one byte.
    TBytes bytes;
    // Signatures and bytes need no alignment, so the levels follow each other without padding:
    // Nested(1) is 1 'v' 0, 1 'y' 0, 5.
    for (int k = 0; k < variants; ++k)
        bytes.insert(bytes.end(), {1, 'v', 0});
    bytes.insert(bytes.end(), {1, 'y', 0, 5});
    return bytes;
}

// Bodies the reader must refuse whole: each is read with its signature, in
// little-endian order unless said.
TEST(BusWire, MalformedBodiesAreRefused)
{
    const struct {
        const char* Name;
        std::string Signature;
        // Lengths come first, low byte first: {1, 0, 0, 4} is 67108865, one past 64 MiB, and a
        // length of 6 stops in the middle of the second 4-byte int. An array's length leaves out
        // the padding before its elements, yet that padding must be there even when the length is
        // 0.
        TBytes Bytes;
        bool Good;
    } cases[] = {
        {"an array", "ai", {8, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, true},
        {"an array longer than the data", "ai", {12, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, false},
        {"an array's length cutting an element", "ai", {6, 0, 0, 0, 1, 0, 0, 0, 2, 0, 0, 0}, false},
        {"an array's length past 64 MiB", "ay", {1, 0, 0, 4, 1}, false},
        {"padding that is not zero", "yu", {1, 0, 7, 0, 2, 0, 0, 0}, false},
        {"padding before an array's elements not zero", "at", {0, 0, 0, 0, 1, 0, 0, 0}, false},
        {"an empty array with its padding", "at", {0, 0, 0, 0, 0, 0, 0, 0}, true},
        {"an empty array without its padding", "at", {0, 0, 0, 0}, false},
        {"a string", "s", {3, 0, 0, 0, 'a', 'b', 'c', 0}, true},
        {"a string without its zero", "s", {3, 0, 0, 0, 'a', 'b', 'c', 'd'}, false},
        {"a string longer than the data", "s", {9, 0, 0, 0, 'a', 'b', 'c', 0}, false},
        {"a string with a zero inside", "s", {3, 0, 0, 0, 'a', 0, 'c', 0}, false},
        {"a string that is not UTF-8", "s", {2, 0, 0, 0, 0xC0, 0x80, 0}, false},
        {"a string with a surrogate", "s", {3, 0, 0, 0, 0xED, 0xA0, 0x80, 0}, false},
        {"a boolean of 2", "b", {2, 0, 0, 0}, false},
        {"an object path ending in /", "o", {3, 0, 0, 0, '/', 'a', '/', 0}, false},
        {"an object path with -", "o", {2, 0, 0, 0, '/', '-', 0}, false},
        {"a variant of no single type", "v", {2, 'i', 'i', 0, 1, 0, 0, 0, 1, 0, 0, 0}, false},
        {"a variant of a bad signature", "v", {1, '(', 0}, false},
        {"a variant of a dictionary entry", "v", {4, '{', 's', 'v', '}', 0}, false},
        {"a signature without its zero", "g", {1, 'y', 'y'}, false},
        {"data after the last value", "y", {1, 2}, false},
        {"a value cut short", "x", {1, 2, 3, 4}, false},
        {"a file descriptor's index", "h", {0, 0, 0, 0}, true},
        {"a file descriptor's index cut short", "h", {0, 0, 0}, false},
        {"63 variants deep", "v", Nested(63), true},
        {"65 variants deep", "v", Nested(65), false},
        {"a signature ending inside an array", "a", {0, 0, 0, 0}, false},
        {"a dictionary with a variant key", "a{vs}", {0, 0, 0, 0, 0, 0, 0, 0}, false},
        {"an empty structure", "()", {}, false},
        {"a dictionary entry outside an array", "{sv}", {}, false},
        {"33 arrays deep", std::string(33, 'a') + "y", {0, 0, 0, 0}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.Name);
        TBusReader r(c.Bytes.data(), c.Bytes.size(), c.Signature, false);
        EXPECT_EQ(r.CheckAll(), c.Good);
    }
}

TEST(BusWire, BigEndianLengthsAreReadBigEndian)
{
    const TBytes bytes = {0, 0, 0, 8, 0, 0, 0, 1, 0, 0, 0, 2};
    TBusReader r(bytes.data(), bytes.size(), "ai", true);
    std::int32_t a = 0, b = 0;
    ASSERT_TRUE(r.EnterArray("i") && r.Read(a) && r.Read(b));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_TRUE(r.AtEnd());
    TBusReader little(bytes.data(), bytes.size(), "ai", false);
    EXPECT_FALSE(little.CheckAll()); // a length of 134217728
}

TEST(BusWire, SignaturesAreCheckedByTheRules)
{
    // The empty signature is valid, as a message without a body has no values to describe.
    // Dictionary keys must be basic types, and h counts as one.
    for (const char* good : {"", "y", "a{sv}", "sa{sv}as", "a(udu)", "aav", "(i(ii))", "a{oa{sv}}", "h", "a{hs}"})
        EXPECT_TRUE(TBusReader::ValidSignature(good)) << good;
    // Besides open or stray brackets: an a needs an element type after it, and a dictionary entry
    // belongs directly inside an array and takes exactly two types, so a{s} and a{sss} fail.
    for (const char* bad : {"a", "(", ")", "(i", "()", "{sv}", "a{sv", "a{vs}", "a{s}", "a{sss}", "z", "ii)"})
        EXPECT_FALSE(TBusReader::ValidSignature(bad)) << bad;
    // Arrays and structures may each nest 32 deep; 33 is one too many.
    EXPECT_TRUE(TBusReader::ValidSignature(std::string(32, 'a') + "y"));
    EXPECT_TRUE(TBusReader::ValidSignature(std::string(32, '(') + "y" + std::string(32, ')')));
    EXPECT_FALSE(TBusReader::ValidSignature(std::string(33, '(') + "y" + std::string(33, ')')));
    EXPECT_TRUE(TBusReader::ValidSignature(std::string(255, 'y')));
    EXPECT_FALSE(TBusReader::ValidSignature(std::string(256, 'y')));
}

} // namespace
