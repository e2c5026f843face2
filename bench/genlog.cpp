// Writes a scanner log for benchmarks: fixed 70-byte records, a plausible
// picture path in the first 60 bytes, the signature in columns 61 to 68 as
// eight upper-case hexadecimal digits, CR LF. The same options and seed
// always give the same bytes.
//
//   genlog [--count N] [--repeats FRACTION] [--order random|ascending]
//          [--seed S] OUTPUT
//
// random:    every new signature is drawn at random; a repeat takes the
//            signature of an earlier record chosen at random.
// ascending: the signatures never decrease, as in a log sorted by signature;
//            a repeat takes the signature of the record before it.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: small, fast, and the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t Next() {
    std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform enough in [0, n) for n > 0 far below 2^64.
  std::uint64_t Below(std::uint64_t n) { return Next() % n; }
  double Unit() { return static_cast<double>(Next() >> 11) * 0x1.0p-53; }

 private:
  std::uint64_t state_;
};

constexpr std::size_t kRecord = 70;
constexpr std::size_t kText = 60;

const char* const kDrives[] = {"C:", "D:", "E:"};
const char* const kFolders[] = {"PICTURES", "PHOTOS", "SCANS", "ARCHIVE", "CAMERA", "IMPORT"};
const char* const kTopics[] = {"HOLIDAY", "FAMILY",   "GARDEN", "WEDDING", "TRAVEL",
                               "SCHOOL",  "BIRTHDAY", "OFFICE", "MISC",    "WINTER"};
const char* const kPrefixes[] = {"IMG_", "DSC", "P", "SCAN", "PIC"};
const char* const kTypes[] = {".JPG", ".PNG", ".TIF", ".BMP", ".GIF"};

template <typename T, std::size_t N>
const char* Pick(Random& random, T (&items)[N]) {
  return items[random.Below(N)];
}

// Fills the 60 text bytes with a path, blank-padded.
void MakeText(Random& random, std::uint64_t n, char* text) {
  char path[128];
  const int len = std::snprintf(
      path, sizeof path, "%s/%s/%u/%s/%s%05u%s", Pick(random, kDrives), Pick(random, kFolders),
      1990 + static_cast<unsigned>(random.Below(35)), Pick(random, kTopics),
      Pick(random, kPrefixes), static_cast<unsigned>(n % 100000), Pick(random, kTypes));
  const std::size_t used =
      len < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(len), kText);
  std::memcpy(text, path, used);
  std::memset(text + used, ' ', kText - used);
}

void Hex8(std::uint32_t key, char* out) {
  static const char kDigits[] = "0123456789ABCDEF";
  for (int i = 7; i >= 0; --i) {
    out[i] = kDigits[key & 0xF];
    key >>= 4;
  }
}

[[noreturn]] void Usage() {
  std::fprintf(stderr,
               "usage: genlog [--count N] [--repeats FRACTION] [--order random|ascending] "
               "[--seed S] OUTPUT\n");
  std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
  std::uint64_t count = 1000000;
  double repeats = 0.1;
  bool ascending = false;
  std::uint64_t seed = 1;
  const char* output = nullptr;

  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--count" && has_value) {
      count = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--repeats" && has_value) {
      repeats = std::strtod(argv[++i], nullptr);
    } else if (arg == "--order" && has_value) {
      const std::string_view order = argv[++i];
      if (order != "random" && order != "ascending") Usage();
      ascending = order == "ascending";
    } else if (arg == "--seed" && has_value) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (!arg.starts_with("--") && output == nullptr) {
      output = argv[i];
    } else {
      Usage();
    }
  }
  if (output == nullptr || repeats < 0 || repeats > 1) Usage();

  std::FILE* out = std::fopen(output, "wb");
  if (out == nullptr) {
    std::perror(output);
    return 1;
  }
  static char buffer[1 << 20];
  std::setvbuf(out, buffer, _IOFBF, sizeof buffer);

  Random random(seed);
  std::vector<std::uint32_t> seen;  // random order: the signatures so far
  if (!ascending) seen.reserve(count);
  // Ascending: spread the distinct keys over the whole range.
  const std::uint64_t step = count == 0 ? 1 : std::max<std::uint64_t>(1, 0xFFFFFFFFULL / count);
  std::uint64_t next_ascending = random.Below(step);
  std::uint32_t previous = 0;

  char record[kRecord];
  for (std::uint64_t n = 0; n < count; ++n) {
    MakeText(random, n, record);
    const bool repeat = n > 0 && random.Unit() < repeats;
    std::uint32_t key;
    if (ascending) {
      if (repeat || next_ascending > 0xFFFFFFFFULL) {
        key = previous;
      } else {
        key = static_cast<std::uint32_t>(next_ascending);
        next_ascending += 1 + random.Below(2 * step - 1);
      }
    } else {
      key = repeat ? seen[random.Below(seen.size())] : static_cast<std::uint32_t>(random.Next());
      seen.push_back(key);
    }
    previous = key;
    Hex8(key, record + kText);
    record[68] = '\r';
    record[69] = '\n';
    if (std::fwrite(record, 1, kRecord, out) != kRecord) {
      std::perror(output);
      return 1;
    }
  }
  if (std::fclose(out) != 0) {
    std::perror(output);
    return 1;
  }
  return 0;
}
