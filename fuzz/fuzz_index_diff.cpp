// The hashed index engine against the literal one, which walks the tree on
// disk: the same keys fed to both, FoundAt and the node count compared after
// every insertion, the worst cases and the two index files, byte for byte,
// at the end.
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
#include "index/duplicate_index.h"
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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace dupsweep;
  const std::vector<std::uint32_t> keys = KeysOf(data, size);

  testing::MemoryFileSystem memory;
  {
    RecordFiles files(memory);
    const IndexSites sites{Site{32}, Site{33}, Site{36}, Site{42}, Site{43}, Site{44}, Site{53}};
    const auto hashed = DuplicateIndex::Open(IndexEngine::kHashed, files, "HASHED.TRE", sites);
    const auto literal = DuplicateIndex::Open(IndexEngine::kLiteral, files, "LITERAL.TRE", sites);
    hashed->InitIndex();
    literal->InitIndex();
    std::uint32_t unique = 0;
    for (std::size_t i = 0; i < keys.size(); ++i) {
      const std::uint32_t got = hashed->InsertKey(keys[i], unique + 1);
      const std::uint32_t want = literal->InsertKey(keys[i], unique + 1);
      const std::string where = "key " + std::to_string(i) + " (" + std::to_string(keys[i]) +
                                "): hashed FoundAt " + std::to_string(got) + ", literal " +
                                std::to_string(want);
      FUZZ_CHECK(got == want, where);
      FUZZ_CHECK(hashed->NodeCount() == literal->NodeCount(), where);
      if (want == 0) ++unique;
    }
    const IndexTotals got = hashed->Close();
    const IndexTotals want = literal->Close();
    FUZZ_CHECK(got.NodeCount == want.NodeCount, "node counts differ");
    FUZZ_CHECK(got.WorstCase == want.WorstCase, "worst cases differ: hashed " +
                                                    std::to_string(got.WorstCase) + ", literal " +
                                                    std::to_string(want.WorstCase));
  }
  FUZZ_CHECK(memory.OpenHandles() == 0, "a file left open");
  FUZZ_CHECK(memory.Bytes("HASHED.TRE") == memory.Bytes("LITERAL.TRE"),
             std::to_string(keys.size()) + " keys: the index files differ");
  return 0;
}
