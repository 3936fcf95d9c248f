#pragma once
#include "platform/bus/busmessage.h"
#include "platform/bus/busreader.h"

#include <cstdint>
#include <string>

// The D-Bus type letter of each C++ type a property is read into, so that a
// reader cannot ask for one type and write another.
template <class T>
struct TBusType;
template <>
struct TBusType<bool> {
    static constexpr char Letter = 'b';
};
template <>
struct TBusType<std::uint8_t> {
    static constexpr char Letter = 'y';
};
template <>
struct TBusType<std::int32_t> {
    static constexpr char Letter = 'i';
};
template <>
struct TBusType<std::uint32_t> {
    static constexpr char Letter = 'u';
};
template <>
struct TBusType<std::int64_t> {
    static constexpr char Letter = 'x';
};
template <>
struct TBusType<std::uint64_t> {
    static constexpr char Letter = 't';
};
template <>
struct TBusType<double> {
    static constexpr char Letter = 'd';
};
template <>
struct TBusType<std::string> {
    static constexpr char Letter = 's';
};

// Reads one variant into out if it holds exactly T's D-Bus type. A value of
// another type is left unread (the caller skips it) rather than misread, and
// out keeps its old value.
template <class T>
bool ReadVariant(TBusReader& m, T& out)
{
    const std::string expected(1, TBusType<T>::Letter);
    if (m.PeekVariant() != expected || !m.EnterVariant())
        return false;
    T value{};
    if (!m.Read(value)) {
        m.Exit();
        return false;
    }
    if (!m.Exit())
        return false;
    out = value;
    return true;
}

// Walks an a{sv}; apply(name, m) reads the variant when it wants the entry and
// returns whether it did. False when the message is malformed.
template <class F>
bool ReadProperties(TBusReader& m, F apply)
{
    if (!m.EnterArray("{sv}"))
        return false;
    while (!m.AtEnd()) {
        std::string name;
        if (!m.EnterDictEntry() || !m.Read(name))
            return false;
        if (!apply(name.c_str(), m) && !m.Skip())
            return false;
        if (!m.Exit())
            return false;
    }
    return !m.Failed() && m.Exit();
}

// An error answer's name and text, for the diagnostic log.
inline std::string ErrorName(const TBusMessage& m)
{
    return m.ErrorName().empty() ? "(no error name)" : m.ErrorName();
}
inline std::string ErrorText(const TBusMessage& m)
{
    std::string text;
    TBusReader reader(m);
    if (!reader.Read(text) || text.empty())
        return "(no reason given)";
    return text;
}
