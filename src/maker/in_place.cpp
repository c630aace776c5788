#include "maker/in_place.h"

#include <algorithm>
#include <bit>
#include <limits>
#include <utility>

namespace quilbor::maker {
namespace {

// A copy must run before any copy that writes over its source: the copies
// are ordered by a depth-first search in which the copies waiting on one
// are those whose destinations overlap its source. The destinations lie
// apart and in order, so those are a run of neighbours, found by two binary
// searches; copies already finished or taken out are skipped by following
// pointers past them, so that no overlap is looked at twice. A copy met
// again while the search still stands on it closes a cycle, which is broken
// by taking out its copy of the fewest bytes; the copies the search stood on
// above it are searched anew. The search so takes O((n + the copies of the
// broken cycles) log n) for n copies.
class CopyOrder {
 public:
  CopyOrder(std::span<const Match> matches, std::vector<std::size_t> copies)
      : matches_(matches),
        copies_(std::move(copies)),
        state_(copies_.size(), State::Waiting),
        next_alive_(copies_.size() + 1),
        depth_(copies_.size()),
        cheapest_(copies_.size()) {
    for (std::size_t i = 0; i < next_alive_.size(); ++i) next_alive_[i] = i;
  }

  // Fills `order` with the copies, by their places among the copies, in the
  // order they run, and `taken_out` with those that cannot.
  void run(std::vector<std::size_t>& order, std::vector<std::size_t>& taken_out) {
    for (std::size_t start = 0; start < copies_.size(); ++start) {
      if (state_[start] != State::Waiting) continue;
      enter(start);
      while (!stack_.empty()) step(taken_out);
    }
    order.assign(finished_.rbegin(), finished_.rend());
  }

 private:
  enum class State { Waiting, Searched, Finished, TakenOut };

  struct Frame {
    std::size_t copy;
    // The next copy that may write over this one's source, and the end of
    // those that may.
    std::size_t next;
    std::size_t end;
  };

  const Match& match(std::size_t copy) const { return matches_[copies_[copy]]; }

  void enter(std::size_t copy) {
    const Match& reader = match(copy);
    const auto writes_before = [&](std::size_t other) {
      return match(other).new_end() <= reader.old_begin;
    };
    const auto begins_before_end = [&](std::size_t other) {
      return match(other).new_begin < reader.old_end();
    };
    const auto first = partition_point(writes_before);
    const auto end = partition_point(begins_before_end);
    state_[copy] = State::Searched;
    depth_[copy] = stack_.size();
    cheapest_.set(stack_.size(), match(copy).length);
    stack_.push_back({copy, first, end});
  }

  std::size_t partition_point(const auto& predicate) const {
    std::size_t low = 0;
    std::size_t high = copies_.size();
    while (low < high) {
      const std::size_t middle = low + (high - low) / 2;
      if (predicate(middle)) {
        low = middle + 1;
      } else {
        high = middle;
      }
    }
    return low;
  }

  void step(std::vector<std::size_t>& taken_out) {
    Frame& top = stack_.back();
    const std::size_t writer = alive_from(top.next);
    if (writer >= top.end) return finish_top();
    // A copy that writes over its own source reads it first, as memmove.
    if (writer == top.copy) {
      top.next = writer + 1;
      return;
    }
    top.next = writer;
    if (state_[writer] == State::Waiting) return enter(writer);
    break_cycle(depth_[writer], taken_out);
  }

  void finish_top() {
    const std::size_t copy = stack_.back().copy;
    state_[copy] = State::Finished;
    next_alive_[copy] = copy + 1;
    finished_.push_back(copy);
    cheapest_.clear(stack_.size() - 1);
    stack_.pop_back();
  }

  // Takes out the copy of the fewest bytes among those the search stands on
  // from `depth` up, which wait on each other in a cycle.
  void break_cycle(std::size_t depth, std::vector<std::size_t>& taken_out) {
    const std::size_t out_depth = cheapest_.lowest(depth, stack_.size());
    const std::size_t out = stack_[out_depth].copy;
    state_[out] = State::TakenOut;
    next_alive_[out] = out + 1;
    taken_out.push_back(out);
    while (stack_.size() > out_depth) {
      const std::size_t copy = stack_.back().copy;
      if (copy != out) state_[copy] = State::Waiting;
      cheapest_.clear(stack_.size() - 1);
      stack_.pop_back();
    }
  }

  // The first copy from `copy` on that is neither finished nor taken out.
  std::size_t alive_from(std::size_t copy) {
    std::size_t alive = copy;
    while (next_alive_[alive] != alive) alive = next_alive_[alive];
    while (next_alive_[copy] != alive) copy = std::exchange(next_alive_[copy], alive);
    return alive;
  }

  // The lengths of the copies the search stands on, by depth, for the
  // shortest among a range of them; of equal ones the deepest, the fewest
  // to search anew.
  class Cheapest {
   public:
    explicit Cheapest(std::size_t depths)
        : leaves_(std::bit_ceil(std::max<std::size_t>(depths, 1))), tree_(2 * leaves_, kEmpty) {}

    void set(std::size_t depth, std::uint64_t length) { put(depth, {length, depth}); }
    void clear(std::size_t depth) { put(depth, kEmpty); }

    // The depth of the shortest in [from, to).
    std::size_t lowest(std::size_t from, std::size_t to) const {
      Entry best = kEmpty;
      for (std::size_t low = from + leaves_, high = to + leaves_; low < high; low /= 2, high /= 2) {
        if (low % 2 == 1) best = std::min(best, tree_[low++], before);
        if (high % 2 == 1) best = std::min(best, tree_[--high], before);
      }
      return best.depth;
    }

   private:
    struct Entry {
      std::uint64_t length;
      std::size_t depth;
    };
    static constexpr Entry kEmpty{std::numeric_limits<std::uint64_t>::max(), 0};
    static bool before(const Entry& a, const Entry& b) {
      return a.length < b.length || (a.length == b.length && a.depth > b.depth);
    }

    void put(std::size_t depth, Entry entry) {
      std::size_t node = depth + leaves_;
      tree_[node] = entry;
      for (node /= 2; node > 0; node /= 2) {
        tree_[node] = std::min(tree_[2 * node], tree_[2 * node + 1], before);
      }
    }

    std::size_t leaves_;
    std::vector<Entry> tree_;
  };

  std::span<const Match> matches_;
  std::vector<std::size_t> copies_;
  std::vector<State> state_;
  // Each copy's pointer towards the next alive one; a copy alive points at
  // itself.
  std::vector<std::size_t> next_alive_;
  std::vector<std::size_t> depth_;
  Cheapest cheapest_;
  std::vector<Frame> stack_;
  std::vector<std::size_t> finished_;
};

bool in_place_already(const Match& match) {
  return match.exact && match.new_begin == match.old_begin;
}

Operation copy_of(const Match& match, std::size_t index) {
  return {.kind = OperationKind::Copy,
          .offset = match.new_begin,
          .length = match.length,
          .source = match.old_begin,
          .match = index,
          .adds = !match.exact};
}

}  // namespace

InPlacePlan order_in_place(std::span<const Match> matches, std::uint64_t old_size,
                           std::uint64_t new_size, std::uint64_t parking_room) {
  std::vector<std::size_t> copies;
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (!in_place_already(matches[i])) copies.push_back(i);
  }
  std::vector<std::size_t> order;
  std::vector<std::size_t> taken_out;
  CopyOrder(matches, copies).run(order, taken_out);

  InPlacePlan plan;
  std::ranges::sort(taken_out, [&](std::size_t a, std::size_t b) {
    const std::uint64_t a_length = matches[copies[a]].length;
    const std::uint64_t b_length = matches[copies[b]].length;
    return a_length > b_length || (a_length == b_length && a < b);
  });
  std::vector<bool> sent(matches.size(), false);
  std::vector<std::pair<std::size_t, std::uint64_t>> parked;
  const std::uint64_t park = std::max(old_size, new_size);
  for (const std::size_t out : taken_out) {
    const std::size_t index = copies[out];
    const std::uint64_t length = matches[index].length;
    if (length <= parking_room - plan.bytes_parked) {
      parked.emplace_back(index, park + plan.bytes_parked);
      plan.bytes_parked += length;
    } else {
      sent[index] = true;
      plan.bytes_sent += length;
    }
  }

  auto& operations = plan.operations;
  // The file grows first, to hold the new version and what is parked, which
  // no copy notices, as none reads past the old end, so that every line
  // writes within the file; it is cut last, once nothing reads what it
  // cuts: the old end, and what is parked.
  const std::uint64_t longest = plan.bytes_parked > 0 ? park + plan.bytes_parked : new_size;
  if (longest > old_size) {
    operations.push_back({.kind = OperationKind::SetLength, .length = longest});
  }
  for (const auto& [index, at] : parked) {
    operations.push_back({.kind = OperationKind::Copy,
                          .offset = at,
                          .length = matches[index].length,
                          .source = matches[index].old_begin,
                          .match = index});
  }
  for (const std::size_t copy : order) {
    operations.push_back(copy_of(matches[copies[copy]], copies[copy]));
  }
  for (const auto& [index, at] : parked) {
    Operation back = copy_of(matches[index], index);
    back.source = at;
    operations.push_back(back);
  }
  std::uint64_t covered = 0;
  const auto send_to = [&](std::uint64_t end) {
    if (end > covered) {
      operations.push_back(
          {.kind = OperationKind::Data, .offset = covered, .length = end - covered});
    }
  };
  for (std::size_t i = 0; i < matches.size(); ++i) {
    if (sent[i]) continue;
    send_to(matches[i].new_begin);
    covered = matches[i].new_end();
  }
  send_to(new_size);
  if (new_size < old_size || plan.bytes_parked > 0) {
    operations.push_back({.kind = OperationKind::SetLength, .length = new_size});
  }
  return plan;
}

}  // namespace quilbor::maker
