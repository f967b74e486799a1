// flexon-sweep plan, run for real: the folder it makes, and the refusals that leave nothing behind.
#include <gtest/gtest.h>

#include "SweepTestSupport.h"

namespace {

using sweeptest::filesBelow;
using sweeptest::readFile;
using sweeptest::sweep;
using sweeptest::TempDir;
using sweeptest::writeFile;

// Runs the plan command in a temporary folder and compares what it leaves on disk and what it
// reports on stderr. The fixture supplies the template; each test adds its own points file or
// grid, plans, and reads the result. The refusal table uses a folder of its own and compares file
// lists from before and after, since a refused plan must leave no trace. gtest builds a new
// fixture object for each test, so no test sees another's folder.
class Plan : public ::testing::Test {
 protected:
  void SetUp() override { writeFile(dir / "chain.xml", sweeptest::kChainTemplate); }
  TempDir dir;
};

TEST_F(Plan, makesOneFolderPerPointAndAManifest) {
  writeFile(dir / "points.csv", sweeptest::kChainPoints);
  // The parent folder runs does not exist yet, so plan has to make it too.
  const auto r = sweep({"plan", "chain.xml", "points.csv", "--out", "runs/s"}, dir.path);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("3 points"), std::string::npos) << r.err;
  // The comparison depends on order: '.' sorts before '/', which puts points.txt ahead of the
  // files in points/.
  EXPECT_EQ(filesBelow(dir / "runs/s"),
            (std::vector<std::string>{"manifest.csv", "points.txt", "points/0000/params.csv", "points/0000/scheme.xml",
                                      "points/0001/params.csv", "points/0001/scheme.xml", "points/0002/params.csv",
                                      "points/0002/scheme.xml", "template.xml"}));
  EXPECT_EQ(readFile(dir / "runs/s/manifest.csv"),
            "point,folder,f,k\n0,points/0000,2,4\n1,points/0001,0,4\n2,points/0002,1,8\n");
  EXPECT_EQ(readFile(dir / "runs/s/points.txt"), "0\n1\n2\n");
  EXPECT_EQ(readFile(dir / "runs/s/points/0002/params.csv"), "f,k\n1,8\n");
  // Builds the expected scheme by hand from the same template, with the values of point 2, f=1 and
  // k=8. The searches include the text around each placeholder to hit the right spot, while the
  // lengths 3 and 9 cover just what is replaced.
  std::string expected = sweeptest::kChainTemplate;
  expected.replace(expected.find("{k}</spring"), 3, "8");
  expected.replace(expected.find("\"{f} 0 0\""), 9, "\"1 0 0\"");
  EXPECT_EQ(readFile(dir / "runs/s/points/0002/scheme.xml"), expected);
  // Nothing of the staging folder is left beside the sweep.
  EXPECT_EQ(filesBelow(dir / "runs").size(), 9u);
  // filesBelow lists files only, so an empty leftover folder would escape it; counting the entries
  // of runs catches that.
  EXPECT_EQ(std::distance(sweeptest::fs::directory_iterator(dir / "runs"), sweeptest::fs::directory_iterator()), 1);
}

TEST_F(Plan, gridGivesEveryCombination) {
  // Two values of f times three of k give six points, with f, named first, changing slowest.
  const auto r = sweep({"plan", "chain.xml", "--grid", "f=1,2", "k=1:3:3", "--out", "g"}, dir.path);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readFile(dir / "g/manifest.csv"),
            "point,folder,f,k\n0,points/0000,1,1\n1,points/0001,1,2\n2,points/0002,1,3\n"
            "3,points/0003,2,1\n4,points/0004,2,2\n5,points/0005,2,3\n");
}

TEST_F(Plan, unusedColumnOnlyWarns) {
  writeFile(dir / "points.csv", "f,k,label\n1,2,soft\n");
  const auto r = sweep({"plan", "chain.xml", "points.csv", "--out", "s"}, dir.path);
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_NE(r.err.find("warning: parameter 'label' fills no placeholder"), std::string::npos) << r.err;
  // The unused column is still kept in the manifest.
  EXPECT_EQ(readFile(dir / "s/manifest.csv"), "point,folder,f,k,label\n0,points/0000,1,2,soft\n");
}

struct RefusalCase {
  const char* name;
  // An empty string differs from nullptr: the file is then named on the command line but never
  // written, which is how missingPointsFile comes about.
  const char* points;  // nullptr: no points file is given
  std::vector<std::string> extra;
  const char* messagePart;
};
// gtest names a case by its name, not by its bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

// In valueOnlyPartlyRead the value "1 1" turns the force "{f} 0 0" into "1 1 0 0", four numbers
// where three are read. The name status is refused because the summary has a column of that name
// itself.
const RefusalCase kRefusals[] = {
    {"placeholderWithoutColumn", "f\n1\n", {}, "placeholders {k} have no column"},
    {"rowWithTooFewFields", "f,k\n1,2\n3\n", {}, "line 3"},
    {"noRows", "f,k\n", {}, "no rows"},
    {"nameTwice", "f,k,f\n1,2,3\n", {}, "'f' is named twice"},
    {"nameNotAName", "f,k,2x\n1,2,3\n", {}, "'2x' is not a name"},
    {"nameOfOurColumns", "f,k,status\n1,2,3\n", {}, "'status' is taken"},
    // The reader stops at a node text that does not hold three numbers; every such point is named.
    {"pointsTheReaderRefuses", "f,k\n1,2\n{bad,2\n2,3\n", {}, "1 of 3 points do not give a usable scheme"},
    {"valueOnlyPartlyRead", "f,k\n1 1,2\n", {}, "only the first 3 numbers"},
    {"bothCsvAndGrid", "f,k\n1,2\n", {"--grid", "f=1"}, "not both"},
    {"neitherCsvNorGrid", nullptr, {}, "no points"},
    {"missingPointsFile", "", {}, "cannot read"},
    // An empty value would be read as 0 by the solver.
    {"gridEmptyValue", nullptr, {"--grid", "f=1", "k=1,,2"}, "grid item 'k=1,,2' has an empty value"},
};

class PlanRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(PlanRefusals, leaveNothingBehind) {
  TempDir dir;
  std::string text = sweeptest::kChainTemplate;
  // A point value lands in a node's text here, where a bad value makes the reader refuse the scheme.
  text.replace(text.find("<node>1 0 0</node>"), 18, "<node>1 0 {f}</node>");
  writeFile(dir / "chain.xml", text);
  std::vector<std::string> args = {"plan", "chain.xml"};
  if (GetParam().points) {
    if (*GetParam().points) writeFile(dir / "points.csv", GetParam().points);
    args.push_back("points.csv");
  }
  args.insert(args.end(), GetParam().extra.begin(), GetParam().extra.end());
  // Comes after the extra arguments so that the next option ends the list of --grid items.
  args.insert(args.end(), {"--out", "s"});
  // Taken once the inputs are written, so any difference later is plan's doing.
  const auto before = filesBelow(dir.path);
  const auto r = sweep(args, dir.path);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find(GetParam().messagePart), std::string::npos) << r.err;
  EXPECT_EQ(filesBelow(dir.path), before);
  // Needed beside the list of files, which would not show an empty folder s.
  EXPECT_FALSE(sweeptest::fs::exists(dir / "s"));
}

INSTANTIATE_TEST_SUITE_P(Table, PlanRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(Plan, refusedPointsAreNamedWithTheirValuesAndTheReason) {
  // The node gets a placeholder of its own, z, so that a bad node and a bad force can be tried in
  // separate points.
  std::string text = sweeptest::kChainTemplate;
  text.replace(text.find("<node>1 0 0</node>"), 18, "<node>1 0 {z}</node>");
  writeFile(dir / "bad.xml", text);
  // Point 1 gives a node two numbers; point 2 gives the force a fourth one, which the reader would drop.
  writeFile(dir / "points.csv", "f,k,z\n1,1,0\n1,1,x\n2 0,1,0\n");
  const auto r = sweep({"plan", "bad.xml", "points.csv", "--out", "s"}, dir.path);
  EXPECT_EQ(r.code, 1);
  // The message lists the point's values in column order and gives the scheme's path relative to
  // the sweep folder.
  EXPECT_NE(r.err.find("point 1 (f=1 k=1 z=x): parse node error (points/0001/scheme.xml:6:"), std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("point 2 (f=2 0 k=1 z=0): warning: points/0002/scheme.xml:17:"), std::string::npos) << r.err;
  // Point 0 is usable, so it must not be named among the refused.
  EXPECT_EQ(r.err.find("point 0 "), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("2 of 3 points do not give a usable scheme; nothing was made"), std::string::npos) << r.err;
  // The name of the staging folder must not show up in the messages.
  EXPECT_EQ(r.err.find(".plan-"), std::string::npos) << r.err;
  EXPECT_FALSE(sweeptest::fs::exists(dir / "s"));
}

TEST_F(Plan, existingFolderIsNotTouched) {
  writeFile(dir / "points.csv", sweeptest::kChainPoints);
  ASSERT_EQ(sweep({"plan", "chain.xml", "points.csv", "--out", "s"}, dir.path).code, 0);
  // Stands for finished work: if the second plan rebuilt the folder, this file would be missing
  // from the list compared below.
  writeFile(dir / "s/points/0000/result.txt", "exit_code 0\n");
  const auto before = filesBelow(dir / "s");
  const auto r = sweep({"plan", "chain.xml", "points.csv", "--out", "s"}, dir.path);
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("already exists"), std::string::npos) << r.err;
  EXPECT_EQ(filesBelow(dir / "s"), before);
}

}  // namespace
