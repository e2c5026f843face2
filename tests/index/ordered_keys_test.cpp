// The ordered key set of the fast index against std::map: after every lookup
// the match, the nearest smaller and the nearest larger key with their
// entries, over sequences long enough for a tree three inner levels high.

#include "index/ordered_keys.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <map>
#include <vector>

#include "key_sequences.h"

namespace dupsweep {
namespace {

using namespace dupsweep::testing;
using Entry = OrderedKeys::Entry;

// Each key is looked up in both containers before anything is inserted, so every comparison covers
// the set as earlier calls left it. A repeated key checks only its match; a new one checks both
// neighbours and is then added. The first failed ASSERT returns from here and ends the sequence.
void ExpectSameAsMap(const std::vector<std::uint32_t>& keys) {
  OrderedKeys set;
  std::map<std::uint32_t, Entry> reference;
  for (std::size_t i = 0; i < keys.size(); ++i) {
    const std::uint32_t key = keys[i];
    const auto n = static_cast<std::uint32_t>(i);
    const OrderedKeys::Lookup got = set.Find(key);
    // lower_bound gives the first key not below `key`, so on a miss it is the larger neighbour and
    // the one before it the smaller. With 5 and 9 stored, 7 finds 9 and steps back to 5; 10 finds
    // end(), so only a smaller neighbour, 9, is expected.
    const auto at = reference.lower_bound(key);
    const bool present = at != reference.end() && at->first == key;
    ASSERT_EQ(got.match != nullptr, present) << "call " << i << ", key " << std::hex << key;
    if (present) {
      ASSERT_EQ(*got.match, at->second) << "call " << i << ", key " << std::hex << key;
      // The entry is the set's own: a change through it stays.
      got.match->child = at->second.child = n;
      continue;
    }

    const bool has_smaller = at != reference.begin();
    ASSERT_EQ(got.smaller != nullptr, has_smaller) << "call " << i << ", key " << std::hex << key;
    if (has_smaller) {
      const auto smaller = std::prev(at);
      ASSERT_EQ(got.smaller_key, smaller->first) << "call " << i;
      ASSERT_EQ(*got.smaller, smaller->second) << "call " << i;
      // Writing the same value on both sides shows later whether the pointer led to the stored
      // entry or to a copy. Calls with n % 3 == 0 write through the smaller neighbour, those with
      // 1 through the larger, and those with 2 through neither.
      if (n % 3 == 0) got.smaller->child = smaller->second.child = n;
    }
    const bool has_larger = at != reference.end();
    ASSERT_EQ(got.larger != nullptr, has_larger) << "call " << i << ", key " << std::hex << key;
    if (has_larger) {
      ASSERT_EQ(got.larger_key, at->first) << "call " << i;
      ASSERT_EQ(*got.larger, at->second) << "call " << i;
      if (n % 3 == 1) got.larger->child = at->second.child = n;
    }

    // n + 1 and ~n differ on every call, so an entry that ends up under another key is noticed.
    // Call 61 stores 62, 1, 0xFFFFFFC2 and 5.
    const Entry entry{n + 1, n % 61 + 1, ~n, n % 7};
    // The insertion relies on the Find of this same key above, with no other lookup in between.
    set.InsertAtFound(key, entry);
    reference.emplace(key, entry);
    ASSERT_EQ(set.size(), reference.size());
  }

  // Every key, once more, after all the splits that moved entries around.
  for (const auto& [key, entry] : reference) {
    // In a sequence without repeats, this is the first time a stored key is looked up as a match.
    const OrderedKeys::Lookup got = set.Find(key);
    ASSERT_NE(got.match, nullptr) << std::hex << key;
    ASSERT_EQ(*got.match, entry) << std::hex << key;
  }
}

// The long sequences keep their keys distinct by staying within 32 bits: the largest mirrored key
// is 299999 * 14000 = 4199986000, below 2^32.
const KeySequence kSequences[] = {
    {"Random", [] { return RandomKeys(1, 300000); }},
    {"RandomWithRepeats", [] { return WithRepeats(RandomKeys(2, 200000), 3, 2); }},
    {"FewDistinctKeys", [] { return PooledKeys(3, 50000, 500); }},
    {"Ascending", [] { return AscendingKeys(300000, 5, 3); }},
    {"AscendingWithRepeats", [] { return WithRepeats(AscendingKeys(200000, 0, 1), 2, 4); }},
    {"Descending", [] { return DescendingKeys(300000, 0xFFFFFFFF, 5); }},
    {"ZigZag", [] { return ZigZagKeys(300000, 1); }},
    {"ExtremesOfTheRange", [] { return ExtremeKeys(5, 50000); }},
    {"NarrowRange", [] { return NarrowRangeKeys(6, 5000, 0x80000000, 3000); }},
    {"GapFilling", [] { return GapFillingKeys(300000, 1, false); }},
    {"GapFillingMirrored", [] { return GapFillingKeys(300000, 14000, true); }},
    {"GapFillingWithRepeats", [] { return WithRepeats(GapFillingKeys(300000, 7, false), 5, 7); }},
};

class OrderedKeysAgree : public ::testing::TestWithParam<KeySequence> {};

TEST_P(OrderedKeysAgree, WithStdMap) {
  ExpectSameAsMap(GetParam().make());
}

// The names become part of the test names, so they must be unique and alphanumeric.
INSTANTIATE_TEST_SUITE_P(Sequences, OrderedKeysAgree, ::testing::ValuesIn(kSequences),
                         [](const auto& info) { return info.param.name; });

TEST(OrderedKeys, AnEmptySetHasNoNeighbours) {
  OrderedKeys set;
  // Both ends of the key range and its middle; no lookup may add anything.
  for (const std::uint32_t key : {0u, 0x80000000u, 0xFFFFFFFFu}) {
    const OrderedKeys::Lookup got = set.Find(key);
    EXPECT_EQ(got.match, nullptr);
    EXPECT_EQ(got.smaller, nullptr);
    EXPECT_EQ(got.larger, nullptr);
  }
  EXPECT_EQ(set.size(), 0u);
}

}  // namespace
}  // namespace dupsweep
