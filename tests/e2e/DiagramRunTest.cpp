// The diagram run end to end: command line, refused settings and schemes, and a worm-like chain's curve.
#include <cmath>
#include <regex>

#include "CaseTable.h"
#include "E2eSupport.h"

using namespace e2e;

namespace {

// Two nodes pulled apart along x; node 0 held in place.
const char* kPair = R"(<data>
  <nodes default-mass="1"><node>0 0 0</node><node>1 0 0</node></nodes>
  <links><link>0 1</link></links>
  <settings><use-extra-nodes>no</use-extra-nodes><resistance>3</resistance></settings>
  <force value="1 0 0"><node>1</node></force>
  <fixed><node>0</node></fixed>
</data>)";

// The row's name fills the NamedCase base, so it comes first in each initializer. The scheme file
// is part of args, which lets a row name a file that does not exist.
struct DiagramCliCase : testsupport::NamedCase {
  std::vector<std::string> args;
  int code;
  std::string out;  // standard output after the announcement line and its empty line
};

using DiagramCli = testsupport::CaseTable<DiagramCliCase>;

// Splits off "<argc>\ndiagram\ninside diagram_main <asctime>\n\n".
std::string afterAnnouncement(const std::string& out) {
  // The time in the announcement changes from run to run, so it is matched by shape and cut off
  // before the exact comparison. asctime pads a one-digit day with a space, hence [ \d]\d for the
  // day of the month.
  static const std::regex head(R"(^\d+\ndiagram\ninside diagram_main \w{3} \w{3} [ \d]\d \d\d:\d\d:\d\d \d{4}\n\n)");
  std::smatch m;
  // A missing announcement returns the whole output behind a marker that no row expects, so the
  // comparison fails and shows what was printed.
  if (!std::regex_search(out, m, head)) return "<no announcement>" + out;
  return m.suffix();
}

// Printed once the argument count has been accepted. The twoArguments row is refused before that,
// so its expected text does not begin with this line.
const std::string kStarted = "diagram_main started\n";

}  // namespace

// The directory always holds a usable s.xml, so a refusal comes from the row's arguments. Output
// is compared as a whole, which makes an additional or reordered line fail as well as a wrong one.
TEST_P(DiagramCli, printsAndExitsAsDocumented) {
  const DiagramCliCase& c = GetParam();
  TempDir dir;
  writeFile(dir / "s.xml", kPair);
  std::vector<std::string> args{"diagram"};
  args.insert(args.end(), c.args.begin(), c.args.end());
  const RunResult r = dir.run(args);
  EXPECT_EQ(r.code, c.code);
  EXPECT_EQ(afterAnnouncement(r.out), c.out);
  EXPECT_EQ(dir.files(), std::vector<std::string>{"s.xml"});  // nothing was created
}

// The exit codes group the refusals: 1 for missing parameters, 2 for an unknown key or switch, 3
// for a scheme that cannot be read, 4 for a setting with a bad value. noTolerance passes three
// arguments and so gets past the count check that stops twoArguments, then fails for lack of -eps.
// Text such as abc is refused as not being a number, while nan is read as a number and refused by
// the range check.
INSTANTIATE_TEST_SUITE_P(
    Table, DiagramCli,
    ::testing::Values(
        DiagramCliCase{"twoArguments", {"-df=1", "s.xml"}, 1, std::string("not enough parameters\n") + kUsage},
        DiagramCliCase{"noTolerance",
                       {"-df=1", "--fixeddir", "s.xml"},
                       1,
                       kStarted + kUsage + "not enough parameters: df and eps requred\n"},
        DiagramCliCase{"unknownKey", {"-df=1", "-eps=0.1", "-x=1", "s.xml"}, 2, kStarted + kUsage},
        DiagramCliCase{
            "unknownSwitch", {"-df=1", "-eps=0.1", "--foo", "s.xml"}, 2, kStarted + "UNKNOWN ARG --foo\n" + kUsage},
        DiagramCliCase{"zeroForceStep",
                       {"-df=0", "-eps=0.1", "s.xml"},
                       4,
                       kStarted + "invalid force step -df=0: it must be a positive number\n"},
        DiagramCliCase{"textForceStep",
                       {"-df=abc", "-eps=0.1", "s.xml"},
                       4,
                       kStarted + "invalid value -df=abc: -df takes a number, written in full\n"},
        DiagramCliCase{"negativeForceStep",
                       {"-df=-1", "-eps=0.1", "s.xml"},
                       4,
                       kStarted + "invalid force step -df=-1: it must be a positive number\n"},
        DiagramCliCase{"negativeTolerance",
                       {"-df=1", "-eps=-1", "s.xml"},
                       4,
                       kStarted + "invalid tolerance -eps=-1: it must be zero or a positive number\n"},
        DiagramCliCase{"nanTolerance",
                       {"-df=1", "-eps=nan", "s.xml"},
                       4,
                       kStarted + "invalid tolerance -eps=nan: it must be zero or a positive number\n"},
        DiagramCliCase{"zeroInterval",
                       {"-df=1", "-eps=0.1", "--compare_step_interval=0", "s.xml"},
                       4,
                       kStarted + "invalid --compare_step_interval=0: it must be at least 1\n"},
        DiagramCliCase{"negativeInterval",
                       {"-df=1", "-eps=0.1", "--compare_step_interval=-5", "s.xml"},
                       4,
                       kStarted + "invalid --compare_step_interval=-5: it must be at least 1\n"},
        DiagramCliCase{"zeroStep",
                       {"-df=1", "-eps=0.1", "-d=0", "s.xml"},
                       4,
                       kStarted + "invalid step -d=0: the integration step must be a positive number\n"},
        DiagramCliCase{"missingScheme",
                       {"-df=1", "-eps=0.1", "t.xml"},
                       3,
                       kStarted + "parse error in createNodeSystem: File was not found\n"}),
    testsupport::caseName);

// The force text is placed into the scheme as it stands and may be empty. The message is given
// without its line break, which the test adds.
struct BadGripCase : testsupport::NamedCase {
  const char* force;
  const char* message;
};

using DiagramGrip = testsupport::CaseTable<BadGripCase>;

TEST_P(DiagramGrip, withoutAUsablePullIsRefused) {
  TempDir dir;
  // Only the force element differs between rows; the two linked nodes on the x axis are otherwise
  // a valid scheme.
  writeFile(dir / "s.xml", std::string("<data><nodes default-mass=\"1\"><node>0 0 0</node><node>1 0 0</node></nodes>"
                                       "<links><link>0 1</link></links>") +
                               GetParam().force + "</data>");
  const RunResult r = dir.run({"diagram", "-df=0.5", "-eps=0.1", "s.xml"});
  EXPECT_EQ(r.code, 3);
  // The message must directly follow "model builded", which shows that the scheme was read and
  // built first and that the pull was refused afterwards. The closing line break makes the match
  // cover the message to its end.
  EXPECT_NE(r.out.find(std::string("model builded\n") + GetParam().message + "\n"), std::string::npos) << r.out;
  EXPECT_EQ(dir.files(), std::vector<std::string>{"s.xml"});
}

// A missing force element is reported like an explicit zero, as 0 0 0, so the first two rows share
// a message. In perpendicularPull both nodes have y = 0, so their extent along (0, 1, 0) is 0 and
// there is no length to relate a strain to.
INSTANTIATE_TEST_SUITE_P(
    Table, DiagramGrip,
    ::testing::Values(
        BadGripCase{"noForceElement", "",
                    "scheme error: the diagram needs a finite, non-zero grip force (\"force\" element), got 0 0 0"},
        BadGripCase{"zeroForce", "<force value=\"0 0 0\"><node>1</node></force>",
                    "scheme error: the diagram needs a finite, non-zero grip force (\"force\" element), got 0 0 0"},
        BadGripCase{"noGrippedNode", "<force value=\"1 0 0\"/>",
                    "scheme error: the grip (\"force\" element) holds no node"},
        BadGripCase{"perpendicularPull", "<force value=\"0 1 0\"><node>1</node></force>",
                    "scheme error: the structure has no extent along the pull, so its strain is undefined"}),
    testsupport::caseName);

// A straight worm-like chain of three segments, one end fixed, pulled along its axis. At rest every segment
// carries the pull F, so each stretches by the same x(F/f0) and the strain of the whole chain is x.
TEST(DiagramRun, wormLikeChainFollowsMarkoSiggia) {
  // T and P repeat the absolute-temperature and persistance-length in the scheme below and must
  // change together with them, because the expected strain is computed from these values. Here kB
  // T = 1.3806488e-23 * 300 = 4.1419464e-21, the same number as P.
  const double kB = 1.3806488e-23, T = 300, P = 4.1419464e-21;  // f0 = kB T / P, about 1
  const double f0 = kB * T / P;
  TempDir dir;
  writeFile(dir / "wlc.xml", R"(<data>
    <nodes default-mass="1"><node>0 0 0</node><node>1 0 0</node><node>2 0 0</node><node>3 0 0</node></nodes>
    <links><link>0 1</link><link>1 2</link><link>2 3</link></links>
    <settings><use-extra-nodes>no</use-extra-nodes><worm-like>yes</worm-like><resistance>3</resistance>
      <absolute-temperature>300</absolute-temperature><persistance-length>4.1419464e-21</persistance-length>
    </settings>
    <force value="1 0 0"><node>3</node></force>
    <fixed><node>0</node></fixed>
  </data>)");
  // The step of 0.25 divides the scheme's pull of 1 into the five levels 0, 0.25, 0.5, 0.75 and 1
  // that are checked at the end.
  const RunResult r = dir.run({"diagram", "-df=0.25", "-eps=1e-7", "wlc.xml"});
  ASSERT_EQ(r.code, 0) << r.out.substr(0, 2000);
  EXPECT_TRUE(std::regex_search(r.out, std::regex("\nTotal time hh: 0 mm:\\d+ ss:\\d+\n$")));
  const auto grm = dir.filesEndingWith(".grm");
  // An assertion rather than an expectation, since grm[0] is read next and must exist.
  ASSERT_EQ(grm.size(), 1u);
  EXPECT_EQ(dir.filesEndingWith(".sta").size(), 1u);
  std::istringstream lines(readFile(dir / grm[0]));
  // The run is overdamped (drag 3, mass 1, stiffness 1.5 to 4 per unit strain); its slowest mode relaxes
  // with a time constant under 10. A rest is declared when the strain changes by at most eps = 1e-7 over
  // ten steps of 0.01, so the strain left to go is below eps * 10 / 0.1 = 1e-5; 1e-4 is a safe bound.
  std::vector<double> forces;
  double force, strain;
  // Reading stops quietly at the end of the file or at the first text that is not a number, so
  // this loop alone would accept an empty curve; the comparison of forces after it rules that out.
  while (lines >> force >> strain) {
    forces.push_back(force);
    // At force 0 the expected strain is 0. At force 1 it is about 0.443: 0.25 / 0.557^2 - 0.25 +
    // 0.443 is about 1.
    EXPECT_NEAR(strain, markoSiggiaExtension(force / f0), 1e-4) << "at force " << force;
  }
  // Exact equality is sound here because multiples of 0.25 have exact binary values.
  EXPECT_EQ(forces, (std::vector<double>{0, 0.25, 0.5, 0.75, 1}));
}

TEST(DiagramRun, layoutsAreWrittenWhenAsked) {
  TempDir dir;
  writeFile(dir / "s.xml", kPair);
  // The tolerance can be coarse, as only the layout files are checked and not the strains.
  const RunResult r = dir.run({"diagram", "-df=0.5", "-eps=1e-3", "--nodecoords", "s.xml"});
  ASSERT_EQ(r.code, 0);
  ASSERT_EQ(dir.filesEndingWith("_start.layout").size(), 1u);
  // The start layout shows node 1 still at 1 0 0, before the pull has moved it. The finish layout
  // is only counted, because its coordinates depend on where the run came to rest.
  EXPECT_EQ(readFile(dir / dir.filesEndingWith("_start.layout")[0]), "0 1\n//NODECOORD 0 0 0 0\n//NODECOORD 1 1 0 0");
  EXPECT_EQ(dir.filesEndingWith("_finish.layout").size(), 1u);
}
