// The floor of the benchmark of many lines: a C loop that makes the system
// calls a plain run makes for a one-byte Insert line, and writes its
// console lines, with nothing between them.
//
//   line_floor LINES CONTAINER EXTERNAL
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fputs("usage: line_floor LINES CONTAINER EXTERNAL\n", stderr);
    return 2;
  }
  const long lines = std::strtol(argv[1], nullptr, 10);
  std::printf("Quilbor\n  Usage - Quilbor <Script>\n");
  for (long line = 0; line < lines; ++line) {
    struct stat status {};
    const int external = open(argv[3], O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (external < 0 || fstat(external, &status) != 0) return 1;
    const int container = open(argv[2], O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (container < 0 || fstat(container, &status) != 0) return 1;
    std::printf("Insert chunk 0\r\n");
    loff_t from = 0;
    loff_t to = line;
    if (copy_file_range(external, &from, container, &to, 1, 0) != 1) return 1;
    if (close(container) != 0 || close(external) != 0) return 1;
    std::printf("%s - %s - Inserted\n", argv[2], argv[3]);
  }
  return std::fflush(stdout) == 0 ? 0 : 1;
}
