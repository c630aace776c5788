/*
 * Checks a line's ranges against its files and against the 64-bit and file-offset limits, and
 * words each refusal, adding hints for numbers written in decimal. open_container_range joins the
 * container's open with limit_to_container. A command gets back either an open container with the
 * size it may touch, or a closed one whose failure has already been reported.
 */
#include "commands/container_range.h"

#include <algorithm>
#include <limits>
#include <utility>

#include "report/numbers.h"

namespace quilbor {

ContainerRange limit_to_container(std::uint64_t offset, std::uint64_t size,
                                  std::uint64_t container_size) {
  if (offset > container_size) {
    return {0, "offset " + report::hex_number(offset) + " lies past its end at " +
                   report::hex_number(container_size)};
  }
  // The check above keeps the subtraction from going below zero. For offset 0x10, size 0x20 and
  // container 0x18, the size becomes 8.
  return {std::min(size, container_size - offset), {}};
}

std::string beyond_largest_offset(std::uint64_t offset, std::uint64_t size) {
  constexpr auto kLargestOffset =
      static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  const auto range = [&] {
    return "offset " + report::hex_number(offset) + " and size " + report::hex_number(size);
  };
  // This is tested as a subtraction so that the sum itself cannot wrap. Offset 0xFFFFFFFFFFFFFFF0
  // with size 0x20 would otherwise wrap to 0x10.
  if (size > std::numeric_limits<std::uint64_t>::max() - offset) {
    return range() + " end past what 64 bits count";
  }
  // A zero size passes at any offset, since it ends nowhere. The check above keeps offset + size
  // from wrapping here.
  if (size > 0 && offset + size > kLargestOffset) {
    return range() + " end past the largest offset a file can have, " +
           report::hex_number(kLargestOffset);
  }
  return {};
}

namespace {

struct WrittenNumber {
  std::uint64_t value;
  bool looks_decimal;
};

WrittenNumber written(const ScriptLine& line, LineNumber number) {
  switch (number) {
    case LineNumber::Offset:
      return {line.offset, line.looks_decimal.offset};
    case LineNumber::Size:
      return {line.size, line.looks_decimal.size};
    case LineNumber::ExternalOffset:
      return {line.external_offset, line.looks_decimal.external_offset};
  }
  // This is reached only for a value outside the enum. Its looks_decimal is false, so no hint
  // follows.
  return {};
}

}  // namespace

std::string decimal_hints(const ScriptLine& line, std::initializer_list<LineNumber> numbers) {
  std::string hints;
  for (const LineNumber number : numbers) {
    const auto [value, looks_decimal] = written(line, number);
    // Only numbers written in decimal digits alone are considered. report::decimal_hint may still
    // give nothing for a value, and then nothing is added.
    if (!looks_decimal) continue;
    if (const std::string hint = report::decimal_hint(value); !hint.empty()) {
      hints.append("; ").append(hint);
    }
  }
  return hints;
}

OpenedRange open_container_range(LineRun& run, const ScriptLine& line, io::FileAccessKind kind) {
  io::OpenFile container = open_container(run, line.container_path, kind);
  if (!container.is_open()) return {};
  const ContainerRange range =
      limit_to_container(line.offset, line.size, container.size_when_opened());
  if (!range.refusal.empty()) {
    run.report.failure(line.container_path,
                       range.refusal + decimal_hints(line, {LineNumber::Offset}));
    // The empty OpenedRange holds no open file, which is how callers that test is_open() learn the
    // line has failed.
    return {};
  }
  return {std::move(container), range.size};
}

}  // namespace quilbor
