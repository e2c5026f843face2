// The program's own rules, whatever system it runs on: base names and the
// run record's name, the run record's layout, the case rule, wildcard
// matching and the text of names shown on the screen.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <optional>
#include <string>
#include <utility>

#include "rules/output_names.h"
#include "rules/run_record.h"
#include "rules/shown_text.h"
#include "rules/upper_case.h"
#include "rules/wildcard.h"

namespace dupsweep {
namespace {

TEST(BaseName, CutsAtTheFirstPeriodOfTheWholeName) {
  const std::pair<std::string, std::string> rows[] = {
      {"SCAN.LOG", "SCAN"},
      {"SCANLOG", "SCANLOG"},
      {"A.B.C", "A"},
      {"NAME.", "NAME"},
      {"DATA.V2/SCAN.LOG", "DATA"},
      {"./SCAN.LOG", ""},
      {"../SCAN.LOG", ""},
      {".LOG", ""},
      {"", ""},
      {"SCAN.LOG ", "SCAN"},
      {"SCAN ", "SCAN "},
      {"  SCAN  .LOG", "  SCAN  "},
  };
  for (const auto& [name, base] : rows) {
    SCOPED_TRACE("\"" + name + "\"");
    EXPECT_EQ(BaseName(name), base);
  }
}

// The outputs' entries are in capitals, however the log's name spells it;
// the folders on the way stay as the name spells them (the folders a run
// found the log in), also when the base is cut in a folder's name.
TEST(OutputNames, AreInCapitalsInTheFoldersTheLogsNameSpells) {
  struct Row {
    std::string log, old_file, tree_file, dup_file, run_record;
  };
  const Row rows[] = {
      {"SCAN.LOG", "SCAN.OLD", "SCAN.TRE", "SCAN.DUP", "SCAN-RUN"},
      {"scan.log", "SCAN.OLD", "SCAN.TRE", "SCAN.DUP", "SCAN-RUN"},
      {"data/SCAN.LOG", "data/SCAN.OLD", "data/SCAN.TRE", "data/SCAN.DUP", "data/SCAN-RUN"},
      {"Share/data/Scan.log", "Share/data/SCAN.OLD", "Share/data/SCAN.TRE", "Share/data/SCAN.DUP",
       "Share/data/SCAN-RUN"},
      {"sub/Data.v2/scan.log", "sub/DATA.OLD", "sub/DATA.TRE", "sub/DATA.DUP", "sub/DATA-RUN"},
      {"/tmp/d\xC3\xa4t/scanlog", "/tmp/d\xC3\xa4t/SCANLOG.OLD", "/tmp/d\xC3\xa4t/SCANLOG.TRE",
       "/tmp/d\xC3\xa4t/SCANLOG.DUP", "/tmp/d\xC3\xa4t/SCANLOG-RUN"},
      {"data/.log", "data/.OLD", "data/.TRE", "data/.DUP", "data/-RUN"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.log);
    const OutputNames names = DeriveOutputNames(row.log);
    EXPECT_EQ(names.old_file, row.old_file);
    EXPECT_EQ(names.tree_file, row.tree_file);
    EXPECT_EQ(names.dup_file, row.dup_file);
    EXPECT_EQ(names.run_record, row.run_record);
    // Upper-cased, they are the names derived from the upper-cased name.
    EXPECT_EQ(UpperCase(names.old_file), DeriveOutputNames(UpperCase(row.log)).old_file);
  }
}

// The run record's name comes from the base like the outputs' names, but is
// never the log's own name nor an output's, in any letter case.
TEST(RunRecordName, IsNeverTheLogNorAnOutputWhateverTheLogIsCalled) {
  const std::string logs[] = {"SCAN.LOG",
                              "SCAN",
                              "SCAN.RUN",
                              "SCAN-DUPSWEEP.RUN",
                              "SCAN.-DUPSWEEP.RUN",
                              "SCAN-RUN",
                              "SCAN.-RUN",
                              "DATA.V2/SCAN.LOG",
                              ".LOG",
                              "A.B.C",
                              ""};
  for (const std::string& log : logs) {
    SCOPED_TRACE("\"" + log + "\"");
    const OutputNames names = DeriveOutputNames(log);
    EXPECT_EQ(names.run_record, BaseName(log) + "-RUN");
    // Never longer than an output's name: it fits wherever they fit.
    EXPECT_LE(names.run_record.size(), names.old_file.size());
    for (const std::string& other : {log, names.old_file, names.tree_file, names.dup_file}) {
      EXPECT_NE(UpperCase(names.run_record), UpperCase(other));
    }
  }
}

TEST(RunRecord, ReadsBackWhatWasWrittenAndTellsForeignFromDamaged) {
  const RecordedFile file{2049, 1234567, 2800, 1766570000123456789};
  const RecordedFile grown{2049, 1234567, 2870, -5};
  const RunRecordFacts hostile{
      "SCAN\n12:x.LOG", "SCAN\n12:x.OLD", {~0ull, ~0ull, 4000000000ull, INT64_MIN}, std::nullopt};
  const RunRecordFacts plain{"SCAN.LOG", "SCAN.OLD", file, std::nullopt};
  const RunRecordFacts moved{"scan.log", "SCAN.OLD", file, grown};
  EXPECT_EQ(EncodeRunRecord(plain),
            "DupSweep run record 2\nlog 8:SCAN.LOG\nold 8:SCAN.OLD\n"
            "file 2049 1234567 2800 1766570000123456789\n");
  // The moved log's line is added at the end, as a run adds it.
  EXPECT_EQ(EncodeRunRecord(moved),
            EncodeRunRecord({"scan.log", "SCAN.OLD", file, std::nullopt}) + EncodeMovedLine(grown));
  // Then each temporary file of a pass in slices, as it is made.
  const RunRecordFacts with_temporaries{
      "SCAN.LOG", "SCAN.OLD", file, grown, {"SCAN-DUPSWEEP-1.TMP", "SCAN-DUPSWEEP-12.TMP"}};
  EXPECT_EQ(EncodeRunRecord(with_temporaries),
            EncodeRunRecord({"SCAN.LOG", "SCAN.OLD", file, grown}) +
                "temp 19:SCAN-DUPSWEEP-1.TMP\ntemp 20:SCAN-DUPSWEEP-12.TMP\n");
  // And each output as soon as it is created: who it is, then its name.
  const RunRecordFacts with_outputs{
      "SCAN.LOG",
      "SCAN.OLD",
      file,
      grown,
      {"SCAN-DUPSWEEP-1.TMP"},
      {{"SCAN.TRE", 2049, 1234570, 1766570000223456789}, {"scan\n8:x.log", ~0ull, ~0ull, 0}}};
  EXPECT_EQ(EncodeMadeLine(with_outputs.made[0]),
            "made 2049 1234570 1766570000223456789 8:SCAN.TRE\n");
  ASSERT_NE(with_outputs.Made("SCAN.TRE"), nullptr);
  EXPECT_EQ(with_outputs.Made("SCAN.TRE")->inode, 1234570u);
  EXPECT_EQ(with_outputs.Made("SCAN.DUP"), nullptr);
  // The record's own line, when there is one, right after the log's: written
  // with the first lines, before the log is moved.
  RunRecordFacts with_itself = with_outputs;
  with_itself.itself = MadeFile{"SCAN-RUN", 2049, 1234568, 1766570000113456789};
  EXPECT_EQ(EncodeRunRecord(with_itself),
            "DupSweep run record 2\nlog 8:SCAN.LOG\nold 8:SCAN.OLD\n"
            "file 2049 1234567 2800 1766570000123456789\n"
            "self 2049 1234568 1766570000113456789 8:SCAN-RUN\n" +
                EncodeMovedLine(grown) + EncodeTemporaryLine("SCAN-DUPSWEEP-1.TMP") +
                EncodeMadeLine(with_outputs.made[0]) + EncodeMadeLine(with_outputs.made[1]));
  // The line of the log's folder right after the record's own: who it is,
  // then the way to it from the record's folder, which may be none.
  RunRecordFacts with_folder = with_itself;
  with_folder.folder = RecordedFolder{2049, 1234500, 1766560000000000000, "SCANS.2024/"};
  const std::string self_line = "self 2049 1234568 1766570000113456789 8:SCAN-RUN\n";
  std::string folder_after_self = EncodeRunRecord(with_itself);
  folder_after_self.insert(folder_after_self.find(self_line) + self_line.size(),
                           "folder 2049 1234500 1766560000000000000 11:SCANS.2024/\n");
  EXPECT_EQ(EncodeRunRecord(with_folder), folder_after_self);
  RunRecordFacts here = plain;
  here.folder = RecordedFolder{1, 2, 0, ""};
  EXPECT_EQ(EncodeRunRecord(here), EncodeRunRecord(plain) + "folder 1 2 0 0:\n");
  // And each output's name just before it is created.
  RunRecordFacts making = with_outputs;
  making.making = {"SCAN.TRE", "scan\n8:x.log"};
  EXPECT_EQ(EncodeMakingLine("SCAN.TRE"), "making 8:SCAN.TRE\n");
  for (const RunRecordFacts& facts : {plain, hostile, moved, with_temporaries, with_outputs,
                                      with_itself, making, with_folder, here}) {
    const DecodedRunRecord decoded = DecodeRunRecord(EncodeRunRecord(facts));
    EXPECT_EQ(decoded.kind, DecodedRunRecord::Kind::kValid);
    EXPECT_EQ(decoded.facts, facts);
  }
  using Kind = DecodedRunRecord::Kind;
  const std::string whole = EncodeRunRecord(moved);
  const std::pair<std::string, Kind> rows[] = {
      {"", Kind::kCutShort},
      {"DupSweep run", Kind::kCutShort},
      {"DupSweep run record 2", Kind::kCutShort},
      // Its whole first line, then nothing: the rest of its first write never came.
      {"DupSweep run record 2\n", Kind::kCutShort},
      {"my notes\n", Kind::kForeign},
      {"DupSweep", Kind::kCutShort},
      {"DupSweep!", Kind::kForeign},
      {"DupSweep run record x\n", Kind::kForeign},
      {"DupSweep run record 1\nlog 8:SCAN.LOG\nsize 2800\nold 8:SCAN.OLD\n", Kind::kOlder},
      {"DupSweep run record 3\n", Kind::kOlder},
      {whole.substr(0, whole.size() - 1), Kind::kDamaged},  // cut short
      {whole.substr(0, 30), Kind::kCutShort},
      {whole + "x", Kind::kDamaged},
      {whole + EncodeMovedLine(grown), Kind::kDamaged},
      {whole + EncodeTemporaryLine("A.TMP") + "x", Kind::kDamaged},
      // Outputs and temporary files in the order they came.
      {whole + EncodeMadeLine({"SCAN.TRE", 1, 2, 3}) + EncodeTemporaryLine("A.TMP") +
           EncodeMadeLine({"SCAN.DUP", 1, 4, 0}),
       Kind::kValid},
      {whole + EncodeMakingLine("SCAN.TRE") + EncodeMadeLine({"SCAN.TRE", 1, 2, 3}) +
           EncodeTemporaryLine("A.TMP") + EncodeMakingLine("SCAN.DUP"),
       Kind::kValid},
      {whole + "making 0:\n", Kind::kDamaged},
      {whole + "making 9:SCAN.TRE\n", Kind::kDamaged},
      {whole + "making SCAN.TRE\n", Kind::kDamaged},
      // An output about to be made before the log was moved: never written so.
      {EncodeRunRecord(plain) + EncodeMakingLine("SCAN.TRE"), Kind::kDamaged},
      {whole + "made 1 2 3 0:\n", Kind::kDamaged},
      {whole + "made 1 2 8:SCAN.TRE\n", Kind::kDamaged},
      {whole + "made 1 2 3 9:SCAN.TRE\n", Kind::kDamaged},
      {whole + "made 1 2 -x 8:SCAN.TRE\n", Kind::kDamaged},
      // An output before the log was moved: never written so.
      {EncodeRunRecord(plain) + EncodeMadeLine({"SCAN.TRE", 1, 2, 3}), Kind::kDamaged},
      // A temporary file before the log was moved: never written so.
      {EncodeRunRecord(plain) + EncodeTemporaryLine("A.TMP"), Kind::kDamaged},
      {"DupSweep run record 2\nlog 9:SCAN.LOG\nold 8:SCAN.OLD\nfile 1 2 3 4\n", Kind::kDamaged},
      {"DupSweep run record 2\nlog 8:SCAN.LOG\nold 8:SCAN.OLD\nfile 1 2 -3 4\n", Kind::kDamaged},
      {"DupSweep run record 2\nlog 8:SCAN.LOG\nold 8:SCAN.OLD\nfile 1 2 3\n", Kind::kDamaged},
      {"DupSweep run record 2\nlog 0:\nold 0:\nfile 1 2 3 4\n", Kind::kDamaged},
      // The record's own line: only right after the log's, once, whole.
      {EncodeRunRecord(plain) + "self 1 2 3 8:SCAN-RUN\n", Kind::kValid},
      {EncodeRunRecord(plain) + "self 1 2 3 8:SCAN-RUN\n" + EncodeMovedLine(grown), Kind::kValid},
      {EncodeRunRecord(plain) + "self 1 2 8:SCAN-RUN\n", Kind::kDamaged},
      {EncodeRunRecord(plain) + "self 1 2 3 0:\n", Kind::kDamaged},
      {EncodeRunRecord(plain) + "self 1 2 3 8:SCAN-RUN\nself 1 2 3 8:SCAN-RUN\n", Kind::kDamaged},
      {whole + "self 1 2 3 8:SCAN-RUN\n", Kind::kDamaged},
      // The log's folder: after the record's own line, if any, once, whole.
      {EncodeRunRecord(plain) + "folder 1 2 3 0:\n", Kind::kValid},
      {EncodeRunRecord(plain) + "self 1 2 3 8:SCAN-RUN\nfolder 1 2 3 4:D.1/\n" +
           EncodeMovedLine(grown),
       Kind::kValid},
      {EncodeRunRecord(plain) + "folder 1 2 3 0:\nself 1 2 3 8:SCAN-RUN\n", Kind::kDamaged},
      {EncodeRunRecord(plain) + "folder 1 2 3 0:\nfolder 1 2 3 0:\n", Kind::kDamaged},
      {EncodeRunRecord(plain) + "folder 1 2 0:\n", Kind::kDamaged},
      // A way of five bytes cut after the fifth, or one of three that is four.
      {EncodeRunRecord(plain) + "folder 1 2 3 5:D.1/\n", Kind::kCutShort},
      {EncodeRunRecord(plain) + "folder 1 2 3 3:D.1/\n", Kind::kDamaged},
      {whole + "folder 1 2 3 0:\n", Kind::kDamaged},
  };
  for (const auto& [bytes, kind] : rows) {
    SCOPED_TRACE("\"" + bytes + "\"");
    EXPECT_EQ(DecodeRunRecord(bytes).kind, kind);
  }
}

// A record cut short anywhere inside the lines a run writes first, in one
// write (the log's, OldFile's, the log's identity, the record's own and its
// folder's), is told from one cut inside a line added later, when the log
// may have been moved. Where those first lines end whole as an older
// version wrote them (after the log's identity, or the record's own line),
// the record reads as whole.
TEST(RunRecord, TellsFirstLinesCutShortFromARecordDamagedLater) {
  using Kind = DecodedRunRecord::Kind;
  const RecordedFile file{2049, 1234567, 2800, -1766570000123456789};
  for (const RunRecordFacts& plain :
       {RunRecordFacts{"SCAN.LOG", "SCAN.OLD", file, std::nullopt},
        RunRecordFacts{
            "SC\n3:AN.LOG", "S\nCAN.OLD", {~0ull, ~0ull, ~0ull, INT64_MIN}, std::nullopt}}) {
    RunRecordFacts with_itself = plain;
    with_itself.itself = MadeFile{"SCAN-RUN", 2049, 1234568, -3};
    RunRecordFacts first = with_itself;
    first.folder = RecordedFolder{2049, 12, 0, "D\n4:.1/\n"};
    const std::string bytes = EncodeRunRecord(first);
    // Where older versions' first lines ended.
    const std::size_t ends[] = {EncodeRunRecord(plain).size(), EncodeRunRecord(with_itself).size(),
                                bytes.size()};
    for (std::size_t length = 0; length <= bytes.size(); ++length) {
      SCOPED_TRACE("\"" + bytes.substr(0, length) + "\"");
      const bool ends_whole = std::find(std::begin(ends), std::end(ends), length) != std::end(ends);
      EXPECT_EQ(DecodeRunRecord(bytes.substr(0, length)).kind,
                ends_whole ? Kind::kValid : Kind::kCutShort);
      if (length >= 22) {
        EXPECT_EQ(FirstLinesCutShort(bytes.substr(22, length - 22)), !ends_whole);
      }
    }
    // A line added later, cut short anywhere: that run may have moved the
    // log, so the record is damaged.
    RunRecordFacts moved = first;
    moved.moved = file;
    moved.making = {"SCAN.TRE"};
    const std::string later = EncodeRunRecord(moved);
    for (std::size_t length = bytes.size() + 1; length < later.size(); ++length) {
      if (later[length - 1] == '\n' && later.substr(length, 7) == "making ") continue;
      SCOPED_TRACE("\"" + later.substr(0, length) + "\"");
      EXPECT_EQ(DecodeRunRecord(later.substr(0, length)).kind, Kind::kDamaged);
    }
    // Bytes no first lines hold are no start of them.
    for (const std::string& other :
         {std::string("log 8:SCAN.LOGX"), std::string("lag "), std::string("log x"),
          std::string("log 8:SCAN.LOG\nfile "), std::string("log 8:SCAN.LOG\nold 0:\n"),
          std::string("log 8:SCAN.LOG\nold 8:SCAN.OLD\nfile 1  "),
          std::string("log 8:SCAN.LOG\nold 8:SCAN.OLD\nfile 1 2 3 --"),
          std::string("log 8:SCAN.LOG\nold 8:SCAN.OLD\nfile 1 2 -3 "),
          std::string("log 8:SCAN.LOG\nold 8:SCAN.OLD\nfile 123456789012345678901"),
          std::string("log 8:SCAN.LOG\nold 8:SCAN.OLD\nfile 99999999999999999999 "),
          std::string("log 8:SCAN.LOG\nold 8:SCAN.OLD\nfile 1 2 3 4\nmoved 1"),
          std::string("log 8:SCAN.LOG\nold 8:SCAN.OLD\nfile 1 2 3 4\nself 1 2 3 0:\n"),
          std::string("log 8:SCAN.LOG\nold 8:SCAN.OLD\nfile 1 2 3 4\nfolder 1 2 3 0:\nf")}) {
      SCOPED_TRACE("\"" + other + "\"");
      EXPECT_FALSE(FirstLinesCutShort(other));
    }
  }
}

// A record as versions before layout 2 wrote it, whole, reads back with its
// names and size; anything else (cut short, damaged, another layout, more
// after it) is none. The shortest one that can name an OldFile is what its
// lines take with the shortest log name and size.
TEST(RunRecord, ReadsBackTheOlderLayoutOnlyWhenWhole) {
  const std::string whole = "DupSweep run record 1\nlog 8:scan.log\nsize 2800\nold 8:SCAN.OLD\n";
  const std::pair<std::string, std::optional<OlderRunRecordFacts>> rows[] = {
      {whole, OlderRunRecordFacts{"scan.log", 2800, "SCAN.OLD"}},
      {"DupSweep run record 1\nlog 15:/srv/d/scan.log\nsize 0\nold 15:/SRV/D/SCAN.OLD\n",
       OlderRunRecordFacts{"/srv/d/scan.log", 0, "/SRV/D/SCAN.OLD"}},
      {whole.substr(0, whole.size() - 1), std::nullopt},
      {whole.substr(0, 40), std::nullopt},
      {whole + "x", std::nullopt},
      {"DupSweep run record 1\nlog 0:\nsize 1\nold 8:SCAN.OLD\n", std::nullopt},
      {"DupSweep run record 1\nlog 8:scan.log\nsize -1\nold 8:SCAN.OLD\n", std::nullopt},
      {"DupSweep run record 1\nlog 8:scan.log\nold 8:SCAN.OLD\n", std::nullopt},
      {"DupSweep run record 2\nlog 8:scan.log\nsize 2800\nold 8:SCAN.OLD\n", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [bytes, facts] : rows) {
    SCOPED_TRACE("\"" + bytes + "\"");
    EXPECT_EQ(DecodeOlderRunRecord(bytes), facts);
  }
  const std::string shortest = "DupSweep run record 1\nlog 1:L\nsize 0\nold 8:SCAN.OLD\n";
  EXPECT_EQ(ShortestOlderRunRecord("SCAN.OLD"), shortest.size());
  ASSERT_TRUE(DecodeOlderRunRecord(shortest).has_value());
  EXPECT_EQ(ShortestOlderRunRecord("A.OLD"), shortest.size() - 3);
}

// The same disk under another number: every file written down on the old
// device is on the new one, a file on any other device stays where it was.
TEST(RunRecord, OnAnotherDeviceMovesEveryFileOfTheOldOneAndNoOther) {
  RunRecordFacts facts{"SCAN.LOG", "SCAN.OLD", {7, 11, 2800, 5}, RecordedFile{7, 11, 2870, 6}};
  facts.made = {{"SCAN.TRE", 7, 12, 3}, {"SCAN.DUP", 8, 13, 4}};
  facts.itself = MadeFile{"SCAN-RUN", 7, 10, 2};
  RunRecordFacts expected = facts;
  expected.log.device = 9;
  expected.moved->device = 9;
  expected.made[0].device = 9;
  expected.itself->device = 9;
  EXPECT_EQ(OnDevice(facts, 7, 9), expected);
  EXPECT_EQ(OnDevice(facts, 5, 9), facts);
  RunRecordFacts unmoved{"SCAN.LOG", "SCAN.OLD", {7, 11, 2800, 5}, std::nullopt};
  RunRecordFacts unmoved_expected = unmoved;
  unmoved_expected.log.device = 9;
  EXPECT_EQ(OnDevice(unmoved, 7, 9), unmoved_expected);
}

// Only a plain entry of a folder is a name a record may give.
#ifdef _WIN32
constexpr bool kOnWindows = true;
#else
constexpr bool kOnWindows = false;
#endif

TEST(RunRecord, APlainEntryNameHasNoFolderNoWildcardAndNoControl) {
  const std::pair<std::string, bool> rows[] = {
      {"SCAN.LOG", true},
      {"scan log.txt", true},
      {"\xC3\xA4.LOG", true},
      {"..LOG", true},
      {"", false},
      {".", false},
      {"..", false},
      {"D/SCAN.LOG", false},
      {"../SCAN.LOG", false},
      {"/etc/passwd", false},
      // Folder separators on Windows, bytes of a name on POSIX.
      {"D\\SCAN.LOG", !kOnWindows},
      {"C:SCAN.LOG", !kOnWindows},
      {"SCAN-12:30.LOG", !kOnWindows},
      {"SCAN.L*", false},
      {"SCAN.?OG", false},
      {"SCAN\nLOG", false},
      {"SCAN\x1B[31m", false},
      {"SCAN\x7F", false},
      {std::string("SC\0AN", 5), false},
  };
  for (const auto& [name, plain] : rows) {
    SCOPED_TRACE("\"" + name + "\"");
    EXPECT_EQ(IsPlainEntryName(name), plain);
  }
}

// A control byte is allowed in a record's name only where the name this run
// derives from its own command line holds that very byte.
TEST(RunRecord, AControlByteIsPlainOnlyWhereTheRunsOwnNameHoldsIt) {
  struct Row {
    std::string name;
    std::string own;
    bool plain;
  };
  const Row rows[] = {
      {"scan\x01.log", "SCAN\x01.LOG", true},
      {"SCAN\x01.OLD", "SCAN\x01.OLD", true},
      {"SCAN\x1B[31m.LOG", "SCAN\x1B[31M.LOG", true},
      {"SCAN.LOG", "SCAN\x01.LOG", true},  // plain whatever the run's name
      {"scan\x01.log", "SCAN.LOG", false},
      {"scan\x02.log", "SCAN\x01.LOG", false},
      {"scan.\x01log", "SCAN\x01.LOG", false},  // another place
      {"\x01scan.log", "SCAN\x01.LOG", false},
      {"scan\x01.log", "SCAN\x01.LOGS", false},
      {"scan\x01.l*", "SCAN\x01.L*", false},
      {"d/scan\x01.log", "D/SCAN\x01.LOG", false},
      {std::string("scan\0.log", 9), std::string("SCAN\0.LOG", 9), false},
      {"", "", false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE("\"" + row.name + "\"");
    EXPECT_EQ(IsPlainEntryName(row.name, row.own), row.plain);
  }
}

struct TextRow {
  std::string in;
  std::string out;
};

TEST(UpperCase, FoldsAsciiAndSevenAccentedLettersAndKeepsEveryOtherByte) {
  const TextRow rows[] = {
      {"", ""},
      {"scan.log", "SCAN.LOG"},
      // The bytes just outside a-z and A-Z stay.
      {"@AZ[`az{ 09\t", "@AZ[`AZ{ 09\t"},
      {"\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA9\xC3\xB1\xC3\xA5\xC3\xA7",   // äöüéñåç
       "\xC3\x84\xC3\x96\xC3\x9C\xC3\x89\xC3\x91\xC3\x85\xC3\x87"},  // ÄÖÜÉÑÅÇ
      {"b\xC3\xA4r.log", "B\xC3\x84R.LOG"},
      // Capitals stay capitals.
      {"\xC3\x84\xC3\x96\xC3\x9C", "\xC3\x84\xC3\x96\xC3\x9C"},
      // à â æ è ê ë ø ù ÿ ß: other accented letters are kept as typed.
      {"\xC3\xA0\xC3\xA2\xC3\xA6\xC3\xA8\xC3\xAA\xC3\xAB\xC3\xB8\xC3\xB9\xC3\xBF\xC3\x9F",
       "\xC3\xA0\xC3\xA2\xC3\xA6\xC3\xA8\xC3\xAA\xC3\xAB\xC3\xB8\xC3\xB9\xC3\xBF\xC3\x9F"},
      // The second byte of an accented letter behind another lead byte.
      {"\xC4\xA4", "\xC4\xA4"},
      {"\xE2\x82\xAC", "\xE2\x82\xAC"},  // €
      // Invalid UTF-8: stray continuation bytes, a lead byte at the end or
      // before ASCII; the bytes stay and the ASCII after them still folds.
      {"\xA4\xB6\xBC", "\xA4\xB6\xBC"},
      {"x\xC3", "X\xC3"},
      {"\xC3"
       "a",
       "\xC3"
       "A"},
      {"\xC3\xC3\xA4", "\xC3\xC3\x84"},
      {"\xFF\xFE"
       "z",
       "\xFF\xFE"
       "Z"},
  };
  for (const TextRow& row : rows) {
    SCOPED_TRACE(row.in);
    const std::string upper = UpperCase(row.in);
    EXPECT_EQ(upper, row.out);
    EXPECT_EQ(upper.size(), row.in.size());
  }
}

struct MatchRow {
  const char* pattern;
  const char* name;
  bool matches;
};

TEST(WildcardMatch, FoldsCaseAndTakesQuestionMarkAsOneCharacter) {
  const MatchRow rows[] = {
      {"", "", true},
      {"", "A", false},
      {"*", "", true},
      {"*", "anything.at.all", true},
      {"SCAN.LOG", "scan.log", true},
      {"scan.log", "SCAN.LOG", true},
      {"SCAN.LOG", "SCAN.LOGX", false},
      {"SCAN?.LOG", "scan1.log", true},
      {"SCAN?.LOG", "SCAN.LOG", false},
      {"SCAN?.LOG", "SCAN12.LOG", false},
      {"SCAN??.LOG", "Scan12.Log", true},
      {"*.LOG", "a.log", true},
      {"*.LOG", "a.log.bak", false},
      {"*.*", "SCANLOG", false},
      {"S*N*.L?G", "scan.lag", true},
      {"A**B", "AB", true},
      {"*AB", "AAAB", true},  // needs a step back after a false start
      {"*A*B*C", "xAyBzC", true},
      {"*A*B*C", "xAyCzB", false},
      {"A?", "A", false},
      {"?", "\xC3\xA4", true},  // ä is one character
      {"??", "\xC3\xA4", false},
      {"B?R.LOG", "b\xC3\xA4r.log", true},
      {"B\xC3\x84R.*", "b\xC3\xA4r.log", true},  // Ä matches ä
      {"*\xC3\xA4", "x\xC3\xA4", true},
  };
  for (const MatchRow& row : rows) {
    SCOPED_TRACE(std::string(row.pattern) + " ~ " + row.name);
    EXPECT_EQ(WildcardMatch(row.pattern, row.name), row.matches);
  }
  EXPECT_TRUE(HasWildcard("A*"));
  EXPECT_TRUE(HasWildcard("DIR/?"));
  EXPECT_FALSE(HasWildcard("DIR/A.B"));
}

TEST(ShownText, ControlsBecomeQuestionMarksOrEscapesAndEveryOtherCharacterStays) {
  const struct {
    std::string text;
    std::string on_terminal;
    std::string escaped;
  } rows[] = {
      {"SCAN.LOG", "SCAN.LOG", "SCAN.LOG"},
      {"\x1B[31MSCAN.LOG", "?[31MSCAN.LOG", "\\x1B[31MSCAN.LOG"},
      {"a\x07"
       "b\tc\nd\re",
       "a?b?c?d?e",
       "a\\x07"
       "b\\x09"
       "c\\x0A"
       "d\\x0D"
       "e"},
      {std::string("\0\x7F", 2), "??", "\\x00\\x7F"},
      // Accented letters, other scripts and emoji are characters.
      {"B\xC3\x84R \xE2\x82\xAC \xF0\x9F\x98\x80", "B\xC3\x84R \xE2\x82\xAC \xF0\x9F\x98\x80",
       "B\xC3\x84R \xE2\x82\xAC \xF0\x9F\x98\x80"},
      // C1 controls: U+009B as UTF-8, and a lone 9Bh (CSI to an eight-bit
      // terminal).
      {"x\xC2\x9By", "x?y", "x\\xC2\\x9By"},
      {"x\x9By", "x?y", "x\\x9By"},
      // Bytes outside UTF-8: stray, cut short, overlong, a surrogate, past
      // U+10FFFF. A terminal shows them as it will; standard error escapes
      // them.
      {"\xFF", "\xFF", "\\xFF"},
      {"a\xC3", "a\xC3", "a\\xC3"},
      {"\xC0\xAF", "\xC0\xAF", "\\xC0\\xAF"},
      {"\xE0\x80\xAF", "\xE0?\xAF", "\\xE0\\x80\\xAF"},
      {"\xED\xA0\x80", "\xED\xA0?", "\\xED\\xA0\\x80"},
      {"\xF4\x90\x80\x80", "\xF4???", "\\xF4\\x90\\x80\\x80"},
      {"\xE2\x82", "\xE2?", "\\xE2\\x82"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.escaped);
    EXPECT_EQ(WithControlsAsQuestionMarks(row.text), row.on_terminal);
    EXPECT_EQ(WithControlsEscaped(row.text), row.escaped);
    EXPECT_EQ(HasControlCharacters(row.text), row.on_terminal != row.text);
  }
}

}  // namespace
}  // namespace dupsweep
