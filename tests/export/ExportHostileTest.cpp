// The real flexon-export on hostile inputs and outputs: endless and corrupt inputs refused with the line named
// and no file written, special files and symbolic links written through, an earlier export kept whole.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "ExportSupport.h"
#include "OutputFile.h"

namespace {

using namespace exporttest;

const std::string kHeader =
    "start_time 0\nend_time 0.2\nstep 0.1\nnode_count 3\norigin_node_count 2\n 0 1\nlink_count 2\n0 2\n2 1";
const std::string kFrame0 = "\n\nframe 0\n0 0 0 0 0 0 0\n1 2 0 0 0.5 0 0\n2 1 0.25 0 0 -1e-05 0";
const std::string kFrame1 = "\n\nframe 0.1\n0 0 0 0 0 0 0\n1 2.05 0 0 0.5 0 0\n2 1 0.2 0 0 -2e-05 0";

struct HostileInput {
  const char* name;
  std::string text;
  const char* message;  // part of the message on standard error
};

void PrintTo(const HostileInput& c, std::ostream* os) { *os << c.name; }

std::vector<HostileInput> HostileInputs() {
  return {
      {"frameMissingALine", kHeader + kFrame0 + "\n\nframe 0.1\n0 0 0 0 0 0 0\n1 2.05 0 0 0.5 0 0" + kFrame1,
       "t.sol: record 1 is cut off or unreadable (line 20); nothing was written"},
      {"notANumberInTheFirstFrame", kHeader + "\n\nframe 0\n0 nan 0 0 0 0 0" + kFrame1,
       "t.sol: record 0 is cut off or unreadable (line 12); nothing was written"},
      {"frameNamesANodeTwice", kHeader + "\n\nframe 0\n0 0 0 0 0 0 0\n1 2 0 0 0 0 0\n1 3 0 0 0 0 0" + kFrame1,
       "t.sol: frame 0 (line 14) names node 1 twice"},
      {"linkCountTenToTheTwelve",
       "start_time 0\nend_time 0.2\nstep 0.1\nnode_count 3\nlink_count 1000000000000\n0 2" + kFrame0,
       "t.sol: link_count 1000000000000 (line 5) is more than a file of"},
      {"moreOriginNodesThanNodes",
       "start_time 0\nend_time 0.2\nstep 0.1\nnode_count 3\norigin_node_count 4\n 0 1 2 2" + kFrame0,
       "t.sol: origin_node_count 4 (line 5) is more than node_count 3"},
      {"endlessLine", kHeader + kFrame0 + "\n\nframe " + std::string(1 << 20, '7'),
       "t.sol: line 16 holds a word of more than 1024 bytes: not a solution file"},
      {"headerCutInsideTheLinks", kHeader.substr(0, kHeader.size() - 2), "t.sol: the header is cut off (line 9)"},
  };
}

class ExportHostileInputs : public ::testing::TestWithParam<HostileInput> {};

// Each is refused with exit code 1, and the earlier export under the output's name is left as it was.
TEST_P(ExportHostileInputs, areRefusedNamingTheLineAndWriteNothing) {
  const HostileInput& c = GetParam();
  TempDir dir;
  writeFile(dir / "t.sol", c.text);
  writeFile(dir / "t.xyz", "earlier export");
  const auto r = exportRun(dir.path, {"t.sol"});
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"t.sol", "t.xyz"}));
  EXPECT_EQ(readFile(dir / "t.xyz"), "earlier export");
}

INSTANTIATE_TEST_SUITE_P(Table, ExportHostileInputs, ::testing::ValuesIn(HostileInputs()),
                         [](const auto& i) { return std::string(i.param.name); });

// A device without end, read as a stream: refused at its first kilobyte, with no file and no growing memory.
TEST(ExportHostileFiles, anEndlessDeviceIsRefusedAtOnce) {
  TempDir dir;
  testsupport::RunOptions options;
  options.waitSeconds = 60;
#ifndef __SANITIZE_ADDRESS__
  options.addressSpaceLimit = rlim_t(1) << 30;  // the sanitizer reserves more than this for itself
#endif
  for (const char* format : {"extxyz", "csv", "lammps"}) {
    const auto r = testsupport::run(dir.path, {FLEXON_EXPORT_BIN, "-f", format, "-o", "z", "/dev/zero"}, options);
    EXPECT_EQ(r.code, 1) << format << ": " << r.err;
    EXPECT_NE(r.err.find("/dev/zero: line 1 holds a word of more than 1024 bytes"), std::string::npos) << r.err;
    EXPECT_TRUE(dir.files().empty());
  }
}

// A solution arriving through a pipe is read as it comes.
TEST(ExportHostileFiles, aSolutionThroughAFifoIsExported) {
  TempDir dir;
  ASSERT_EQ(mkfifo((dir / "in.sol").c_str(), 0600), 0);
  auto feeder = std::async(std::launch::async, [&] { std::ofstream(dir / "in.sol") << kHeader + kFrame0 + kFrame1; });
  const auto r = exportRun(dir.path, {"-f", "csv", "-o", "t.csv", "in.sol"});
  feeder.wait();
  EXPECT_EQ(r.code, 0) << r.err;
  const std::string csv = readFile(dir / "t.csv");
  EXPECT_EQ(std::count(csv.begin(), csv.end(), '\n'), 7) << csv;
}

// Special files are written straight, and a symbolic link is written through: the link stays a link.
TEST(ExportHostileFiles, outputsThroughFifosDevicesAndLinks) {
  TempDir dir;
  writeFile(dir / "t.sol", kHeader + kFrame0 + kFrame1);
  ASSERT_EQ(exportRun(dir.path, {"-f", "csv", "-o", "expected.csv", "t.sol"}).code, 0);
  const std::string expected = readFile(dir / "expected.csv");

  ASSERT_EQ(mkfifo((dir / "pipe").c_str(), 0600), 0);
  auto reader = std::async(std::launch::async, [&] { return readFile(dir / "pipe"); });
  const auto piped = exportRun(dir.path, {"-f", "csv", "-o", "pipe", "t.sol"});
  EXPECT_EQ(piped.code, 0) << piped.err;
  EXPECT_EQ(reader.get(), expected);
  EXPECT_TRUE(fs::is_fifo(fs::symlink_status(dir / "pipe")));

  const auto discarded = exportRun(dir.path, {"-f", "csv", "-o", "/dev/null", "t.sol"});
  EXPECT_EQ(discarded.code, 0) << discarded.err;
  EXPECT_TRUE(fs::is_character_file("/dev/null"));

  // A relative link in another directory, to a file in a third; and a link whose file does not exist yet.
  fs::create_directories(dir / "links");
  fs::create_directories(dir / "data");
  writeFile(dir / "data" / "old.csv", "earlier export");
  fs::create_symlink("../data/old.csv", dir / "links" / "t.csv");
  fs::create_symlink("data/new.csv", dir / "dangling.csv");
  for (const auto& [link, file] : std::vector<std::pair<std::string, std::string>>{{"links/t.csv", "data/old.csv"},
                                                                                   {"dangling.csv", "data/new.csv"}}) {
    const auto r = exportRun(dir.path, {"-f", "csv", "-o", link, "t.sol"});
    EXPECT_EQ(r.code, 0) << link << ": " << r.err;
    EXPECT_TRUE(fs::is_symlink(dir / link)) << link;
    EXPECT_EQ(readFile(dir / file), expected) << link;
  }
  EXPECT_EQ(fs::directory_iterator(dir / "links")->path().filename(), "t.csv") << "no temporary file beside the link";
}

// A LAMMPS export that cannot write its dump keeps both files of the earlier export.
TEST(ExportHostileFiles, aFailedLammpsExportKeepsTheEarlierOne) {
  TempDir dir;
  writeFile(dir / "t.sol", kHeader + kFrame0 + kFrame1);
  ASSERT_EQ(exportRun(dir.path, {"-f", "lammps", "-o", "p", "t.sol"}).code, 0);
  const std::string data = readFile(dir / "p.data"), dump = readFile(dir / "p.lammpstrj");
  // The dump's name taken by a directory, and an input that is cut off: neither touches the earlier pair.
  fs::create_directories(dir / "q.lammpstrj");
  fs::copy_file(dir / "p.data", dir / "q.data");
  const auto blocked = exportRun(dir.path, {"-f", "lammps", "-o", "q", "t.sol"});
  EXPECT_EQ(blocked.code, 3) << blocked.err;
  EXPECT_NE(blocked.err.find("q.lammpstrj\": it is a directory"), std::string::npos) << blocked.err;
  EXPECT_EQ(readFile(dir / "q.data"), data);
  writeFile(dir / "cut.sol", kHeader + kFrame0 + kFrame1.substr(0, 30));
  const auto cut = exportRun(dir.path, {"-f", "lammps", "-o", "p", "cut.sol"});
  EXPECT_EQ(cut.code, 1) << cut.err;
  EXPECT_EQ(readFile(dir / "p.data"), data);
  EXPECT_EQ(readFile(dir / "p.lammpstrj"), dump);
  EXPECT_EQ(dir.files(),
            (std::vector<std::string>{"cut.sol", "p.data", "p.lammpstrj", "q.data", "q.lammpstrj", "t.sol"}));
}

}  // namespace

namespace {

// The LAMMPS writer's way back when its second file cannot take its name: the first is restored.
TEST(OutputFile, restoreEarlierPutsBackWhatTheTargetHeld) {
  exporttest::TempDir dir;
  const std::string kept = (dir / "kept.data").string(), fresh = (dir / "fresh.data").string();
  exporttest::writeFile(kept, "earlier export");
  for (const std::string& target : {kept, fresh}) {
    OutputFile file;
    ASSERT_TRUE(file.open(target)) << file.error();
    file.text() << "this export";
    ASSERT_TRUE(file.commit(true)) << file.error();
    EXPECT_EQ(exporttest::readFile(target), "this export");
    file.restoreEarlier();
  }
  EXPECT_EQ(exporttest::readFile(kept), "earlier export");
  EXPECT_EQ(dir.files(), std::vector<std::string>{"kept.data"}) << "no new file and no file kept aside";
}

}  // namespace
