#include "maker/make_script.h"

#include <algorithm>
#include <cstdio>
#include <optional>
#include <random>
#include <ranges>
#include <vector>

#include "io/paths.h"
#include "maker/compare.h"
#include "maker/in_place.h"
#include "maker/matches.h"
#include "maker/versions.h"
#include "report/console.h"
#include "report/progress.h"
#include "script/script_line.h"
#include "script/script_text.h"

namespace quilbor::maker {
namespace {

// Versions this large take long enough to read that a person at a terminal
// is shown how far the making is.
constexpr std::uint64_t kWatchedBytes = 0x40000000;

// A file's length is pinned by the digest of its last bytes to its end:
// this many, or all of a shorter file.
constexpr std::uint64_t kTailSize = 0x1000;

struct Digested {
  std::uint64_t offset = 0;
  platform::Sha256Digest digest{};
};

// What the script does to one file.
struct FileScript {
  std::string word;
  bool is_new = false;
  std::vector<Change> changes;
  std::uint64_t old_size = 0;
  std::uint64_t new_size = 0;
  // For a file that is new: where its bytes lie in the data file, or the
  // removed file of the old version it is copied from.
  std::uint64_t data_offset = 0;
  std::string copied_from;
  // The last bytes of each version, to its end.
  Digested old_tail;
  Digested new_tail;
  // For a file whose bytes moved: its lines, in the order that changes it in
  // place, checked by the digests of both versions whole.
  std::vector<std::string> moved_lines;
  platform::Sha256Digest old_whole{};
  platform::Sha256Digest new_whole{};
};

// A file the old version alone has: checked whole, then removed.
struct RemovedFile {
  std::string word;
  std::uint64_t size = 0;
  platform::Sha256Digest digest{};
};

// The differences of a region's new bytes from its old ones are read and
// written this much at a time.
constexpr std::size_t kDifferencePiece = 0x40000;

// The lines that are no comment.
std::size_t command_lines(std::string_view text) {
  std::size_t count = 0;
  for (std::size_t at = 0; at < text.size();) {
    if (text[at] != ';') ++count;
    const std::size_t end = text.find('\n', at);
    if (end == std::string_view::npos) break;
    at = end + 1;
  }
  return count;
}

std::string plural(std::size_t count, std::string_view one, std::string_view many) {
  return std::to_string(count) + " " + std::string(count == 1 ? one : many);
}

// Eight hexadecimal digits, new with each making, so that two makings of
// one script never write into the same unfinished file.
std::string random_tag() {
  std::random_device random;
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(random()));
  return text;
}

// The name a file is written under until it is whole: beside the name it
// is to have, hidden where names that begin with a dot are, and saying what
// it is, so that a making that was killed leaves nothing that passes for a
// script.
std::string unfinished_path(const std::string& path, const std::string& tag) {
  const platform::SplitPath split = platform::split_path(io::native_path(path));
  std::string folder = split.folder;
  if (!platform::is_separator(folder.back())) folder += platform::kSeparator;
  return folder + "." + split.name + ".unfinished-" + tag;
}

// Whether `path` is `folder` or lies below it; both from the root, their
// links resolved.
bool lies_within(const std::string& path, const std::string& folder) {
  const std::string key = platform::name_key(path);
  const std::string root = platform::name_key(folder);
  if (!key.starts_with(root)) return false;
  return key.size() == root.size() || platform::is_separator(root.back()) ||
         platform::is_separator(key[root.size()]);
}

class Maker {
 public:
  Maker(io::Disk& disk, const std::string& old_root, const std::string& new_root,
        const std::string& script)
      : disk_(disk),
        old_root_(old_root),
        new_root_(new_root),
        script_(script),
        data_path_(script + ".data"),
        data_word_(path_word(last_name(data_path_))),
        tag_(random_tag()),
        unfinished_script_(unfinished_path(script_, tag_)),
        unfinished_data_(unfinished_path(data_path_, tag_)) {}

  MakeResult make() {
    for (const std::string* output : {&script_, &data_path_}) {
      if (!disk_.status(io::native_path(*output), io::Links::AsThemselves).error) {
        report::report_failure_of(*output, "exists already; name a script that does not exist");
        return MakeResult::OutputRefused;
      }
    }
    const Versions versions = pair_versions(disk_, old_root_, new_root_);
    if (versions.are_folders && lies_in_a_version()) return MakeResult::OutputRefused;
    if (!refused(versions) && can_digest(versions) && open_outputs() && write_all(versions) &&
        keep_outputs()) {
      print_summary(versions);
      return MakeResult::Made;
    }
    remove_outputs();
    return MakeResult::Failed;
  }

 private:
  // A script in a version's folder would be one of its files to the next
  // making, and would stand among the files a player's copy is patched in.
  bool lies_in_a_version() {
    std::error_code error;
    const std::string folder =
        disk_.canonical_path(platform::split_path(io::native_path(script_)).folder, error);
    // A folder that is not there is in no version; opening the script says
    // why it cannot be written.
    if (error) return false;
    for (const auto& [root, which] : {std::pair(&old_root_, "old"), std::pair(&new_root_, "new")}) {
      const std::string version = disk_.canonical_path(io::native_path(*root), error);
      if (error || !lies_within(folder, version)) continue;
      report::report_failure_of(script_, std::string("lies in the folder of the ") + which +
                                             " version, " + *root +
                                             "; name a script outside both versions");
      return true;
    }
    return false;
  }

  // No line is checked without SHA-256: said once, of the script, rather
  // than of whichever file is the first to be digested.
  bool can_digest(const Versions& versions) {
    if (versions.files.empty()) return true;
    const platform::Sha256 hash;
    if (!hash.error()) return true;
    report::report_failure_of(script_, hash.error().message() + "; nothing was written");
    return false;
  }

  bool refused(const Versions& versions) {
    std::vector<Refusal> refusals = versions.refusals;
    if (const std::string why = unwritable(last_name(data_path_)); !why.empty()) {
      refusals.push_back({script_, why + ", and its lines name its data file by it"});
    }
    for (const Refusal& refusal : refusals) report::report_failure_of(refusal.path, refusal.why);
    if (refusals.empty()) return false;
    report::report_failure_of(script_,
                              plural(refusals.size(), "path", "paths") +
                                  " of the versions no script line can make; nothing was written");
    return true;
  }

  bool open_outputs() {
    std::error_code error;
    script_file_ = disk_.open(unfinished_script_, io::FileAccessKind::MadeScript, error);
    if (error) return fail(script_, error);
    script_made_ = true;
    data_file_ = disk_.open(unfinished_data_, io::FileAccessKind::MadeScript, error);
    if (error) return fail(data_path_, error);
    data_made_ = true;
    return true;
  }

  bool write_all(const Versions& versions) {
    watch_progress(versions);
    for (const FilePair& pair : versions.removed_files) {
      if (!add_removed(pair)) return false;
    }
    OutputFile data(disk_, data_file_);
    for (const FilePair& pair : versions.files) {
      std::optional<FileScript> file =
          pair.is_new ? made_file(pair, data) : changed_file(pair, data);
      if (!file) return false;
      if (file->is_new || !file->changes.empty() || !file->moved_lines.empty()) {
        files_.push_back(std::move(*file));
      }
    }
    if (const std::error_code error = data.flush()) return fail(data_path_, error);
    data_size_ = data.size();
    if (changes_anything(versions) && !digest_data()) return false;
    const std::string text = marked_as_utf8(script_text(versions));
    line_count_ = command_lines(text);
    OutputFile script(disk_, script_file_);
    if (const std::error_code error = script.append(std::as_bytes(std::span(text)))) {
      return fail(script_, error);
    }
    if (const std::error_code error = script.flush()) return fail(script_, error);
    return true;
  }

  // The data file as written, read back: the script checks it whole before
  // anything else, so that a download cut short or damaged changes nothing.
  bool digest_data() {
    std::error_code error;
    io::OpenFile written = disk_.open(unfinished_data_, io::FileAccessKind::AsItIs, error);
    if (!error) {
      if (const auto digest = disk_.digest(written, 0, data_size_, error)) data_digest_ = *digest;
    }
    if (error) return fail(data_path_, error);
    return true;
  }

  bool changes_anything(const Versions& versions) const {
    return !files_.empty() || !removed_.empty() || !versions.made_folders.empty() ||
           !versions.removed_folders.empty();
  }

  void watch_progress(const Versions& versions) {
    std::uint64_t bytes = 0;
    for (const FilePair& pair : versions.files) bytes += pair.bytes;
    for (const FilePair& pair : versions.removed_files) bytes += pair.bytes;
    if (bytes < kWatchedBytes || !platform::error_is_terminal()) return;
    progress_.emplace();
    progress_->begin_line(script_);
    progress_->begin_work(bytes);
  }

  void advance(std::uint64_t bytes) {
    if (progress_) progress_->advance(bytes);
  }

  std::optional<FileScript> changed_file(const FilePair& pair, OutputFile& data) {
    std::error_code error;
    io::OpenFile old_file = disk_.open(pair.old_path, io::FileAccessKind::Version, error);
    if (error) return fail_file(pair.old_path, error);
    io::OpenFile new_file = disk_.open(pair.new_path, io::FileAccessKind::Version, error);
    if (error) return fail_file(pair.new_path, error);
    FileScript file{.word = path_word(pair.name),
                    .old_size = old_file.size_when_opened(),
                    .new_size = new_file.size_when_opened()};
    const std::uint64_t old_size = old_file.size_when_opened();
    // Bytes changed where they stand are written as they are, the holes of
    // both skipped; only where that sends much is the data looked for
    // elsewhere in the old version, and the comparison stops there.
    std::uint64_t compared = 0;
    const ProgressCall count_compared = [this, &compared](std::uint64_t bytes) {
      compared += bytes;
      advance(bytes);
    };
    if (file.new_size >= old_size) {
      const std::uint64_t data_before = data.size();
      const InPlace in_place =
          compare_in_place(file, old_file, new_file, pair, data, count_compared);
      if (in_place == InPlace::Failed) return std::nullopt;
      if (in_place == InPlace::Found) return file;
      if ((error = data.cut_back(data_before))) return fail_file(data_path_, error);
    }
    CompareFailure failure;
    const std::vector<Match> matches = find_matches(
        disk_, old_file, new_file, [](std::uint64_t) {}, failure);
    if (failure.error) {
      return fail_file(failure.side == Side::Old ? pair.old_path : pair.new_path, failure.error);
    }
    if (!write_moved(file, matches, old_file, new_file, pair, data)) return std::nullopt;
    advance(pair.bytes - compared);
    return file;
  }

  // Data of more than a sixteenth of the new version, and more than a line
  // or two would send, is much.
  static std::uint64_t much_data(std::uint64_t new_size) {
    return std::max<std::uint64_t>(new_size / 16, 0x10000);
  }

  enum class InPlace { Found, SendsMuch, Failed };

  InPlace compare_in_place(FileScript& file, io::OpenFile& old_file, io::OpenFile& new_file,
                           const FilePair& pair, OutputFile& data, const ProgressCall& progress) {
    CompareFailure failure;
    Compared in_place =
        compare_files(disk_, old_file, new_file, data, much_data(file.new_size), progress, failure);
    if (failure.error) {
      const std::string& path = failure.side == Side::Old    ? pair.old_path
                                : failure.side == Side::New  ? pair.new_path
                                : failure.side == Side::Data ? data_path_
                                                             : script_;
      fail(path, failure.error);
      return InPlace::Failed;
    }
    if (in_place.over_limit) return InPlace::SendsMuch;
    file.changes = std::move(in_place.changes);
    if (file.changes.empty()) return InPlace::Found;
    const auto old_tail = tail_of(old_file, pair.old_path);
    const auto new_tail = tail_of(new_file, pair.new_path);
    if (!old_tail || !new_tail) return InPlace::Failed;
    file.old_tail = *old_tail;
    file.new_tail = *new_tail;
    return InPlace::Found;
  }

  // The lines of a file whose bytes moved, in an order that changes it in
  // place, their bytes written into the data file: what no match covers,
  // and the differences of each match that changed a little.
  bool write_moved(FileScript& file, const std::vector<Match>& matches, io::OpenFile& old_file,
                   io::OpenFile& new_file, const FilePair& pair, OutputFile& data) {
    const std::uint64_t old_size = old_file.size_when_opened();
    // Parking a copy past both ends costs room on the disk while the
    // script runs; as much as the new version is the most it may take.
    const InPlacePlan plan = order_in_place(matches, old_size, file.new_size, file.new_size);
    std::error_code error;
    for (const Operation& operation : plan.operations) {
      if (operation.kind == OperationKind::SetLength) {
        file.moved_lines.push_back(set_length_line(file.word, operation.length));
        continue;
      }
      const std::uint64_t data_offset = data.size();
      if (operation.kind == OperationKind::Data) {
        if ((error = data.append_file(new_file, operation.offset, operation.length))) {
          return fail(data_path_, error);
        }
        file.moved_lines.push_back(
            insert_line(file.word, data_word_, operation.offset, operation.length, data_offset));
        continue;
      }
      if (operation.source != operation.offset) {
        file.moved_lines.push_back(
            copy_within_line(file.word, operation.offset, operation.length, operation.source));
      }
      if (!operation.adds) continue;
      const Match& match = matches[operation.match];
      const std::uint64_t old_position = match.old_begin + (operation.offset - match.new_begin);
      if (!append_differences(new_file, operation.offset, old_file, old_position, operation.length,
                              pair, data)) {
        return false;
      }
      file.moved_lines.push_back(
          add_bytes_line(file.word, data_word_, operation.offset, operation.length, data_offset));
    }
    const auto old_whole = disk_.digest(old_file, 0, old_size, error);
    if (!old_whole) return fail(pair.old_path, error);
    const auto new_whole = disk_.digest(new_file, 0, file.new_size, error);
    if (!new_whole) return fail(pair.new_path, error);
    file.old_whole = *old_whole;
    file.new_whole = *new_whole;
    return true;
  }

  // Appends what each new byte adds to its old one, modulo 256.
  bool append_differences(io::OpenFile& new_file, std::uint64_t new_position,
                          io::OpenFile& old_file, std::uint64_t old_position, std::uint64_t length,
                          const FilePair& pair, OutputFile& data) {
    std::vector<std::byte> news(
        static_cast<std::size_t>(std::min<std::uint64_t>(length, kDifferencePiece)));
    std::vector<std::byte> olds(news.size());
    for (std::uint64_t done = 0; done < length;) {
      const auto piece =
          static_cast<std::size_t>(std::min<std::uint64_t>(length - done, news.size()));
      const std::span new_piece = std::span(news).first(piece);
      const std::span old_piece = std::span(olds).first(piece);
      if (const std::error_code error =
              io::read_exactly(disk_, new_file, new_position + done, new_piece)) {
        return fail(pair.new_path, error);
      }
      if (const std::error_code error =
              io::read_exactly(disk_, old_file, old_position + done, old_piece)) {
        return fail(pair.old_path, error);
      }
      std::ranges::transform(new_piece, old_piece, new_piece.begin(), [](std::byte n, std::byte o) {
        return static_cast<std::byte>(static_cast<std::uint8_t>(n) - static_cast<std::uint8_t>(o));
      });
      if (const std::error_code error = data.append(new_piece)) return fail(data_path_, error);
      done += piece;
    }
    return true;
  }

  bool add_removed(const FilePair& pair) {
    std::error_code error;
    io::OpenFile old_file = disk_.open(pair.old_path, io::FileAccessKind::Version, error);
    if (error) return fail(pair.old_path, error);
    RemovedFile removed{.word = path_word(pair.name), .size = old_file.size_when_opened()};
    const auto whole = disk_.digest(old_file, 0, removed.size, error);
    if (!whole) return fail(pair.old_path, error);
    removed.digest = *whole;
    advance(removed.size);
    removed_.push_back(std::move(removed));
    return true;
  }

  // A new file whose bytes a removed one holds is copied from it; only the
  // files of a size that one has are digested before they are sent.
  std::optional<FileScript> made_file(const FilePair& pair, OutputFile& data) {
    std::error_code error;
    io::OpenFile new_file = disk_.open(pair.new_path, io::FileAccessKind::Version, error);
    if (error) return fail_file(pair.new_path, error);
    FileScript file{.word = path_word(pair.name),
                    .is_new = true,
                    .new_size = new_file.size_when_opened(),
                    .data_offset = data.size()};
    const auto same_size = [&](const RemovedFile& removed) {
      return removed.size == file.new_size;
    };
    std::optional<platform::Sha256Digest> whole;
    if (std::ranges::any_of(removed_, same_size)) {
      whole = disk_.digest(new_file, 0, file.new_size, error);
      if (!whole) return fail_file(pair.new_path, error);
      const auto source = std::ranges::find_if(removed_, [&](const RemovedFile& removed) {
        return same_size(removed) && removed.digest == *whole;
      });
      if (source != removed_.end()) file.copied_from = source->word;
    }
    if (file.copied_from.empty() && (error = data.append_file(new_file, 0, file.new_size))) {
      return fail_file(data_path_, error);
    }
    advance(file.new_size);
    if (!whole) whole = disk_.digest(new_file, 0, file.new_size, error);
    if (!whole) return fail_file(pair.new_path, error);
    file.new_tail = {0, *whole};
    return file;
  }

  std::optional<Digested> tail_of(io::OpenFile& file, const std::string& path) {
    const std::uint64_t size = file.size_when_opened();
    const std::uint64_t offset = size - std::min(size, kTailSize);
    std::error_code error;
    const auto digest = disk_.digest(file, offset, size - offset, error);
    if (!digest) {
      fail(path, error);
      return std::nullopt;
    }
    return Digested{offset, *digest};
  }

  std::string script_text(const Versions& versions) const {
    // One comment, as every other byte of a small patch is its checks:
    // what the lines do, their order says.
    std::string text =
        comment_line("Made by quilbor --make from " + old_root_ + " to " + new_root_ + ".");
    if (!changes_anything(versions)) return text;
    text += expect_line(data_word_, 0, kAllBits, data_digest_);
    for (const FileScript& file : files_) text += old_expect_lines(file);
    for (const RemovedFile& removed : removed_) {
      text += expect_line(removed.word, 0, kAllBits, removed.digest);
    }
    for (const std::string& folder : versions.made_folders) {
      text += make_folder_line(path_word(folder));
    }
    for (const FileScript& file : files_) text += change_lines(file);
    for (const RemovedFile& removed : removed_) text += remove_file_line(removed.word);
    // A folder is empty only once what it held is gone.
    for (const std::string& folder : std::views::reverse(versions.removed_folders)) {
      text += remove_folder_line(path_word(folder));
    }
    for (const FileScript& file : files_) text += new_expect_lines(file);
    for (const RemovedFile& removed : removed_) text += expect_absent_line(removed.word);
    for (const std::string& folder : versions.removed_folders) {
      text += expect_absent_line(path_word(folder));
    }
    return text;
  }

  // What the file holds before the changes; nothing is where a file is new.
  static std::string old_expect_lines(const FileScript& file) {
    if (file.is_new) return expect_absent_line(file.word);
    if (!file.moved_lines.empty()) return expect_line(file.word, 0, kAllBits, file.old_whole);
    std::string text;
    for (const Change& change : file.changes) {
      // The tail's check holds the bytes of a change within it.
      if (!change.writes_over_old_bytes() || change.range.begin >= file.old_tail.offset) continue;
      text += expect_line(file.word, change.range.begin, change.old_end - change.range.begin,
                          change.old_digest);
    }
    return text + expect_line(file.word, file.old_tail.offset, kAllBits, file.old_tail.digest);
  }

  std::string change_lines(const FileScript& file) const {
    if (file.is_new && !file.copied_from.empty()) {
      return stoopid_patch_line(file.word, file.copied_from, file.new_size, 0);
    }
    if (file.is_new)
      return stoopid_patch_line(file.word, data_word_, file.new_size, file.data_offset);
    std::string text;
    for (const std::string& line : file.moved_lines) text += line;
    // A file that grows does so first, by a line that says so: the Inserts
    // then write within it, and a dry run notes no growth.
    if (file.moved_lines.empty() && file.new_size > file.old_size) {
      text += set_length_line(file.word, file.new_size);
    }
    for (const Change& change : file.changes) {
      text += insert_line(file.word, data_word_, change.range.begin, change.range.length(),
                          change.data_offset);
    }
    return text;
  }

  static std::string new_expect_lines(const FileScript& file) {
    if (!file.moved_lines.empty()) return expect_line(file.word, 0, kAllBits, file.new_whole);
    std::string text;
    for (const Change& change : file.changes) {
      if (change.range.begin >= file.new_tail.offset) continue;
      text += expect_line(file.word, change.range.begin, change.range.length(), change.new_digest);
    }
    return text + expect_line(file.word, file.new_tail.offset, kAllBits, file.new_tail.digest);
  }

  // The last name of a path, as the command line gave it.
  static std::string last_name(const std::string& path) {
    return io::last_name(io::native_path(path));
  }

  // Both whole on disk before either takes its name, the data file first:
  // a script that stands is one whose data stands beside it.
  bool keep_outputs() {
    for (auto [file, path] :
         {std::pair(&data_file_, &data_path_), std::pair(&script_file_, &script_)}) {
      if (const std::error_code error = disk_.sync(*file)) return fail(*path, error);
      if (const std::error_code error = disk_.close(*file)) return fail(*path, error);
    }
    for (auto [unfinished, path] :
         {std::pair(&unfinished_data_, &data_path_), std::pair(&unfinished_script_, &script_)}) {
      // Never over a file that another program made there meanwhile.
      const std::string named = io::native_path(*path);
      std::error_code error = disk_.rename_new(*unfinished, named);
      if (!error) error = disk_.sync_folder(platform::split_path(named).folder);
      if (error) return fail(*path, error);
    }
    return true;
  }

  // An unfinished file that is gone has taken its own name, which no file
  // had when the making began.
  void remove_outputs() {
    for (auto [file, made, unfinished, path] :
         {std::tuple(&script_file_, script_made_, &unfinished_script_, &script_),
          std::tuple(&data_file_, data_made_, &unfinished_data_, &data_path_)}) {
      if (file->is_open()) disk_.close(*file);
      if (made && disk_.remove_file(*unfinished) == std::errc::no_such_file_or_directory) {
        disk_.remove_file(io::native_path(*path));
      }
    }
  }

  void print_summary(const Versions& versions) const {
    if (!changes_anything(versions)) {
      report::print(script_ +
                    " - Made: the versions are alike, and the script holds only its "
                    "comment\n");
      return;
    }
    const auto made = static_cast<std::size_t>(
        std::ranges::count_if(files_, [](const FileScript& file) { return file.is_new; }));
    std::string counts = plural(files_.size(), "file", "files") + " changed (" +
                         std::to_string(made) + " of them new), ";
    struct Count {
      std::size_t count;
      std::string_view one;
      std::string_view many;
    };
    for (const Count& count :
         {Count{removed_.size(), "file removed", "files removed"},
          Count{versions.made_folders.size(), "folder made", "folders made"},
          Count{versions.removed_folders.size(), "folder removed", "folders removed"}}) {
      if (count.count != 0) counts += plural(count.count, count.one, count.many) + ", ";
    }
    report::print(script_ + " - Made: " + counts + plural(line_count_, "line", "lines") + ", " +
                  std::to_string(data_size_) + " bytes of data in " + data_path_ + "\n");
  }

  bool fail(const std::string& path, std::error_code error) {
    report::report_failure_of(path, error.message());
    return false;
  }

  std::nullopt_t fail_file(const std::string& path, std::error_code error) {
    fail(path, error);
    return std::nullopt;
  }

  io::Disk& disk_;
  const std::string& old_root_;
  const std::string& new_root_;
  const std::string& script_;
  const std::string data_path_;
  const std::string data_word_;
  const std::string tag_;
  const std::string unfinished_script_;
  const std::string unfinished_data_;
  io::OpenFile script_file_;
  io::OpenFile data_file_;
  bool script_made_ = false;
  bool data_made_ = false;
  std::optional<report::Progress> progress_;
  std::vector<FileScript> files_;
  std::vector<RemovedFile> removed_;
  std::uint64_t data_size_ = 0;
  platform::Sha256Digest data_digest_{};
  std::size_t line_count_ = 0;
};

}  // namespace

MakeResult make_script(io::Disk& disk, const std::string& old_root, const std::string& new_root,
                       const std::string& script) {
  return Maker(disk, old_root, new_root, script).make();
}

}  // namespace quilbor::maker
