// Numbers in what Quilbor tells its user, written as scripts write them, so
// that a user finds in a diagnostic the number the script holds.
#pragma once

#include <cstdint>
#include <string>

namespace quilbor::report {

// A number in a diagnostic, written as scripts write numbers: "0x1F".
std::string hex_number(std::uint64_t value);

// For a number that a script wrote in decimal digits alone, and that lies
// past a file's end: that it was read as hexadecimal, and what it would be
// as a decimal number. Empty where the two readings agree.
std::string decimal_hint(std::uint64_t value);

}  // namespace quilbor::report
