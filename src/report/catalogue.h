// The console catalogue: what the commands tell their user in the words
// users know and search for, the texts of the message boxes and the console
// lines, through the line's Reporter.
#pragma once

#include <cstdint>
#include <string_view>

#include "report/reporter.h"

namespace quilbor::report {

inline constexpr std::string_view kFileNotExist = "File not exist";
inline constexpr std::string_view kInputFileTooBig = "Input File Too Big To Insert!";
// Says that there is not enough virtual memory, in Russian.
extern const std::string_view kNotEnoughVirtualMemory;
inline constexpr std::string_view kErrorCaption = "Error";

void print_clear_chunk(Reporter& report, std::uint64_t chunk_number);
void print_insert_chunk(Reporter& report, std::uint64_t chunk_number);
void print_inserted(Reporter& report, std::string_view container_path,
                    std::string_view external_path);
// "PATH - WHAT", a line of a newer command that it did what it says.
void print_done(Reporter& report, std::string_view path, std::string_view what);
void print_cleared(Reporter& report);
void print_ripped(Reporter& report);
void print_level_inserted(Reporter& report);
void print_mipmap_inserted(Reporter& report);

}  // namespace quilbor::report
