// The handle and mapping owners, the same on every system: each system's
// implementation gives close() and MappedFile::unmap().
#include "platform/platform.h"

#include <utility>

namespace quilbor::platform {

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
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

MappedFile& MappedFile::operator=(MappedFile&& other) noexcept {
  if (this != &other) {
    unmap();
    data_ = std::exchange(other.data_, nullptr);
    size_ = std::exchange(other.size_, 0);
  }
  return *this;
}

MappedFile::~MappedFile() { unmap(); }

}  // namespace quilbor::platform
