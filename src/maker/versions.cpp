/*
 * Walks the old and new roots side by side and sorts what it finds into a Versions: file pairs,
 * files and folders that only one side has, and refusals with their reasons. Pairing::pair checks
 * both roots first. For two folders, pair_folders merges their sorted listings and passes each
 * name to only_in_old, only_in_new or in_both, which go down into subfolders through pair_folders
 * or each_inside. Every result builds up in versions_, which pair moves out, so a Pairing serves a
 * single pair call. A problem does not stop the walk: refuse records it and only that entry is
 * skipped.
 */
#include "maker/versions.h"

#include <algorithm>
#include <iterator>
#include <optional>
#include <unordered_map>

#include "io/paths.h"
#include "script/script_text.h"

namespace quilbor::maker {
namespace {

using platform::FileKind;

// Of each name of a folder that differs from another only in the case of
// its ASCII letters, that other name.
using CaseTwins = std::unordered_map<std::string, std::string>;

// Names are grouped by their lower-cased ASCII form, so only groups of two or more produce twins.
CaseTwins case_twins(const std::vector<std::string>& names) {
  std::unordered_map<std::string, std::vector<const std::string*>> by_folded_name;
  for (const std::string& name : names) {
    std::string folded = name;
    std::ranges::transform(folded, folded.begin(), platform::lower_ascii);
    by_folded_name[folded].push_back(&name);
  }
  CaseTwins twins;
  for (const auto& [folded, alike] : by_folded_name) {
    if (alike.size() < 2) continue;
    for (const std::string* name : alike) {
      // The front of each group maps to the second name, and every other name maps to the front.
      // This compares pointers into `names`, not text. For example, sorted {"README", "ReadMe",
      // "readme"} gives README→ReadMe, ReadMe→README and readme→README.
      twins.emplace(*name, *alike[name == alike.front() ? 1 : 0]);
    }
  }
  return twins;
}

class Pairing {
 public:
  Pairing(io::Disk& disk, const std::string& old_root, const std::string& new_root)
      : disk_(disk), old_root_(old_root), new_root_(new_root) {}

  Versions pair() {
    // Links at the roots are followed. Entries below the roots are examined as themselves, through
    // status_of.
    const platform::PathStatus old_status = disk_.status(old_root_, io::Links::Followed);
    const platform::PathStatus new_status = disk_.status(new_root_, io::Links::Followed);
    if (old_status.error) refuse(old_root_, old_status.error.message());
    if (new_status.error) refuse(new_root_, new_status.error.message());
    // Both roots are checked before returning, so each root that fails gets its own refusal.
    if (old_status.error || new_status.error) return std::move(versions_);
    if (old_status.kind == FileKind::Directory && new_status.kind == FileKind::Directory) {
      versions_.are_folders = true;
      pair_folders({});
    } else if (old_status.kind == FileKind::Regular && new_status.kind == FileKind::Regular) {
      // For two files, the pair's name is the last component of the old root's path.
      pair_files(platform::split_path(io::native_path(old_root_)).name, old_root_, new_root_,
                 old_status, new_status);
    } else if (old_status.kind != new_status.kind && is_file_or_folder(old_status) &&
               is_file_or_folder(new_status)) {
      refuse(new_root_, "one version is a file and the other a folder");
    } else {
      // This branch is reached only when at least one root is neither a regular file nor a folder,
      // since every mix of those two kinds is handled above; each such root is refused.
      for (const auto& [path, status] :
           {std::pair(old_root_, old_status), std::pair(new_root_, new_status)}) {
        if (!is_file_or_folder(status)) refuse(path, "neither a regular file nor a folder");
      }
    }
    return std::move(versions_);
  }

 private:
  static bool is_file_or_folder(const platform::PathStatus& status) {
    return status.kind == FileKind::Regular || status.kind == FileKind::Directory;
  }

  void refuse(const std::string& path, std::string why) {
    // Paths are stored in the system's separator form, the same form the file pairs use.
    versions_.refusals.push_back({io::with_system_separators(path), std::move(why)});
  }

  std::vector<std::string> entries(const std::string& folder) {
    std::error_code error;
    std::vector<std::string> names =
        disk_.folder_entries(io::with_system_separators(folder), error);
    if (error) refuse(folder, error.message());
    // The merge below and std::ranges::set_union both need ascending byte-wise order.
    std::sort(names.begin(), names.end());
    return names;
  }

  // The folder `name` of both versions, name by name in order.
  void pair_folders(const std::string& name) {
    const std::vector<std::string> olds = entries(io::slash_joined(old_root_, name));
    const std::vector<std::string> news = entries(io::slash_joined(new_root_, name));
    std::vector<std::string> both;
    // Twins are sought in the union of both listings. An old "Readme" and a new "README" are then
    // twins of each other, and each is refused as a name that only one side has.
    std::ranges::set_union(olds, news, std::back_inserter(both));
    const CaseTwins twins = case_twins(both);
    auto old_entry = olds.begin();
    auto new_entry = news.begin();
    while (old_entry != olds.end() || new_entry != news.end()) {
      // This is a merge walk: the side with the smaller name moves forward alone, and a name
      // present on both sides moves both sides forward and goes to in_both.
      if (new_entry == news.end() || (old_entry != olds.end() && *old_entry < *new_entry)) {
        only_in_old(io::slash_joined(name, *old_entry++), twins);
      } else if (old_entry == olds.end() || *new_entry < *old_entry) {
        only_in_new(io::slash_joined(name, *new_entry++), twins);
      } else {
        in_both(io::slash_joined(name, *old_entry));
        ++old_entry;
        ++new_entry;
      }
    }
  }

  platform::PathStatus status_of(const std::string& path) {
    return disk_.status(io::with_system_separators(path), io::Links::AsThemselves);
  }

  // What stands at `path`, the name `name` of one version alone, where a
  // line can make or remove it; else none, and it is refused. Windows, which
  // ignores case, takes a name that differs from another of its folder only
  // in case for that one: a line that made or removed it would find, or
  // remove, the other.
  std::optional<platform::PathStatus> one_version_holds(const std::string& path,
                                                        const std::string& name,
                                                        const CaseTwins& twins) {
    // The twin check comes before any disk access, and it looks only at the last component of
    // `name`.
    if (const auto twin = twins.find(std::string(io::last_slash_name(name))); twin != twins.end()) {
      return refused_here(
          path, "named as " + twin->second + " is but for case, which Windows takes for one name");
    }
    const platform::PathStatus status = status_of(path);
    if (status.error) return refused_here(path, status.error.message());
    if (!is_file_or_folder(status))
      return refused_here(path, "neither a regular file nor a folder");
    // A non-empty reason from unwritable refuses the name.
    if (std::string why = unwritable(io::last_slash_name(name)); !why.empty()) {
      return refused_here(path, std::move(why));
    }
    return status;
  }

  std::nullopt_t refused_here(const std::string& path, std::string why) {
    refuse(path, std::move(why));
    return std::nullopt;
  }

  // Each entry of the folder `name` at `path`, which one version alone has,
  // taken by `take`.
  void each_inside(const std::string& path, const std::string& name,
                   void (Pairing::*take)(const std::string&, const CaseTwins&)) {
    const std::vector<std::string> inside = entries(path);
    const CaseTwins twins = case_twins(inside);
    // The member pointer lets one walk serve both the old side and the new side. Twins are sought
    // only within this folder, because the other version has no such folder.
    for (const std::string& entry : inside) (this->*take)(io::slash_joined(name, entry), twins);
  }

  void only_in_old(const std::string& name, const CaseTwins& twins) {
    const std::string path = io::slash_joined(old_root_, name);
    const std::optional<platform::PathStatus> status = one_version_holds(path, name, twins);
    if (!status) return;
    if (status->kind == FileKind::Directory) {
      // The folder is pushed before its contents, so each folder comes ahead of the entries it
      // holds.
      versions_.removed_folders.push_back(name);
      return each_inside(path, name, &Pairing::only_in_old);
    }
    // A removed file records only its old size in `bytes`, and its new path is where nothing
    // stands.
    versions_.removed_files.push_back(
        {name, io::with_system_separators(path),
         io::with_system_separators(io::slash_joined(new_root_, name)), false, status->size});
  }

  void only_in_new(const std::string& name, const CaseTwins& twins) {
    const std::string path = io::slash_joined(new_root_, name);
    const std::optional<platform::PathStatus> status = one_version_holds(path, name, twins);
    if (!status) return;
    if (status->kind == FileKind::Directory) {
      versions_.made_folders.push_back(name);
      return each_inside(path, name, &Pairing::only_in_new);
    }
    // Only files are checked for emptiness; an empty new folder is still recorded in made_folders.
    if (status->size == 0) return refuse(path, "an empty new file; no line makes an empty file");
    // For a new file, old_path names a place where the old version has nothing, and `bytes` is the
    // new size alone.
    versions_.files.push_back({name, io::with_system_separators(io::slash_joined(old_root_, name)),
                               io::with_system_separators(path), true, status->size});
  }

  void in_both(const std::string& name) {
    const std::string old_path = io::slash_joined(old_root_, name);
    const std::string new_path = io::slash_joined(new_root_, name);
    const platform::PathStatus old_status = status_of(old_path);
    const platform::PathStatus new_status = status_of(new_path);
    // The function returns after the first error, so an error on the old side hides any error on
    // the new side.
    if (old_status.error) return refuse(old_path, old_status.error.message());
    if (new_status.error) return refuse(new_path, new_status.error.message());
    if (old_status.kind == FileKind::Directory && new_status.kind == FileKind::Directory) {
      // Two folders must have a writable name before their contents are walked; otherwise the
      // whole subtree is skipped.
      if (const std::string why = unwritable(io::last_slash_name(name)); !why.empty()) {
        return refuse(new_path, why);
      }
      return pair_folders(name);
    }
    // Every other mix of kinds goes to pair_files, which refuses the pair if either side is not a
    // file or folder, or if the two kinds differ.
    pair_files(name, old_path, new_path, old_status, new_status);
  }

  void pair_files(const std::string& name, const std::string& old_path, const std::string& new_path,
                  const platform::PathStatus& old_status, const platform::PathStatus& new_status) {
    const bool old_fits = is_file_or_folder(old_status);
    const bool new_fits = is_file_or_folder(new_status);
    if (!old_fits) refuse(old_path, "neither a regular file nor a folder");
    if (!new_fits) refuse(new_path, "neither a regular file nor a folder");
    if (!old_fits || !new_fits) return;
    if (old_status.kind != new_status.kind) {
      return refuse(new_path, "a file in one version and a folder in the other");
    }
    if (const std::string why = unwritable(io::last_slash_name(name)); !why.empty()) {
      return refuse(new_path, why);
    }
    // `bytes` holds the sum of both sizes, because making the script reads both versions.
    versions_.files.push_back({name, io::with_system_separators(old_path),
                               io::with_system_separators(new_path), false,
                               old_status.size + new_status.size});
  }

  io::Disk& disk_;
  // These are references to the caller's strings, which must outlive the Pairing; pair_versions
  // keeps them alive for the whole pair call.
  const std::string& old_root_;
  const std::string& new_root_;
  Versions versions_;
};

}  // namespace

Versions pair_versions(io::Disk& disk, const std::string& old_root, const std::string& new_root) {
  return Pairing(disk, old_root, new_root).pair();
}

}  // namespace quilbor::maker
