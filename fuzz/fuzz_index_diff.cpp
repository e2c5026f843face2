// The fast index engine against the literal one, which walks the tree on
// disk: the same keys fed to both, every result compared after every
// insertion, and the two index files compared byte for byte at the end.
//
// Input bytes become keys: below C0h a small key (many repeats, every tree
// shape), C0h to EFh a key with only its top bits set (unsigned order), F0h
// to FEh the next four bytes as a whole key, FFh and a count a run of
// ascending keys (a deep path).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "files/record_files.h"
#include "fuzz_check.h"
#include "index/fast_index.h"
#include "index/literal_index.h"
#include "memory_file_system.h"

namespace {

constexpr std::size_t kMostKeys = 600;

std::vector<std::uint32_t> KeysOf(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint32_t> keys;
  std::uint32_t last = 0;
  for (std::size_t i = 0; i < size && keys.size() < kMostKeys; ++i) {
    const std::uint8_t b = data[i];
    if (b < 0xC0) {
      last = b;
    } else if (b < 0xF0) {
      last = static_cast<std::uint32_t>(b - 0xC0) << 26;
    } else if (b < 0xFF) {
      if (i + 4 >= size) break;
      last = static_cast<std::uint32_t>(data[i + 1]) << 24 |
             static_cast<std::uint32_t>(data[i + 2]) << 16 |
             static_cast<std::uint32_t>(data[i + 3]) << 8 | data[i + 4];
      i += 4;
    } else {
      if (i + 1 >= size) break;
      for (int n = data[++i]; n > 0 && keys.size() + 1 < kMostKeys; --n) keys.push_back(last++);
    }
    keys.push_back(last);
  }
  return keys;
}

std::string Describe(const dupsweep::IndexState& s) {
  return "FoundAt " + std::to_string(s.FoundAt) + ", Accesses " + std::to_string(s.Accesses) +
         ", NodeCount " + std::to_string(s.NodeCount);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dupsweep;
  const std::vector<std::uint32_t> keys = KeysOf(data, size);

  fuzz::MemoryFileSystem memory;
  std::vector<char> fast_bytes, literal_bytes;
  {
    RecordFiles files(memory);
    const IndexSites sites{36, 42, 43, 44};
    const int fast_file =
        files.Open("FAST.TRE", IndexNode::kLength, 32, RecordFiles::Caching::kResident);
    const int literal_file = files.Open("LITERAL.TRE", IndexNode::kLength, 32);
    IndexState fast_state, literal_state;
    FastIndex fast(files, fast_file, fast_state, sites);
    LiteralIndex literal(files, literal_file, literal_state, sites);
    fast.InitIndex();
    literal.InitIndex();
    std::uint32_t unique = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      fast.InsertKey(keys[i], unique + 1);
      literal.InsertKey(keys[i], unique + 1);
      const std::string where = "key " + std::to_string(i) + " (" + std::to_string(keys[i]) +
                                "): fast " + Describe(fast_state) + ", literal " +
                                Describe(literal_state);
      FUZZ_CHECK(fast_state.FoundAt == literal_state.FoundAt, where);
      FUZZ_CHECK(fast_state.Accesses == literal_state.Accesses, where);
      FUZZ_CHECK(fast_state.NodeCount == literal_state.NodeCount, where);
      FUZZ_CHECK(fast_state.RootCopy == literal_state.RootCopy, where);
      if (literal_state.FoundAt == 0) ++unique;
    }
    files.Close(fast_file, 53);
    files.Close(literal_file, 53);
  }
  FUZZ_CHECK(memory.OpenHandles() == 0, "a file left open");
  FUZZ_CHECK(memory.Bytes("FAST.TRE") == memory.Bytes("LITERAL.TRE"),
             std::to_string(keys.size()) + " keys: the index files differ");
  return 0;
}
