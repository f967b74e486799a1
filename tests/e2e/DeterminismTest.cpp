// The same scheme gives the same bytes whether it is named by a short path or a long one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CaseTable.h"
#include "E2eSupport.h"

namespace {

using namespace e2e;

// The zig-zag example with a second grip and a central force, so that the order of the sums shows in the
// last digits of the output.
std::string zigzagWithExtraForces() {
  std::string text = readFile(fs::path(FLEXON_SOURCE_DIR) / "examples" / "zigzag.xml");
  const size_t at = text.find("<fixed>");
  EXPECT_NE(at, std::string::npos);
  return text.insert(at,
                     "<forces><grip value=\"0 -2 0\"><node>1</node><node>2</node></grip>"
                     "<central center=\"2 0 0\" small-radius=\"0.5\" big-radius=\"3\" stiffness=\"1.5\"/></forces>\n");
}

struct ModeCase : testsupport::NamedCase {
  std::vector<std::string> args;
  std::vector<std::string> outputs;  // suffixes of the files compared
};

// Everything the run wrote, in suffix order, each file's bytes.
std::vector<std::string> outputsOf(const TempDir& dir, const std::vector<std::string>& suffixes) {
  std::vector<std::string> contents;
  for (const auto& suffix : suffixes) {
    const auto names = dir.filesEndingWith(suffix);
    EXPECT_EQ(names.size(), 1u) << suffix;
    for (const auto& name : names) contents.push_back(readFile(dir / name));
  }
  return contents;
}

using SchemePathLength = testsupport::CaseTable<ModeCase>;

}  // namespace

TEST_P(SchemePathLength, doesNotChangeTheOutput) {
  const std::string scheme = zigzagWithExtraForces();
  const ModeCase& c = GetParam();

  TempDir shortDir;
  writeFile(shortDir / "z.xml", scheme);
  std::vector<std::string> args = c.args;
  args.push_back("z.xml");
  ASSERT_EQ(shortDir.run(args).code, 0);
  const std::vector<std::string> reference = outputsOf(shortDir, c.outputs);

  // Several hundred characters of path, reached through a chain of "./" as well.
  TempDir longDir;
  fs::path nested;
  for (int i = 0; i < 4; ++i) nested /= std::string(90, static_cast<char>('a' + i));
  fs::create_directories(longDir.path / nested);
  const std::string name = "zigzag-with-a-second-grip-and-a-central-force-in-a-deep-folder.xml";
  writeFile(longDir.path / nested / name, scheme);
  std::string path;
  for (int i = 0; i < 40; ++i) path += "./";
  args = c.args;
  args.push_back(path + (nested / name).string());
  ASSERT_EQ(longDir.run(args).code, 0);
  EXPECT_EQ(outputsOf(longDir, c.outputs), reference);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SchemePathLength,
    ::testing::Values(ModeCase{"animation", {"-e=3", "--nodecoords"}, {".sol", "_start.layout", "_finish.layout"}},
                      ModeCase{"diagram", {"diagram", "-df=0.5", "-eps=1e-4"}, {".grm", ".sta"}}),
    testsupport::caseName);
