#include "report/catalogue.h"

#include <cstdio>
#include <string>

namespace quilbor::report {

const std::string_view kNotEnoughVirtualMemory = "Не хватает виртуальной памяти!!!!";

namespace {

std::string chunk_line(std::string_view what, std::uint64_t chunk_number) {
  char line[48];
  std::snprintf(line, sizeof line, "%.*s chunk %llu\r\n", static_cast<int>(what.size()),
                what.data(), static_cast<unsigned long long>(chunk_number));
  return line;
}

}  // namespace

void print_clear_chunk(Reporter& report, std::uint64_t chunk_number) {
  report.chunk(chunk_line("Clear", chunk_number));
}

void print_insert_chunk(Reporter& report, std::uint64_t chunk_number) {
  report.chunk(chunk_line("Insert", chunk_number));
}

void print_inserted(Reporter& report, std::string_view container_path,
                    std::string_view external_path) {
  std::string line(container_path);
  line.append(" - ").append(external_path).append(" - Inserted\n");
  report.console(line);
}

void print_cleared(Reporter& report) { report.console("Cleared\r\n"); }

void print_ripped(Reporter& report) { report.console("RIPPED\r\n"); }

void print_level_inserted(Reporter& report) { report.console("INSERTED\r\n"); }

void print_mipmap_inserted(Reporter& report) { report.console("MIPMAP INSERTED\r\n"); }

}  // namespace quilbor::report
