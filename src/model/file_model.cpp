#include "model/file_model.h"

#include <algorithm>
#include <deque>
#include <utility>

#include "io/paths.h"

namespace quilbor::model {
namespace {

using platform::Access;
using platform::FileKind;
using platform::Share;

// What a path names in the model: a file or folder, or why it names none
// and, where one could be made there, its path and the folder it would be in.
struct Found {
  std::optional<std::size_t> file;
  // The path from the root of the name it was found by, where it was.
  std::string path;
  std::error_code error;
  std::string missing_path;
  std::string folder;
  // That folder, where the run makes it.
  std::optional<std::size_t> made_folder;
  // The path ends in a separator: what it names must be a folder.
  bool ends_in_separator = false;
};

Found failure(std::error_code error) {
  Found found;
  found.error = error;
  return found;
}

Found failure(std::errc error) { return failure(std::make_error_code(error)); }

const platform::PathStatus& disk_status(FileModel& model, const std::string& path) {
  auto at = model.on_disk.find(path);
  if (at == model.on_disk.end()) {
    at = model.on_disk.emplace(path, model.disk.status(path, io::Links::AsThemselves)).first;
  }
  return at->second;
}

std::size_t add_file(FileModel& model, ModelFile file) {
  model.files.push_back(std::move(file));
  return model.files.size() - 1;
}

std::size_t file_on_disk(FileModel& model, const std::string& path,
                         const platform::PathStatus& status) {
  // Some files give no identity (Windows, when another program holds them
  // without sharing): they are known by their path.
  const bool identified = status.identity != platform::FileIdentity{};
  if (identified) {
    if (const auto at = model.by_identity.find(status.identity); at != model.by_identity.end()) {
      return at->second;
    }
  } else if (const auto at = model.by_key.find(platform::name_key(path));
             at != model.by_key.end()) {
    return at->second;
  }
  io::FileBefore before{.path = path,
                        .existed = true,
                        .length = status.size,
                        .mode = status.mode,
                        .identity = status.identity};
  const std::size_t index = add_file(
      model, {.before = std::move(before),
              .kind = status.kind,
              .length = status.size,
              .read_only = status.read_only,
              .read_refusal = model.disk.why_cannot_open(path, Access::Read, Share::ReadWrite),
              .write_refusal = model.disk.why_cannot_open(path, Access::Write, Share::ReadWrite),
              .owned = status.owned,
              .names = status.names});
  if (model.keeps_contents && status.kind == FileKind::Regular) {
    model.files[index].contents = bytes_before(index, status.size);
  }
  if (identified) {
    model.by_identity.emplace(status.identity, index);
  } else {
    model.by_key.emplace(platform::name_key(path), index);
  }
  return index;
}

// One name of a path, looked up in its folder: in what the run made, or on
// the disk.
struct Entry {
  enum class Kind { Missing, File, OnDisk, Link, Failed } kind = Kind::Missing;
  std::size_t file = 0;
  const platform::PathStatus* status = nullptr;
};

Entry look_up(FileModel& model, const std::string& path, bool in_made_folder) {
  if (const auto at = model.by_key.find(platform::name_key(path)); at != model.by_key.end()) {
    return {Entry::Kind::File, at->second};
  }
  // Nothing of the disk lies in a folder the run makes, nor where the run
  // removed it.
  if (in_made_folder || model.removed.contains(platform::name_key(path))) return {};
  const platform::PathStatus& status = disk_status(model, path);
  if (status.error == std::errc::no_such_file_or_directory) return {};
  if (status.error) return {Entry::Kind::Failed, 0, &status};
  if (status.kind == FileKind::Link) return {Entry::Kind::Link, 0, &status};
  return {Entry::Kind::OnDisk, 0, &status};
}

bool is_folder(const FileModel& model, const Entry& entry) {
  if (entry.kind == Entry::Kind::File) return model.files[entry.file].kind == FileKind::Directory;
  return entry.kind == Entry::Kind::OnDisk && entry.status->kind == FileKind::Directory;
}

const std::string& link_target(FileModel& model, const std::string& path, std::error_code& error) {
  auto at = model.link_targets.find(path);
  if (at == model.link_targets.end()) {
    std::string target = model.disk.read_link(path, error);
    if (error) {
      static const std::string kNoTarget;
      return kNoTarget;
    }
    at = model.link_targets.emplace(path, std::move(target)).first;
  }
  error.clear();
  return at->second;
}

// Finds what `path` names as the system would: name by name from the root,
// over the folders the run makes and the links on disk. The last name's
// link is followed when `follow_last` says so, or when the path ends in a
// separator.
Found resolve(FileModel& model, const std::string& path, bool follow_last) {
  if (path.empty()) return failure(std::errc::no_such_file_or_directory);
  std::error_code error;
  const std::string absolute = model.disk.absolute_path(path, error);
  if (error) return failure(error);
  platform::RootedPath rooted = platform::split_root(absolute);
  if (rooted.root.empty()) return failure(std::errc::no_such_file_or_directory);
  std::string root = std::move(rooted.root);
  const bool ends_in_separator = !rooted.rest.empty() && platform::is_separator(rooted.rest.back());
  std::deque<std::string> pending = io::names_of(rooted.rest);
  // The folders walked through, each with what it is; the last is where
  // the next name is looked up.
  std::vector<std::string> names;
  std::vector<Entry> entries;
  const Entry root_entry{Entry::Kind::OnDisk, 0, &disk_status(model, root)};
  const auto current = [&]() -> const Entry& {
    return entries.empty() ? root_entry : entries.back();
  };
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    const bool last = pending.empty();
    if (!is_folder(model, current())) return failure(platform::folder_is_a_file());
    if (name == ".") continue;
    if (name == "..") {
      if (!names.empty()) {
        names.pop_back();
        entries.pop_back();
      }
      continue;
    }
    const std::string folder = io::joined(root, names);
    const bool in_made_folder =
        current().kind == Entry::Kind::File && !model.files[current().file].before.existed;
    if (in_made_folder && !model.files[current().file].searchable) {
      return failure(std::errc::permission_denied);
    }
    const std::string child = io::child_of(folder, name);
    const Entry entry = look_up(model, child, in_made_folder);
    if (entry.kind == Entry::Kind::Failed) return failure(entry.status->error);
    if (entry.kind == Entry::Kind::Missing) {
      if (!last) return failure(std::errc::no_such_file_or_directory);
      Found found;
      found.error = std::make_error_code(std::errc::no_such_file_or_directory);
      found.missing_path = child;
      found.folder = folder;
      if (in_made_folder) found.made_folder = current().file;
      found.ends_in_separator = ends_in_separator;
      return found;
    }
    if (entry.kind == Entry::Kind::Link && (!last || follow_last || ends_in_separator)) {
      if (++links > io::kMostLinks) return failure(std::errc::too_many_symbolic_link_levels);
      const std::string& target = link_target(model, child, error);
      if (error) return failure(error);
      platform::RootedPath target_rooted = platform::split_root(target);
      const std::deque<std::string> target_names = io::names_of(target_rooted.rest);
      if (!target_rooted.root.empty()) {
        root = std::move(target_rooted.root);
        names.clear();
        entries.clear();
      }
      pending.insert(pending.begin(), target_names.begin(), target_names.end());
      continue;
    }
    names.push_back(name);
    entries.push_back(entry);
  }
  Found found;
  found.ends_in_separator = ends_in_separator;
  const Entry& named = current();
  if (named.kind == Entry::Kind::File) {
    found.file = named.file;
    found.path = io::joined(root, names);
  } else if (named.kind == Entry::Kind::OnDisk) {
    found.path = io::joined(root, names);
    found.file = file_on_disk(model, found.path, *named.status);
  } else {
    // A link that is not followed names no file of the model.
    found.path = io::joined(root, names);
    found.error = std::make_error_code(std::errc::file_exists);
  }
  return found;
}

// What `path` names, following every link, remembered for paths that name
// a file: nothing the run does makes such a path name another.
Found find(FileModel& model, const std::string& path) {
  if (const auto at = model.resolved.find(path); at != model.resolved.end()) {
    Found found;
    found.file = at->second;
    return found;
  }
  Found found = resolve(model, path, true);
  if (found.file && !found.ends_in_separator) model.resolved.emplace(path, *found.file);
  return found;
}

// What a file the run makes was before it: nothing, at its path.
io::FileBefore made_before(const std::string& path) {
  io::FileBefore before;
  before.path = path;
  return before;
}

// Made with the mode the system gives what this process makes, which binds
// the lines after the one that makes it.
std::size_t make(FileModel& model, const Found& found, FileKind kind) {
  const platform::MadeAccess access = platform::made_access(kind);
  const auto refusal = [](bool allowed) {
    return allowed ? std::error_code() : std::make_error_code(std::errc::permission_denied);
  };
  const std::size_t index = add_file(model, {.before = made_before(found.missing_path),
                                             .kind = kind,
                                             .read_only = access.read_only,
                                             .read_refusal = refusal(access.readable),
                                             .write_refusal = refusal(access.writable),
                                             .written_by_another = std::error_code(),
                                             .searchable = access.searchable});
  if (model.keeps_contents && kind == FileKind::Regular) model.files[index].contents.emplace();
  model.by_key.emplace(platform::name_key(found.missing_path), index);
  model.made_in_order.push_back(index);
  return index;
}

// Why nothing can be made where `found` found nothing, or nothing.
std::error_code cannot_make(FileModel& model, const Found& found) {
  if (found.missing_path.empty()) return found.error;
  if (!found.made_folder) return model.disk.why_cannot_make_in(found.folder);
  const ModelFile& folder = model.files[*found.made_folder];
  if (folder.write_refusal) return folder.write_refusal;
  return {};
}

bool conflicts_with_holder(const FileModel& model, std::size_t file, platform::OpenRule rule) {
  return std::ranges::any_of(model.holders.all(), [&](const std::optional<Holder>& held) {
    return held && held->file == file && !platform::may_share(held->access, held->share, rule);
  });
}

// Why an open that lets others only read the file would be refused by a
// program outside the run that writes it.
const std::error_code& written_by_another(FileModel& model, ModelFile& file, Access access) {
  if (!file.written_by_another) {
    file.written_by_another = model.disk.why_cannot_open(file.before.path, access, Share::Read);
  }
  return *file.written_by_another;
}

// The open's checks of a file that is there, in the order the system makes
// them; says whether the open made it writable.
bool check_open(FileModel& model, ModelFile& file, platform::OpenRule rule, bool ends_in_separator,
                std::error_code& error) {
  if (file.kind == FileKind::Directory) {
    error = rule.access == Access::Read && file.read_refusal
                ? file.read_refusal
                : std::make_error_code(std::errc::is_a_directory);
    return false;
  }
  if (ends_in_separator) {
    error = platform::folder_is_a_file();
    return false;
  }
  bool made_writable = false;
  if (rule.attributes == platform::Attributes::Reset) file.attributes_reset = true;
  // The open makes writable what only its mode keeps from being written.
  if (rule.attributes == platform::Attributes::Reset && file.read_only &&
      (!file.write_refusal || (file.owned && file.write_refusal == std::errc::permission_denied))) {
    file.read_only = false;
    file.write_refusal.clear();
    made_writable = true;
    file.made_writable = true;
  }
  if (const std::error_code& refusal =
          rule.access == Access::Read ? file.read_refusal : file.write_refusal) {
    error = refusal;
  } else if (rule.share == Share::Read && written_by_another(model, file, rule.access)) {
    error = *file.written_by_another;
  } else if (file.kind == FileKind::Stream && rule.streams == platform::Streams::Refuse) {
    error = platform::not_a_regular_file();
  }
  return made_writable;
}

}  // namespace

ModelOpen open_in_model(FileModel& model, const std::string& path, platform::OpenRule rule,
                        std::error_code& error) {
  error.clear();
  const Found found = find(model, path);
  std::optional<std::size_t> index = found.file;
  const bool creating = rule.creation != platform::Creation::OpenExisting;
  // A file is made only where a name ends: "new/" names a folder, and so
  // does a link's name before it, wherever the link leads.
  const auto ends_in_a_link = [&] {
    return resolve(model, io::without_trailing_separators(path), false).error ==
           std::errc::file_exists;
  };
  const bool names_a_folder = !path.empty() && platform::is_separator(path.back());
  if (creating && names_a_folder && (index || !found.missing_path.empty() || ends_in_a_link())) {
    error = index && model.files[*index].kind == FileKind::Directory
                ? std::make_error_code(std::errc::is_a_directory)
                : platform::file_made_as_folder();
    return {};
  }
  bool made_writable = false;
  if (!index) {
    if (found.missing_path.empty() || !creating) {
      error = found.error;
      return {};
    }
    if ((error = cannot_make(model, found))) return {};
    index = make(model, found, FileKind::Regular);
  } else {
    made_writable = check_open(model, model.files[*index], rule, found.ends_in_separator, error);
    if (!error && conflicts_with_holder(model, *index, rule)) {
      error = std::make_error_code(std::errc::device_or_resource_busy);
    }
    if (error) return {std::nullopt, made_writable};
  }
  const std::size_t slot =
      model.holders.keep({*index, path, rule.access, rule.share, model.files[*index].length, 0});
  return {slot, made_writable};
}

ModelFile& held_file(FileModel& model, std::size_t slot) {
  return model.files[model.holders[slot].file];
}

std::size_t available(const ModelFile& file, std::uint64_t position, std::size_t count) {
  if (position >= file.length) return 0;
  return static_cast<std::size_t>(std::min<std::uint64_t>(count, file.length - position));
}

namespace {

// What a write of `count` bytes at `position` changes, whatever the bytes:
// what the file held there, and its length. Says whether the model keeps
// what the file holds, which the caller then writes.
bool note_written(ModelFile& file, std::uint64_t position, std::uint64_t count) {
  if (count == 0 || file.kind == FileKind::CharacterDevice) return false;
  if (file.before.existed) {
    const std::uint64_t end = std::min(position + count, file.before.length);
    add(file.changed, position, end);
    add(file.lost, position, end);
  }
  if (file.kind != FileKind::Regular) return false;
  file.length = std::max(file.length, position + count);
  return file.contents.has_value();
}

}  // namespace

void write_in_model(ModelFile& file, std::uint64_t position, std::uint64_t count) {
  if (note_written(file, position, count)) put(*file.contents, position, Piece{count, Unknown{}});
}

void zero_in_model(ModelFile& file, std::uint64_t position, std::uint64_t count) {
  if (note_written(file, position, count)) put(*file.contents, position, Piece{count, Zeros{}});
}

void copy_in_model(const ModelFile& from, std::uint64_t from_position, ModelFile& to,
                   std::uint64_t to_position, std::uint64_t count) {
  if (!note_written(to, to_position, count)) return;
  if (!from.contents) return put(*to.contents, to_position, Piece{count, Unknown{}});
  copy_part(*from.contents, from_position, *to.contents, to_position, count);
}

void add_in_model(ModelFile& file, std::uint64_t position, const ModelFile& addends,
                  std::uint64_t addends_position, std::uint64_t count) {
  if (!note_written(file, position, count)) return;
  if (!addends.contents) return put(*file.contents, position, Piece{count, Unknown{}});
  put(*file.contents, position,
      sum(part_of(*file.contents, position, count),
          part_of(*addends.contents, addends_position, count)));
}

void move_in_model(ModelFile& file, std::uint64_t from, std::uint64_t to, std::uint64_t count) {
  const bool overlapping = to < from + count && from < to + count;
  if (!overlapping || count == 0 || file.kind != FileKind::Regular) {
    return copy_in_model(file, from, file, to, count);
  }
  if (file.before.existed) {
    add(file.changed, to, std::min(to + count, file.before.length));
    // What the destination held outside the source is all a move loses.
    const std::uint64_t lost_begin = to > from ? from + count : to;
    const std::uint64_t lost_end = to > from ? to + count : from;
    add(file.lost, lost_begin, std::min(lost_end, file.before.length));
  }
  file.length = std::max(file.length, to + count);
  if (file.contents) copy_part(*file.contents, from, *file.contents, to, count);
}

void resize_in_model(ModelFile& file, std::uint64_t length) {
  if (file.kind != FileKind::Regular) return;
  if (file.before.existed) {
    add(file.changed, length, file.before.length);
    add(file.lost, length, file.before.length);
  }
  if (file.contents) set_length(*file.contents, length);
  file.length = length;
}

std::error_code create_directory_in_model(FileModel& model, const std::string& path) {
  // A folder is made in place of a link's name, never where it points, with
  // a separator after it or not.
  const Found found = resolve(model, io::without_trailing_separators(path), false);
  if (found.file || found.error == std::errc::file_exists) {
    return std::make_error_code(std::errc::file_exists);
  }
  if (const std::error_code error = cannot_make(model, found)) return error;
  make(model, found, FileKind::Directory);
  return {};
}

namespace {

bool is_in_folder(const ModelFile& file, const std::string& folder_key) {
  return platform::name_key(platform::split_path(file.before.path).folder) == folder_key;
}

// Whether the folder holds nothing, as the run leaves it so far: what it
// made there, and what the disk holds there that it did not remove.
bool is_empty_in_model(FileModel& model, const ModelFile& folder) {
  const std::string& path = folder.before.path;
  const std::string key = platform::name_key(path);
  if (std::ranges::any_of(model.made_in_order, [&](std::size_t made) {
        return !model.files[made].removed && is_in_folder(model.files[made], key);
      })) {
    return false;
  }
  if (!folder.before.existed) return true;
  std::error_code error;
  const std::vector<std::string> names = model.disk.folder_entries(path, error);
  if (error) return false;
  return std::ranges::all_of(names, [&](const std::string& name) {
    return model.removed.contains(platform::name_key(io::child_of(path, name)));
  });
}

// Why the system would not remove what `found` names, or nothing.
// Whether the folder that holds `path` lets this process take names out of
// it.
std::error_code why_folder_refuses(FileModel& model, const std::string& path) {
  const std::string parent = platform::split_path(path).folder;
  if (const auto made = model.by_key.find(platform::name_key(parent)); made != model.by_key.end()) {
    return model.files[made->second].write_refusal;
  }
  return model.disk.why_cannot_make_in(parent);
}

// Why the system would not remove what `found` names, or nothing: its
// folder's permission first, then what it is, as the system checks them.
std::error_code why_not_removed(FileModel& model, const Found& found, bool folder) {
  // A link that is not followed is removed as itself, never as a folder.
  const bool is_link = found.error == std::errc::file_exists;
  if (!found.file && !is_link) return found.error;
  if (const std::error_code refusal = why_folder_refuses(model, found.path)) return refusal;
  if (is_link) return std::make_error_code(std::errc::not_a_directory);
  const ModelFile& file = model.files[*found.file];
  const bool is_folder = file.kind == FileKind::Directory;
  if (folder && !is_folder) return platform::folder_is_a_file();
  if (!folder && is_folder) return std::make_error_code(std::errc::is_a_directory);
  if (const std::error_code refusal = io::why_not_removed(file.kind, file.names)) return refusal;
  if (folder && !is_empty_in_model(model, file)) {
    return std::make_error_code(std::errc::directory_not_empty);
  }
  return {};
}

}  // namespace

std::error_code remove_in_model(FileModel& model, const std::string& path, bool folder) {
  const Found found = resolve(model, path, false);
  if (const std::error_code error = why_not_removed(model, found, folder)) return error;
  ModelFile& file = model.files[*found.file];
  const std::string key = platform::name_key(found.path);
  file.removed = true;
  if (file.before.existed) {
    model.removed.insert(key);
    model.removed_in_order.push_back({found.path, file.kind == FileKind::Directory});
  }
  model.by_key.erase(key);
  std::erase_if(model.resolved, [&](const auto& named) { return named.second == *found.file; });
  return {};
}

bool names_a_file(FileModel& model, const std::string& path) {
  return find(model, path).file.has_value();
}

std::optional<platform::FileKind> kind_in_model(FileModel& model, const std::string& path,
                                                bool follow_last, std::error_code& error) {
  const Found found = follow_last ? find(model, path) : resolve(model, path, false);
  error.clear();
  if (found.file && found.ends_in_separator &&
      model.files[*found.file].kind != FileKind::Directory) {
    error = platform::folder_is_a_file();
    return std::nullopt;
  }
  if (found.file) return model.files[*found.file].kind;
  // Only a link that is not followed is there without naming a file.
  if (found.error == std::errc::file_exists) return FileKind::Link;
  if (found.error != std::errc::no_such_file_or_directory) error = found.error;
  return std::nullopt;
}

Reach reach_of(FileModel& model, const std::string& path, bool follow_last) {
  const Found found = follow_last ? find(model, path) : resolve(model, path, false);
  if (found.file) {
    const ModelFile& file = model.files[*found.file];
    return {file.before.path, file.kind};
  }
  if (!found.missing_path.empty()) return {found.missing_path, std::nullopt};
  std::error_code error;
  const std::string absolute = model.disk.absolute_path(path, error);
  return {error ? path : io::without_dots(absolute), std::nullopt};
}

bool is_same_file_in_model(FileModel& model, const std::string& path, std::size_t slot) {
  const Found found = find(model, path);
  return found.file == model.holders[slot].file;
}

}  // namespace quilbor::model
