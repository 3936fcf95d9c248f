/*
 * Finds the socket addresses to try for a bus, from an environment variable or from default paths.
 * ParseBusAddresses cuts a text at each ';' and hands the pieces to ParseOne, which cuts them at
 * ',' into key=value pairs and has Unescape decode the values. A piece that fails is dropped
 * without a word and the others still count, so an empty result means that nothing usable was
 * found.
 */
#include "platform/bus/busaddress.h"

#include <sys/un.h>

#include <cstdlib>

namespace {

int HexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A value with its %xx escapes undone; false for a '%' without two hex
// digits after it.
bool Unescape(const std::string& text, std::string& value)
{
    value.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            value += text[i];
            continue;
        }
        // The '%' and its digits take three characters: in "a%4" only two are left from i on, so
        // this fails before reading past the end.
        if (text.size() - i < 3)
            return false;
        const int high = HexDigit(text[i + 1]);
        const int low = HexDigit(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        // "%2f" gives 2 * 16 + 15 = 47, which is '/'.
        value += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return true;
}

bool ParseOne(const std::string& entry, TBusAddress& address)
{
    const std::size_t colon = entry.find(':');
    if (colon == std::string::npos || entry.compare(0, colon, "unix") != 0)
        return false;
    bool havePath = false;
    bool haveAbstract = false;
    std::size_t pos = colon + 1;
    // pos may equal the size: after "unix:" or a trailing comma the last pair is empty, has no
    // '=', and fails the entry.
    while (pos <= entry.size()) {
        std::size_t comma = entry.find(',', pos);
        if (comma == std::string::npos)
            comma = entry.size();
        const std::string pair = entry.substr(pos, comma - pos);
        pos = comma + 1;
        const std::size_t equals = pair.find('=');
        if (equals == std::string::npos || equals == 0)
            return false;
        const std::string key = pair.substr(0, equals);
        std::string value;
        if (!Unescape(pair.substr(equals + 1), value))
            return false;
        if (key == "path" || key == "abstract") {
            // One path or one abstract name to an entry, not both and not twice. The zero is
            // looked for after decoding, since "%00" produces one, and it would end a file system
            // path early.
            if (havePath || haveAbstract || value.empty() || value.find('\0') != std::string::npos)
                return false;
            (key == "path" ? havePath : haveAbstract) = true;
            address.Abstract = key == "abstract";
            address.Path = value;
        } else if (key == "guid") {
            address.Guid = value;
        } else {
            // tmpdir=, dir=, runtime= are for servers; nothing else is known.
            return false;
        }
    }
    // Room in a socket address: a path with its terminating zero, an abstract
    // name after its leading zero.
    return (havePath || haveAbstract) && address.Path.size() < sizeof(sockaddr_un{}.sun_path);
}

} // namespace

std::vector<TBusAddress> ParseBusAddresses(const std::string& text)
{
    std::vector<TBusAddress> addresses;
    std::size_t pos = 0;
    while (pos <= text.size()) {
        std::size_t semicolon = text.find(';', pos);
        if (semicolon == std::string::npos)
            semicolon = text.size();
        TBusAddress address;
        // Empty pieces, as in ";;" or after a last ';', are skipped. A failed ParseOne may leave
        // address half filled, so each piece gets a fresh one.
        if (semicolon > pos && ParseOne(text.substr(pos, semicolon - pos), address))
            addresses.push_back(address);
        pos = semicolon + 1;
    }
    return addresses;
}

std::vector<TBusAddress> BusAddresses(TBusKind kind)
{
    const char* given = std::getenv(kind == bkSession ? "DBUS_SESSION_BUS_ADDRESS" : "DBUS_SYSTEM_BUS_ADDRESS");
    // A variable that is set decides alone: when nothing in it is usable the list is empty, and
    // the default paths are not tried.
    if (given && *given)
        return ParseBusAddresses(given);
    if (kind == bkSystem) {
        // The D-Bus standard names /var/run; systems of today serve it from
        // /run, of which /var/run is mostly a link. Both, in turn.
        return {TBusAddress{false, "/run/dbus/system_bus_socket"},
                TBusAddress{false, "/var/run/dbus/system_bus_socket"}};
    }
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime)
        return {};
    const TBusAddress address{false, std::string(runtime) + "/bus"};
    // The terminating zero needs a place too: with Linux's 108 bytes, 107 characters is the
    // longest path that fits.
    if (address.Path.size() >= sizeof(sockaddr_un{}.sun_path))
        return {};
    return {address};
}
