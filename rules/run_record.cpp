#include "rules/run_record.h"

#include <charconv>

namespace dupsweep {
namespace {

constexpr std::string_view kMagicLine = "DupSweep run record 1\n";

void PutName(std::string& out, std::string_view label, std::string_view name) {
  out.append(label).append(" ").append(std::to_string(name.size())).append(":");
  out.append(name).append("\n");
}

// Reads a decimal number up to `end`; nullopt when anything else is there.
std::optional<std::uint64_t> TakeNumber(std::string_view& in, char end) {
  const auto stop = in.find(end);
  if (stop == std::string_view::npos || stop == 0) return std::nullopt;
  std::uint64_t value = 0;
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

std::optional<std::string> TakeName(std::string_view& in, std::string_view label) {
  if (!TakeLabel(in, label)) return std::nullopt;
  const auto length = TakeNumber(in, ':');
  if (!length || *length >= in.size() || in[*length] != '\n') return std::nullopt;
  std::string name(in.substr(0, *length));
  in.remove_prefix(*length + 1);
  return name;
}

}  // namespace

std::string EncodeRunRecord(const RunRecordFacts& facts) {
  std::string out(kMagicLine);
  PutName(out, "log", facts.log_file);
  out.append("size ").append(std::to_string(facts.log_size)).append("\n");
  PutName(out, "old", facts.old_file);
  return out;
}

DecodedRunRecord DecodeRunRecord(std::string_view in) {
  using Kind = DecodedRunRecord::Kind;
  DecodedRunRecord decoded;
  if (in.size() < kMagicLine.size() && kMagicLine.substr(0, in.size()) == in) {
    decoded.kind = Kind::kCutShort;
    return decoded;
  }
  if (in.substr(0, kMagicLine.size()) != kMagicLine) return decoded;
  in.remove_prefix(kMagicLine.size());
  decoded.kind = Kind::kDamaged;
  auto log = TakeName(in, "log");
  if (!log || !TakeLabel(in, "size")) return decoded;
  const auto size = TakeNumber(in, '\n');
  auto old = TakeName(in, "old");
  if (!size || !old || !in.empty() || log->empty() || old->empty()) return decoded;
  decoded.kind = Kind::kValid;
  decoded.facts = {std::move(*log), *size, std::move(*old)};
  return decoded;
}

}  // namespace dupsweep
