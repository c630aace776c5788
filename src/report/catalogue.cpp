#include "report/catalogue.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <initializer_list>

namespace quilbor::report {

const std::string_view kNotEnoughVirtualMemory = "Не хватает виртуальной памяти!!!!";

namespace {

// Made in place: a long Insert or Clear prints a line for each chunk.
void print_chunk(Reporter& report, std::string_view what, std::uint64_t chunk_number) {
  std::array<char, 48> line{};
  char* end = std::ranges::copy(what, line.data()).out;
  end = std::ranges::copy(std::string_view(" chunk "), end).out;
  end = std::to_chars(end, line.data() + line.size(), chunk_number).ptr;
  end = std::ranges::copy(std::string_view("\r\n"), end).out;
  report.chunk({line.data(), end});
}

}  // namespace

void print_clear_chunk(Reporter& report, std::uint64_t chunk_number) {
  print_chunk(report, "Clear", chunk_number);
}

void print_insert_chunk(Reporter& report, std::uint64_t chunk_number) {
  print_chunk(report, "Insert", chunk_number);
}

void print_inserted(Reporter& report, std::string_view container_path,
                    std::string_view external_path) {
  // In its parts, which the console joins: a line for each Insert line of
  // a long script allocates nothing.
  for (const std::string_view part : {container_path, std::string_view(" - "), external_path,
                                      std::string_view(" - Inserted\n")}) {
    report.console(part);
  }
}

void print_done(Reporter& report, std::string_view path, std::string_view what) {
  for (const std::string_view part :
       {path, std::string_view(" - "), what, std::string_view("\n")}) {
    report.console(part);
  }
}

void print_cleared(Reporter& report) { report.console("Cleared\r\n"); }

void print_ripped(Reporter& report) { report.console("RIPPED\r\n"); }

void print_level_inserted(Reporter& report) { report.console("INSERTED\r\n"); }

void print_mipmap_inserted(Reporter& report) { report.console("MIPMAP INSERTED\r\n"); }

}  // namespace quilbor::report
