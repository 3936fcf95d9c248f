#pragma once
#include <string>
#include <vector>

// One list that several fakes write to, so a test can check the order of
// calls across services.
struct TCallLog {
    std::vector<std::string> Calls;
    void Add(const std::string& call) { Calls.push_back(call); }
};
