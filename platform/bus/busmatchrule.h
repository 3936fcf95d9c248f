#pragma once
#include <string>

class TBusMessage;

// A signal match rule as the bus daemon takes it (AddMatch), kept to tell
// on this side which handler an incoming signal is for: the bus sends every
// connection the signals any of its rules match, all on one socket.
//
// Only the keys the program writes are understood: type, sender, path,
// interface, member, arg0. A sender that is a well-known name can't be
// checked here (a message carries its sender's unique name); the bus does
// that for broadcasts, and the handlers check signals sent straight to us.
class TBusMatchRule {
public:
    // False for a rule with another key or a malformed one.
    bool Parse(const std::string& rule);
    bool Matches(const TBusMessage& m) const;
    // Whether a signal with this header may match: all but the first
    // argument, which lies in the body.
    bool MayMatch(const TBusMessage& header) const;
    // The sender the rule names ("" for any).
    const std::string& Sender() const noexcept { return FSender; }

private:
    std::string FSender;
    std::string FPath;
    std::string FInterface;
    std::string FMember;
    std::string FArg0;
    bool FHasArg0 = false;
};
