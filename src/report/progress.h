// How far a run is, for --progress: while a line moves bytes, one line on
// stderr with the script line, the bytes done of the line's total, the rate
// and the time left, as dd and pv show them; written over in place at a
// terminal a few times a second, else a line of its own every few seconds.
// At the end, what the run did.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace quilbor::report {

class Progress {
 public:
  // The run starts now; whether stderr is a terminal is asked once.
  Progress();

  // Written over in place, at a terminal.
  bool in_place() const { return in_place_; }

  // The line about to run, as diagnostics name it: "SCRIPT:N".
  void begin_line(std::string_view place);
  // The bytes the line is to move.
  void begin_work(std::uint64_t total) { total_ = total; }
  // Bytes the line moved since it last said; the only call made while data
  // moves, so it looks at the clock and no more, but when a line is due.
  void advance(std::uint64_t bytes) {
    done_ += bytes;
    written_ += bytes;
    if (const auto now = Clock::now(); now - last_shown_ >= interval_) show(now);
  }
  // A line that named a command has run.
  void end_line(bool failed);

  // "quilbor: SCRIPT: N lines run, F failed, SIZE written in TIME".
  void report_summary(std::string_view script) const;

 private:
  using Clock = std::chrono::steady_clock;

  void show(Clock::time_point now);

  bool in_place_;
  Clock::duration interval_;
  Clock::time_point run_start_;
  Clock::time_point line_start_;
  Clock::time_point last_shown_;
  std::string place_;
  std::uint64_t total_ = 0;
  std::uint64_t done_ = 0;
  std::uint64_t written_ = 0;
  std::size_t lines_run_ = 0;
  std::size_t lines_failed_ = 0;
};

}  // namespace quilbor::report
