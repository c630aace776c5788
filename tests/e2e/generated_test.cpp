// Cases made from a seed: a small tree of files, folders, links and special
// files, and a short script whose paths reach them under many spellings, each
// run the four ways of ScratchTest::run. Hand-written cases try what their
// writer thought of; these try what the dry run's model and the journal must
// get right for any tree. A failing case prints its seed, the shell commands
// that make its tree and its script, so that it can be run again by hand.
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"

namespace quilbor::e2e {
namespace {

constexpr std::uint64_t k2To63 = 0x8000000000000000;
// An ordinary user and group: nobody and nogroup on Debian.
// The first failing cases tell what is wrong; hundreds more would bury them.
constexpr std::size_t kFailingCasesShown = 5;

std::uint64_t from_environment(const char* name, std::uint64_t otherwise) {
  const char* text = std::getenv(name);
  return text == nullptr || *text == '\0' ? otherwise : std::stoull(text, nullptr, 0);
}

// The C++ library's distributions differ from one library to the next; the
// engine does not, so a seed makes the same case with any of them.
class Dice {
 public:
  explicit Dice(std::uint64_t seed) : engine_(seed) {}

  // 0 to n - 1.
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(engine_() % n); }
  bool one_in(std::size_t n) { return below(n) == 0; }
  template <typename T>
  const T& pick(const std::vector<T>& items) {
    return items[below(items.size())];
  }

 private:
  std::mt19937_64 engine_;
};

// Bytes as printf(1) takes them in single quotes, in any shell.
std::string printf_bytes(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte >= 0x20 && byte < 0x7F && c != '\\' && c != '\'' && c != '%') {
      text.push_back(c);
    } else if (c == '\\') {
      text += "\\\\";
    } else {
      const char octal[] = {'\\', static_cast<char>('0' + (byte >> 6)),
                            static_cast<char>('0' + ((byte >> 3) & 7)),
                            static_cast<char>('0' + (byte & 7))};
      text.append(octal, sizeof octal);
    }
  }
  return text;
}

std::string shell_word(std::string_view name) {
  return name.find(' ') == std::string_view::npos ? std::string(name)
                                                  : std::string("'").append(name).append("'");
}

std::string hex(std::uint64_t value, bool lower) {
  std::ostringstream text;
  text << std::hex << (lower ? std::nouppercase : std::uppercase) << value;
  return text.str();
}

// A null device of its own, in the scratch folder: the tool writes into it
// and reads nothing from it, and nothing outside is named. Where the system
// makes no device nodes, or the file system opens none (nodev), a case goes
// without.
bool make_null_device(const std::filesystem::path& node) {
  if (::mknod(node.c_str(), S_IFCHR, ::makedev(1, 3)) != 0) return false;
  std::filesystem::permissions(node, std::filesystem::perms(0666));
  const int fd = ::open(node.c_str(), O_RDWR | O_CLOEXEC);
  if (fd < 0) {
    std::filesystem::remove(node);
    return false;
  }
  ::close(fd);
  return true;
}

class GeneratedTest : public ScratchTest {
 protected:
  // Runs the cases of the seed, each in a scratch folder of its own, as
  // `identity` where one is given.
  void run_cases(std::size_t cases, const std::optional<Identity>& identity);

 private:
  // Makes the case's tree, and writes down how.
  void make_tree();
  void give_away(Identity who);
  std::vector<std::string> make_script();
  std::string make_line();

  void folder(std::string_view name);
  void file(std::string_view name, std::string_view bytes);
  void read_only(std::string_view name);
  void link(std::string_view name, std::string_view target);
  void shell(const std::string& command) { commands_ += "  " + command + "\n"; }
  std::string some_bytes();

  // Script words.
  std::string keyword(std::string word);
  std::string spell(std::string name);
  std::string container();
  std::string external();
  std::string output();
  std::string picture();
  std::string through_a_file();
  std::uint64_t small();
  std::uint64_t write_offset();
  std::uint64_t read_offset();
  std::uint64_t far_offset();
  std::uint64_t size(std::uint64_t offset);
  std::uint64_t slot(std::uint64_t offset);
  std::string number(std::uint64_t value);

  Dice dice_{0};
  std::string commands_;
  std::vector<std::string> files_;
  std::vector<std::string> folders_;
  // Links, a FIFO, a device node.
  std::vector<std::string> others_;
  // What earlier lines of the script make.
  std::vector<std::string> made_;
  // Lengths that are worth an offset or a size: the files', the pictures'.
  std::vector<std::uint64_t> lengths_;
  // Offsets past 4 GiB and up to 2^64 in every field, and only small sizes,
  // so that no line writes more than a few bytes.
  bool wide_ = false;
  std::string scratch_name_;
};

void GeneratedTest::folder(std::string_view name) {
  std::filesystem::create_directory(path(name));
  folders_.emplace_back(name);
  shell("mkdir " + shell_word(name));
}

void GeneratedTest::file(std::string_view name, std::string_view bytes) {
  write_file(name, bytes);
  files_.emplace_back(name);
  lengths_.push_back(bytes.size());
  shell("printf '" + printf_bytes(bytes) + "' > " + shell_word(name));
}

void GeneratedTest::read_only(std::string_view name) {
  make_read_only(name);
  shell("chmod 444 " + shell_word(name));
}

void GeneratedTest::link(std::string_view name, std::string_view target) {
  std::filesystem::create_symlink(target, path(name));
  others_.emplace_back(name);
  shell("ln -s " + shell_word(target) + " " + shell_word(name));
}

std::string GeneratedTest::some_bytes() {
  if (dice_.one_in(8)) return "";
  const std::size_t length = 1 + dice_.below(0x40);
  return pattern(length, static_cast<unsigned>(dice_.below(1000)));
}

void GeneratedTest::make_tree() {
  const bool posix = !target().windows;
  folder("sub");
  file("sub/x.bin", some_bytes());
  if (dice_.one_in(2)) folder("sub/deep");
  // "e/" names a folder where "e.bin" names a file.
  if (dice_.one_in(3)) folder("e");
  file("c.bin", some_bytes());
  if (dice_.one_in(2)) file("d.bin", some_bytes());
  if (dice_.one_in(4)) file("My c.bin", some_bytes());
  file("e.bin", some_bytes());
  if (dice_.one_in(2)) file("f.bin", some_bytes());
  if (dice_.one_in(3)) {
    const std::uint64_t level = std::uint64_t{4} << dice_.below(4);
    lengths_.push_back(level);
    folder("InsRip");
    // Now and then a level file of the wrong length.
    const std::size_t wrong = dice_.one_in(5) ? 1 : 0;
    if (!dice_.one_in(4)) file("InsRip/p-0.raw", pattern(level + wrong, 7));
    if (!dice_.one_in(3)) file("InsRip/p-1.raw", pattern(level / 4, 8));
    if (dice_.one_in(3)) file("InsRip/q-1.raw", pattern(level / 4, 9));
  }
  if (dice_.one_in(4)) {
    const std::uint64_t length = std::uint64_t{0x1000} << dice_.below(9);
    const std::uint64_t at = dice_.below(length / 8) * 8;
    const std::string bytes = pattern(8, 10);
    write_sparse("s.bin", length, at, bytes);
    files_.emplace_back("s.bin");
    lengths_.push_back(length);
    shell("truncate -s " + std::to_string(length) + " s.bin && printf '" + printf_bytes(bytes) +
          "' | dd of=s.bin bs=1 seek=" + std::to_string(at) + " conv=notrunc status=none");
  }
  if (dice_.one_in(5)) {
    std::filesystem::create_hard_link(path("c.bin"), path("h.bin"));
    files_.emplace_back("h.bin");
    shell("ln c.bin h.bin");
  }
  switch (dice_.below(posix ? 8 : 4)) {
    case 0:
      folder("RipDir");
      break;
    case 1:
      folder("RipDir");
      file("RipDir/p-0.raw", some_bytes());
      read_only("RipDir/p-0.raw");
      break;
    case 4:
      link("RipDir", "sub");
      break;
    case 5:
      link("RipDir", "c.bin");
      break;
    case 6:
      link("RipDir", "none");
      break;
    case 7:
      link("RipDir", "sub/deep");
      break;
    default:
      break;
  }
  for (const std::string& name : files_) {
    if (name != "RipDir/p-0.raw" && dice_.one_in(4)) read_only(name);
  }
  if (!posix) return;
  const auto has = [](const std::vector<std::string>& names, std::string_view name) {
    return std::ranges::find(names, name) != names.end();
  };
  if (dice_.one_in(2)) link("lf", "c.bin");
  if (dice_.one_in(3)) link("ld", "sub");
  if (has(folders_, "sub/deep") && dice_.one_in(3)) link("ldeep", "sub/deep");
  if (dice_.one_in(3)) link("dangling", "none.bin");
  if (dice_.one_in(4)) link("lm", "missing/x.bin");
  if (has(others_, "lf") && dice_.one_in(3)) link("ll", "lf");
  if (dice_.one_in(4)) link("le", "e.bin");
  if (dice_.one_in(3)) {
    ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0644), 0);
    others_.emplace_back("fifo");
    shell("mkfifo fifo");
  }
  if (dice_.one_in(3) && make_null_device(path("null"))) {
    others_.emplace_back("null");
    shell("mknod -m 666 null c 1 3");
  }
  // A folder without write permission, which binds ordinary users only.
  if (dice_.one_in(3)) {
    folder("ro");
    file("ro/x.bin", some_bytes());
    std::filesystem::permissions(path("ro"), std::filesystem::perms(0555));
    shell("chmod 555 ro");
  }
}

// Most of the tree becomes the user's; what stays root's, the user may read
// and not change.
void GeneratedTest::give_away(Identity who) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(path("."))) {
    names.push_back(entry.path().lexically_relative(path(".")).string());
  }
  std::ranges::sort(names);
  const std::string owner = std::to_string(who.user) + ":" + std::to_string(who.group);
  shell("chown " + owner + " . ..");
  for (const std::string& name : names) {
    if (dice_.one_in(6)) continue;
    ASSERT_EQ(::lchown(path(name).c_str(), who.user, who.group), 0) << name;
    shell("chown -h " + owner + " " + shell_word(name));
  }
}

std::string GeneratedTest::keyword(std::string word) {
  switch (dice_.below(30)) {
    case 0:
      std::ranges::transform(word, word.begin(),
                             [](char c) { return static_cast<char>(c | 0x20); });
      return word;
    case 1:
      return word + "s";
    case 2: {
      const std::size_t at = dice_.below(word.size() - 1);
      std::swap(word[at], word[at + 1]);
      return word;
    }
    case 3:
      return word.erase(dice_.below(word.size()), 1);
    case 4:
      return ";" + word;
    default:
      return word;
  }
}

// The same file under another spelling: through folders and back, with
// doubled or trailing separators, backslashes, from the folder above. Most
// spellings still name the file; a trailing separator, a "." after a file
// or a way through a missing folder or a file's link does not.
std::string GeneratedTest::spell(std::string name) {
  const std::size_t transforms = dice_.one_in(2) ? 0 : dice_.one_in(3) ? 2 : 1;
  for (std::size_t i = 0; i < transforms; ++i) {
    switch (dice_.below(12)) {
      case 0:
      case 1:
        name = "./" + name;
        break;
      case 2:
      case 3: {
        const std::size_t slash = name.find('/');
        name = slash == std::string::npos ? ".//" + name : name.insert(slash, "/");
        break;
      }
      case 4:
      case 5:
        name = dice_.pick<std::string>({"sub", "ld", "RipDir", "e", "InsRip"}) + "/../" + name;
        break;
      case 6:
        name = dice_.pick<std::string>({"missing", "c.bin", "ldeep", "sub/deep"}) + "/../" + name;
        break;
      case 7:
      case 8:
        name = "..\\" + scratch_name_ + "\\" + name;
        break;
      case 9:
        std::ranges::replace(name, '/', '\\');
        break;
      case 10:
        name += dice_.one_in(2) ? "/" : "\\";
        break;
      default:
        name += "/.";
        break;
    }
  }
  std::ranges::replace(name, ' ', '^');
  return name;
}

std::string GeneratedTest::through_a_file() {
  return dice_.pick<std::string>({"c.bin/x", "e.bin/", "c.bin/../e.bin", "lf/x", "sub/x.bin/y"});
}

// Mostly files that are there, then what earlier lines made, then links and
// special files, and now and then what cannot be opened.
std::string GeneratedTest::container() {
  const std::size_t kind = dice_.below(20);
  if (kind >= 9 && kind < 13 && !made_.empty()) return spell(dice_.pick(made_));
  if (kind >= 13 && kind < 16 && !others_.empty()) return spell(dice_.pick(others_));
  if (kind == 16) return spell(dice_.pick(folders_));
  if (kind == 17) {
    return spell(dice_.pick<std::string>({"none.bin", "missing/x.bin", "My new.bin"}));
  }
  if (kind >= 18) return spell(through_a_file());
  return spell(dice_.pick(files_));
}

std::string GeneratedTest::external() { return container(); }

// A line's output may also be where a link points.
std::string GeneratedTest::output() {
  const std::size_t kind = dice_.below(20);
  if (kind < 7 || (kind < 10 && others_.empty())) {
    return spell(dice_.pick<std::string>({"out.bin", "new.bin", "sub/out.bin", "ro/out.bin",
                                          "RipDir/out.bin", "My new.bin", "missing/out.bin",
                                          "e/out.bin", "sub/deep/out.bin"}));
  }
  if (kind < 10) return spell(dice_.pick(others_));
  return container();
}

std::string GeneratedTest::picture() {
  return dice_.pick<std::string>({"p", "p", "q", "../p", "sub/p", "My^p", "x\\p", "p/", "..\\q"});
}

std::uint64_t GeneratedTest::small() {
  if (dice_.one_in(3)) return dice_.below(0x10);
  if (lengths_.empty() || dice_.one_in(2)) return dice_.below(0x48);
  // A length, one less or one more.
  const std::uint64_t length = dice_.pick(lengths_) + dice_.below(3);
  return length == 0 ? 0 : length - 1;
}

std::uint64_t GeneratedTest::far_offset() {
  return dice_.pick<std::uint64_t>({0x100000000, 0x10000000000, 0x7FFFFFFFFFF, 0x7FFFFFFFFFFFFFFF,
                                    k2To63, 0x7FFFFFFFFFFFFFF0, k2To63 + 1, 0xFFFFFFFFFFFFFFF0,
                                    0xFFFFFFFFFFFFFFFF});
}

// A write below 2^63 but past the largest file the file system holds (16 TiB
// on ext4) fails as a full disk does, which no look at the files foresees.
std::uint64_t GeneratedTest::write_offset() {
  if (!wide_ || dice_.one_in(3)) return small();
  const std::uint64_t offset = far_offset();
  return offset == 0x7FFFFFFFFFFFFFF0 ? k2To63 : offset;
}

std::uint64_t GeneratedTest::read_offset() {
  return dice_.one_in(wide_ ? 2 : 5) ? far_offset() : small();
}

// Sizes "to the end" reach no further than files that only small offsets
// made; in a script of far offsets, sizes stay small but where the range's
// end cannot be counted and the line is refused before it writes.
std::uint64_t GeneratedTest::size(std::uint64_t offset) {
  if (wide_) {
    if (offset < k2To63 || dice_.one_in(2)) return small();
    const std::uint64_t rest = 0 - offset;
    return dice_.pick<std::uint64_t>({rest - 1, rest, rest + 1, 0xFFFFFFFFFFFFFFFF});
  }
  if (dice_.one_in(2)) return small();
  return dice_.pick<std::uint64_t>(
      {0xFFFFFFFF, 0xFFFFFFFFFFFFFFFF, 0x7FFFFFFFFFFFFFFF, k2To63, 0xFFFFFFFFFFFFFFF0});
}

// InsertClear wipes the whole slot it is given, so a slot is small, or so
// large that its end cannot be counted, at an offset where no system
// writes.
std::uint64_t GeneratedTest::slot(std::uint64_t offset) {
  if (offset < k2To63 || !dice_.one_in(3)) return small();
  const std::uint64_t rest = 0 - offset;
  return dice_.pick<std::uint64_t>({rest, rest + 1, 0xFFFFFFFFFFFFFFFF});
}

std::string GeneratedTest::number(std::uint64_t value) {
  if (dice_.one_in(60)) return "10000000000000000";
  const bool lower = dice_.one_in(4);
  const bool negative = value >= k2To63 && dice_.one_in(3);
  std::string digits = hex(negative ? 0 - value : value, lower);
  if (dice_.one_in(8)) digits = std::string("0").append(digits);
  if (dice_.one_in(5)) digits = std::string(lower ? "0x" : "0X").append(digits);
  return std::string(negative ? "-" : "").append(digits);
}

std::string GeneratedTest::make_line() {
  std::vector<std::string> fields;
  const auto same_or = [&](const std::string& first, std::string other) {
    // The same file in two roles, as often under two spellings as under one.
    if (!dice_.one_in(8)) return other;
    std::string again = first;
    return dice_.one_in(2) ? again : "./" + again;
  };
  switch (dice_.below(10)) {
    case 0:
    case 1: {
      const std::string container_path = container();
      const std::uint64_t offset = write_offset();
      const bool clear = dice_.one_in(2);
      fields = {keyword(clear ? "InsertClear" : "Insert"), container_path,
                same_or(container_path, external()), number(offset),
                number(clear ? slot(offset) : size(offset))};
      if (dice_.one_in(2)) fields.push_back(number(read_offset()));
      break;
    }
    case 2: {
      const std::uint64_t offset = read_offset();
      fields = {keyword("Clear"), container(),
                dice_.pick<std::string>({"41", "0", "FF", "100", "zz", "-1", "0x7e"}),
                number(offset), number(size(offset))};
      break;
    }
    case 3: {
      const std::string container_path =
          dice_.one_in(3) ? spell(dice_.pick<std::string>({"new.bin", "sub/new.bin", "ro/new.bin"}))
                          : container();
      const std::uint64_t offset = write_offset();
      fields = {keyword("StoopidPatch"), container_path,       same_or(container_path, external()),
                number(offset),          number(size(offset)), number(read_offset())};
      made_.push_back(container_path);
      break;
    }
    case 4: {
      const std::string container_path = container();
      const std::string output_path = same_or(container_path, output());
      const std::uint64_t offset = read_offset();
      fields = {keyword("RIPDATA"), container_path, output_path, number(offset),
                number(size(offset))};
      made_.push_back(output_path);
      break;
    }
    case 5: {
      const std::string name = picture();
      const std::uint64_t offset = read_offset();
      fields = {keyword("RIPRAWPIC"), container(), name, number(offset), number(size(offset))};
      made_.push_back("RipDir");
      for (const char* level : {"-0.raw", "-1.raw", "-2.raw"}) {
        made_.push_back("RipDir/" + name + level);
      }
      break;
    }
    case 6: {
      const std::uint64_t offset = write_offset();
      const std::uint64_t source = read_offset();
      fields = {keyword("CopyWithin"), container(), number(offset), number(size(source)),
                number(source)};
      break;
    }
    case 7: {
      const std::string container_path = container();
      const std::uint64_t offset = read_offset();
      fields = {keyword("AddBytes"), container_path,       same_or(container_path, external()),
                number(offset),      number(size(offset)), number(read_offset())};
      break;
    }
    case 8: {
      const std::size_t which = dice_.below(4);
      if (which == 0) {
        // A length below 2^63 that the file system cannot hold fails as a full
        // disk does; one past it is refused by every run.
        const std::uint64_t length =
            wide_ ? dice_.pick<std::uint64_t>({k2To63, k2To63 + 1, 0xFFFFFFFFFFFFFFFF}) : small();
        fields = {keyword("SetLength"), container(), number(length)};
      } else if (which == 1) {
        const std::string folder =
            dice_.one_in(2) ? spell(dice_.pick<std::string>({"newdir", "sub/newdir", "RipDir",
                                                             "missing/newdir", "ro/newdir"}))
                            : container();
        fields = {keyword("MakeFolder"), folder};
        made_.push_back(folder);
      } else {
        const bool folder = which == 3;
        fields = {keyword(folder ? "RemoveFolder" : "RemoveFile"),
                  folder && !folders_.empty() && dice_.one_in(2) ? spell(dice_.pick(folders_))
                  : dice_.one_in(3) && !made_.empty()            ? spell(dice_.pick(made_))
                                                                 : container()};
      }
      break;
    }
    default: {
      const std::uint64_t offset = write_offset();
      fields = {keyword("INSRAWPIC"), container(), picture(), number(offset), number(size(offset))};
      break;
    }
  }
  // Lines too short for their command, and words after the fields.
  if (dice_.one_in(10)) fields.resize(fields.size() - 1 - dice_.below(2));
  if (dice_.one_in(10)) fields.emplace_back("extra");
  std::string line;
  for (const std::string& field : fields) {
    if (!line.empty()) line += dice_.one_in(10) ? "\t " : " ";
    line += field;
  }
  return line;
}

std::vector<std::string> GeneratedTest::make_script() {
  wide_ = dice_.one_in(5);
  std::vector<std::string> lines;
  for (std::size_t count = 1 + dice_.below(8); lines.size() < count;) lines.push_back(make_line());
  return lines;
}

void GeneratedTest::run_cases(std::size_t cases, const std::optional<Identity>& identity) {
  const std::uint64_t first_seed = from_environment("QUILBOR_GENERATED_SEED", 1);
  cases = from_environment("QUILBOR_GENERATED_CASES", cases);
  std::size_t failing = 0;
  const auto failures = [] {
    return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
  };
  for (std::size_t number = 0; number < cases && failing < kFailingCasesShown; ++number) {
    const std::uint64_t seed = first_seed + number;
    start_afresh();
    if (identity) {
      ASSERT_TRUE(lend_to(*identity)) << "the scratch folder for " << seed;
    }
    dice_ = Dice(seed);
    commands_.clear();
    files_.clear();
    folders_.clear();
    others_.clear();
    made_.clear();
    lengths_.clear();
    scratch_name_ = path(".").parent_path().filename().string();
    make_tree();
    if (identity) give_away(*identity);
    std::string script;
    for (const std::string& line : make_script()) script += line + "\r\n";
    // Now and then text that never runs: after the last CR LF, or behind a
    // lone LF.
    if (dice_.one_in(40)) script += "Clear c.bin 0 0 1";
    if (dice_.one_in(40)) script.insert(script.find("\r\n"), "\nRIPDATA c.bin lf.bin 0 1");
    write_file("script.qbs", script);

    std::ostringstream reproduce;
    reproduce << "case " << number << ", seed " << seed << " (QUILBOR_GENERATED_SEED=" << seed
              << " QUILBOR_GENERATED_CASES=1 runs it alone)";
    const std::string name = reproduce.str();
    reproduce << "\nIn an empty folder:\n"
              << commands_ << "  printf '" << printf_bytes(script) << "' > script.qbs\n"
              << "The script:\n";
    std::istringstream lines(script);
    for (std::string line; std::getline(lines, line);) {
      if (line.ends_with('\r')) line.pop_back();
      reproduce << "  " << line << "\n";
    }
    const std::string as = identity ? "setpriv --reuid=" + std::to_string(identity->user) +
                                          " --regid=" + std::to_string(identity->group) +
                                          " --clear-groups quilbor"
                                    : "quilbor";
    reproduce << "Run " << as << " -n script.qbs, then -j ../journal.qbj script.qbs and --undo "
              << "../journal.qbj, then script.qbs alone.";

    const int before = failures();
    {
      SCOPED_TRACE(name);
      // A run that hangs, as on a FIFO opened for its other end, fails its
      // case rather than the whole test; Wine starts slowly.
      run({"script.qbs"},
          {.time_limit = std::chrono::seconds(target().windows ? 60 : 20), .identity = identity});
    }
    if (failures() != before) {
      ++failing;
      ADD_FAILURE() << reproduce.str();
    }
  }
  if (failing == kFailingCasesShown) {
    ADD_FAILURE() << "stopped after " << failing << " failing cases";
  }
}

TEST_F(GeneratedTest, TreesAndScriptsRunAloneAgreeFourWays) {
  run_cases(target().windows ? 50 : 400, std::nullopt);
}

// Permissions bind an ordinary user where they do not bind root: folders
// without write permission, files of another owner, read-only files that
// are not the user's to make writable.
TEST_F(GeneratedTest, TreesAndScriptsAgreeFourWaysForAnOrdinaryUser) {
  if (target().windows) GTEST_SKIP() << "Wine runs as the user who started it";
  if (!can_run_as(kOrdinaryUser) || !lend_to(kOrdinaryUser)) {
    GTEST_SKIP() << "the tool cannot be started as another user in the scratch folder";
  }
  run_cases(200, kOrdinaryUser);
}

}  // namespace
}  // namespace quilbor::e2e
