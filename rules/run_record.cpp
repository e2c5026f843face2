// The run record's text, written and read back line by line, without I/O.
#include "rules/run_record.h"

#include <algorithm>
#include <charconv>

namespace dupsweep {
namespace {

constexpr std::string_view kFamily = "DupSweep run record ";
constexpr std::string_view kMagicLine = "DupSweep run record 2\n";

void PutName(std::string& out, std::string_view label, std::string_view name) {
  out.append(label).append(" ").append(std::to_string(name.size())).append(":");
  out.append(name).append("\n");
}

void PutFile(std::string& out, std::string_view label, const RecordedFile& file) {
  out.append(label).append(" ").append(std::to_string(file.device)).append(" ");
  out.append(std::to_string(file.inode)).append(" ").append(std::to_string(file.size));
  out.append(" ").append(std::to_string(file.mtime_ns)).append("\n");
}

// A file made, as its line says it: the label, then who it is and its name.
void PutMade(std::string& out, std::string_view label, const MadeFile& made) {
  out.append(label).append(" ").append(std::to_string(made.device)).append(" ");
  out.append(std::to_string(made.inode)).append(" ").append(std::to_string(made.born_ns));
  PutName(out, "", made.entry);
}

// Reads a decimal number up to `end`; nullopt when anything else is there.
template <typename Number>
std::optional<Number> TakeNumber(std::string_view& in, char end) {
  const auto stop = in.find(end);
  if (stop == std::string_view::npos || stop == 0) return std::nullopt;
  Number value = 0;
  const auto [ptr, ec] = std::from_chars(in.data(), in.data() + stop, value);
  if (ec != std::errc() || ptr != in.data() + stop) return std::nullopt;
  in.remove_prefix(stop + 1);
  return value;
}

bool TakeLabel(std::string_view& in, std::string_view label) {
  if (in.substr(0, label.size()) != label || in.substr(label.size(), 1) != " ") return false;
  in.remove_prefix(label.size() + 1);
  return true;
}

// A name written with its length, up to the end of its line.
std::optional<std::string> TakeLengthAndName(std::string_view& in) {
  const auto length = TakeNumber<std::size_t>(in, ':');
  if (!length || *length >= in.size() || in[*length] != '\n') return std::nullopt;
  std::string name(in.substr(0, *length));
  in.remove_prefix(*length + 1);
  return name;
}

std::optional<std::string> TakeName(std::string_view& in, std::string_view label) {
  if (!TakeLabel(in, label)) return std::nullopt;
  return TakeLengthAndName(in);
}

// A line of who a file is and its name; with `empty_name`, the name may be
// empty.
std::optional<MadeFile> TakeMade(std::string_view& in, std::string_view label,
                                 bool empty_name = false) {
  if (!TakeLabel(in, label)) return std::nullopt;
  const auto device = TakeNumber<std::uint64_t>(in, ' ');
  const auto inode = device ? TakeNumber<std::uint64_t>(in, ' ') : std::nullopt;
  const auto born = inode ? TakeNumber<std::int64_t>(in, ' ') : std::nullopt;
  auto entry = born ? TakeLengthAndName(in) : std::nullopt;
  if (!entry || (entry->empty() && !empty_name)) return std::nullopt;
  return MadeFile{std::move(*entry), *device, *inode, *born};
}

std::optional<RecordedFile> TakeFile(std::string_view& in, std::string_view label) {
  if (!TakeLabel(in, label)) return std::nullopt;
  const auto device = TakeNumber<std::uint64_t>(in, ' ');
  const auto inode = device ? TakeNumber<std::uint64_t>(in, ' ') : std::nullopt;
  const auto size = inode ? TakeNumber<std::uint64_t>(in, ' ') : std::nullopt;
  const auto mtime = size ? TakeNumber<std::int64_t>(in, '\n') : std::nullopt;
  if (!mtime) return std::nullopt;
  return RecordedFile{*device, *inode, *size, *mtime};
}

// Reads the start of a record's lines as they are written, telling where
// the bytes end inside what it takes from where they hold something else.
class LinesSoFar {
 public:
  explicit LinesSoFar(std::string_view in) : in_(in) {}

  bool AtEnd() const { return in_.empty(); }
  bool StartsWith(std::string_view text) const { return in_.starts_with(text); }
  // Whether the bytes ended inside what was last taken.
  bool Ended() const { return ended_; }

  // Takes `text`; false when the bytes end inside it or hold another.
  bool Text(std::string_view text) {
    const std::size_t n = std::min(in_.size(), text.size());
    if (in_.substr(0, n) != text.substr(0, n)) return false;
    if (n < text.size()) return End();
    in_.remove_prefix(n);
    return true;
  }

  // Takes a decimal number (with `sign`, one that may be negative) and the
  // byte `end` after it.
  bool Number(char end, bool sign = false) { return Digits<std::uint64_t>(end, sign).has_value(); }

  // Takes a name written with its length and the line's end; with
  // `may_be_empty`, one of no bytes.
  bool Name(bool may_be_empty) {
    const std::optional<std::uint64_t> length = Digits<std::uint64_t>(':', false);
    if (!length) return false;
    if (in_.size() <= *length) return End();  // ended inside the name or before its line's end
    if (in_[*length] != '\n' || (*length == 0 && !may_be_empty)) return false;
    in_.remove_prefix(*length + 1);
    return true;
  }

 private:
  bool End() {
    ended_ = true;
    return false;
  }

  template <typename Number>
  std::optional<Number> Digits(char end, bool sign) {
    std::size_t at = sign && in_.starts_with('-') ? 1 : 0;
    const std::size_t first = at;
    while (at < in_.size() && in_[at] >= '0' && in_[at] <= '9') ++at;
    // Longer than any number of its kind can be written: not ours.
    if (at - first > 20) return std::nullopt;
    if (at == in_.size()) {
      End();
      return std::nullopt;
    }
    if (at == first || in_[at] != end) return std::nullopt;
    // Read as the record's reader reads it: what does not fit is not ours.
    std::int64_t signed_value = 0;
    Number value = 0;
    const char* begin = in_.data();
    const auto [ptr, ec] = sign ? std::from_chars(begin, begin + at, signed_value)
                                : std::from_chars(begin, begin + at, value);
    if (ec != std::errc() || ptr != begin + at) return std::nullopt;
    in_.remove_prefix(at + 1);
    return sign ? static_cast<Number>(signed_value) : value;
  }

  std::string_view in_;
  bool ended_ = false;
};

}  // namespace

bool FirstLinesCutShort(std::string_view bytes) {
  LinesSoFar lines(bytes);
  // Ended before the log's identity was whole: no version wrote less first.
  for (const std::string_view label : {"log ", "old "}) {
    if (lines.AtEnd()) return true;
    if (!lines.Text(label) || !lines.Name(false)) return lines.Ended();
  }
  if (lines.AtEnd()) return true;
  if (!lines.Text("file ") || !lines.Number(' ') || !lines.Number(' ') || !lines.Number(' ') ||
      !lines.Number('\n', true)) {
    return lines.Ended();
  }
  // Then only a line of that write ended inside tells.
  const auto made_line = [&lines](std::string_view label, bool may_be_empty) {
    return lines.Text(label) && lines.Number(' ') && lines.Number(' ') && lines.Number(' ', true) &&
           lines.Name(may_be_empty);
  };
  if (lines.StartsWith("s") && !made_line("self ", false)) return lines.Ended();
  if (lines.StartsWith("f") && !made_line("folder ", true)) return lines.Ended();
  return false;
}

std::string EncodeRunRecord(const RunRecordFacts& facts) {
  std::string out(kMagicLine);
  PutName(out, "log", facts.log_entry);
  PutName(out, "old", facts.old_entry);
  PutFile(out, "file", facts.log);
  if (facts.itself) PutMade(out, "self", *facts.itself);
  if (facts.folder) {
    const RecordedFolder& folder = *facts.folder;
    PutMade(out, "folder", {folder.way, folder.device, folder.inode, folder.born_ns});
  }
  if (facts.moved) out.append(EncodeMovedLine(*facts.moved));
  for (const std::string& entry : facts.temporaries) out.append(EncodeTemporaryLine(entry));
  for (const std::string& entry : facts.making) out.append(EncodeMakingLine(entry));
  for (const MadeFile& made : facts.made) out.append(EncodeMadeLine(made));
  return out;
}

std::string EncodeMadeLine(const MadeFile& made) {
  std::string out;
  PutMade(out, "made", made);
  return out;
}

const MadeFile* RunRecordFacts::Made(std::string_view entry) const {
  for (const MadeFile& file : made) {
    if (file.entry == entry) return &file;
  }
  return nullptr;
}

std::string EncodeMakingLine(std::string_view entry) {
  std::string out;
  PutName(out, "making", entry);
  return out;
}

std::string EncodeTemporaryLine(std::string_view entry) {
  std::string out;
  PutName(out, "temp", entry);
  return out;
}

std::string EncodeMovedLine(const RecordedFile& moved) {
  std::string out;
  PutFile(out, "moved", moved);
  return out;
}

DecodedRunRecord DecodeRunRecord(std::string_view in) {
  using Kind = DecodedRunRecord::Kind;
  DecodedRunRecord decoded;
  if (in.size() < kMagicLine.size() && kMagicLine.substr(0, in.size()) == in) {
    decoded.kind = Kind::kCutShort;
    return decoded;
  }
  if (in.substr(0, kMagicLine.size()) != kMagicLine) {
    // "DupSweep run record 1" and its like: ours, in another version's layout.
    if (in.starts_with(kFamily)) {
      const std::string_view version = in.substr(kFamily.size(), in.find('\n') - kFamily.size());
      if (!version.empty() && version.find_first_not_of("0123456789") == std::string_view::npos) {
        decoded.kind = Kind::kOlder;
      }
    }
    return decoded;
  }
  in.remove_prefix(kMagicLine.size());
  if (FirstLinesCutShort(in)) {
    decoded.kind = Kind::kCutShort;
    return decoded;
  }
  decoded.kind = Kind::kDamaged;
  auto log = TakeName(in, "log");
  auto old = log ? TakeName(in, "old") : std::nullopt;
  const auto file = old ? TakeFile(in, "file") : std::nullopt;
  if (!file || log->empty() || old->empty()) return decoded;
  std::optional<MadeFile> itself;
  if (in.starts_with("self ")) {
    itself = TakeMade(in, "self");
    if (!itself) return decoded;
  }
  std::optional<RecordedFolder> folder;
  if (in.starts_with("folder ")) {
    auto line = TakeMade(in, "folder", true);
    if (!line) return decoded;
    folder = RecordedFolder{line->device, line->inode, line->born_ns, std::move(line->entry)};
  }
  std::optional<RecordedFile> moved;
  std::vector<std::string> temporaries;
  std::vector<MadeFile> made;
  std::vector<std::string> making;
  if (!in.empty()) {
    moved = TakeFile(in, "moved");
    if (!moved) return decoded;
    while (!in.empty()) {
      if (in.starts_with("made ")) {
        auto output = TakeMade(in, "made");
        if (!output) return decoded;
        made.push_back(std::move(*output));
        continue;
      }
      if (in.starts_with("making ")) {
        auto output = TakeName(in, "making");
        if (!output || output->empty()) return decoded;
        making.push_back(std::move(*output));
        continue;
      }
      auto temporary = TakeName(in, "temp");
      if (!temporary) return decoded;
      temporaries.push_back(std::move(*temporary));
    }
  }
  decoded.kind = Kind::kValid;
  decoded.facts = {std::move(*log),
                   std::move(*old),
                   *file,
                   moved,
                   std::move(temporaries),
                   std::move(made),
                   std::move(itself),
                   std::move(making),
                   std::move(folder)};
  return decoded;
}

std::optional<OlderRunRecordFacts> DecodeOlderRunRecord(std::string_view in) {
  constexpr std::string_view kOlderMagicLine = "DupSweep run record 1\n";
  if (!in.starts_with(kOlderMagicLine)) return std::nullopt;
  in.remove_prefix(kOlderMagicLine.size());
  auto log = TakeName(in, "log");
  const auto size =
      log && TakeLabel(in, "size") ? TakeNumber<std::uint64_t>(in, '\n') : std::nullopt;
  auto old = size ? TakeName(in, "old") : std::nullopt;
  if (!old || !in.empty() || log->empty() || old->empty()) return std::nullopt;
  return OlderRunRecordFacts{std::move(*log), *size, std::move(*old)};
}

std::size_t ShortestOlderRunRecord(std::string_view old_entry) {
  std::string shortest = "DupSweep run record 1\n";
  PutName(shortest, "log", "L");
  shortest.append("size 0\n");
  PutName(shortest, "old", old_entry);
  return shortest.size();
}

RunRecordFacts OnDevice(RunRecordFacts facts, std::uint64_t from, std::uint64_t to) {
  const auto move = [&](std::uint64_t& device) {
    if (device == from) device = to;
  };
  move(facts.log.device);
  if (facts.moved) move(facts.moved->device);
  for (MadeFile& made : facts.made) move(made.device);
  if (facts.itself) move(facts.itself->device);
  if (facts.folder) move(facts.folder->device);
  return facts;
}

namespace {

// What separates a name's folders: on Windows a backslash, a slash, and the
// colon after a drive letter; on POSIX the slash alone, the other two being
// bytes of a name like any other ("scan-12:30.log").
#ifdef _WIN32
constexpr std::string_view kFolderSeparators = "/\\:";
#else
constexpr std::string_view kFolderSeparators = "/";
#endif

}  // namespace

bool IsPlainEntryName(std::string_view name) {
  return IsPlainEntryName(name, {});
}

bool IsPlainEntryName(std::string_view name, std::string_view own) {
  if (name.empty() || name == "." || name == "..") return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    const char c = name[i];
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      // NUL and every other control, but one typed on this run's command line.
      if (byte == 0 || own.size() != name.size() || own[i] != c) return false;
    }
    if (kFolderSeparators.find(c) != std::string_view::npos || c == '*' || c == '?') return false;
  }
  return true;
}

FolderAndEntry SplitFolder(std::string_view name) {
  const auto cut = name.find_last_of(kFolderSeparators);
  if (cut == std::string_view::npos) return {{}, name};
  return {name.substr(0, cut + 1), name.substr(cut + 1)};
}

}  // namespace dupsweep
