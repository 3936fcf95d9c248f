#pragma once
#include <systemd/sd-bus.h>

#include <cstdint>
#include <string>
#include <type_traits>

// The D-Bus type letter of each C++ type a property is read into, so that a
// reader cannot ask for one type and write another.
template <class T>
struct TBusType;
template <>
struct TBusType<bool> {
    static constexpr char Letter = 'b';
    using Wire = int; // sd-bus reads a boolean into an int
};
template <>
struct TBusType<std::uint8_t> {
    static constexpr char Letter = 'y';
    using Wire = std::uint8_t;
};
template <>
struct TBusType<std::int32_t> {
    static constexpr char Letter = 'i';
    using Wire = std::int32_t;
};
template <>
struct TBusType<std::uint32_t> {
    static constexpr char Letter = 'u';
    using Wire = std::uint32_t;
};
template <>
struct TBusType<std::int64_t> {
    static constexpr char Letter = 'x';
    using Wire = std::int64_t;
};
template <>
struct TBusType<std::uint64_t> {
    static constexpr char Letter = 't';
    using Wire = std::uint64_t;
};
template <>
struct TBusType<double> {
    static constexpr char Letter = 'd';
    using Wire = double;
};
template <>
struct TBusType<std::string> {
    static constexpr char Letter = 's';
    using Wire = const char*;
};

// Reads one variant into out if it holds exactly T's D-Bus type. A value of
// another type is left unread (the caller skips it) rather than misread, and
// out keeps its old value.
template <class T>
bool ReadVariant(sd_bus_message* m, T& out)
{
    constexpr char signature[2] = {TBusType<T>::Letter, '\0'};
    const char* contents = nullptr;
    if (sd_bus_message_peek_type(m, nullptr, &contents) < 0 || contents == nullptr)
        return false;
    if (contents[0] != signature[0] || contents[1] != '\0')
        return false;
    typename TBusType<T>::Wire value{};
    if (sd_bus_message_read(m, "v", signature, &value) < 0)
        return false;
    if constexpr (std::is_same_v<T, bool>)
        out = value != 0;
    else if constexpr (std::is_same_v<T, std::string>)
        out = value ? value : "";
    else
        out = value;
    return true;
}

// Walks an a{sv}; apply(name, m) reads the variant when it wants the entry and
// returns whether it did. False when the message is malformed.
template <class F>
bool ReadProperties(sd_bus_message* m, F apply)
{
    if (sd_bus_message_enter_container(m, 'a', "{sv}") < 0)
        return false;
    int r;
    while ((r = sd_bus_message_enter_container(m, 'e', "sv")) > 0) {
        const char* name = nullptr;
        if (sd_bus_message_read(m, "s", &name) < 0)
            return false;
        if (!apply(name, m) && sd_bus_message_skip(m, "v") < 0)
            return false;
        if (sd_bus_message_exit_container(m) < 0)
            return false;
    }
    return r >= 0 && sd_bus_message_exit_container(m) >= 0;
}

// An error answer's name and text, for the diagnostic log.
inline const char* ErrorName(sd_bus_message* m)
{
    const sd_bus_error* error = sd_bus_message_get_error(m);
    return error && error->name ? error->name : "(no error name)";
}
inline const char* ErrorText(sd_bus_message* m)
{
    const sd_bus_error* error = sd_bus_message_get_error(m);
    return error && error->message ? error->message : "(no reason given)";
}
