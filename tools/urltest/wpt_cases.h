#pragma once

#include <nlohmann/json.hpp>
#include <string>

namespace zv::urltest {

// Checks one entry of the URL conformance data against our parser. The kind
// of entry is told from its keys: "output" as an object is a percent-encoding
// case, "output" otherwise a domain-to-ASCII case, anything else with "input"
// a parsing case. Returns an empty string when the entry passes, otherwise
// what differed.
std::string check_case(const nlohmann::json& entry);

// A short label for an entry, used in reports and skip lists.
std::string case_label(const nlohmann::json& entry);

} // namespace zv::urltest
