// The .grm reader: force-strain pairs by line, and the inputs it refuses with the line named.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "CaseTable.h"
#include "DiagramFile.h"

namespace {

struct DiagramCase : testsupport::NamedCase {
  std::string text;
  bool read;
  std::string error;  // what the message holds after the file name
};

using DiagramFileCases = testsupport::CaseTable<DiagramCase>;

TEST_P(DiagramFileCases, readOrRefusedWithTheLine) {
  const DiagramCase& c = GetParam();
  const std::string path =
      (std::filesystem::temp_directory_path() / ("flexon-io-test-" + std::to_string(getpid()) + "-" + c.name + ".grm"))
          .string();
  std::ofstream(path, std::ios::binary) << c.text;
  std::vector<DiagramPoint> points;
  std::string error;
  EXPECT_EQ(readDiagramFile(path, points, error), c.read);
  std::remove(path.c_str());
  if (c.read) {
    ASSERT_EQ(points.size(), 2u);
    EXPECT_EQ(points[1].force, 0.5);
    EXPECT_EQ(points[1].strain, 0.25);
  } else {
    EXPECT_EQ(error, path + c.error);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, DiagramFileCases,
    ::testing::Values(DiagramCase{"twoLines", "0 0\n0.5 0.25\n", true, ""},
                      // an endless line, as a file without line breaks or a device gives, stops at the bound
                      DiagramCase{"overlongLine", "0 0\n" + std::string(100000, '1') + "\n", false,
                                  ":2: a line longer than 4096 characters is no \"force strain\" line"},
                      DiagramCase{"notANumber", "0 0\n0.5 x\n", false, ":2: not a \"force strain\" line: 0.5 x"}),
    testsupport::caseName);

}  // namespace
