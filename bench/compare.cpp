// Times commands against each other, interleaved round by round so that the
// machine's drift touches all of them alike. Each command runs directly,
// without a shell, with stdout and stderr going to /dev/null.
//
//   compare [--sync] ROUNDS -- COMMAND... [-- COMMAND...]...
//
// Prints, per command, the median wall time and the largest resident set of
// its runs, then each command's median as a ratio of the last command's.
// With --sync, the system writes out what runs before left unwritten before
// each run, untimed, so that no run that syncs waits for another's writes.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Measure {
  std::vector<double> seconds;
  long max_rss_kib = 0;
};

bool settle_between_runs = false;

double run_once(std::vector<char*>& argv, Measure& measure) {
  if (settle_between_runs) ::sync();
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  const auto start = std::chrono::steady_clock::now();
  pid_t child;
  if (posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "compare: cannot run %s\n", argv[0]);
    std::exit(2);
  }
  int status;
  rusage usage;
  wait4(child, &status, 0, &usage);
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  posix_spawn_file_actions_destroy(&actions);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    std::fprintf(stderr, "compare: %s failed\n", argv[0]);
    std::exit(2);
  }
  measure.max_rss_kib = std::max(measure.max_rss_kib, usage.ru_maxrss);
  return elapsed.count();
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::string(argv[1]) == "--sync") {
    settle_between_runs = true;
    --argc;
    ++argv;
  }
  if (argc < 4 || std::string(argv[2]) != "--") {
    std::fprintf(stderr, "usage: compare [--sync] ROUNDS -- COMMAND... [-- COMMAND...]...\n");
    return 2;
  }
  const int rounds = std::atoi(argv[1]);
  std::vector<std::vector<char*>> commands;
  for (int i = 2; i < argc; ++i) {
    if (std::string(argv[i]) == "--") {
      if (!commands.empty()) commands.back().push_back(nullptr);
      commands.emplace_back();
    } else {
      commands.back().push_back(argv[i]);
    }
  }
  commands.back().push_back(nullptr);

  std::vector<Measure> measures(commands.size());
  for (int round = 0; round < rounds; ++round) {
    // Alternate the order, so that no command always runs right after another.
    for (std::size_t k = 0; k < commands.size(); ++k) {
      const std::size_t i = round % 2 == 0 ? k : commands.size() - 1 - k;
      measures[i].seconds.push_back(run_once(commands[i], measures[i]));
    }
  }
  const double last = median(measures.back().seconds);
  for (std::size_t i = 0; i < commands.size(); ++i) {
    const double m = median(measures[i].seconds);
    const char* slash = std::strrchr(commands[i][0], '/');
    std::printf("  %-14s median %10.3f ms  max RSS %6.1f MiB  ratio %.2f\n",
                slash != nullptr ? slash + 1 : commands[i][0], m * 1000,
                static_cast<double>(measures[i].max_rss_kib) / 1024, m / last);
  }
  return 0;
}
