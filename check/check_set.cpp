// The check of a converted set, in memory or in slices: its verdict and its line.
#include "check/check_set.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "check/place_mail.h"
#include "check/set_files.h"
#include "check/set_sweep.h"
#include "files/fatal_error.h"
#include "files/file_exists.h"
#include "files/scratch_folder.h"
#include "index/block_array.h"
#include "index/index_node.h"
#include "index/sliced_index.h"
#include "index/workers.h"
#include "journal/recovery.h"
#include "logrec/log_record.h"
#include "rules/output_names.h"
#include "rules/upper_case.h"
#include "rules/wildcard.h"

namespace dupsweep {
namespace {

// How many records ahead of the one in hand a look-up is prepared.
constexpr std::size_t kLookAhead = 16;

std::string Hex(std::uint32_t key) {
  char text[9];
  std::snprintf(text, sizeof text, "%08X", key);
  return text;
}

// The key of the record a stream gives next; 0 after its last.
std::uint32_t NextKey(RecordStream& stream) {
  const char* record = stream.Peek();
  return record == nullptr ? 0 : KeyOfRecord(record);
}

class Checker {
 public:
  // The files are opened as `on_disk` names them, `log_on_disk` the new log;
  // the messages name them as `result` does.
  Checker(FileSystem& fs, const Interrupts& interrupts, CheckResult& result,
          const OutputNames& on_disk, std::string_view log_on_disk, CheckOrder order,
          std::uint64_t budget, unsigned threads)
      : fs_(fs),
        interrupts_(interrupts),
        result_(result),
        on_disk_(on_disk),
        log_on_disk_(log_on_disk),
        order_(order),
        budget_(budget),
        threads_(threads) {}

  void Run() {
    SetFile log(fs_, result_.log_file, Named::kByUser, log_on_disk_);
    SetFile tree(fs_, result_.tree_file, Named::kByProgram, on_disk_.tree_file);
    SetFile dup(fs_, result_.dup_file, Named::kByProgram, on_disk_.dup_file);
    std::optional<SetFile> old;
    if (FileExists(fs_, on_disk_.old_file)) {
      old.emplace(fs_, result_.old_file, Named::kByProgram, on_disk_.old_file);
    } else if (order_ == CheckOrder::kSizesFirst) {
      throw Unreadable{result_.old_file + " doesn't exist"};
    }

    const std::uint64_t unique = log.WholeRecords(LogRecord::kLength);
    const std::uint64_t dupes = dup.WholeRecords(LogRecord::kLength);
    CheckTreeSize(tree, unique);
    if (order_ == CheckOrder::kSizesFirst && old->size() / LogRecord::kLength != unique + dupes) {
      // Every whole record of the old log is one of the new log or one of
      // the duplicates, and nothing is left over.
      throw Inconsistent{result_.old_file + ": " +
                         Counted(old->size() / LogRecord::kLength, "whole record") + ", not the " +
                         std::to_string(unique + dupes) + " of " + result_.log_file + " and " +
                         result_.dup_file + " together"};
    }
    result_.log_records = unique;
    result_.dup_records = dupes;
    result_.nodes = unique;
    result_.old_checked = old.has_value();
    // Most sets are consistent, and that is told in a few passes straight
    // through the files. A set that fails them is checked again step by
    // step, each file in the usual order, so that the first inconsistency
    // in that order is the one reported.
    // Over the memory budget, the same checks are made with temporary
    // files, as a conversion over its budget makes its index.
    const SweptSet set{log, tree, dup, old ? &*old : nullptr, unique, dupes};
    std::optional<Inconsistent> swept;
    if (unique > 0) {
      try {
        result_.worst_case =
            Fits(SweepMemory(unique))
                ? SweepSet(set, interrupts_, Team(false), budget_)
                : SweepSetInSlices(set, Scratch(), budget_, interrupts_, Team(true));
        CloseAll(log, tree, dup, old);
        return;
      } catch (const Inconsistent& inconsistent) {
        swept = inconsistent;
      }
    }
    if (!Fits(OrderedMemory(unique))) {
      // Names the first inconsistency as the steps below do; a set they
      // find consistent would be one the sweep did too.
      CheckInSlices(set);
      throw *swept;
    }
    LoadTree(tree, log, unique, true);
    LinkTree();
    OrderKeys();
    if (old) {
      // Matching the old log record by record also finds every duplicate's
      // key in the tree, at the depth that the worst case needs: the
      // duplicates need no pass of their own. Only a set that fails is
      // checked again step by step, so that the first inconsistency in the
      // usual order is the one reported.
      try {
        CheckOldLog(*old, log, unique, dup, dupes);
      } catch (const Inconsistent&) {
        CheckDuplicates(dup, dupes);
        throw;
      }
    } else {
      CheckDuplicates(dup, dupes);
    }

    result_.log_records = unique;
    result_.dup_records = dupes;
    result_.nodes = unique;
    result_.old_checked = old.has_value();
    CloseAll(log, tree, dup, old);
  }

 private:
  // Once the set is found consistent: the files are closed before the
  // result is handed on. A check that stops early leaves that to the files'
  // holders.
  static void CloseAll(SetFile& log, SetFile& tree, SetFile& dup, std::optional<SetFile>& old) {
    if (old) old->Close();
    dup.Close();
    tree.Close();
    log.Close();
  }

  std::string At(const std::string& file, std::uint64_t record) const {
    return file + " record " + std::to_string(record) + ": ";
  }
  std::string TreeAt(std::uint64_t record) const { return At(result_.tree_file, record); }

  void CheckTreeSize(const SetFile& tree, std::uint64_t unique) {
    const std::uint64_t records = tree.WholeRecords(IndexNode::kLength);
    if (unique > UINT32_MAX) {
      throw Inconsistent{result_.log_file + ": more records than an index can number"};
    }
    if (records == std::max<std::uint64_t>(unique, 1)) return;
    throw Inconsistent{result_.tree_file + ": " + Counted(records, "record") + " for the " +
                       Counted(unique, "record") + " of " + result_.log_file + ", not " +
                       std::to_string(std::max<std::uint64_t>(unique, 1))};
  }

  // Reads the tree and the new log side by side; node n must hold LineNo n
  // and the key of record n. A node is kept only once it has passed, so
  // the memory held grows with what the files show to be a real set, never
  // with what their sizes claim.
  void LoadTree(SetFile& tree, SetFile& log, std::uint64_t unique, bool keep) {
    RecordStream nodes(tree, IndexNode::kLength, std::max<std::uint64_t>(unique, 1), interrupts_);
    IndexNode::Bytes bytes;
    if (unique == 0) {
      std::memcpy(bytes.data(), nodes.Next(), bytes.size());
      if (IndexNode::Decode(bytes) != IndexNode{}) {
        throw Inconsistent{TreeAt(1) + "not the empty root (16 zero bytes) of an empty " +
                           result_.log_file};
      }
      return;
    }
    RecordStream records(log, LogRecord::kLength, unique, interrupts_);
    while (const char* node_bytes = nodes.Next()) {
      std::memcpy(bytes.data(), node_bytes, bytes.size());
      const IndexNode node = IndexNode::Decode(bytes);
      const std::uint64_t n = nodes.number();
      if (node.LineNo != n) {
        throw Inconsistent{TreeAt(n) + "LineNo " + std::to_string(node.LineNo) + ", not " +
                           std::to_string(n)};
      }
      const std::uint32_t key = KeyOfRecord(records.Next());
      if (node.Key != key) {
        throw Inconsistent{TreeAt(n) + "key " + Hex(node.Key) + ", but record " +
                           std::to_string(n) + " of " + result_.log_file + " has key " + Hex(key)};
      }
      if (keep) nodes_.PushBack({node.Key, node.Left, node.Right});
    }
  }

  // A link that is not 0 and not a later record up to the last.
  static bool BadLink(std::uint64_t n, const char*, std::uint32_t link, std::uint64_t count) {
    return link != 0 && (link < 2 || link > count || link <= n);
  }
  std::string LinkProblem(std::uint64_t n, const char* side, std::uint32_t link,
                          std::uint64_t count) const {
    const std::string what = TreeAt(n) + side + " link " + std::to_string(link);
    if (link < 2 || link > count) {
      return what + ", not 0 or a record from 2 to " + std::to_string(count);
    }
    return what + " names a record that does not come after it";
  }
  std::string TwoParents(std::uint64_t child, std::uint64_t first, std::uint64_t second) const {
    return TreeAt(child) + "the child of both record " + std::to_string(first) + " and record " +
           std::to_string(second);
  }
  std::string NoParent(std::uint64_t n) const { return TreeAt(n) + "the child of no node"; }
  // Node `at` of key `key` comes next in order after node `before`: its key
  // must be higher.
  void Rises(std::uint64_t at, std::uint32_t key, std::uint64_t before,
             std::uint32_t before_key) const {
    if (key == before_key) {
      throw Inconsistent{TreeAt(at) + "key " + Hex(key) + " occurs twice, also in record " +
                         std::to_string(before)};
    }
    if (key < before_key) {
      throw Inconsistent{TreeAt(at) + "key " + Hex(key) + " out of search-tree order, after " +
                         Hex(before_key) + " of record " + std::to_string(before)};
    }
  }

  // Every link is 0 or a later record up to the last; every node but the
  // first is the child of exactly one node. Leaves each node's depth (the
  // root's is 1) in depth_.
  void LinkTree() {
    const auto count = static_cast<std::uint32_t>(nodes_.size());
    std::vector<std::uint32_t>& parent = depth_;  // becomes the depth below
    parent.assign(count + 1, 0);
    for (std::uint32_t n = 1; n <= count; ++n) {
      if (n + kLookAhead <= count) {
        const Linked later = nodes_[n + kLookAhead - 1];
        for (const std::uint32_t link : {later.Left, later.Right}) {
          if (link <= count) __builtin_prefetch(&parent[link], 1);
        }
      }
      const Linked node = nodes_[n - 1];
      const std::pair<const char*, std::uint32_t> links[] = {{"Left", node.Left},
                                                             {"Right", node.Right}};
      for (const auto& [side, link] : links) {
        if (link == 0) continue;
        if (BadLink(n, side, link, count)) throw Inconsistent{LinkProblem(n, side, link, count)};
        if (parent[link] != 0) throw Inconsistent{TwoParents(link, parent[link], n)};
        parent[link] = n;
      }
    }
    for (std::uint32_t n = 2; n <= count; ++n) {
      if (parent[n] == 0) throw Inconsistent{NoParent(n)};
    }
    // A parent comes before its child, so its depth is known by then.
    if (count > 0) depth_[1] = 1;
    for (std::uint32_t n = 2; n <= count; ++n) {
      if (n + kLookAhead <= count) __builtin_prefetch(&depth_[parent[n + kLookAhead]]);
      depth_[n] = depth_[parent[n]] + 1;
      // A new key costs the depth of its parent in reads.
      result_.worst_case = std::max<std::uint64_t>(result_.worst_case, depth_[n] - 1);
    }
  }

  // Walks the tree in order: the keys must rise strictly. Leaves each key
  // with its record, in key order, in keyed_; the nodes are let go.
  void OrderKeys() {
    keyed_.reserve(nodes_.size());
    std::vector<std::uint32_t> path;
    std::uint32_t at = nodes_.size() == 0 ? 0 : 1;
    while (at != 0 || !path.empty()) {
      for (; at != 0; at = nodes_[at - 1].Left) path.push_back(at);
      at = path.back();
      path.pop_back();
      const std::uint32_t key = nodes_[at - 1].Key;
      if (!keyed_.empty()) Rises(at, key, keyed_.back().record, keyed_.back().key);
      keyed_.push_back({key, at});
      at = nodes_[at - 1].Right;
    }
    nodes_.Clear();
    IndexKeys();
  }

  // Buckets of the keys in order by their top bits, about one key per
  // bucket, so that a look-up mostly reads one or two places. Keys that
  // share their top bits (as whoever wrote the log may choose them) only
  // make a bucket's binary search longer: never more than a search of all
  // the keys.
  void IndexKeys() {
    const std::size_t count = keyed_.size();
    bucket_bits_ = 0;
    while (bucket_bits_ < 28 && (std::size_t{2} << bucket_bits_) <= count) ++bucket_bits_;
    bucket_start_.assign((std::size_t{1} << bucket_bits_) + 1, 0);
    for (const Keyed& k : keyed_) ++bucket_start_[Bucket(k.key) + 1];
    for (std::size_t b = 1; b < bucket_start_.size(); ++b) bucket_start_[b] += bucket_start_[b - 1];
  }
  std::size_t Bucket(std::uint32_t key) const {
    return bucket_bits_ == 0 ? 0 : key >> (32 - bucket_bits_);
  }

  struct Keyed {
    std::uint32_t key;
    std::uint32_t record;  // of its node
  };

  // The key's node, or nullptr.
  const Keyed* Find(std::uint32_t key) const {
    const std::size_t b = Bucket(key);
    const auto first = keyed_.begin() + bucket_start_[b];
    const auto last = keyed_.begin() + bucket_start_[b + 1];
    const auto it = std::lower_bound(
        first, last, key, [](const Keyed& k, std::uint32_t wanted) { return k.key < wanted; });
    return it != last && it->key == key ? &*it : nullptr;
  }

  void CheckDuplicates(SetFile& dup, std::uint64_t dupes) {
    RecordStream stream(dup, LogRecord::kLength, dupes, interrupts_);
    while (const char* record = stream.Next()) {
      const std::uint32_t key = KeyOfRecord(record);
      const Keyed* node = Find(key);
      if (node == nullptr) throw Inconsistent{NotInTree(stream.number(), key)};
      // A found key costs the depth of its node in reads.
      result_.worst_case = std::max<std::uint64_t>(result_.worst_case, depth_[node->record]);
    }
  }

  std::string NotInTree(std::uint64_t record, std::uint32_t key) const {
    return At(result_.dup_file, record) + "key " + Hex(key) + " is not in " + result_.tree_file;
  }
  // Record `number` of the old log, the first of its key or a repeat, is the
  // next record of `into` (the new log or the duplicates).
  void Matches(std::uint64_t number, const char* record, bool first, RecordStream& into) const {
    const char* counterpart = into.Next();
    if (counterpart != nullptr && std::memcmp(record, counterpart, LogRecord::kLength) == 0) return;
    const std::string what = At(result_.old_file, number) +
                             (first ? "first record of key " : "repeat of key ") +
                             Hex(KeyOfRecord(record)) + ", but ";
    const std::string& into_name = first ? result_.log_file : result_.dup_file;
    if (counterpart == nullptr) throw Inconsistent{what + into_name + " has no record left"};
    throw Inconsistent{what + "record " + std::to_string(into.number()) + " of " + into_name +
                       " differs"};
  }
  // Once the old log is read through, the new log and the duplicates hold
  // nothing more.
  void NothingLeft(RecordStream& firsts, RecordStream& repeats) const {
    for (RecordStream* rest : {&firsts, &repeats}) {
      if (rest->Next() != nullptr) {
        throw Inconsistent{
            At(rest == &firsts ? result_.log_file : result_.dup_file, rest->number()) +
            "left over: " + result_.old_file + " has no record for it"};
      }
    }
  }

  // Read in order, the old log gives the next record of the new log for a
  // key met for the first time and the next duplicate otherwise, and nothing
  // is left over. Bytes after its last whole record were never converted.
  // A repeat's node depth counts towards the worst case, as CheckDuplicates
  // counts it.
  //
  // The new log's keys are the tree's, distinct and in order of first
  // meeting, so a record is a first meeting exactly when its key is that of
  // the next new-log record; only a repeat needs a look-up, to tell that its
  // key was met before.
  void CheckOldLog(SetFile& old, SetFile& log, std::uint64_t unique, SetFile& dup,
                   std::uint64_t dupes) {
    RecordStream olds(old, LogRecord::kLength, old.size() / LogRecord::kLength, interrupts_);
    RecordStream firsts(log, LogRecord::kLength, unique, interrupts_);
    RecordStream repeats(dup, LogRecord::kLength, dupes, interrupts_);
    std::uint32_t deepest = 0;
    struct Ahead {
      std::uint64_t number = 0;  // of the record in olds
      std::uint32_t key = 0;
    };
    std::array<Ahead, kLookAhead> ahead{};       // by record number, modulo
    std::uint32_t next_first = NextKey(firsts);  // the key of the new log's next record
    std::uint64_t recent_repeats = 0;            // a bit for each of the last 64 records
    while (const char* record = olds.Next()) {
      // The look-ups of the records ahead are started now, a step at a
      // time, so that their memory is at hand when they are reached; each
      // key is worked out once. Only repeats are looked up: where they are
      // rare, starting look-ups for every record would cost more than it
      // saves.
      const std::uint64_t n = olds.number();
      const bool repeats_common = std::popcount(recent_repeats) >= 8;
      if (const char* later = repeats_common ? olds.Ahead(kLookAhead) : nullptr) {
        const std::uint32_t later_key = KeyOfRecord(later);
        ahead[(n + kLookAhead) % kLookAhead] = {n + kLookAhead, later_key};
        __builtin_prefetch(&bucket_start_[Bucket(later_key)]);
      }
      if (const Ahead& sooner = ahead[(n + kLookAhead / 2) % kLookAhead];
          repeats_common && sooner.number == n + kLookAhead / 2) {
        __builtin_prefetch(&keyed_[bucket_start_[Bucket(sooner.key)]]);
      }
      const Ahead& here = ahead[n % kLookAhead];
      const std::uint32_t key = here.number == n ? here.key : KeyOfRecord(record);
      const std::uint64_t met = firsts.number();  // keys met so far: those of nodes 1 to met
      bool first = true;
      const Keyed* node = nullptr;
      if (met == unique || next_first != key) {
        node = Find(key);
        first = node == nullptr || node->record > met;
      }
      RecordStream& into = first ? firsts : repeats;
      Matches(olds.number(), record, first, into);
      if (!first) deepest = std::max(deepest, depth_[node->record]);
      if (first) next_first = NextKey(firsts);
      recent_repeats = recent_repeats << 1 | (first ? 0 : 1);
    }
    NothingLeft(firsts, repeats);
    result_.worst_case = std::max<std::uint64_t>(result_.worst_case, deepest);
  }

  // Whether a check that needs `bytes` of memory may keep its data in memory.
  bool Fits(std::uint64_t bytes) const { return budget_ == 0 || bytes <= budget_; }
  // What the steps below take at most, a chain's walk in order being the
  // worst: a node's key and links, its depth, its key in order and its place
  // on the path.
  static std::uint64_t OrderedMemory(std::uint64_t unique) { return 32 * (unique + 1); }

  // The team of threads that shares the sweep's work, started when first
  // asked for; none with one thread, or when the system starts no more. Its
  // size is a conversion's for the same --threads: in memory the program's
  // own thread, which reads every file while the team works, counts as one
  // of the threads (a team of at least two); in slices the team decides as
  // many slices at once as there are threads.
  Workers* Team(bool in_slices) {
    if (threads_ > 1 && !team_) {
      try {
        team_.emplace(in_slices ? threads_ : std::max(2u, threads_ - 1));
      } catch (const std::system_error&) {
        threads_ = 1;
      }
    }
    return team_ ? &*team_ : nullptr;
  }

  // Temporary files beside the log, made only once they are needed.
  ScratchFiles& Scratch() {
    result_.in_slices = true;
    if (!scratch_) {
      const std::string& old_file = on_disk_.old_file;
      scratch_.emplace(fs_, old_file.substr(0, old_file.size() - 4) + "-DUPSWEEP-", ScratchSites{},
                       ScratchFolder::Fleeting{});
    }
    return *scratch_;
  }
  std::function<void()> Checkpoint() const {
    return [&interrupts = interrupts_] { StopIfInterrupted(interrupts); };
  }

  // The steps below, in their order and with their messages, within the
  // budget: each is made of passes straight through the files and through
  // temporary files. Throws the first inconsistency; returns when there is
  // none.
  void CheckInSlices(const SweptSet& set) {
    LoadTree(set.tree, set.log, set.unique, false);
    if (set.unique > 0) {
      LinkTreeInSlices(set.tree, set.unique);
      OrderKeysInSlices(set.tree, set.unique);
    }
    if (set.old != nullptr) {
      try {
        CheckOldLogInSlices(set);
      } catch (const Inconsistent&) {
        CheckDuplicatesInSlices(set);
        throw;
      }
    } else {
      CheckDuplicatesInSlices(set);
    }
  }

  // LinkTree's faults, the first in the same order. Each link before the
  // first that is out of range is sent to the node it names, with its place
  // among the links (left before right); a node named twice is the child of
  // both of the first two, and the fault lies at the second.
  void LinkTreeInSlices(SetFile& tree, std::uint64_t count) {
    struct Named {
      std::uint64_t first = 0, second = 0;  // 2 n + side of the first two links, 0 for none
    };
    const auto merge = [](Named& named, const Named& link) {
      if (named.first == 0 || link.first < named.first) {
        named.second = named.first;
        named.first = link.first;
      } else if (named.second == 0 || link.first < named.second) {
        named.second = link.first;
      }
    };
    PlaceMail<Named, decltype(merge)> mail(Scratch(), count, Budget(), false, merge);
    std::string bad_link;
    std::uint64_t bad_at = UINT64_MAX;
    {
      RecordStream nodes(tree, IndexNode::kLength, count, interrupts_);
      while (bad_at == UINT64_MAX) {
        const char* bytes = nodes.Next();
        if (bytes == nullptr) break;
        const IndexNode node = NodeOf(bytes);
        const std::uint64_t n = nodes.number();
        const std::pair<const char*, std::uint32_t> links[] = {{"Left", node.Left},
                                                               {"Right", node.Right}};
        for (std::uint64_t side = 0; side < 2; ++side) {
          const auto [name, link] = links[side];
          if (BadLink(n, name, link, count)) {
            bad_link = LinkProblem(n, name, link, count);
            bad_at = 2 * n + side;
            break;
          }
          if (link != 0) mail.Send(link, {2 * n + side, 0});
        }
      }
    }
    std::uint64_t twice_at = UINT64_MAX, child = 0, first_parent = 0, orphan = 0;
    std::uint64_t place;
    Named named;
    while (mail.Next(&place, &named)) {
      if (named.second != 0 && named.second < twice_at) {
        twice_at = named.second;
        child = place;
        first_parent = named.first / 2;
      }
      if (place > 1 && named.first == 0 && orphan == 0) orphan = place;
    }
    if (bad_at < twice_at) throw Inconsistent{bad_link};
    if (twice_at != UINT64_MAX) throw Inconsistent{TwoParents(child, first_parent, twice_at / 2)};
    if (orphan != 0) throw Inconsistent{NoParent(orphan)};
  }

  // OrderKeys' faults, in a tree whose every node but the root has one
  // parent that comes before it. A node's place in order is the nodes
  // before its subtree and those of its left subtree: the parents go from
  // node to child in node order, the sizes of the subtrees from child to
  // parent the other way, and the nodes before each subtree from node to
  // child again; each node then goes to its place, and the keys are read in
  // order.
  void OrderKeysInSlices(SetFile& tree, std::uint64_t count) {
    // Each node hears from one node only.
    const auto assign = [](auto& slot, const auto& value) { slot = value; };
    Spill<std::uint64_t> parents(Scratch(), Budget() / 8);  // 2 parent + side, by node
    {
      PlaceMail<std::uint64_t, decltype(assign)> mail(Scratch(), count, Budget(), false, assign);
      RecordStream nodes(tree, IndexNode::kLength, count, interrupts_);
      std::uint64_t n;
      std::uint64_t parent;
      while (mail.Next(&n, &parent)) {
        const IndexNode node = NodeOf(nodes.Next());
        parents.Put(parent);
        if (node.Left != 0) mail.Send(node.Left, 2 * n);
        if (node.Right != 0) mail.Send(node.Right, 2 * n + 1);
      }
    }
    parents.Finish();
    struct Sizes {
      std::uint32_t left = 0, right = 0;  // of the subtrees
    };
    Spill<std::uint32_t> left_sizes(Scratch(), Budget() / 8);  // from the last node to the first
    {
      const auto add = [](Sizes& sizes, const Sizes& child) {
        sizes.left += child.left;
        sizes.right += child.right;
      };
      PlaceMail<Sizes, decltype(add)> mail(Scratch(), count, Budget(), true, add);
      SpillReader<std::uint64_t> parent_of(parents, Budget() / 8, true);
      std::uint64_t n, parent;
      Sizes sizes;
      while (mail.Next(&n, &sizes) && parent_of.Next(&parent)) {
        StopEvery(n);
        left_sizes.Put(sizes.left);
        const std::uint32_t size = 1 + sizes.left + sizes.right;
        if (parent != 0) {
          mail.Send(parent / 2, parent % 2 == 0 ? Sizes{size, 0} : Sizes{0, size});
        }
      }
    }
    parents.Release();
    left_sizes.Finish();
    struct Placed {
      std::uint32_t key = 0, node = 0;
    };
    PlaceMail<Placed, decltype(assign)> in_order(Scratch(), count, Budget() / 2, false, assign);
    {
      // The nodes before each subtree, plus one (0 for the root's).
      PlaceMail<std::uint64_t, decltype(assign)> mail(Scratch(), count, Budget() / 2, false,
                                                      assign);
      SpillReader<std::uint32_t> left_size(left_sizes, Budget() / 8, true);
      RecordStream nodes(tree, IndexNode::kLength, count, interrupts_);
      std::uint64_t n, before;
      std::uint32_t size;
      while (mail.Next(&n, &before) && left_size.Next(&size)) {
        const IndexNode node = NodeOf(nodes.Next());
        const std::uint64_t place = (n == 1 ? 0 : before - 1) + size + 1;
        in_order.Send(place, {node.Key, static_cast<std::uint32_t>(n)});
        if (node.Left != 0) mail.Send(node.Left, place - size);
        if (node.Right != 0) mail.Send(node.Right, place + 1);
      }
    }
    left_sizes.Release();
    std::uint64_t place;
    Placed placed, before;
    while (in_order.Next(&place, &placed)) {
      StopEvery(place);
      if (place > 1) Rises(placed.node, placed.key, before.node, before.key);
      before = placed;
    }
  }

  // CheckDuplicates' fault: the first duplicate whose key is not the tree's.
  // The tree's keys (all distinct by now) and then the duplicates' go
  // through the sliced index as a log would: the first duplicate that is the
  // first of its key is that one. Sets of more records than an index
  // numbers are taken a part of the duplicates at a time.
  void CheckDuplicatesInSlices(const SweptSet& set) {
    if (set.dupes == 0) return;
    const std::uint64_t part = UINT32_MAX - set.unique;
    if (part == 0) throw Inconsistent{set.dup.name() + ": more records than an index can number"};
    RecordStream repeats(set.dup, LogRecord::kLength, set.dupes, interrupts_);
    for (std::uint64_t done = 0; done < set.dupes;) {
      const auto records =
          static_cast<std::uint32_t>(set.unique + std::min(part, set.dupes - done));
      SlicedIndex index(Scratch(), SlicedIndex::WorkingBudget(budget_, records), records);
      index.SetCheckpoint(Checkpoint());
      {
        RecordStream nodes(set.tree, IndexNode::kLength, set.unique, interrupts_);
        while (const char* bytes = nodes.Next()) index.Add(NodeOf(bytes).Key);
      }
      {
        RecordStream keys(set.dup, LogRecord::kLength, set.dupes, interrupts_);
        std::uint64_t skipped = 0;
        for (const char* record = keys.Next(); record != nullptr; record = keys.Next()) {
          if (++skipped <= done) continue;
          index.Add(KeyOfRecord(record));
          if (skipped == done + records - set.unique) break;
        }
      }
      index.Decide();
      for (std::uint32_t r = static_cast<std::uint32_t>(set.unique) + 1; r <= records; ++r) {
        const char* record = repeats.Next();
        if (index.IsFirst(r)) throw Inconsistent{NotInTree(repeats.number(), KeyOfRecord(record))};
      }
      done += records - set.unique;
    }
  }

  // CheckOldLog's faults: as long as none is met, a record of the old log is
  // taken for the first of its key exactly when a conversion takes it for
  // that (the keys met before it are those of the nodes matched so far), so
  // the sliced index tells it for every record.
  void CheckOldLogInSlices(const SweptSet& set) {
    const std::uint64_t whole = set.old->size() / LogRecord::kLength;
    RecordStream olds(*set.old, LogRecord::kLength, whole, interrupts_);
    const auto records = static_cast<std::uint32_t>(whole);
    SlicedIndex index(Scratch(), SlicedIndex::WorkingBudget(budget_, records), records);
    index.SetCheckpoint(Checkpoint());
    {
      RecordStream keys(*set.old, LogRecord::kLength, whole, interrupts_);
      while (const char* record = keys.Next()) index.Add(KeyOfRecord(record));
    }
    index.Decide();
    RecordStream firsts(set.log, LogRecord::kLength, set.unique, interrupts_);
    RecordStream repeats(set.dup, LogRecord::kLength, set.dupes, interrupts_);
    while (const char* record = olds.Next()) {
      const bool first = index.IsFirst(static_cast<std::uint32_t>(olds.number()));
      Matches(olds.number(), record, first, first ? firsts : repeats);
    }
    NothingLeft(firsts, repeats);
  }

  // The budget of one step that works in slices, never below a few pages.
  std::size_t Budget() const {
    return static_cast<std::size_t>(
        std::clamp<std::uint64_t>(budget_, 1024, std::uint64_t{SIZE_MAX / 4}));
  }
  void StopEvery(std::uint64_t n) const {
    if (n % 65536 == 0) StopIfInterrupted(interrupts_);
  }
  static IndexNode NodeOf(const char* bytes) {
    IndexNode::Bytes node;
    std::memcpy(node.data(), bytes, node.size());
    return IndexNode::Decode(node);
  }

  FileSystem& fs_;
  const Interrupts& interrupts_;
  CheckResult& result_;
  const OutputNames& on_disk_;
  std::string_view log_on_disk_;
  CheckOrder order_;
  std::uint64_t budget_;  // 0: none
  unsigned threads_;
  std::optional<Workers> team_;
  std::optional<ScratchFolder> scratch_;
  // A node as the checks after its LineNo need it.
  struct Linked {
    std::uint32_t Key, Left, Right;
  };
  BlockArray<Linked> nodes_;                 // record n at n - 1
  std::vector<std::uint32_t> depth_;         // by record number, the root's 1
  std::vector<Keyed> keyed_;                 // the tree's keys, rising
  std::vector<std::uint32_t> bucket_start_;  // where each bucket of keyed_ starts
  int bucket_bits_ = 0;
};

}  // namespace

CheckResult CheckConvertedSet(FileSystem& fs, const Interrupts& interrupts,
                              std::string_view log_file, std::string_view log_on_disk,
                              CheckOrder order, std::uint64_t memory_budget, unsigned threads) {
  CheckResult result;
  // The messages show the names upper-cased, as every message does.
  const OutputNames names = DeriveOutputNames(log_file);
  result.log_file = UpperCase(log_file);
  result.dup_file = UpperCase(names.dup_file);
  result.tree_file = UpperCase(names.tree_file);
  result.old_file = UpperCase(names.old_file);
  try {
    // A conversion refuses such a name (error 64): it names no one log. The
    // check refuses it too, before it looks for any file.
    if (HasWildcard(log_file)) {
      throw Unreadable{result.log_file + " has a wildcard (? or *): name one log"};
    }
    // A run that was killed left its record: the set is half made. What a
    // conversion run again would do with it is said, as that run finds it.
    if (const auto record = RecordLeftBehind(
            fs, std::string(log_file), std::string(log_on_disk.empty() ? log_file : log_on_disk))) {
      throw Unreadable{*record};
    }
    Checker(fs, interrupts, result, names, log_on_disk.empty() ? log_file : log_on_disk, order,
            memory_budget, threads)
        .Run();
  } catch (const FatalError& error) {
    // Only the temporary files are written to.
    result.verdict = CheckResult::Verdict::kUnreadable;
    result.problem = "the temporary files of the check beside " + result.log_file +
                     " failed (error " + std::to_string(static_cast<int>(error.number)) + ")";
  } catch (const Unreadable& unreadable) {
    result.verdict = CheckResult::Verdict::kUnreadable;
    result.problem = unreadable.problem;
  } catch (const Inconsistent& inconsistent) {
    result.verdict = CheckResult::Verdict::kInconsistent;
    result.problem = inconsistent.problem;
  }
  return result;
}

std::string CheckResultLine(const CheckResult& result) {
  switch (result.verdict) {
    case CheckResult::Verdict::kConsistent:
      return "OK: " + Counted(result.log_records, "record") + ", " +
             Counted(result.dup_records, "dupe") + ", " + Counted(result.nodes, "node") + ", " +
             (result.old_checked ? result.old_file + " matches" : "no " + result.old_file) +
             "; worst case: " + std::to_string(result.worst_case) + " disk accesses.";
    case CheckResult::Verdict::kInconsistent:
      return "Inconsistent: " + result.problem;
    case CheckResult::Verdict::kUnreadable:
      break;
  }
  return {};
}

}  // namespace dupsweep
