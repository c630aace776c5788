// What is the same on every system: the handle and mapping owners, whose
// close() and MappedFile::unmap() each system's implementation gives,
// Quilbor's own errors, and what follows from the calls each system gives.
#include "platform/platform.h"

#include <string>
#include <utility>

namespace quilbor::platform {
namespace {

// The errors that no system has a code for.
class QuilborErrors : public std::error_category {
 public:
  const char* name() const noexcept override { return "quilbor"; }
  std::string message(int) const override { return "not a regular file"; }
};

}  // namespace

bool is_same_file(const std::string& path, const File& file) {
  // A file whose identity the system does not give is no file's twin.
  const PathStatus named = status(path);
  return !named.error && named.identity != FileIdentity{} && named.identity == identity_of(file);
}

std::error_code not_a_regular_file() {
  static const QuilborErrors category;
  return {1, category};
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

}  // namespace quilbor::platform
