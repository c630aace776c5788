// Why a path a script names could not be used, as its user can act on it.
#pragma once

#include <string>
#include <string_view>
#include <system_error>

namespace quilbor::report {

// Why a file named as a script names it could not be opened: the system's
// reason and, for a path from the current folder that names nothing, that
// folder.
std::string not_opened_reason(std::string_view path, std::error_code error);

}  // namespace quilbor::report
