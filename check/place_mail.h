// Values sent to numbered places, handed over in order, within a memory budget.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

#include "files/scratch_files.h"
#include "index/spill.h"

namespace dupsweep {

// The places 1 to `count` are handed over one after the other (from the
// last to the first when backwards), each with what was sent to it merged
// into one Slot (`merge(slot, value)`; a Slot made by its default
// constructor when nothing was). A place handed over may send to any place
// not handed over yet, as a node of the tree does to its children: a parent
// always comes before them.
//
// The places are taken in windows that fit memory. What is sent to the
// window in hand is merged at once; what is sent further goes to the
// temporary file of its range of windows, written front to back, and is
// read back front to back once its range comes up: a range of one window
// is merged into it, a wider one is first split again into at most
// kParts ranges. So every value is written and read a few times at most,
// and never at scattered places.
template <typename Slot, typename Merge>
class PlaceMail {
 public:
  PlaceMail(ScratchFiles& scratch, std::uint64_t count, std::size_t budget, bool backwards,
            Merge merge)
      : scratch_(scratch),
        count_(count),
        window_(std::max<std::uint64_t>(1, budget / 2 / sizeof(Slot))),
        buffer_(std::max<std::size_t>(kLeastBuffer, budget / 4 / (2 * kParts))),
        backwards_(backwards),
        merge_(std::move(merge)) {
    window_ = std::min<std::uint64_t>(window_, std::max<std::uint64_t>(count, 1));
    slots_.resize(static_cast<std::size_t>(window_));
    high_ = std::min(count_, window_);
    if (count_ > high_) AddRanges(high_ + 1, count_);
  }
  PlaceMail(const PlaceMail&) = delete;
  PlaceMail& operator=(const PlaceMail&) = delete;

  // Sends `value` to `place`, which has not been handed over yet.
  void Send(std::uint64_t place, const Slot& value) {
    const std::uint64_t at = InOrder(place);
    if (at < next_ || at > count_) throw std::logic_error("a place handed over already");
    if (at <= high_) {
      merge_(slots_[static_cast<std::size_t>(at - low_)], value);
      return;
    }
    RangeOf(at).values->Put({at, value});
  }

  // The next place in order and what was sent to it; false after the last.
  bool Next(std::uint64_t* place, Slot* slot) {
    if (next_ > count_) return false;
    if (next_ > high_) TakeWindow();
    *place = backwards_ ? count_ + 1 - next_ : next_;
    *slot = slots_[static_cast<std::size_t>(next_ - low_)];
    ++next_;
    return true;
  }

  // Windows taken, for tests: more than one means that files were used.
  std::uint64_t windows() const { return windows_; }

 private:
  static constexpr std::size_t kParts = 64;
  static constexpr std::size_t kLeastBuffer = 4096;

  struct Sent {
    std::uint64_t at;  // in the order places are handed over, from 1
    Slot value;
  };
  struct Range {
    std::uint64_t low, high;  // in order, whole windows but perhaps the last
    std::optional<Spill<Sent>> values;
  };

  std::uint64_t InOrder(std::uint64_t place) const {
    return backwards_ ? count_ + 1 - place : place;
  }

  // The range that holds `at`, beyond the window, with its file made.
  Range& RangeOf(std::uint64_t at) {
    // The ranges lie in order; few enough to look through by halves.
    Range& range =
        *std::prev(std::upper_bound(ranges_.begin(), ranges_.end(), at,
                                    [](std::uint64_t a, const Range& r) { return a < r.low; }));
    if (!range.values) range.values.emplace(scratch_, buffer_);
    return range;
  }

  // Ranges of whole windows for [low, high], at most kParts of them.
  void AddRanges(std::uint64_t low, std::uint64_t high) {
    const std::uint64_t windows = (high - low) / window_ + 1;
    const std::uint64_t per_range = (windows + kParts - 1) / kParts;
    for (std::uint64_t from = low; from <= high; from += per_range * window_) {
      ranges_.push_back({from, std::min(high, from + per_range * window_ - 1), std::nullopt});
    }
  }

  // The window that starts at next_, with everything sent to it merged.
  void TakeWindow() {
    ++windows_;
    low_ = next_;
    high_ = std::min(count_, low_ + window_ - 1);
    std::fill(slots_.begin(), slots_.end(), Slot{});
    while (ranges_.front().high > high_) {
      // A range of many windows: its values go to narrower ranges first.
      Range wide = std::move(ranges_.front());
      ranges_.erase(ranges_.begin());
      std::vector<Range> rest = std::move(ranges_);
      ranges_.clear();
      AddRanges(wide.low, wide.high);
      if (wide.values) {
        wide.values->Finish();
        SpillReader<Sent> reader(*wide.values, buffer_, false);
        Sent sent;
        while (reader.Next(&sent)) RangeOf(sent.at).values->Put(sent);
        wide.values->Release();
      }
      for (Range& range : rest) ranges_.push_back(std::move(range));
    }
    Range here = std::move(ranges_.front());
    ranges_.erase(ranges_.begin());
    if (here.values) {
      here.values->Finish();
      SpillReader<Sent> reader(*here.values, buffer_, false);
      Sent sent;
      while (reader.Next(&sent))
        merge_(slots_[static_cast<std::size_t>(sent.at - low_)], sent.value);
      here.values->Release();
    }
  }

  ScratchFiles& scratch_;
  std::uint64_t count_;
  std::uint64_t window_;  // places in memory at once
  std::size_t buffer_;    // bytes of each file's buffer
  bool backwards_;
  Merge merge_;
  std::vector<Slot> slots_;  // the window's, from low_
  std::uint64_t low_ = 1, high_ = 0;
  std::uint64_t next_ = 1;     // in order: the next place to hand over
  std::vector<Range> ranges_;  // beyond the window, in order
  std::uint64_t windows_ = 1;
};

}  // namespace dupsweep
