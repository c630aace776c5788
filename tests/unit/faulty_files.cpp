/*
 * Wraps a real disk so that a test can make one chosen call fail. Each overridden method first
 * asks fails, which counts the call by its kind, and passes the call on to DiskWrapper only when
 * no failure is due. Kinds are shared: reads, mapped windows, digests and data searches all
 * advance the Read count, and every lookup of a path's or file's state advances Status. When the
 * fault carries stop, its call and every later one fail, the later ones with io_error. Each
 * failure comes back through the method's own channel: a returned code, an out parameter, or a
 * result field.
 */
#include "faulty_files.h"

#include <algorithm>
#include <utility>

namespace quilbor::testing {

// Kinds never called are not in the map, so they read as zero instead of being inserted.
int FaultyFiles::calls_of(Call call) const {
  const auto found = calls_.find(call);
  return found == calls_.end() ? 0 : found->second;
}

// The count is raised before any check, so calls made after a stop still count. Because counts
// only rise, a fault with nth 2 on Read strikes on the second Read-kind call alone, whether that
// call is a read, a digest or a next_data.
std::optional<std::error_code> FaultyFiles::fails(Call call) {
  const int nth = ++calls_[call];
  // Once stopped, every call fails with io_error, not the fault's own error, so only the striking
  // call reports that error.
  if (stopped_) return std::make_error_code(std::errc::io_error);
  if (!fault_ || fault_->call != call || fault_->nth != nth) return std::nullopt;
  // Set before returning, so the striking call itself already sees stopped_ when the fault stops
  // the process.
  struck_ = true;
  stopped_ = fault_->stop;
  return fault_->error;
}

// Opening by rule and opening standard input share the Open count.
io::OpenFile FaultyFiles::open_by_rule(const std::string& path, platform::OpenRule rule,
                                       std::error_code& error) {
  if (const auto failed = fails(Call::Open)) {
    error = *failed;
    return {};
  }
  return DiskWrapper::open_by_rule(path, rule, error);
}

io::OpenFile FaultyFiles::open_standard_input(std::error_code& error) {
  if (const auto failed = fails(Call::Open)) {
    error = *failed;
    return {};
  }
  return DiskWrapper::open_standard_input(error);
}

// A close that fails lets go of the file all the same, as the system's does.
std::error_code FaultyFiles::close(io::OpenFile& file) {
  // The failed close still takes the file from the caller: it is moved into a local that is
  // destroyed on return.
  if (const auto failed = fails(Call::Close)) {
    io::OpenFile let_go = std::move(file);
    return *failed;
  }
  return DiskWrapper::close(file);
}

platform::IoResult FaultyFiles::read(io::OpenFile& file, std::uint64_t position,
                                     std::span<std::byte> into) {
  // A failed read reports no bytes read.
  if (const auto failed = fails(Call::Read)) return {0, *failed};
  return DiskWrapper::read(file, position, into);
}

platform::IoResult FaultyFiles::read_on(io::OpenFile& file, std::span<std::byte> into) {
  if (const auto failed = fails(Call::Read)) return {0, *failed};
  return DiskWrapper::read_on(file, into);
}

platform::IoResult FaultyFiles::write(io::OpenFile& file, std::uint64_t position,
                                      std::span<const std::byte> from) {
  if (const auto failed = fails(Call::Write)) {
    // On the striking call the fault's written count is capped by what was offered: with written 3
    // and 10 bytes given, 3 reach the disk. Under stop, no bytes reach the disk, neither on the
    // striking call nor on any later write.
    const std::size_t part = stopped_ ? 0 : std::min(fault_->written, from.size());
    const platform::IoResult put = DiskWrapper::write(file, position, from.first(part));
    // The byte count is what the disk really took, paired with the fault's error.
    return {put.bytes, *failed};
  }
  return DiskWrapper::write(file, position, from);
}

platform::IoResult FaultyFiles::copy(io::OpenFile& from, std::uint64_t from_position,
                                     io::OpenFile& to, std::uint64_t to_position,
                                     std::size_t count) {
  // A refused copy moves nothing, so a caller may fall back to reading and writing through its own
  // buffer.
  if (const auto failed = fails(Call::Copy)) return {0, *failed};
  return DiskWrapper::copy(from, from_position, to, to_position, count);
}

std::error_code FaultyFiles::resize(io::OpenFile& file, std::uint64_t length) {
  if (const auto failed = fails(Call::Resize)) return *failed;
  return DiskWrapper::resize(file, length);
}

std::error_code FaultyFiles::make_folder(const std::string& path) {
  if (const auto failed = fails(Call::MakeFolder)) return *failed;
  return DiskWrapper::make_folder(path);
}

std::optional<platform::FileKind> FaultyFiles::kind_at(const std::string& path, io::Links links,
                                                       std::error_code& error) {
  if (const auto failed = fails(Call::Status)) {
    error = *failed;
    return std::nullopt;
  }
  return DiskWrapper::kind_at(path, links, error);
}

bool FaultyFiles::is_same_file(const std::string& path, const io::OpenFile& file) {
  // A failure here gives no error, only a false answer.
  if (fails(Call::Status)) return false;
  return DiskWrapper::is_same_file(path, file);
}

io::Window FaultyFiles::map_window(const io::OpenFile& file, std::uint64_t position,
                                   std::size_t length, std::error_code& error) {
  // Mapping a window counts as a Read call.
  if (const auto failed = fails(Call::Read)) {
    error = *failed;
    return {};
  }
  return DiskWrapper::map_window(file, position, length, error);
}

platform::IoResult FaultyFiles::write_window(io::OpenFile& file, std::uint64_t position,
                                             const io::Window& window) {
  // A failed window write reports no bytes written, unlike write, which can put part first.
  if (const auto failed = fails(Call::Write)) return {0, *failed};
  return DiskWrapper::write_window(file, position, window);
}

std::optional<platform::Sha256Digest> FaultyFiles::digest(io::OpenFile& file,
                                                          std::uint64_t position,
                                                          std::uint64_t length,
                                                          std::error_code& error) {
  // A digest reads the file, so it counts as a Read call.
  if (const auto failed = fails(Call::Read)) {
    error = *failed;
    return std::nullopt;
  }
  return DiskWrapper::digest(file, position, length, error);
}

std::error_code FaultyFiles::sync(io::OpenFile& file) {
  if (const auto failed = fails(Call::Sync)) return *failed;
  return DiskWrapper::sync(file);
}

std::error_code FaultyFiles::set_modification_time(io::OpenFile& file, std::uint64_t time) {
  if (const auto failed = fails(Call::SetTime)) return *failed;
  return DiskWrapper::set_modification_time(file, time);
}

std::error_code FaultyFiles::lock(io::OpenFile& file) {
  if (const auto failed = fails(Call::Lock)) return *failed;
  return DiskWrapper::lock(file);
}

std::error_code FaultyFiles::sync_folder(const std::string& path) {
  if (const auto failed = fails(Call::SyncFolder)) return *failed;
  return DiskWrapper::sync_folder(path);
}

std::error_code FaultyFiles::zero_range(io::OpenFile& file, std::uint64_t position,
                                        std::uint64_t length) {
  if (const auto failed = fails(Call::ZeroRange)) return *failed;
  return DiskWrapper::zero_range(file, position, length);
}

platform::Extent FaultyFiles::next_data(io::OpenFile& file, std::uint64_t position,
                                        std::uint64_t end, std::error_code& error) {
  // On failure the extent runs from end to end and is empty, so no data is reported past the
  // position.
  if (const auto failed = fails(Call::Read)) {
    error = *failed;
    return {end, end};
  }
  return DiskWrapper::next_data(file, position, end, error);
}

platform::PathStatus FaultyFiles::status(const std::string& path, io::Links links) {
  // The failure is carried in the returned status's error field. The other fields keep their
  // default values.
  if (const auto failed = fails(Call::Status)) {
    platform::PathStatus status;
    status.error = *failed;
    return status;
  }
  return DiskWrapper::status(path, links);
}

platform::PathStatus FaultyFiles::status_of(const io::OpenFile& file) {
  if (const auto failed = fails(Call::Status)) {
    platform::PathStatus status;
    status.error = *failed;
    return status;
  }
  return DiskWrapper::status_of(file);
}

std::string FaultyFiles::read_link(const std::string& path, std::error_code& error) {
  if (const auto failed = fails(Call::Status)) {
    error = *failed;
    return {};
  }
  return DiskWrapper::read_link(path, error);
}

std::error_code FaultyFiles::why_cannot_open(const std::string& path, platform::Access access,
                                             platform::Share share) {
  if (const auto failed = fails(Call::Status)) return *failed;
  return DiskWrapper::why_cannot_open(path, access, share);
}

std::error_code FaultyFiles::why_cannot_make_in(const std::string& folder) {
  if (const auto failed = fails(Call::Status)) return *failed;
  return DiskWrapper::why_cannot_make_in(folder);
}

bool FaultyFiles::is_empty_folder(const std::string& path) {
  // A failed check answers false, and the disk is not asked.
  return !fails(Call::Status) && DiskWrapper::is_empty_folder(path);
}

std::vector<std::string> FaultyFiles::folder_entries(const std::string& path,
                                                     std::error_code& error) {
  if (const auto failed = fails(Call::Status)) {
    error = *failed;
    return {};
  }
  return DiskWrapper::folder_entries(path, error);
}

std::string FaultyFiles::absolute_path(const std::string& path, std::error_code& error) {
  // Absolute and canonical paths share one count, so an nth fault can strike either one.
  if (const auto failed = fails(Call::CanonicalPath)) {
    error = *failed;
    return {};
  }
  return DiskWrapper::absolute_path(path, error);
}

std::string FaultyFiles::canonical_path(const std::string& path, std::error_code& error) {
  if (const auto failed = fails(Call::CanonicalPath)) {
    error = *failed;
    return {};
  }
  return DiskWrapper::canonical_path(path, error);
}

std::error_code FaultyFiles::rename_new(const std::string& from, const std::string& to) {
  if (const auto failed = fails(Call::Rename)) return *failed;
  return DiskWrapper::rename_new(from, to);
}

std::error_code FaultyFiles::set_mode(const std::string& path, std::uint32_t mode) {
  if (const auto failed = fails(Call::SetMode)) return *failed;
  return DiskWrapper::set_mode(path, mode);
}

// Removing a file and removing a folder share the Remove count.
std::error_code FaultyFiles::remove_file(const std::string& path) {
  if (const auto failed = fails(Call::Remove)) return *failed;
  return DiskWrapper::remove_file(path);
}

std::error_code FaultyFiles::remove_folder(const std::string& path) {
  if (const auto failed = fails(Call::Remove)) return *failed;
  return DiskWrapper::remove_folder(path);
}

}  // namespace quilbor::testing
