#include "faulty_files.h"

#include <algorithm>
#include <utility>

namespace quilbor::testing {

int FaultyFiles::calls_of(Call call) const {
  const auto found = calls_.find(call);
  return found == calls_.end() ? 0 : found->second;
}

std::optional<std::error_code> FaultyFiles::fails(Call call) {
  const int nth = ++calls_[call];
  if (stopped_) return std::make_error_code(std::errc::io_error);
  if (!fault_ || fault_->call != call || fault_->nth != nth) return std::nullopt;
  struck_ = true;
  stopped_ = fault_->stop;
  return fault_->error;
}

io::OpenFile FaultyFiles::keep(io::OpenFile inner) {
  const std::uint64_t size = inner.size_when_opened();
  auto free = std::ranges::find_if(files_, [](const auto& slot) { return !slot.has_value(); });
  if (free == files_.end()) free = files_.emplace(files_.end());
  free->emplace(std::move(inner));
  return io::OpenFile(*this, static_cast<std::size_t>(free - files_.begin()), size);
}

void FaultyFiles::release(io::OpenFile& file) { files_[file.slot()].reset(); }

io::OpenFile FaultyFiles::open_by_rule(const std::string& path, platform::OpenRule rule,
                                       std::error_code& error) {
  if (const auto failed = fails(Call::Open)) {
    error = *failed;
    return {};
  }
  io::OpenFile file = inner_.open(path, rule, error);
  if (error) return {};
  return keep(std::move(file));
}

io::OpenFile FaultyFiles::open_standard_input(std::error_code& error) {
  if (const auto failed = fails(Call::Open)) {
    error = *failed;
    return {};
  }
  io::OpenFile file = inner_.open_standard_input(error);
  if (error) return {};
  return keep(std::move(file));
}

std::error_code FaultyFiles::close(io::OpenFile& file) {
  const auto failed = fails(Call::Close);
  const std::error_code error = failed ? *failed : inner_.close(inner(file));
  release(file);
  file.forget();
  return error;
}

platform::IoResult FaultyFiles::read(io::OpenFile& file, std::uint64_t position,
                                     std::span<std::byte> into) {
  if (const auto failed = fails(Call::Read)) return {0, *failed};
  return inner_.read(inner(file), position, into);
}

platform::IoResult FaultyFiles::read_on(io::OpenFile& file, std::span<std::byte> into) {
  if (const auto failed = fails(Call::Read)) return {0, *failed};
  return inner_.read_on(inner(file), into);
}

platform::IoResult FaultyFiles::write(io::OpenFile& file, std::uint64_t position,
                                      std::span<const std::byte> from) {
  if (const auto failed = fails(Call::Write)) {
    const std::size_t part = stopped_ ? 0 : std::min(fault_->written, from.size());
    const platform::IoResult put = inner_.write(inner(file), position, from.first(part));
    return {put.bytes, *failed};
  }
  return inner_.write(inner(file), position, from);
}

platform::IoResult FaultyFiles::copy(io::OpenFile& from, std::uint64_t from_position,
                                     io::OpenFile& to, std::uint64_t to_position,
                                     std::size_t count) {
  if (const auto failed = fails(Call::Copy)) return {0, *failed};
  return inner_.copy(inner(from), from_position, inner(to), to_position, count);
}

std::error_code FaultyFiles::resize(io::OpenFile& file, std::uint64_t length) {
  if (const auto failed = fails(Call::Resize)) return *failed;
  return inner_.resize(inner(file), length);
}

std::error_code FaultyFiles::make_folder(const std::string& path) {
  if (const auto failed = fails(Call::MakeFolder)) return *failed;
  return inner_.make_folder(path);
}

bool FaultyFiles::is_same_file(const std::string& path, const io::OpenFile& file) {
  if (fails(Call::Status)) return false;
  return inner_.is_same_file(path, inner(file));
}

io::Window FaultyFiles::map_window(const io::OpenFile& file, std::uint64_t position,
                                   std::size_t length, std::error_code& error) {
  if (const auto failed = fails(Call::Read)) {
    error = *failed;
    return {};
  }
  return inner_.map_window(inner(file), position, length, error);
}

platform::IoResult FaultyFiles::write_window(io::OpenFile& file, std::uint64_t position,
                                             const io::Window& window) {
  if (const auto failed = fails(Call::Write)) return {0, *failed};
  return inner_.write_window(inner(file), position, window);
}

std::optional<platform::Sha256Digest> FaultyFiles::digest(io::OpenFile& file,
                                                          std::uint64_t position,
                                                          std::uint64_t length,
                                                          std::error_code& error) {
  if (const auto failed = fails(Call::Read)) {
    error = *failed;
    return std::nullopt;
  }
  return inner_.digest(inner(file), position, length, error);
}

std::error_code FaultyFiles::sync(io::OpenFile& file) {
  if (const auto failed = fails(Call::Sync)) return *failed;
  return inner_.sync(inner(file));
}

std::error_code FaultyFiles::set_modification_time(io::OpenFile& file, std::uint64_t time) {
  if (const auto failed = fails(Call::SetTime)) return *failed;
  return inner_.set_modification_time(inner(file), time);
}

std::error_code FaultyFiles::lock(io::OpenFile& file) {
  if (const auto failed = fails(Call::Lock)) return *failed;
  return inner_.lock(inner(file));
}

std::error_code FaultyFiles::sync_folder(const std::string& path) {
  if (const auto failed = fails(Call::SyncFolder)) return *failed;
  return inner_.sync_folder(path);
}

std::error_code FaultyFiles::zero_range(io::OpenFile& file, std::uint64_t position,
                                        std::uint64_t length) {
  if (const auto failed = fails(Call::ZeroRange)) return *failed;
  return inner_.zero_range(inner(file), position, length);
}

platform::Extent FaultyFiles::next_data(io::OpenFile& file, std::uint64_t position,
                                        std::uint64_t end, std::error_code& error) {
  if (const auto failed = fails(Call::Read)) {
    error = *failed;
    return {end, end};
  }
  return inner_.next_data(inner(file), position, end, error);
}

platform::PathStatus FaultyFiles::status(const std::string& path, io::Links links) {
  if (const auto failed = fails(Call::Status)) {
    platform::PathStatus status;
    status.error = *failed;
    return status;
  }
  return inner_.status(path, links);
}

platform::PathStatus FaultyFiles::status_of(const io::OpenFile& file) {
  if (const auto failed = fails(Call::Status)) {
    platform::PathStatus status;
    status.error = *failed;
    return status;
  }
  return inner_.status_of(inner(file));
}

std::string FaultyFiles::read_link(const std::string& path, std::error_code& error) {
  if (const auto failed = fails(Call::Status)) {
    error = *failed;
    return {};
  }
  return inner_.read_link(path, error);
}

std::error_code FaultyFiles::why_cannot_open(const std::string& path, platform::Access access,
                                             platform::Share share) {
  if (const auto failed = fails(Call::Status)) return *failed;
  return inner_.why_cannot_open(path, access, share);
}

std::error_code FaultyFiles::why_cannot_make_in(const std::string& folder) {
  if (const auto failed = fails(Call::Status)) return *failed;
  return inner_.why_cannot_make_in(folder);
}

bool FaultyFiles::is_empty_folder(const std::string& path) {
  return !fails(Call::Status) && inner_.is_empty_folder(path);
}

std::vector<std::string> FaultyFiles::folder_entries(const std::string& path,
                                                     std::error_code& error) {
  if (const auto failed = fails(Call::Status)) {
    error = *failed;
    return {};
  }
  return inner_.folder_entries(path, error);
}

std::string FaultyFiles::absolute_path(const std::string& path, std::error_code& error) {
  if (const auto failed = fails(Call::CanonicalPath)) {
    error = *failed;
    return {};
  }
  return inner_.absolute_path(path, error);
}

std::string FaultyFiles::canonical_path(const std::string& path, std::error_code& error) {
  if (const auto failed = fails(Call::CanonicalPath)) {
    error = *failed;
    return {};
  }
  return inner_.canonical_path(path, error);
}

std::error_code FaultyFiles::rename_new(const std::string& from, const std::string& to) {
  if (const auto failed = fails(Call::Rename)) return *failed;
  return inner_.rename_new(from, to);
}

std::error_code FaultyFiles::set_mode(const std::string& path, std::uint32_t mode) {
  if (const auto failed = fails(Call::SetMode)) return *failed;
  return inner_.set_mode(path, mode);
}

std::error_code FaultyFiles::remove_file(const std::string& path) {
  if (const auto failed = fails(Call::Remove)) return *failed;
  return inner_.remove_file(path);
}

std::error_code FaultyFiles::remove_folder(const std::string& path) {
  if (const auto failed = fails(Call::Remove)) return *failed;
  return inner_.remove_folder(path);
}

}  // namespace quilbor::testing
