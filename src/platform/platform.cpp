// What is the same on every system: the handle and mapping owners, whose
// close() and MappedFile::unmap() each system's implementation gives,
// Quilbor's own errors, and what follows from the calls each system gives.
#include "platform/platform.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <system_error>
#include <utility>

namespace quilbor::platform {
namespace {

// The errors that no system has a code for.
enum class QuilborError { NotARegularFile = 1, Sha256Missing };

class QuilborErrors : public std::error_category {
 public:
  const char* name() const noexcept override { return "quilbor"; }
  std::string message(int code) const override {
    return static_cast<QuilborError>(code) == QuilborError::Sha256Missing ? kSha256Missing
                                                                          : "not a regular file";
  }
};

const QuilborErrors& quilbor_errors() {
  static const QuilborErrors category;
  return category;
}

class StopErrors : public std::error_category {
 public:
  const char* name() const noexcept override { return "stop"; }
  std::string message(int number) const override { return stop_request_words(number); }
};

}  // namespace

Sha256::Sha256(Sha256&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), error_(other.error_) {}

Sha256& Sha256::operator=(Sha256&& other) noexcept {
  if (this != &other) {
    release();
    state_ = std::exchange(other.state_, nullptr);
    error_ = other.error_;
  }
  return *this;
}

Sha256::~Sha256() { release(); }

bool is_empty_folder(const std::string& path) {
  std::error_code error;
  return folder_entries(path, error).empty() && !error;
}

bool is_same_file(const std::string& path, const File& file) {
  // A file whose identity the system does not give is no file's twin.
  const PathStatus named = status(path);
  return !named.error && named.identity != FileIdentity{} && named.identity == identity_of(file);
}

std::error_code write_zeros(File& file, std::uint64_t position, std::uint64_t length) {
  // Not const: zeros in writable static memory take no room in the program
  // file, and the system makes their pages on first touch.
  static std::array<std::byte, 0x10000> zeros{};
  while (length > 0) {
    const auto piece = static_cast<std::size_t>(std::min<std::uint64_t>(length, zeros.size()));
    const IoResult written = write(file, position, std::span(zeros).first(piece));
    if (written.error) return written.error;
    position += piece;
    length -= piece;
  }
  return {};
}

std::string current_folder(std::error_code& error) {
  std::string folder = absolute_path(".", error);
  if (error) return {};
  // POSIX names it "/home/user/." .
  if (folder.size() >= 2 && folder.ends_with('.') && is_separator(folder[folder.size() - 2])) {
    folder.pop_back();
    if (!split_root(folder).rest.empty()) folder.pop_back();
  }
  return folder;
}

std::error_code not_a_regular_file() {
  return {static_cast<int>(QuilborError::NotARegularFile), quilbor_errors()};
}

std::error_code sha256_missing() {
  return {static_cast<int>(QuilborError::Sha256Missing), quilbor_errors()};
}

File::File(File&& other) noexcept
    : handle_(std::exchange(other.handle_, kNoHandle)),
      size_when_opened_(other.size_when_opened_) {}

File& File::operator=(File&& other) noexcept {
  if (this != &other) {
    close(*this);
    handle_ = std::exchange(other.handle_, kNoHandle);
    size_when_opened_ = other.size_when_opened_;
  }
  return *this;
}

File::~File() { close(*this); }

bool File::is_open() const { return handle_ != kNoHandle; }

NativeHandle File::release() { return std::exchange(handle_, kNoHandle); }

MappedFile::MappedFile(MappedFile&& other) noexcept
    : mapping_(std::exchange(other.mapping_, nullptr)),
      skipped_(std::exchange(other.skipped_, 0)),
      size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    unmap();
    mapping_ = std::exchange(other.mapping_, nullptr);
    skipped_ = std::exchange(other.skipped_, 0);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() { unmap(); }

std::error_code stop_requested() {
  static const StopErrors category;
  const int number = first_stop_request();
  if (number == 0) return {};
  return {number, category};
}

}  // namespace quilbor::platform
