/*
 * Turns the text of a signal rule into a set of demands and tests messages against them. Parse
 * fills the fields from the key='value' pairs; Matches first asks MayMatch, which looks at the
 * header alone, and reads the body just for a rule that names arg0. A rule must have parsed
 * successfully before it is matched with, since a failed Parse leaves the fields it had already
 * taken.
 */
#include "platform/bus/busmatchrule.h"

#include "platform/bus/busmessage.h"
#include "platform/bus/busreader.h"

bool TBusMatchRule::Parse(const std::string& rule)
{
    *this = TBusMatchRule();
    bool signal = false;
    std::size_t pos = 0;
    while (pos < rule.size()) {
        const std::size_t equals = rule.find('=', pos);
        if (equals == std::string::npos || equals + 1 >= rule.size() || rule[equals + 1] != '\'')
            return false;
        const std::string key = rule.substr(pos, equals - pos);
        // The values the program writes hold no quote: no escapes to undo.
        const std::size_t close = rule.find('\'', equals + 2);
        if (close == std::string::npos)
            return false;
        // For type='signal' equals is 4 and close is 12, so the value starts at 6 and is 12 - 4 -
        // 2 = 6 letters long.
        const std::string value = rule.substr(equals + 2, close - equals - 2);
        if (key == "type" && value == "signal")
            signal = true;
        else if (key == "sender")
            FSender = value;
        else if (key == "path")
            FPath = value;
        else if (key == "interface")
            FInterface = value;
        else if (key == "member")
            FMember = value;
        else if (key == "arg0") {
            FArg0 = value;
            FHasArg0 = true;
        } else
            return false;
        pos = close + 1;
        if (pos < rule.size()) {
            if (rule[pos] != ',')
                return false;
            ++pos;
        }
    }
    return signal;
}

bool TBusMatchRule::Matches(const TBusMessage& m) const
{
    if (!MayMatch(m))
        return false;
    // The flag keeps arg0='' apart from no arg0 at all: the first demands an empty string, the
    // second takes any body.
    if (FHasArg0) {
        TBusReader reader(m);
        std::string arg0;
        if (!reader.Read(arg0) || arg0 != FArg0)
            return false;
    }
    return true;
}

bool TBusMatchRule::MayMatch(const TBusMessage& m) const
{
    if (m.Type() != mtSignal)
        return false;
    // Unique names, and the bus's own name (which only the bus sends as),
    // can be compared with the sender the bus stamped on the message.
    if (!FSender.empty() && (FSender[0] == ':' || FSender == "org.freedesktop.DBus") && FSender != m.Sender())
        return false;
    // An empty field demands nothing; the others are compared whole, so a path doesn't cover the
    // paths below it.
    if ((!FPath.empty() && FPath != m.Path()) || (!FInterface.empty() && FInterface != m.Interface()) ||
        (!FMember.empty() && FMember != m.Member()))
        return false;
    return true;
}
