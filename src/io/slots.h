// Things kept at numbered slots, as the open files behind their handles: a
// slot let go of is the next one taken, so that the table stays as small as
// the most files open at once.
#pragma once

#include <algorithm>
#include <cstddef>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace quilbor::io {

template <typename T>
class Slots {
 public:
  // Keeps `value`; gives its slot.
  std::size_t keep(T value) {
    auto free = std::ranges::find_if(slots_, [](const std::optional<T>& slot) { return !slot; });
    if (free == slots_.end()) free = slots_.emplace(slots_.end());
    free->emplace(std::move(value));
    return static_cast<std::size_t>(free - slots_.begin());
  }

  // What is kept at `slot`, which must hold something.
  T& operator[](std::size_t slot) { return *slots_[slot]; }
  const T& operator[](std::size_t slot) const { return *slots_[slot]; }

  void let_go(std::size_t slot) { slots_[slot].reset(); }

  // Every slot, the free ones empty.
  std::span<const std::optional<T>> all() const { return slots_; }

 private:
  std::vector<std::optional<T>> slots_;
};

}  // namespace quilbor::io
