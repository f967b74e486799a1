// The worked example: the stiffness sweep runs as its documentation says, and stiffer springs stretch less.
#include <gtest/gtest.h>

#include "Csv.h"
#include "SweepTestSupport.h"

namespace {

using sweeptest::sweep;
using sweeptest::TempDir;

// Takes the shipped example through plan, run and collect, then reads the summary back with
// parseCsv and checks it row by row. Each step works on the folder the one before it left, so a
// failing step ends the test at once.
TEST(ExampleSweep, stifferSpringsGiveLessStrainAtTheSamePull) {
  TempDir dir;
  const std::string examples = std::string(FLEXON_SOURCE_DIR) + "/examples/sweep/";
  auto r = sweep({"plan", examples + "template.xml", examples + "stiffness.csv", "--out", "stiffness-sweep"}, dir.path);
  ASSERT_EQ(r.code, 0) << r.err;
  r = sweep({"run", "stiffness-sweep", "--mode=diagram", "--", "-df=0.25", "-eps=1e-6"}, dir.path);
  ASSERT_EQ(r.code, 0) << r.err;
  r = sweep({"collect", "stiffness-sweep", "--out", "summary.csv", "--no-fit"}, dir.path);
  ASSERT_EQ(r.code, 0) << r.err;

  sweep::CsvTable table;
  std::string error;
  ASSERT_TRUE(sweep::parseCsv(sweeptest::readFile(dir / "summary.csv"), table, error)) << error;
  // Stops here if columns are missing, since the indexes below go up to 7.
  ASSERT_EQ(table.header.size(), 8u);
  EXPECT_EQ(table.header[1], "stiffness");
  EXPECT_EQ(table.header[7], "final_strain");
  ASSERT_GE(table.rows.size(), 3u);
  // Starting values that let the first row pass both comparisons; after it, stiffness must
  // strictly rise and strain strictly fall.
  double lastStiffness = 0, lastStrain = 1e300;
  for (const auto& row : table.rows) {
    EXPECT_EQ(row[2], "done");
    EXPECT_EQ(row[6], "2");  // every point pulled up to the scheme's force
    // atof gives 0 for an empty or non-numeric field, which the checks for greater than 0 then
    // catch.
    const double stiffness = std::atof(row[1].c_str()), strain = std::atof(row[7].c_str());
    EXPECT_GT(stiffness, lastStiffness);
    EXPECT_GT(strain, 0);
    EXPECT_LT(strain, lastStrain) << "stiffness " << row[1];
    lastStiffness = stiffness;
    lastStrain = strain;
  }
}

}  // namespace
