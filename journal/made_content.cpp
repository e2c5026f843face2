// Telling the killed run's outputs by what they hold.
#include "journal/made_content.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "logrec/log_record.h"

namespace dupsweep {
namespace {

// One file read from its start in blocks, a piece at a time.
class PieceReader {
 public:
  PieceReader(FileSystem& fs, FileSystem::Handle handle, std::uint64_t size, std::size_t block)
      : fs_(fs), handle_(handle), left_(size), buffer_(block) {}

  // The next `length` bytes (at most a block), or fewer at the end of the
  // file; an empty view at its end or once reading failed.
  std::string_view Next(std::size_t length) {
    if (held_ - at_ < length && left_ > 0 && error_ == 0) Refill();
    const std::size_t taken = std::min(length, held_ - at_);
    const std::string_view piece(buffer_.data() + at_, taken);
    at_ += taken;
    return piece;
  }
  int error() const { return error_; }

 private:
  void Refill() {
    std::memmove(buffer_.data(), buffer_.data() + at_, held_ - at_);
    held_ -= at_;
    at_ = 0;
    while (held_ < buffer_.size() && left_ > 0 && error_ == 0) {
      const std::size_t want =
          static_cast<std::size_t>(std::min<std::uint64_t>(buffer_.size() - held_, left_));
      std::size_t done = 0;
      error_ = fs_.ReadAt(handle_, offset_, buffer_.data() + held_, want, &done);
      if (error_ == 0 && done == 0) left_ = 0;  // shorter than it was: what is there
      held_ += done;
      offset_ += done;
      left_ -= std::min<std::uint64_t>(left_, done);
    }
  }

  FileSystem& fs_;
  FileSystem::Handle handle_;
  std::uint64_t left_;
  std::uint64_t offset_ = 0;
  std::vector<char> buffer_;
  std::size_t held_ = 0;
  std::size_t at_ = 0;
  int error_ = 0;
};

constexpr std::size_t kBlockRecords = 1024;

MadeContent Unreadable(int err) {
  return {MadeContent::Verdict::kUnreadable, err};
}

std::uint32_t Word(std::string_view node, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 4; i-- > 0;) {
    value = value << 8 | static_cast<unsigned char>(node[at + i]);
  }
  return value;
}

}  // namespace

MadeContent CopiedFromLog(FileSystem& fs, FileSystem::Handle file, std::uint64_t file_size,
                          FileSystem::Handle log, std::uint64_t log_size) {
  PieceReader copy(fs, file, file_size, kBlockRecords * LogRecord::kLength);
  PieceReader source(fs, log, log_size, kBlockRecords * LogRecord::kLength);
  for (;;) {
    const std::string_view piece = copy.Next(LogRecord::kLength);
    if (copy.error() != 0) return Unreadable(copy.error());
    if (piece.empty()) return {MadeContent::Verdict::kCouldBe, 0};
    // The log's next record that it is, or (a piece cut short) starts.
    for (;;) {
      const std::string_view record = source.Next(LogRecord::kLength);
      if (source.error() != 0) return Unreadable(source.error());
      if (record.size() < piece.size()) return {MadeContent::Verdict::kCannot, 0};
      if (record.starts_with(piece)) break;
    }
    // A piece cut short is the file's last.
    if (piece.size() < LogRecord::kLength) return {MadeContent::Verdict::kCouldBe, 0};
  }
}

MadeContent IndexOfLog(FileSystem& fs, FileSystem::Handle tree, std::uint64_t tree_size,
                       std::uint64_t log_records) {
  constexpr std::size_t kNode = 16;
  PieceReader nodes(fs, tree, tree_size, kBlockRecords * kNode);
  for (std::uint64_t number = 1;; ++number) {
    const std::string_view node = nodes.Next(kNode);
    if (nodes.error() != 0) return Unreadable(nodes.error());
    if (node.empty()) return {MadeContent::Verdict::kCouldBe, 0};
    if (node.find_first_not_of('\0') == std::string_view::npos) continue;
    const std::size_t words = node.size() / 4;
    if (words >= 2 && Word(node, 4) != number) return {MadeContent::Verdict::kCannot, 0};
    for (std::size_t link = 2; link < words; ++link) {
      const std::uint32_t to = Word(node, link * 4);
      if (to != 0 && (to < 2 || to > log_records)) return {MadeContent::Verdict::kCannot, 0};
    }
  }
}

}  // namespace dupsweep
