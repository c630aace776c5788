/*
 * ModelFiles carries out a dry run. Each file call a line makes goes to the FileModel in model_,
 * and in this file only digest and digest_of_known open the disk, to read bytes as they stood
 * before the run. An open takes a holder slot through open_in_model, later calls reach the
 * ModelFile through that slot with file_of, and close gives the slot back. Transfers report their
 * counts with no error, so the run goes on as if each call succeeded. plan and seen_changes turn
 * the model's state into what a journal must save and what the user is told.
 */
#include "model/model_files.h"

#include <algorithm>
#include <map>
#include <memory>
#include <unordered_set>

#include "report/numbers.h"

namespace quilbor::model {
namespace {

// What a check reads at a time of bytes the model puts together.
constexpr std::uint64_t kDigestPassSize = 0x100000;

// The file's bytes and length as the run leaves them may differ from what it
// held.
bool changes_bytes(const ModelFile& file) {
  // A truncation with no write counts too: before.length 0x200, length 0x100 and no changed range
  // still give true.
  return !file.changed.by_begin.empty() || file.length != file.before.length;
}

// Besides, an open may reset its attributes, which a journal must save.
bool may_change(const ModelFile& file) { return changes_bytes(file) || file.attributes_reset; }

// An attribute reset alone is not shown to the user, but a file the open made writable is.
bool is_seen_to_change(const ModelFile& file) { return changes_bytes(file) || file.made_writable; }

// The bytes a journal saves of a file: all of one the run removes.
io::ByteRanges saved_bytes(const ModelFile& file) {
  io::ByteRanges ranges = file.lost;
  // Only a removed regular file has its whole former length saved; another kind the run removes
  // saves only its lost ranges.
  if (file.removed && file.kind == platform::FileKind::Regular) add(ranges, 0, file.before.length);
  return ranges;
}

io::ChangePlan journal_plan(const FileModel& model) {
  io::ChangePlan plan;
  for (const ModelFile& file : model.files) {
    // Only files that existed before the run are listed here; what the run makes goes to plan.made
    // below, in the order it was made.
    if (file.before.existed && (may_change(file) || file.removed) &&
        io::can_be_put_back(file.kind)) {
      plan.changed.push_back({file.before.path, saved_bytes(file)});
    }
  }
  for (const std::size_t made : model.made_in_order) {
    const ModelFile& file = model.files[made];
    plan.made.push_back({file.before.path, file.kind == platform::FileKind::Directory});
  }
  return plan;
}

// What the user is told: the files whose bytes, length or mode change,
// what is made, and the names removed; a name removed and made again is
// changed, as the user sees it.
io::ChangePlan seen_plan(const FileModel& model) {
  // First pass: names the run removed and then made again, where the made file is still present at
  // the end.
  std::unordered_set<std::string> made_again;
  for (const std::size_t made : model.made_in_order) {
    const ModelFile& file = model.files[made];
    const std::string key = platform::name_key(file.before.path);
    if (!file.removed && model.removed.contains(key)) made_again.insert(key);
  }
  io::ChangePlan plan;
  for (const ModelFile& file : model.files) {
    if (file.before.existed && is_seen_to_change(file) && io::can_be_put_back(file.kind) &&
        !model.removed.contains(platform::name_key(file.before.path))) {
      plan.changed.push_back({file.before.path, {}});
    }
  }
  for (const io::MadePath& removed : model.removed_in_order) {
    const std::string key = platform::name_key(removed.path);
    // Deleting a.bin and then creating a.bin shows the user one changed a.bin, not a removal and a
    // make.
    if (made_again.contains(key)) {
      plan.changed.push_back({removed.path, {}});
    } else {
      plan.removed.push_back(removed);
    }
  }
  for (const std::size_t made : model.made_in_order) {
    const ModelFile& file = model.files[made];
    // A made file that was later removed is dropped, and so is one whose name is in model.removed,
    // since that name is already listed as changed above.
    if (!file.removed && !model.removed.contains(platform::name_key(file.before.path))) {
      plan.made.push_back({file.before.path, file.kind == platform::FileKind::Directory});
    }
  }
  return plan;
}

}  // namespace

io::ChangePlan ModelFiles::plan() const { return journal_plan(model_); }

io::ChangePlan ModelFiles::seen_changes() const { return seen_plan(model_); }

void ModelFiles::trace(const std::string& path, bool follow_last) {
  // Tracing is off until trace_paths gives a list; the reach is taken before the call acts, so it
  // records where the path led at that point.
  if (paths_met_ == nullptr) return;
  paths_met_->push_back({path, model::reach_of(model_, path, follow_last)});
}

io::OpenFile ModelFiles::open_by_rule(const std::string& path, platform::OpenRule rule,
                                      std::error_code& error) {
  // An open follows a link at its last name, while a folder make or a removal acts on the link's
  // own name.
  trace(path, true);
  const ModelOpen opened = open_in_model(model_, path, rule, error);
  // The note is made even when the open then yields no slot.
  if (opened.made_writable) report_.note(path + " is read-only; the line would make it writable");
  // No slot: an empty OpenFile, with open_in_model's error left in `error`.
  if (!opened.slot) return {};
  // length_when_opened is kept so that close can measure growth from it.
  return io::OpenFile(*this, *opened.slot, model_.holders[*opened.slot].length_when_opened);
}

void ModelFiles::release(io::OpenFile& file) { model_.holders.let_go(file.slot()); }

// A dry run moves no data: what it reads is never looked at.
platform::IoResult ModelFiles::read(io::OpenFile& file, std::uint64_t position,
                                    std::span<std::byte> into) {
  // The count comes from available on the model's file; `into` is never filled.
  return {available(file_of(file), position, into.size()), {}};
}

platform::IoResult ModelFiles::write(io::OpenFile& file, std::uint64_t position,
                                     std::span<const std::byte> from) {
  write_in_model(file_of(file), position, from.size());
  return {from.size(), {}};
}

platform::IoResult ModelFiles::copy(io::OpenFile& from, std::uint64_t from_position,
                                    io::OpenFile& to, std::uint64_t to_position,
                                    std::size_t count) {
  // Only as many bytes as the source has at from_position are copied in the model and reported.
  const std::size_t moved = available(file_of(from), from_position, count);
  copy_in_model(file_of(from), from_position, file_of(to), to_position, moved);
  return {moved, {}};
}

platform::IoResult ModelFiles::move(io::OpenFile&, io::OpenFile& file, std::uint64_t from,
                                    std::uint64_t to, std::span<std::byte> pass) {
  // The reader is unused and `pass` is never filled; its size alone gives the count.
  move_in_model(file_of(file), from, to, pass.size());
  return {pass.size(), {}};
}

platform::IoResult ModelFiles::add_bytes(io::OpenFile&, io::OpenFile& file, std::uint64_t position,
                                         io::OpenFile& addends, std::uint64_t addends_position,
                                         std::span<std::byte> sums, std::span<std::byte>) {
  add_in_model(file_of(file), position, file_of(addends), addends_position, sums.size());
  return {sums.size(), {}};
}

std::error_code ModelFiles::resize(io::OpenFile& file, std::uint64_t length) {
  resize_in_model(file_of(file), length);
  Holder& holder = model_.holders[file.slot()];
  // The largest length any resize asked for is kept: opened at 0x100 and resized to 0x400, a close
  // at 0x400 reports no growth.
  holder.length_set = std::max(holder.length_set, length);
  return {};
}

std::error_code ModelFiles::zero_range(io::OpenFile& file, std::uint64_t position,
                                       std::uint64_t length) {
  zero_in_model(file_of(file), position, length);
  return {};
}

// The model knows no holes: a dry run counts every byte as data.
platform::Extent ModelFiles::next_data(io::OpenFile&, std::uint64_t position, std::uint64_t end,
                                       std::error_code& error) {
  error.clear();
  // A position past `end` yields the empty extent {end, end}; otherwise the rest of the range is
  // one data extent.
  return {std::min(position, end), end};
}

std::error_code ModelFiles::close(io::OpenFile& file) {
  const ModelFile& closed = file_of(file);
  const Holder& holder = model_.holders[file.slot()];
  // Opened at 0x100 and written up to 0x180 with no resize, the file is reported to grow by 0x80,
  // to 0x180. Files the run made are never reported here.
  if (closed.length > std::max(holder.length_when_opened, holder.length_set) &&
      closed.before.existed) {
    report_.note(holder.path + " would grow by " +
                 report::hex_number(closed.length - holder.length_when_opened) + " bytes, to " +
                 report::hex_number(closed.length));
  }
  // release reads file.slot(), so it runs before forget.
  release(file);
  file.forget();
  return {};
}

std::error_code ModelFiles::make_folder(const std::string& path) {
  // A folder is made in place of a link's name, never where it points.
  trace(path, false);
  return create_directory_in_model(model_, path);
}

std::optional<platform::FileKind> ModelFiles::kind_at(const std::string& path, io::Links links,
                                                      std::error_code& error) {
  // Whether the last name's link is followed comes from `links`.
  return kind_in_model(model_, path, links == io::Links::Followed, error);
}

std::error_code ModelFiles::remove_file(const std::string& path) {
  trace(path, false);
  // The last argument tells remove_in_model whether a file (false) or a folder (true) is removed.
  return remove_in_model(model_, path, false);
}

std::error_code ModelFiles::remove_folder(const std::string& path) {
  trace(path, false);
  return remove_in_model(model_, path, true);
}

bool ModelFiles::is_same_file(const std::string& path, const io::OpenFile& file) {
  return is_same_file_in_model(model_, path, file.slot());
}

io::Window ModelFiles::map_window(const io::OpenFile& file, std::uint64_t position,
                                  std::size_t length, std::error_code& error) {
  error.clear();
  // The window holds no bytes, only the source slot and position; write_window copies from them
  // inside the model.
  return {io::WindowOrigin{file.slot(), position}, length};
}

platform::IoResult ModelFiles::write_window(io::OpenFile& file, std::uint64_t position,
                                            const io::Window& window) {
  const io::WindowOrigin& origin = window.origin();
  copy_in_model(held_file(model_, origin.slot), origin.position, file_of(file), position,
                window.length());
  return {window.length(), {}};
}

// Bytes no earlier line changes are what the disk holds; the others, the
// model reads from what the disk held before the run, where it knows them.
std::optional<platform::Sha256Digest> ModelFiles::digest(io::OpenFile& file, std::uint64_t position,
                                                         std::uint64_t length,
                                                         std::error_code& error) {
  error.clear();
  const ModelFile& checked = file_of(file);
  const std::uint64_t end = position + length;
  // If no changed range overlaps the check and the range lies within the old length, the disk
  // still holds those bytes. With before.length 0x1000 and [0x800,0x900) changed, [0,0x800) is
  // hashed from disk, but [0x700,0x900) is not.
  if (checked.before.existed && end <= checked.before.length &&
      !io::overlaps(checked.changed, position, end)) {
    io::OpenFile on_disk = model_.disk.open(checked.before.path, io::FileAccessKind::AsItIs, error);
    if (error) return std::nullopt;
    return model_.disk.digest(on_disk, position, length, error);
  }
  // Without kept contents, or where a byte in the range is unknown, the result is empty with no
  // error set, which the note calls taken to hold.
  if (!checked.contents || holds_unknown(*checked.contents, position, length)) {
    if (report_.takes_notes()) {
      report_.note(model_.holders[file.slot()].path +
                   ": the check needs bytes that earlier lines would write, which a dry run does "
                   "not know: it is taken to hold");
    }
    return std::nullopt;
  }
  return digest_of_known(*checked.contents, position, length, error);
}

std::optional<platform::Sha256Digest> ModelFiles::digest_of_known(const Contents& contents,
                                                                  std::uint64_t position,
                                                                  std::uint64_t length,
                                                                  std::error_code& error) {
  platform::Sha256 hash;
  if ((error = hash.error())) return std::nullopt;
  // Each pre-run file is opened at most once per digest, keyed by its index in model_.files, and
  // kept in this map until the digest ends.
  std::map<std::size_t, io::OpenFile> opened;
  const ReadBefore read_before = [&](std::size_t index, std::uint64_t at,
                                     std::span<std::byte> into) {
    auto handle = opened.find(index);
    if (handle == opened.end()) {
      std::error_code open_error;
      io::OpenFile on_disk =
          model_.disk.open(model_.files[index].before.path, io::FileAccessKind::AsItIs, open_error);
      // An open error goes back through read_contents and ends the digest at the loop below.
      if (open_error) return open_error;
      handle = opened.emplace(index, std::move(on_disk)).first;
    }
    return io::read_exactly(model_.disk, handle->second, at, into);
  };
  // Passes are at most 0x100000 bytes: a length of 0x180000 is hashed in passes of 0x100000 and
  // 0x80000. A length of 0 runs no pass and hashes no bytes.
  const auto pass_size = static_cast<std::size_t>(std::min(length, kDigestPassSize));
  // The buffer starts uninitialized; read_contents fills each pass before it is hashed.
  const auto buffer = std::make_unique_for_overwrite<std::byte[]>(pass_size);
  for (std::uint64_t done = 0; done < length;) {
    const std::span<std::byte> pass(
        buffer.get(), static_cast<std::size_t>(std::min(length - done, kDigestPassSize)));
    if ((error = read_contents(contents, position + done, pass, read_before))) return std::nullopt;
    hash.update(pass);
    done += pass.size();
  }
  return hash.finish();
}

}  // namespace quilbor::model
