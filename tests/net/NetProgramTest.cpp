// The real flexon-net: every generator's scheme read by the real flexon-model --strict and run, the same bytes
// for the same seed, refusals with exit 2 and no file, and the rigidity report.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "ProcessTestSupport.h"

namespace {

namespace fs = std::filesystem;
using testsupport::readFile;
using testsupport::run;
using testsupport::RunResult;
using testsupport::TempDir;

// Runs the generator binary in dir, so a relative -o name lands there. The arguments come by
// value: putting the program's path in front leaves the caller's list as it was, and a test can
// pass the same list twice.
RunResult net(const fs::path& dir, std::vector<std::string> args) {
  args.insert(args.begin(), FLEXON_NET_BIN);
  testsupport::RunOptions options;
  options.waitSeconds = 120;
  return run(dir, args, options);
}

// Names without their directory, sorted because directory_iterator gives no fixed order. Tests
// compare the whole list, so a stray temporary file fails them as surely as a missing one.
std::vector<std::string> filesIn(const fs::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// One row of the generator table. The name becomes part of the test's name, so it must be unique
// and made of letters and digits; args hold the command line without the program and without -o,
// which the test adds itself.
struct GeneratorCase {
  const char* name;
  std::vector<std::string> args;
};

// Rows without --seed are held to the same demand as those with one: two runs must give the same
// bytes, so the seed used by default has to be a fixed one.
const GeneratorCase kGenerators[] = {
    {"triangular", {"triangular", "--size=7,6", "--p=0.8", "--seed=5"}},
    {"square", {"square", "--size=6,5", "--site-p=0.9", "--pull-axis=y", "--force=2"}},
    {"honeycomb", {"honeycomb", "--size=8,6", "--set", "spring-stiffness=20", "--set", "torsion-stiffness=0"}},
    {"kagome", {"kagome", "--size=8,6", "--set", "use-extra-nodes=yes"}},
    {"mikado", {"mikado", "--box=4,4", "--length=1.5", "--density=4", "--seed=2"}},
    {"mikadoKeepEnds", {"mikado", "--box=4,4", "--length=1.5", "--density=4", "--keep-ends"}},
    {"delaunay2", {"delaunay", "--points=40", "--scale=3"}},
    {"delaunay3", {"delaunay", "--points=40", "--dim=3", "--pull-axis=z"}},
    {"voronoi2", {"voronoi", "--points=40"}},
    {"voronoi3", {"voronoi", "--points=30", "--dim=3", "--set", "worm-like=yes", "--set", "persistance-length=1"}},
    {"triangularPeriodic", {"triangular", "--size=6,4", "--periodic=x,y", "--p=0.9"}},
    {"kagomePeriodicAlongX", {"kagome", "--size=8,6", "--periodic=x", "--pull-axis=y"}},
    {"honeycombPeriodicExtraNodes", {"honeycomb", "--size=6,4", "--periodic=x,y", "--set", "use-extra-nodes=yes"}},
    {"mikadoPeriodic", {"mikado", "--box=5,5", "--length=2", "--density=3", "--periodic=x,y", "--seed=4"}},
    {"mikadoPeriodicAlongY", {"mikado", "--box=5,5", "--length=2", "--density=3", "--periodic=y", "--keep-ends"}},
};

class Generators : public ::testing::TestWithParam<GeneratorCase> {};

TEST_P(Generators, schemePassesStrictReaderAndRunsAndSeedFixesTheBytes) {
  TempDir dir("flexon-net-gen");
  // A copy, since GetParam() gives a const reference to the table's row and the second run below
  // needs the arguments without -o.
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"-o", "scheme.xml"});
  const RunResult made = net(dir.path, args);
  ASSERT_EQ(made.code, 0) << made.err;
  EXPECT_NE(made.err.find("wrote scheme.xml"), std::string::npos) << made.err;
  // Checked before the solver runs in the same directory, so that whatever the solver writes there
  // cannot enter the comparison.
  EXPECT_EQ(filesIn(dir.path), std::vector<std::string>{"scheme.xml"});

  testsupport::RunOptions options;
  options.waitSeconds = 120;
  const RunResult solved = run(dir.path, {FLEXON_MODEL_BIN, "--strict", "-e=0.01", "-d=0.001", "scheme.xml"}, options);
  EXPECT_EQ(solved.code, 0) << solved.out << solved.err;
  // Exit code 0 alone would let a scheme pass that the reader accepts with a complaint, so the
  // error stream is searched as well.
  EXPECT_EQ(solved.err.find("warning"), std::string::npos) << solved.err;

  // Another run writes the same bytes to standard output; only the command in the first comment differs.
  const auto afterCommand = [](const std::string& s) { return s.substr(s.find('\n', s.find("<!--"))); };
  // With no -o the scheme goes to standard output. The command recorded in it is then shorter than
  // the one in the file, which is why the comparison starts at the end of the command's line.
  const RunResult printed = net(dir.path, GetParam().args);
  ASSERT_EQ(printed.code, 0) << printed.err;
  EXPECT_EQ(afterCommand(printed.out), afterCommand(readFile(dir / "scheme.xml")));
}

// The lambda names each test after its row instead of its index, so a row put in the middle of the
// table does not rename those after it.
INSTANTIATE_TEST_SUITE_P(Table, Generators, ::testing::ValuesIn(kGenerators),
                         [](const auto& i) { return std::string(i.param.name); });

TEST(NetProgram, anotherSeedGivesOtherBytes) {
  TempDir dir("flexon-net-seed");
  // Every row leaves something to chance: the lattice keeps its bonds with p = 0.6, and the others
  // place fibres or points at random.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"triangular", "--size=10,10", "--p=0.6"},
        std::vector<std::string>{"mikado", "--box=5,5", "--length=2", "--density=2"},
        std::vector<std::string>{"voronoi", "--points=30"},
        std::vector<std::string>{"mikado", "--box=5,5", "--length=2", "--density=2", "--periodic=x,y"}}) {
    std::vector<std::string> one = args, two = args;
    one.push_back("--seed=1");
    two.push_back("--seed=2");
    const RunResult a = net(dir.path, one), b = net(dir.path, two);
    ASSERT_EQ(a.code, 0) << a.err;
    ASSERT_EQ(b.code, 0) << b.err;
    // Compared from <data> on: the comment ahead of it holds the command, whose --seed differs,
    // and would make the two outputs unequal even if the networks were the same.
    EXPECT_NE(a.out.substr(a.out.find("<data>")), b.out.substr(b.out.find("<data>"))) << args[0];
  }
}

// FNV-1a of the scheme after its first comment (the command).
uint64_t fingerprint(const std::string& scheme) {
  // The offset basis of 64-bit FNV-1a. Each byte is xored in before the multiplication, which
  // wraps modulo 2^64 by the rules of unsigned arithmetic. The cast to unsigned char keeps a byte
  // of 0x80 or more from being sign-extended, which would make the result depend on the platform's
  // char.
  uint64_t h = 0xcbf29ce484222325ULL;
  // Starts at the line break that ends the command, so the way the program was called does not
  // count. If no line break is found, k is npos, the loop does not run and the basis itself comes
  // back, which matches no recorded value.
  for (size_t k = scheme.find('\n', scheme.find("<!--")); k < scheme.size(); ++k)
    h = (h ^ static_cast<unsigned char>(scheme[k])) * 0x100000001b3ULL;
  return h;
}

// The bytes a seed gives, recorded once: the same on every machine and compiler (GCC and Clang, with and
// without sanitizers, give these). A change of format or of drawing order must change this on purpose.
TEST(NetProgram, seedGivesTheRecordedBytes) {
  TempDir dir("flexon-net-golden");
  const std::pair<std::vector<std::string>, uint64_t> kRecorded[] = {
      {{"mikado", "--box=3,3", "--length=1.5", "--density=2", "--seed=7"}, 0x16d300649b494fcbULL},
      {{"voronoi", "--points=12", "--seed=3"}, 0x5ee9065c2c94514eULL},
      {{"delaunay", "--points=10", "--dim=3", "--seed=3"}, 0x547a5b1dd5a3d5c3ULL},
      {{"triangular", "--size=6,5", "--p=0.7", "--site-p=0.9", "--seed=11"}, 0xd620ea153bc35a02ULL},
      {{"mikado", "--box=3,3", "--length=1.4", "--density=2", "--periodic=x,y", "--seed=7"}, 0x2f96ac6193739ef1ULL},
  };
  for (const auto& [args, expected] : kRecorded) {
    const RunResult r = net(dir.path, args);
    ASSERT_EQ(r.code, 0) << r.err;
    // On a mismatch the whole scheme is printed, since two differing hashes do not tell what
    // changed.
    EXPECT_EQ(fingerprint(r.out), expected) << args[0] << "\n" << r.out;
  }
}

// The first comment is the command, and a shell given it makes the same scheme again.
TEST(NetProgram, commandInTheSchemeRunsAgainToTheSameBytes) {
  TempDir dir("flexon-net-cmd");
  // The value ends in a space on purpose: it forces the recorded command to quote that argument,
  // or the shell would drop the space when the command is run again.
  const RunResult made = net(dir.path, {"square", "--size=4,3", "--set", "resistance=2 ", "-o", "a.xml"});
  ASSERT_EQ(made.code, 0) << made.err;
  const std::string text = readFile(dir / "a.xml");
  // The 5 skips the opening "<!-- " itself, so the command begins at its first character and ends
  // before " -->".
  const size_t start = text.find("<!-- ") + 5;
  const std::string command = text.substr(start, text.find(" -->", start) - start);
  // XML forbids two hyphens in a row inside a comment, so --size is written -\-size. An unquoted
  // backslash before a hyphen vanishes in the shell, which hands the program --size again.
  EXPECT_EQ(command, "flexon-net square -\\-size=4,3 -\\-set 'resistance=2 ' -o a.xml");
  EXPECT_EQ(command.find("--"), std::string::npos);
  // Removed so that the text read at the end can come from nowhere but the second run.
  fs::remove(dir / "a.xml");
  // The recorded command names the program without a path, so its directory has to come first in
  // PATH for the shell to find the binary under test.
  const std::string bin = fs::path(FLEXON_NET_BIN).parent_path().string();
  testsupport::RunOptions options;
  options.env = {"PATH=" + bin + ":/usr/bin:/bin"};
  const RunResult again = run(dir.path, {"/bin/sh", "-c", command}, options);
  ASSERT_EQ(again.code, 0) << again.err;
  // Here the whole text is compared, command included: the second run gets the same arguments and
  // must record them in the same way.
  EXPECT_EQ(readFile(dir / "a.xml"), text);
}

// One refused command line; says is a piece of the message expected on the error stream, so that a
// row refused for some other reason fails.
struct BadCase {
  const char* name;
  std::vector<std::string> args;
  const char* says;
};

// Several rows sit on a limit or depend on size. The 2000 by 2000 lattice has 4 million nodes, but
// its 12 million or so links with 3 extra nodes each add some 36 million. Density is fibres per
// unit area, so mikadoTooDense asks for 100 * 100 * 100 = 1 million fibres, and mikadoNoCrossing
// for 5 very short ones. In periodicFibreTooLong the length 3 is exactly half the periodic width
// 6, which already counts as too long.
const BadCase kBad[] = {
    {"pAboveOne", {"triangular", "--size=5,5", "--p=1.5"}, "not a probability in [0, 1]"},
    {"sitePNegative", {"square", "--size=5,5", "--site-p=-0.1"}, "not a probability"},
    {"pastNodeLimit", {"triangular", "--size=20000,20000"}, "a flexon-model system can hold"},
    {"extraNodesPastLimit",
     {"triangular", "--size=2000,2000", "--set", "use-extra-nodes=yes", "--set", "extra-nodes-per-edge=3"},
     "with the extra nodes"},
    {"mikadoTooDense", {"mikado", "--box=100,100", "--length=10", "--density=100"}, "a flexon-model system can hold"},
    {"mikadoNoCrossing", {"mikado", "--box=10,10", "--length=0.01", "--density=0.05"}, "no two fibres cross"},
    {"mikadoNoLength", {"mikado", "--box=10,10", "--length=0", "--density=1"}, "positive length"},
    {"mikadoEmptyBox", {"mikado", "--box=0,10", "--length=1", "--density=1"}, "must be positive"},
    {"dim3OnLattice", {"triangular", "--size=5,5", "--dim=3"}, "2D lattice"},
    {"size3OnLattice", {"square", "--size=5,5,5"}, "3D size"},
    {"zPullOnLattice", {"honeycomb", "--size=5,5", "--pull-axis=z"}, "3D option"},
    {"zPullOn2dDelaunay", {"delaunay", "--points=20", "--pull-axis=z"}, "3D option"},
    {"box3OnMikado", {"mikado", "--box=5,5,5", "--length=1", "--density=1"}, "3D box"},
    {"unknownSetting", {"square", "--size=5,5", "--set", "spring-stifness=3"}, "did you mean <spring-stiffness>?"},
    {"settingReadInPart", {"square", "--size=5,5", "--set", "worm-like=maybe"}, "worm-like"},
    {"settingNotFinite", {"square", "--size=5,5", "--set", "spring-stiffness=inf"}, "not a finite number"},
    {"settingTwice", {"square", "--size=5,5", "--set", "resistance=1", "--set", "resistance=2"}, "given twice"},
    {"settingNoValue", {"square", "--size=5,5", "--set", "resistance"}, "KEY=VALUE"},
    {"unknownOption", {"square", "--size=5,5", "--bogus"}, "bogus"},
    {"badSize", {"kagome", "--size=5x5"}, "not a number"},
    {"tinySize", {"kagome", "--size=1,5"}, "at least 2"},
    {"periodicOddRows", {"triangular", "--size=6,5", "--periodic=y"}, "M must be even"},
    {"periodicTooNarrow", {"square", "--size=2,4", "--periodic=x"}, "N must be at least 3"},
    {"periodicHoneycombOddRow", {"honeycomb", "--size=5,4", "--periodic=x,y"}, "N must be even"},
    {"periodicKagomeRows", {"kagome", "--size=8,6", "--periodic=x,y"}, "M must be a multiple of 4"},
    {"periodicZ", {"square", "--size=4,4", "--periodic=z"}, "3D option"},
    {"periodicTwice", {"square", "--size=4,4", "--periodic=x,x"}, "given twice"},
    {"periodicUnknownAxis", {"square", "--size=4,4", "--periodic=x,"}, "name the periodic axes"},
    {"periodicPulledWithForce", {"square", "--size=4,4", "--periodic=x,y", "--force=2"}, "no side to fix"},
    {"periodicPullAxis", {"square", "--size=4,4", "--periodic=y", "--pull-axis=y"}, "no side to fix"},
    {"periodicFibreTooLong", {"mikado", "--box=6,8", "--length=3", "--density=2", "--periodic=x"}, "shorter than half"},
    {"periodicOnTessellation", {"delaunay", "--points=20", "--periodic=x"}, "periodic"},
};

class BadInput : public ::testing::TestWithParam<BadCase> {};

// Refused with a message and exit 2; the target keeps what it held, and nothing else is left.
TEST_P(BadInput, exitsTwoAndLeavesNoFile) {
  TempDir dir("flexon-net-bad");
  // The target exists beforehand, so the test also catches a program that opens or truncates the
  // output before it has checked its arguments.
  testsupport::writeFile(dir / "keep.xml", "before\n");
  std::vector<std::string> args = GetParam().args;
  args.insert(args.end(), {"-o", "keep.xml"});
  const RunResult r = net(dir.path, args);
  EXPECT_EQ(r.code, 2) << r.err;
  EXPECT_NE(r.err.find(GetParam().says), std::string::npos) << r.err;
  EXPECT_TRUE(r.out.empty()) << r.out;
  EXPECT_EQ(readFile(dir / "keep.xml"), "before\n");
  EXPECT_EQ(filesIn(dir.path), std::vector<std::string>{"keep.xml"});
}

INSTANTIATE_TEST_SUITE_P(Table, BadInput, ::testing::ValuesIn(kBad),
                         [](const auto& i) { return std::string(i.param.name); });

// A write that fails on the way (here past a file-size limit) exits with 1 and leaves no file.
TEST(NetProgram, failedWriteExitsOneAndLeavesNothing) {
  TempDir dir("flexon-net-full");
  testsupport::RunOptions options;
  // The lattice has 10000 nodes and 99 * 100 + 99 * 199 = 29601 links, so its text is well past
  // this limit and the write breaks off partway. The exit code is 1, not the 2 of refused input.
  options.fileSizeLimit = 100000;
  const RunResult r = run(dir.path, {FLEXON_NET_BIN, "triangular", "--size=100,100", "-o", "big.xml"}, options);
  EXPECT_EQ(r.code, 1) << r.err;
  EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
  EXPECT_TRUE(filesIn(dir.path).empty());
}

// A scheme asked for through a symbolic link lands in the file the link names, and the link stays.
TEST(NetProgram, schemeGoesThroughASymbolicLink) {
  TempDir dir("flexon-net-link");
  // The link's target is relative, so it is resolved from the link's own directory, and real.xml
  // does not exist yet: the program has to create it through a dangling link.
  fs::create_symlink("real.xml", dir.path / "link.xml");
  const RunResult r = net(dir.path, {"square", "--size=3,3", "-o", "link.xml"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Writing a temporary file and renaming it over link.xml would put a plain file in the link's
  // place; this line catches that.
  EXPECT_TRUE(fs::is_symlink(dir.path / "link.xml"));
  EXPECT_NE(readFile(dir.path / "real.xml").find("<links>"), std::string::npos);
}

TEST(NetProgram, rigidityReportsHandCasesAsJsonAndText) {
  TempDir dir("flexon-net-rigid");
  // Two triangles sharing node 2, one fixed at node 0 and gripped at node 4: a hinge, so nothing spans.
  testsupport::writeFile(dir / "hinge.xml",
                         "<data><nodes default-mass=\"1\"><node>0 0 0</node><node>1 0 0</node><node>0.5 1 0</node>"
                         "<node>1.5 1 0</node><node>1 2 0</node></nodes><links><link>0 1</link><link>1 2</link>"
                         "<link>0 2</link><link>2 3</link><link>3 4</link><link>2 4</link></links>"
                         "<settings><use-extra-nodes>no</use-extra-nodes></settings>"
                         "<force value=\"1 0 0\"><node>4</node></force><fixed><node>0</node></fixed></data>\n");
  // Five nodes in the plane have 10 freedoms, 3 of them motions of the whole, so 7 independent
  // bonds would make them rigid. The 6 here are all independent, which leaves 1 floppy mode. Node
  // 2 belongs to both clusters, so each has 3 nodes.
  const RunResult json = net(dir.path, {"rigidity", "hinge.xml", "--json"});
  ASSERT_EQ(json.code, 0) << json.err;
  EXPECT_EQ(json.out,
            "{\"nodes\": 5, \"bonds\": 6, \"redundant_bonds\": 0, \"floppy_modes\": 1, \"rigid_clusters\": 2, "
            "\"largest_cluster\": 3, \"spanning\": false}\n");
  const RunResult text = net(dir.path, {"rigidity", "hinge.xml"});
  EXPECT_EQ(text.out,
            "nodes 5\nbonds 6\nredundant_bonds 0\nfloppy_modes 1\nrigid_clusters 2\nlargest_cluster 3\n"
            "spanning false\n");

  // A full triangular lattice spans from its fixed side to its gripped side.
  ASSERT_EQ(net(dir.path, {"triangular", "--size=12,10", "-o", "tri.xml"}).code, 0);
  // The 120 nodes need 2 * 120 - 3 = 237 bonds to be rigid; the lattice has 11 * 10 along the rows
  // and 9 * 23 between them, 317 in all, so 80 are redundant.
  const RunResult tri = net(dir.path, {"rigidity", "tri.xml", "--json"});
  EXPECT_EQ(tri.out,
            "{\"nodes\": 120, \"bonds\": 317, \"redundant_bonds\": 80, \"floppy_modes\": 0, \"rigid_clusters\": 1, "
            "\"largest_cluster\": 120, \"spanning\": true}\n");
}

// A periodic box is written for the solver, with no grip along a periodic axis, and a grip and fixed side along
// one that is not. Sheared by the solver, the full triangular lattice of springs has the shear modulus sqrt(3) k / 4
// exactly: every bond across the boundary must be there, and none twice.
TEST(NetProgram, periodicSchemesHaveTheirBoxAndShearAsTheTriangularLatticeMust) {
  TempDir dir("flexon-net-periodic");
  ASSERT_EQ(
      net(dir.path, {"triangular", "--size=6,4", "--periodic=x,y", "--set", "torsion-stiffness=0", "-o", "tri.xml"})
          .code,
      0);
  const std::string tri = readFile(dir / "tri.xml");
  // The rows are sqrt(3) / 2 apart, so four of them make a period of 2 sqrt(3) = 3.4641. The match
  // also fixes the place of the box: the first element inside <data>.
  EXPECT_NE(tri.find("<data>\n  <box size=\"6 3.4641016151377544 0\" periodic=\"x y\"/>\n"), std::string::npos) << tri;
  EXPECT_EQ(tri.find("<force"), std::string::npos);
  EXPECT_EQ(tri.find("<fixed"), std::string::npos);
  // Each node has six neighbours and each link is shared by two nodes, so with no open side there
  // are 3 * 24 = 72 links. A link lost at the boundary or written twice changes the count.
  EXPECT_NE(tri.find("24 nodes and 72 links. No node is fixed and none gripped"), std::string::npos);

  testsupport::RunOptions options;
  options.waitSeconds = 120;
  // The step equals the largest strain, so the solver takes one small step, where the response is
  // still close to linear.
  const RunResult sheared = run(
      dir.path, {FLEXON_MODEL_BIN, "shear", "-dgamma=1e-4", "-gamma-max=1e-4", "--strict", "--output=tri", "tri.xml"},
      options);
  ASSERT_EQ(sheared.code, 0) << sheared.out << sheared.err;
  std::istringstream rows(readFile(dir / "tri.shear"));
  // The header and the first row are read and dropped; the row after them must be the one at
  // strain 1e-4, which the check on gamma confirms before the stress is used.
  std::string header, first;
  std::getline(rows, header);
  std::getline(rows, first);
  double gamma = 0, sxx, syy, szz, sxy = 0;
  ASSERT_TRUE(rows >> gamma >> sxx >> syy >> szz >> sxy) << readFile(dir / "tri.shear");
  EXPECT_EQ(gamma, 1e-4);
  // The formula with k = 1 gives about 0.4330, and the tolerance is one millionth of that. Stress
  // divided by strain is the modulus here because the lattice starts unstressed.
  EXPECT_NEAR(sxy / gamma, std::sqrt(3.0) / 4, 1e-6 * std::sqrt(3.0) / 4);

  // Periodic along x and pulled along y: the bottom row fixed, the top row gripped.
  ASSERT_EQ(net(dir.path, {"square", "--size=4,3", "--periodic=x", "--pull-axis=y", "-o", "sq.xml"}).code, 0);
  const std::string sq = readFile(dir / "sq.xml");
  EXPECT_NE(sq.find("<box size=\"4 3 0\" periodic=\"x\"/>"), std::string::npos) << sq;
  // Nodes are numbered row by row from the bottom, four to a row: 0 to 3 are the fixed row and 8
  // to 11 the gripped one. The force points along y, the axis of the pull.
  EXPECT_NE(sq.find("<force value=\"0 1 0\">\n    <node>8</node>\n    <node>9</node>\n    <node>10</node>\n"
                    "    <node>11</node>\n  </force>\n  <fixed>\n    <node>0</node>\n    <node>1</node>\n"
                    "    <node>2</node>\n    <node>3</node>\n  </fixed>"),
            std::string::npos)
      << sq;
}

TEST(NetProgram, rigidityRefusesThreeDimensionalAndUnreadableSchemes) {
  TempDir dir("flexon-net-rigid3");
  ASSERT_EQ(net(dir.path, {"delaunay", "--points=20", "--dim=3", "-o", "d3.xml"}).code, 0);
  const RunResult d3 = net(dir.path, {"rigidity", "d3.xml"});
  EXPECT_EQ(d3.code, 2);
  EXPECT_NE(d3.err.find("is not a 2D network"), std::string::npos) << d3.err;
  EXPECT_TRUE(d3.out.empty());
  // Nodes in a tilted plane are 2D still.
  testsupport::writeFile(dir / "tilted.xml",
                         "<data><nodes default-mass=\"1\"><node>0 0 0</node><node>1 0 1</node><node>0 1 0</node>"
                         "<node>1 1 1</node></nodes><links><link>0 1</link><link>1 3</link><link>3 2</link>"
                         "<link>2 0</link><link>0 3</link></links></data>\n");
  // All four nodes satisfy z = x, so they share a plane although their z values differ; a test for
  // z = 0 alone would refuse them.
  const RunResult tilted = net(dir.path, {"rigidity", "tilted.xml", "--json"});
  EXPECT_EQ(tilted.code, 0) << tilted.err;
  // Four nodes need 2 * 4 - 3 = 5 bonds, and the four sides with the diagonal 0 3 are just that
  // many.
  EXPECT_NE(tilted.out.find("\"floppy_modes\": 0"), std::string::npos) << tilted.out;
  // A periodic network has other counts than a finite one with its links; it is refused, not miscounted.
  ASSERT_EQ(net(dir.path, {"triangular", "--size=6,4", "--periodic=x,y", "-o", "periodic.xml"}).code, 0);
  // The finite count takes off 3 motions of the whole, two shifts and a rotation, but a network
  // tied to a periodic box cannot rotate freely, so 2 N - 3 does not hold for it.
  const RunResult periodic = net(dir.path, {"rigidity", "periodic.xml"});
  EXPECT_EQ(periodic.code, 2);
  EXPECT_NE(periodic.err.find("periodic.xml is periodic along x y"), std::string::npos) << periodic.err;
  EXPECT_TRUE(periodic.out.empty());
  // No step creates this file; a scheme that cannot be read ends with the same exit code as one
  // that is refused.
  const RunResult missing = net(dir.path, {"rigidity", "missing.xml"});
  EXPECT_EQ(missing.code, 2);
  EXPECT_NE(missing.err.find("File was not found"), std::string::npos) << missing.err;
}

}  // namespace
