/*
 * Carries out each file operation on the real disk by passing it to the platform layer. Opened
 * platform files are held in `files_`; each `OpenFile` handle carries only the slot it was kept
 * in, and `file_of` turns a handle back into its platform file for every later call. A handle
 * leaves its slot in one of two ways: `close`, which reports the system's answer, or `release`,
 * which the handle calls itself when it goes out of scope still open.
 */
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "io/disk.h"
#include "io/file_before.h"

namespace quilbor::io {

OpenFile DiskFiles::keep(platform::File file) {
  // The size is read here, before the move below hands the file over to `files_`.
  const std::uint64_t size = file.size_when_opened();
  return OpenFile(*this, files_.keep(std::move(file)), size);
}

OpenFile DiskFiles::open_by_rule(const std::string& path, platform::OpenRule rule,
                                 std::error_code& error) {
  platform::File file = platform::open(path, rule, error);
  // On failure the default handle is returned: it is closed and takes no slot.
  if (error) return {};
  return keep(std::move(file));
}

OpenFile DiskFiles::open_standard_input(std::error_code& error) {
  platform::File file = platform::open_standard_input(error);
  if (error) return {};
  return keep(std::move(file));
}

// Called through FileKeeper by a handle that is destroyed or assigned over while still open;
// nothing it does is reported.
void DiskFiles::release(OpenFile& file) { files_.let_go(file.slot()); }

// The close error is taken before the slot is freed. `forget` then clears the handle, so its
// destructor does not release a slot that may already hold another file.
std::error_code DiskFiles::close(OpenFile& file) {
  const std::error_code error = platform::close(file_of(file));
  release(file);
  file.forget();
  return error;
}

platform::IoResult DiskFiles::read(OpenFile& file, std::uint64_t position,
                                   std::span<std::byte> into) {
  return platform::read(file_of(file), position, into);
}

platform::IoResult DiskFiles::read_on(OpenFile& file, std::span<std::byte> into) {
  return platform::read_on(file_of(file), into);
}

platform::IoResult DiskFiles::write(OpenFile& file, std::uint64_t position,
                                    std::span<const std::byte> from) {
  return platform::write(file_of(file), position, from);
}

platform::IoResult DiskFiles::copy(OpenFile& from, std::uint64_t from_position, OpenFile& to,
                                   std::uint64_t to_position, std::size_t count) {
  return platform::copy(file_of(from), from_position, file_of(to), to_position, count);
}

std::error_code DiskFiles::resize(OpenFile& file, std::uint64_t length) {
  return platform::resize(file_of(file), length);
}

std::error_code DiskFiles::make_folder(const std::string& path) {
  return platform::create_directory(path);
}

// A path that names nothing is not a failure: it gives none with `error` left empty. Any other
// status error gives none with `error` set.
std::optional<platform::FileKind> DiskFiles::kind_at(const std::string& path, Links links,
                                                     std::error_code& error) {
  const platform::PathStatus found = status(path, links);
  // Cleared first, so a value the caller left in `error` is not taken for this call's failure.
  error.clear();
  if (found.error == std::errc::no_such_file_or_directory) return std::nullopt;
  if (found.error) {
    error = found.error;
    return std::nullopt;
  }
  return found.kind;
}

bool DiskFiles::is_same_file(const std::string& path, const OpenFile& file) {
  return platform::is_same_file(path, file_of(file));
}

Window DiskFiles::map_window(const OpenFile& file, std::uint64_t position, std::size_t length,
                             std::error_code& error) {
  // The length asked for is kept beside the mapping, even when the mapping failed; the caller must
  // check `error`.
  return {platform::map_read_only(file_of(file), position, length, error), length};
}

platform::IoResult DiskFiles::write_window(OpenFile& file, std::uint64_t position,
                                           const Window& window) {
  // The mapped bytes go through `write`, the same path as any other write.
  return write(file, position, window.bytes());
}

// Hashes the range in blocks of at most 0x100000 bytes through one buffer. For a length of
// 0x280000 the reads take 0x100000, 0x100000, then 0x80000 bytes; for a length of 100, the buffer
// holds just 100 bytes. A read that returns fewer bytes than asked only moves `done` on by that
// many, and the next pass reads the rest.
std::optional<platform::Sha256Digest> DiskFiles::digest(OpenFile& file, std::uint64_t position,
                                                        std::uint64_t length,
                                                        std::error_code& error) {
  platform::Sha256 hash;
  // A hash that failed to start is reported before any byte is read.
  if ((error = hash.error())) return std::nullopt;
  // Blocks this large cost the system a call each, and the hash nothing.
  constexpr std::uint64_t kBlock = 0x100000;
  // Every byte of it is read into before it is hashed: no need to zero it.
  const auto block_size = static_cast<std::size_t>(std::min(length, kBlock));
  const std::unique_ptr<std::byte[]> block_bytes(new std::byte[block_size]);
  const std::span block(block_bytes.get(), block_size);
  for (std::uint64_t done = 0; done < length;) {
    // A check writes nothing: it may stop at any block.
    if ((error = platform::stop_requested())) return std::nullopt;
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(length - done, kBlock));
    const platform::IoResult got =
        platform::read(file_of(file), position + done, block.first(piece));
    // The file was cut while it was read.
    if (!got.error && got.bytes == 0) error = std::make_error_code(std::errc::io_error);
    if (got.error) error = got.error;
    if (error) return std::nullopt;
    // Only the bytes actually read are hashed, so a short read leaves no stale buffer bytes in the
    // digest.
    hash.update(block.first(got.bytes));
    done += got.bytes;
  }
  return hash.finish();
}

std::error_code DiskFiles::sync(OpenFile& file) { return platform::sync_data(file_of(file)); }

std::error_code DiskFiles::lock(OpenFile& file) { return platform::lock(file_of(file)); }

std::error_code DiskFiles::set_modification_time(OpenFile& file, std::uint64_t time) {
  return platform::set_modification_time(file_of(file), time);
}

std::error_code DiskFiles::sync_folder(const std::string& path) {
  return platform::sync_folder(path);
}

std::error_code DiskFiles::zero_range(OpenFile& file, std::uint64_t position,
                                      std::uint64_t length) {
  return platform::zero_range(file_of(file), position, length);
}

platform::Extent DiskFiles::next_data(OpenFile& file, std::uint64_t position, std::uint64_t end,
                                      std::error_code& error) {
  return platform::next_data(file_of(file), position, end, error);
}

platform::PathStatus DiskFiles::status(const std::string& path, Links links) {
  // `Followed` reports what a link names; `AsThemselves` reports the link itself.
  return links == Links::Followed ? platform::status(path) : platform::link_status(path);
}

platform::PathStatus DiskFiles::status_of(const OpenFile& file) {
  return platform::status_of(file_of(file));
}

std::string DiskFiles::read_link(const std::string& path, std::error_code& error) {
  return platform::read_link(path, error);
}

std::error_code DiskFiles::why_cannot_open(const std::string& path, platform::Access access,
                                           platform::Share share) {
  return platform::why_cannot_open(path, access, share);
}

std::error_code DiskFiles::why_cannot_make_in(const std::string& folder) {
  return platform::why_cannot_make_in(folder);
}

bool DiskFiles::is_empty_folder(const std::string& path) { return platform::is_empty_folder(path); }

std::vector<std::string> DiskFiles::folder_entries(const std::string& path,
                                                   std::error_code& error) {
  return platform::folder_entries(path, error);
}

std::string DiskFiles::absolute_path(const std::string& path, std::error_code& error) {
  return platform::absolute_path(path, error);
}

std::string DiskFiles::canonical_path(const std::string& path, std::error_code& error) {
  return platform::canonical_path(path, error);
}

std::error_code DiskFiles::set_mode(const std::string& path, std::uint32_t mode) {
  return platform::set_mode(path, mode);
}

std::error_code DiskFiles::remove_file(const std::string& path) {
  // A name that cannot be looked at is the removal's to refuse.
  const platform::PathStatus found = platform::link_status(path);
  // A regular file with two or more names gives std::errc::too_many_links, and nothing is removed.
  if (const std::error_code refusal = why_not_removed(found.kind, found.names)) return refusal;
  return platform::remove_file(path);
}

std::error_code DiskFiles::remove_folder(const std::string& path) {
  return platform::remove_folder(path);
}

std::error_code DiskFiles::rename_new(const std::string& from, const std::string& to) {
  return platform::rename_new(from, to);
}

}  // namespace quilbor::io
