#pragma once
#include <string>
#include <utility>
#include <vector>

enum TBusKind { bkSystem, bkSession };

// One place a bus listens: a socket in the file system, or in Linux's
// abstract name space, and the GUID the address says the server there has
// ("" when it says none).
struct TBusAddress {
    TBusAddress() = default;
    TBusAddress(bool abstract, std::string path, std::string guid = {})
        : Abstract(abstract), Path(std::move(path)), Guid(std::move(guid))
    {
    }

    bool Abstract = false;
    std::string Path;
    std::string Guid;

    bool operator==(const TBusAddress& other) const
    {
        return Abstract == other.Abstract && Path == other.Path && Guid == other.Guid;
    }
};

// The addresses in a D-Bus address text, in the order to try them:
// "unix:path=..." and "unix:abstract=...", separated by ';', values with
// %xx escapes. Every other form (another transport, a listening-only key,
// a malformed entry, a path too long for a socket) is left out.
std::vector<TBusAddress> ParseBusAddresses(const std::string& text);

// Where the system or session bus is: DBUS_SYSTEM_BUS_ADDRESS (else
// /run/dbus/system_bus_socket), DBUS_SESSION_BUS_ADDRESS (else
// $XDG_RUNTIME_DIR/bus).
std::vector<TBusAddress> BusAddresses(TBusKind kind);
