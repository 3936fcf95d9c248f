/*
 * Follows the Locale property of localed and hands the locale for times to OnTimeLocaleChange.
 * Start subscribes to PropertiesChanged; Changed takes the value from the signal or, if the signal
 * only names the property, asks for it with Get and leaves the reply to Answered. Both ways end in
 * ReadLocale, which unpacks the strings, picks one through TimeLocale and posts the handler.
 */
#include "platform/bus/localedwatch.h"

#include "platform/bus/buscallback.h"
#include "platform/bus/busnames.h"
#include "platform/bus/busread.h"
#include "platform/bus/busconnection.h"
#include "platform/base/debuglog.h"

#include <cstring>

namespace {

using namespace BusNames;

// An "as" in a variant.
bool ReadStrings(TBusReader& m, std::vector<std::string>& out)
{
    // The type is looked at before entering, so a variant holding something else is turned down
    // unopened.
    if (m.PeekVariant() != "as" || !m.EnterVariant() || !m.EnterArray("s"))
        return false;
    std::vector<std::string> values;
    while (!m.AtEnd()) {
        std::string value;
        if (!m.Read(value))
            return false;
        values.push_back(value);
    }
    // The first Exit leaves the array, the second the variant. out is set only after both, so a
    // malformed value leaves it untouched.
    if (!m.Exit() || !m.Exit())
        return false;
    out = std::move(values);
    return true;
}

// The value of NAME=value among entries; empty when it is not there.
std::string Entry(const std::vector<std::string>& entries, const char* name)
{
    const std::size_t length = std::strlen(name);
    for (const std::string& entry : entries) {
        // The '=' test keeps LANG from matching "LANGUAGE=de", where position 4 holds 'U'. An
        // entry with nothing after the '=' is passed over like a missing one, so an empty LC_TIME
        // falls back to LANG.
        if (entry.size() > length + 1 && entry.compare(0, length, name) == 0 && entry[length] == '=')
            return entry.substr(length + 1);
    }
    return std::string();
}

} // namespace

TLocaledWatch::TLocaledWatch(TBusConnection& bus) : FBus(bus), FOwner(Locale1::Name) {}

TLocaledWatch::~TLocaledWatch()
{
    // The function posted in ReadLocale holds this and must not run once the object is gone.
    FBus.Cancel(this);
}

void TLocaledWatch::Start()
{
    // Without a connection nothing is subscribed and nothing here tries again; Start has to be
    // called anew.
    if (!FBus.Connected())
        return;
    FOwner.Start(FBus);
    FBus.AddMatch(FMatch,
                  SignalRule(Locale1::Name, Locale1::Path, DBus::PropertiesInterface, DBus::PropertiesChanged,
                             Locale1::Interface),
                  BusCallback<&TLocaledWatch::Changed>(this));
    FBus.Arm();
}

std::string TLocaledWatch::TimeLocale(const std::vector<std::string>& entries)
{
    std::string locale = Entry(entries, "LC_TIME");
    if (locale.empty())
        locale = Entry(entries, "LANG");
    return locale.empty() ? "C" : locale;
}

// True means a well-formed value was read and the handler posted, not that it has run. The posted
// function keeps its own copy of the locale, since entries ends with this call.
bool TLocaledWatch::ReadLocale(TBusReader& m)
{
    std::vector<std::string> entries;
    if (!ReadStrings(m, entries))
        return false;
    const std::string locale = TimeLocale(entries);
    DebugLog("the system's locale for the time is now %s", locale.c_str());
    // Outside the bus's round: the handler may open a box.
    FBus.Post(this, [this, locale] {
        if (OnTimeLocaleChange)
            OnTimeLocaleChange(locale);
    });
    return true;
}

void TLocaledWatch::Changed(TBusMessage& m)
{
    if (!FOwner.Sent(m, "a locale change"))
        return;
    TBusReader reader(m);
    std::string interface;
    if (!reader.Read(interface) || interface != Locale1::Interface)
        return;
    // Tells a Locale whose value came with the signal from one merely named, so that no needless
    // Get follows.
    bool told = false;
    const bool read = ReadProperties(reader, [&](const char* name, TBusReader& value) {
        if (std::strcmp(name, Locale1::Locale) != 0)
            return false;
        told = ReadLocale(value);
        return told;
    });
    // The list of names comes after the property dictionary in the same message, so it can be
    // reached only once the dictionary has been read through.
    if (!read || told || !reader.EnterArray("s"))
        return;
    // Told by name only: asked for, without waiting.
    std::string name;
    while (!reader.AtEnd() && reader.Read(name)) {
        if (name != Locale1::Locale)
            continue;
        TBusMessage call = TBusMessage::MethodCall(Locale1::Name, Locale1::Path, DBus::PropertiesInterface, DBus::Get);
        call.Append().String(Locale1::Interface).String(Locale1::Locale);
        FBus.Call(call, &FCall, BusCallback<&TLocaledWatch::Answered>(this));
        return;
    }
}

void TLocaledWatch::Answered(TBusMessage& m)
{
    if (m.IsError()) {
        DebugLog("localed's Locale could not be read: %s: %s", ErrorName(m).c_str(), ErrorText(m).c_str());
        return;
    }
    // Get answers with the same variant the signal carries, so ReadLocale serves both. If it
    // fails, nothing is posted and the locale last told stands.
    TBusReader reader(m);
    if (!ReadLocale(reader))
        DebugLog("localed answered with a malformed Locale");
}
