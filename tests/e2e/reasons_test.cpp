// Messages and diagnostics that say why: the reason a message line gives
// after its text, and the hint on a number, written in decimal digits
// alone, that lies past a file's end. Each case of a message elsewhere
// checks its reason too; these are the cases of their own.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "harness.h"

namespace quilbor::e2e {
namespace {

struct HintCase {
  std::string name;
  std::string line;
  std::vector<Report> reports;
};

void PrintTo(const HintCase& c, std::ostream* os) { *os << c.name; }

class DecimalHintTest : public ScratchTest, public ::testing::WithParamInterface<HintCase> {};

// run() holds the dry run's lines, reasons and hints alike, against these.
TEST_P(DecimalHintTest, SaysHowANumberPastTheEndWasRead) {
  write_file("c.bin", "0123");
  write_file("e.bin", "abcd");
  expect_run(run_script({GetParam().line}), 1, "", GetParam().reports);
  EXPECT_EQ(read_file("c.bin"), "0123");
}

std::string hint(std::string_view digits, std::string_view decimal) {
  return "; " + std::string(digits) + " is read as hexadecimal (0x" + std::string(digits) +
         "); as a decimal number it would be " + std::string(decimal);
}

const std::string kZeros(64, '0');

INSTANTIATE_TEST_SUITE_P(
    Numbers, DecimalHintTest,
    ::testing::Values(
        HintCase{"AnOffset",
                 "Clear c.bin 41 33554432 1",
                 {diagnostic(1, "c.bin",
                             "offset 0x33554432 lies past its end at 0x4" +
                                 hint("33554432", "0x2000000"))}},
        HintCase{
            "LeadingZeros",
            "RIPDATA c.bin out.bin 0010 1",
            {diagnostic(1, "c.bin", "offset 0x10 lies past its end at 0x4" + hint("10", "0xA"))}},
        // Written as hexadecimal, or the same in both readings: no hint.
        HintCase{"WithItsPrefix",
                 "RIPDATA c.bin out.bin 0x10 1",
                 {diagnostic(1, "c.bin", "offset 0x10 lies past its end at 0x4")}},
        HintCase{"WithALetter",
                 "RIPRAWPIC c.bin p 1A 4",
                 {diagnostic(1, "c.bin", "offset 0x1A lies past its end at 0x4")}},
        HintCase{"ASingleDigit",
                 "INSRAWPIC c.bin p 5 4",
                 {diagnostic(1, "c.bin", "offset 0x5 lies past its end at 0x4")}},
        HintCase{"ANegativeNumber",
                 "Insert c.bin e.bin 0 1 -20",
                 {diagnostic(1, "e.bin",
                             "external offset 0xFFFFFFFFFFFFFFE0 lies past its end at 0x4")}},
        HintCase{
            "AnExternalOffset",
            "Insert c.bin e.bin 0 1 20",
            {diagnostic(1, "e.bin",
                        "external offset 0x20 lies past its end at 0x4" + hint("20", "0x14"))}},
        HintCase{"AnExternalOffsetInAMessage",
                 "InsertClear c.bin e.bin 0 10 20",
                 {box(1, "e.bin", "Input File Too Big To Insert!",
                      "external offset 0x20 lies past its end at 0x4" + hint("20", "0x14"))}},
        HintCase{"ASize",
                 "StoopidPatch c.bin e.bin 0 10 1",
                 {diagnostic(1, "e.bin",
                             "external offset 0x1 and size 0x10 run past its end at 0x4" +
                                 hint("10", "0xA"))}},
        HintCase{"AnOffsetAndASize",
                 "Expect c.bin 12 20 " + kZeros,
                 {diagnostic(1, "c.bin",
                             "expected 0x20 bytes at 0x12, found its end at 0x4; the script was "
                             "made for another version of c.bin" +
                                 hint("12", "0xC") + hint("20", "0x14")),
                  script_diagnostic("script.qbs",
                                    "the check of line 1 failed; no later line was run")}}));

using MessageReasonTest = ScratchTest;

// The folder that paths are relative to is named only for a path that is
// one.
TEST_F(MessageReasonTest, AnAbsolutePathThatNamesNothing) {
  if (target().windows) GTEST_SKIP() << "boxes are windows";
  const std::string missing = path("missing.bin").string();
  write_file("e.bin", "abcd");
  expect_run(run_script({"Insert " + missing + " e.bin 0 1"}), 1, "",
             {box(1, missing, "File not exist", reason(std::errc::no_such_file_or_directory))});
}

// Files made immutable in the scratch folder, made mutable again at the
// case's end so that the folder can be removed.
class Immutable {
 public:
  explicit Immutable(std::vector<std::filesystem::path> paths) {
    for (std::filesystem::path& path : paths) {
      if (std::system(("chattr +i '" + path.string() + "' 2>/dev/null").c_str()) != 0) return;
      made_.push_back(std::move(path));
    }
  }
  ~Immutable() {
    for (const std::filesystem::path& path : made_) {
      [[maybe_unused]] const int status =
          std::system(("chattr -i '" + path.string() + "'").c_str());
    }
  }
  Immutable(const Immutable&) = delete;
  Immutable& operator=(const Immutable&) = delete;

  std::size_t count() const { return made_.size(); }

 private:
  std::vector<std::filesystem::path> made_;
};

// Root may write where permissions forbid it, not into an immutable file
// or folder: the dry run gives the system's own reason, as the run does.
TEST_F(MessageReasonTest, AnImmutableFileAndFolder) {
  if (target().windows) GTEST_SKIP() << "chattr is Linux's";
  write_file("c.bin", "0123");
  write_file("e.bin", "abcd");
  std::filesystem::create_directory(path("sealed"));
  const Immutable immutable({path("c.bin"), path("sealed")});
  if (immutable.count() != 2)
    GTEST_SKIP() << "the scratch folder's file system keeps no immutable files";
  const std::string not_permitted = reason(std::errc::operation_not_permitted);
  expect_run(run_script({"Insert c.bin e.bin 0 2", "RIPDATA e.bin sealed/out.bin 0 2"}), 1, "",
             {box(1, "c.bin", "File not exist", not_permitted),
              diagnostic(2, "sealed/out.bin", not_permitted)});
}

TEST_F(MessageReasonTest, AMappingTheSystemRefuses) {
  if (target().windows) GTEST_SKIP() << "faults are injected into Linux builds only";
  write_file("c.bin", "0123");
  write_file("e.bin", "abcd");
  write_script({"StoopidPatch c.bin e.bin 0 1 0"});
  const RunResult result = run(
      {"script.qbs"}, {.faults = {"-P", path("e.bin").string(), "-e", "inject=mmap:error=ENOMEM"}});
  expect_run(
      result, 1, "",
      {box(1, "Error", "Не хватает виртуальной памяти!!!!", reason(std::errc::not_enough_memory))});
  EXPECT_EQ(read_file("c.bin"), "0123");
}

}  // namespace
}  // namespace quilbor::e2e
