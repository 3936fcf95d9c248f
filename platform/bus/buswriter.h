#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writes D-Bus values in their wire form at the end of data, in the byte
// order asked for, and their types at the end of signature (except inside
// arrays and variants, whose types were given when they were opened).
//
// data must start on an 8-byte boundary of the message: the padding is
// reckoned from its start. A value the bus would refuse (a string that is
// not UTF-8 or holds a zero byte, a bad object path or signature, an array
// too long) sets broken, and the message must not be sent: a bus daemon
// drops the connection of a client that sends one.
class TBusWriter {
public:
    TBusWriter(std::vector<std::uint8_t>& data, std::string& signature, bool bigEndian, bool& broken);

    TBusWriter& Byte(std::uint8_t value);
    TBusWriter& Bool(bool value);
    TBusWriter& Int16(std::int16_t value);
    TBusWriter& UInt16(std::uint16_t value);
    TBusWriter& Int32(std::int32_t value);
    TBusWriter& UInt32(std::uint32_t value);
    TBusWriter& Int64(std::int64_t value);
    TBusWriter& UInt64(std::uint64_t value);
    TBusWriter& Double(double value);
    TBusWriter& String(const std::string& value);
    TBusWriter& ObjectPath(const std::string& value);
    TBusWriter& Signature(const std::string& value);

    // Containers, each ended by Close(). element is an array's element
    // signature, contents the one complete type a variant holds.
    TBusWriter& OpenArray(const std::string& element);
    TBusWriter& OpenStruct();
    TBusWriter& OpenDictEntry();
    TBusWriter& OpenVariant(const std::string& contents);
    TBusWriter& Close();

private:
    struct TOpen {
        char Kind;
        std::size_t LengthAt; // an array's length field
        std::size_t Start;    // an array's first element
    };
    void Pad(std::size_t alignment);
    void Put(std::uint64_t raw, std::size_t size);
    TBusWriter& Fixed(const char* type, std::uint64_t bits, std::size_t size);
    void Store(std::size_t at, std::uint64_t raw, std::size_t size);
    void Type(const std::string& type);
    TBusWriter& Text(char type, const std::string& value);

    std::vector<std::uint8_t>& FData;
    std::string& FSignature;
    bool FBigEndian;
    bool& FBroken;
    std::vector<TOpen> FOpen;
    int FQuiet = 0; // open arrays and variants: their types are already written
};
