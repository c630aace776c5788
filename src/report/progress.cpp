/*
 * Tracks a run for --progress: begin_line and begin_work set a script line's place and total,
 * advance adds moved bytes and shows a line once the interval has passed, end_line counts lines
 * run and failed, and report_summary closes the run. Each line goes to stderr through
 * show_progress_line, in place when stderr is a terminal.
 */
#include "report/progress.h"

#include <array>
#include <cstdio>

#include "platform/platform.h"
#include "report/console.h"

namespace quilbor::report {
namespace {

// "1.5 GiB", as pv writes amounts.
std::string amount(double bytes) {
  static constexpr std::array kUnits = {"B", "KiB", "MiB", "GiB", "TiB", "PiB", "EiB"};
  std::size_t unit = 0;
  // Divides until the amount is below 1024 or the unit is EiB: 1610612736 bytes becomes "1.5 GiB";
  // under 1024, whole bytes with no decimals.
  for (; bytes >= 1024 && unit + 1 < kUnits.size(); ++unit) bytes /= 1024;
  char text[32];
  if (unit == 0) {
    std::snprintf(text, sizeof text, "%.0f B", bytes);
  } else {
    std::snprintf(text, sizeof text, "%.1f %s", bytes, kUnits[unit]);
  }
  return text;
}

// "0:03:25".
std::string clock_time(double seconds) {
  // Rounds to the nearest second, so 204.6 gives 205, shown as "0:03:25".
  const auto whole = static_cast<unsigned long long>(seconds + 0.5);
  char text[32];
  std::snprintf(text, sizeof text, "%llu:%02llu:%02llu", whole / 3600, whole / 60 % 60, whole % 60);
  return text;
}

double seconds_between(std::chrono::steady_clock::time_point from,
                       std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double>(to - from).count();
}

}  // namespace

// All three time points start at construction, so the first line is shown only after one interval
// has passed.
Progress::Progress()
    : in_place_(platform::error_is_terminal()),
      // A terminal is watched; a log is read later, and should not fill up.
      interval_(in_place_ ? std::chrono::milliseconds(250) : std::chrono::seconds(2)),
      run_start_(Clock::now()),
      line_start_(run_start_),
      last_shown_(run_start_) {}

void Progress::begin_line(std::string_view place) {
  place_.assign(place);
  line_start_ = Clock::now();
  // done_ and total_ belong to one line; written_ counts across the whole run and only grows.
  total_ = 0;
  done_ = 0;
}

void Progress::end_line(bool failed) {
  ++lines_run_;
  if (failed) ++lines_failed_;
}

void Progress::show(Clock::time_point now) {
  last_shown_ = now;
  std::string text = "quilbor: " + place_ + ": " + amount(static_cast<double>(done_)) + " of " +
                     amount(static_cast<double>(total_));
  // Left out when there is no total, which would divide by zero; the cast truncates, so 512 MiB of
  // 2 GiB shows 25%.
  if (total_ > 0) {
    text += ", " +
            std::to_string(static_cast<unsigned>(100.0 * static_cast<double>(done_) /
                                                 static_cast<double>(total_))) +
            "%";
  }
  // The rate is taken over the line's own time, and the time left assumes it holds: 1 GiB left at
  // 100 MiB/s shows 0:00:10.
  if (const double elapsed = seconds_between(line_start_, now); elapsed > 0 && done_ > 0) {
    const double rate = static_cast<double>(done_) / elapsed;
    text += ", " + amount(rate) + "/s";
    if (total_ > done_) {
      text += ", " + clock_time(static_cast<double>(total_ - done_) / rate) + " left";
    }
  }
  show_progress_line(text, in_place_);
}

void Progress::report_summary(std::string_view script) const {
  const double elapsed = seconds_between(run_start_, Clock::now());
  char time[32];
  std::snprintf(time, sizeof time, "%.1f s", elapsed);
  std::string summary = std::to_string(lines_run_) + (lines_run_ == 1 ? " line" : " lines") +
                        " run, " + std::to_string(lines_failed_) + " failed, " +
                        amount(static_cast<double>(written_)) + " written in " +
                        (elapsed < 60 ? std::string(time) : clock_time(elapsed));
  write_diagnostic_line({script, summary});
}

}  // namespace quilbor::report
