#include "report/numbers.h"

#include <cstdio>

namespace quilbor::report {

std::string hex_number(std::uint64_t value) {
  char text[19];
  std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(value));
  return text;
}

std::string decimal_hint(std::uint64_t value) {
  if (value < 10) return {};
  // Its hexadecimal digits are the digits the script wrote; sixteen
  // decimal digits always fit 64 bits.
  const std::string digits = hex_number(value).substr(2);
  std::uint64_t decimal = 0;
  for (const char digit : digits) decimal = decimal * 10 + static_cast<std::uint64_t>(digit - '0');
  return digits + " is read as hexadecimal (" + hex_number(value) +
         "); as a decimal number it would be " + hex_number(decimal);
}

}  // namespace quilbor::report
