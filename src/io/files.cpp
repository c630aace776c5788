/*
 * Keeps file handles and windows to a single owner when they move, and builds the shared steps
 * that every Files is made of. A moved-from `OpenFile` loses its keeper, so only the holder that
 * ends with it releases the file. The read and write helpers here call only the virtual
 * `Files::read` and `Files::write`. `move_through` and `add_bytes_through` are built on those
 * helpers, so each works over whichever Files is passed in.
 */
#include "io/files.h"

#include <algorithm>
#include <utility>

namespace quilbor::io {

OpenFile::OpenFile(OpenFile&& other) noexcept
    : keeper_(std::exchange(other.keeper_, nullptr)),
      slot_(other.slot_),
      size_when_opened_(other.size_when_opened_) {}

OpenFile& OpenFile::operator=(OpenFile&& other) noexcept {
  if (this != &other) {
    // An open handle being assigned over lets go of its old file first; otherwise that file's slot
    // would never be freed.
    if (keeper_ != nullptr) keeper_->release(*this);
    keeper_ = std::exchange(other.keeper_, nullptr);
    slot_ = other.slot_;
    size_when_opened_ = other.size_when_opened_;
  }
  return *this;
}

OpenFile::~OpenFile() {
  if (keeper_ != nullptr) keeper_->release(*this);
}

Window::Window(platform::MappedFile mapping, std::size_t length)
    : mapping_(std::move(mapping)), length_(length) {}

Window::Window(WindowOrigin origin, std::size_t length) : origin_(origin), length_(length) {}

Window::Window(Window&& other) noexcept
    : mapping_(std::move(other.mapping_)),
      origin_(other.origin_),
      length_(std::exchange(other.length_, 0)) {}

Window& Window::operator=(Window&& other) noexcept {
  mapping_ = std::move(other.mapping_);
  origin_ = other.origin_;
  length_ = std::exchange(other.length_, 0);
  return *this;
}

Window::~Window() = default;

namespace {

class ReportedCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "reported"; }
  std::string message(int) const override { return "reported already"; }
};

}  // namespace

std::error_condition make_error_condition(Reported reported) {
  // One category object serves every error, so errors made here all share it when compared.
  static const ReportedCategory category;
  return {static_cast<int>(reported), category};
}

// Loops over short reads until `into` is full or a read returns 0, which means the file has ended.
// For a 10-byte `into` and reads of 4 then 6 bytes, it gives 10. On an error it gives the count
// filled so far along with that error.
platform::IoResult read_fully(Files& files, OpenFile& file, std::uint64_t position,
                              std::span<std::byte> into) {
  std::size_t filled = 0;
  while (filled < into.size()) {
    const platform::IoResult got = files.read(file, position + filled, into.subspan(filled));
    if (got.error) return {filled, got.error};
    if (got.bytes == 0) break;
    filled += got.bytes;
  }
  return {filled, {}};
}

std::error_code read_exactly(Files& files, OpenFile& file, std::uint64_t position,
                             std::span<std::byte> into) {
  const platform::IoResult got = read_fully(files, file, position, into);
  if (got.error) return got.error;
  // A file that ends 7 bytes into a 10-byte read gives an I/O error, not a short count.
  if (got.bytes != into.size()) return std::make_error_code(std::errc::io_error);
  return {};
}

std::error_code write_exactly(Files& files, OpenFile& file, std::uint64_t position,
                              std::span<const std::byte> from) {
  // There is a single write and no retry, so a partial write is an error.
  const platform::IoResult written = files.write(file, position, from);
  if (written.error) return written.error;
  if (written.bytes != from.size()) return std::make_error_code(std::errc::io_error);
  return {};
}

platform::IoResult move_through(Files& files, OpenFile& reader, OpenFile& file, std::uint64_t from,
                                std::uint64_t to, std::span<std::byte> pass) {
  // The whole pass is read before anything is written, which is why overlapping ranges come out
  // right. A failed read reports 0 bytes moved.
  if (const std::error_code error = read_exactly(files, reader, from, pass)) return {0, error};
  return files.write(file, to, pass);
}

platform::IoResult add_bytes_through(Files& files, OpenFile& reader, OpenFile& file,
                                     std::uint64_t position, OpenFile& addends,
                                     std::uint64_t addends_position, std::span<std::byte> sums,
                                     std::span<std::byte> addend_bytes) {
  std::error_code error = read_exactly(files, reader, position, sums);
  // The second read happens only if the first succeeded. Both finish before the single write, so a
  // failure leaves the file unchanged.
  if (!error) error = read_exactly(files, addends, addends_position, addend_bytes);
  if (error) return {0, error};
  add_into(sums, addend_bytes);
  return files.write(file, position, sums);
}

void add_into(std::span<std::byte> bytes, std::span<const std::byte> addends) {
  // The sum wraps through uint8_t: 200 plus 100 gives 44. The transform stops at the shorter of
  // the two spans.
  std::ranges::transform(bytes, addends, bytes.begin(), [](std::byte a, std::byte b) {
    return static_cast<std::byte>(static_cast<std::uint8_t>(a) + static_cast<std::uint8_t>(b));
  });
}

std::string native_path(std::string_view script_path) { return platform::native_path(script_path); }

std::error_code not_a_regular_file() { return platform::not_a_regular_file(); }

}  // namespace quilbor::io
