/*
 * Parts paths into the names below their root and joins them back with the system's separator,
 * finds how a path lies within a folder, and finds where a made file lands. Folders are compared
 * through platform::name_key, so whatever that key folds does not tell two paths apart.
 * path_to_make resolves a path's folder through the Disk and follows links at its last name, at
 * most kMostLinks of them.
 */
#include "io/paths.h"

#include <algorithm>

#include "platform/platform.h"

namespace quilbor::io {

std::deque<std::string> names_of(std::string_view rest) {
  std::deque<std::string> names;
  std::size_t start = 0;
  // The loop runs one past the end so that the last name is taken when at reaches the size: "a//b"
  // gives "a" at 1, nothing at 2 where start already is, and "b" at 4.
  for (std::size_t at = 0; at <= rest.size(); ++at) {
    if (at < rest.size() && !platform::is_separator(rest[at])) continue;
    if (at > start) names.emplace_back(rest.substr(start, at - start));
    start = at + 1;
  }
  return names;
}

std::string joined(const std::string& root, const std::vector<std::string>& names) {
  std::string path = root;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) path.push_back(platform::kSeparator);
    path.append(names[i]);
  }
  return path;
}

std::string child_of(const std::string& folder, std::string_view name) {
  std::string child = folder;
  // A root ends in its separator; any other folder is followed by one.
  if (child.empty() || !platform::is_separator(child.back())) child.push_back(platform::kSeparator);
  return child.append(name);
}

std::string without_dots(const std::string& absolute) {
  const platform::RootedPath rooted = platform::split_root(absolute);
  if (rooted.root.empty()) return absolute;
  std::vector<std::string> names;
  for (std::string& name : names_of(rooted.rest)) {
    // A ".." with nothing left above it is dropped, so "/../a" gives "/a".
    if (name == "..") {
      if (!names.empty()) names.pop_back();
    } else if (name != ".") {
      names.push_back(std::move(name));
    }
  }
  // joined adds no separator after the root, which relies on a root ending in its own.
  return joined(rooted.root, names);
}

std::optional<std::string> path_within(std::string_view path, std::string_view folder) {
  if (platform::name_key(path) == platform::name_key(folder)) return ".";
  const bool is_root = !folder.empty() && platform::is_separator(folder.back());
  // A root keeps its separator, so names start right after it; any other folder has one more byte
  // to skip: "/" and "/x" give "x", "/home/a" and "/home/a/b" give "b".
  const std::size_t names_at = folder.size() + (is_root ? 0 : 1);
  // The separator check keeps "/home/ab" from counting as inside "/home/a".
  if (path.size() <= names_at || (!is_root && !platform::is_separator(path[folder.size()])) ||
      platform::name_key(path.substr(0, folder.size())) != platform::name_key(folder)) {
    return std::nullopt;
  }
  return std::string(path.substr(names_at));
}

std::string shown_from_current_folder(const std::string& path) {
  std::error_code error;
  const std::string folder = platform::current_folder(error);
  if (error) return path;
  const std::optional<std::string> within = path_within(path, folder);
  // A current folder that cannot be read, a path outside it, or the folder itself leaves the path
  // whole.
  return within && *within != "." ? *within : path;
}

std::string last_name(std::string_view path) {
  std::string name(path);
  while (name.size() > 1 && platform::is_separator(name.back())) name.pop_back();
  // The loop above stops at one byte, so "a/b/" gives "b" and a lone "/" is kept.
  return platform::split_path(name).name;
}

std::string slash_joined(std::string_view folder, std::string_view name) {
  if (name.empty()) return std::string(folder);
  return folder.empty() ? std::string(name) : std::string(folder).append("/").append(name);
}

std::string_view last_slash_name(std::string_view names) {
  // With no '/', find_last_of gives npos, which plus one wraps to 0, so the whole string is the
  // name.
  return names.substr(names.find_last_of('/') + 1);
}

std::string with_system_separators(std::string names) {
  std::ranges::replace(names, '/', platform::kSeparator);
  return names;
}

std::string without_trailing_separators(std::string path) {
  // The root's length bounds the loop, so "/" keeps its separator.
  const std::size_t root = platform::split_root(path).root.size();
  while (path.size() > root && platform::is_separator(path.back())) path.pop_back();
  return path;
}

std::string path_to_make(Disk& disk, std::string path) {
  std::error_code error;
  // Each turn resolves the folder's links through canonical_path and looks at the last name
  // without following it; a link there is read, and the loop goes on from its target, taken from
  // the folder when the target has no root. After kMostLinks turns the path is returned as it
  // stands, link or not.
  for (int links = 0;; ++links) {
    const platform::SplitPath split = platform::split_path(path);
    const std::string folder = disk.canonical_path(split.folder, error);
    // When the folder cannot be resolved, the path is made absolute as it is, with its links
    // unresolved.
    if (error) return disk.absolute_path(path, error);
    std::string made = child_of(folder, split.name);
    if (links == kMostLinks ||
        disk.status(made, Links::AsThemselves).kind != platform::FileKind::Link) {
      return made;
    }
    std::string target = disk.read_link(made, error);
    if (error) return made;
    path = platform::split_root(target).root.empty() ? child_of(folder, target) : target;
  }
}

}  // namespace quilbor::io
