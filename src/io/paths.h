// Paths: how names are joined and parted, how a path is seen from the
// current folder, and where a file a run makes lands once links are
// followed. The model, the journal, the maker and --confine take paths
// apart here alone.
#pragma once

#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "io/disk.h"

namespace quilbor::io {

// As many links as Linux follows in one path before it gives up.
inline constexpr int kMostLinks = 40;

// The names of a path below its root, in order; empty names (of "a//b")
// stay out.
std::deque<std::string> names_of(std::string_view rest);

// `root` and the names below it, parted by the system's separator.
std::string joined(const std::string& root, const std::vector<std::string>& names);

// The path of `name` in `folder`, which may be a root.
std::string child_of(const std::string& folder, std::string_view name);

// A path from the root with its "." and ".." taken away, name by name, as
// if no name were a link.
std::string without_dots(const std::string& absolute);

// `path`, from the root, as seen from `folder`, from the root: the names
// below the folder, "." for the folder itself, or nothing where the path
// lies outside it.
std::optional<std::string> path_within(std::string_view path, std::string_view folder);

// A path for the user: from the current folder where it lies in it, else
// as it is.
std::string shown_from_current_folder(const std::string& path);

// The last name of a path in the system's form, a trailing separator aside.
std::string last_name(std::string_view path);

// Names below a version's folder are joined by '/', on every system.
std::string slash_joined(std::string_view folder, std::string_view name);
std::string_view last_slash_name(std::string_view names);
// Such names, with the system's separators.
std::string with_system_separators(std::string names);

// The path without the separators at its end, its root kept: "new/" makes
// the folder "new".
std::string without_trailing_separators(std::string path);

// Where a file made at `path` lands: in its folder with every link of the
// folder resolved, and through a link at its name to where that leads.
std::string path_to_make(Disk& disk, std::string path);

}  // namespace quilbor::io
