// The real flexon-export on small files: the exact text of every format, selection, and refusals that leave
// no file behind.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ExportSupport.h"

namespace {

using namespace exporttest;

// Two origin nodes joined through one extra node (2), two frames.
const char* const kSolution =
    "start_time 0\nend_time 0.2\nstep 0.1\nnode_count 3\norigin_node_count 2\n 0 1\nlink_count 2\n0 2\n2 1\n\n"
    "frame 0\n0 0 0 0 0 0 0\n1 2 0 0 0.5 0 0\n2 1 0.25 0 0 -1e-05 0\n\n"
    "frame 0.1\n0 0 0 0 0 0 0\n1 2.05 0 0 0.5 0 0\n2 1 0.2 0 0 -2e-05 0";

// The same nodes as rest states of a diagram run.
const char* const kStates =
    "node_count 3\norigin_node_count 2\n 0 1\nlink_count 2\n0 2\n2 1\n\n"
    "force 0\nstrain 0\n\n0 0 0 0 0 0 0\n1 2 0 0 0 0 0\n2 1 0.25 0 0 0 0\n\n"
    "force 0.25\nstrain 0.025\n\n0 0 0 0 0 0 0\n1 2.05 0 0 0 0 0\n2 1 0.2 0 0 0 0";

class ExportProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "t.sol", kSolution);
    writeFile(dir / "s.sta", kStates);
  }
  // The directory holds the inputs and exactly these outputs.
  void expectOutputs(std::vector<std::string> names) {
    names.push_back("s.sta");
    names.push_back("t.sol");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(dir.files(), names);
  }
  TempDir dir;
};

TEST_F(ExportProgram, extendedXyzFramesCarryBoxTimeSpeciesAndIds) {
  const auto r = exportRun(dir.path, {"--extra-species=N", "t.sol"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.out, "");
  // Box: the nodes' extent (2 x 0.25 x 0) with 5 % of the largest side (0.1) on every face.
  EXPECT_EQ(readFile(dir / "t.xyz"),
            "3\n"
            "Lattice=\"2.2 0 0 0 0.45 0 0 0 0.2\" Origin=\"-0.1 -0.1 -0.1\" "
            "Properties=species:S:1:pos:R:3:velo:R:3:id:I:1 Time=0.1 pbc=\"F F F\"\n"
            "C 0 0 0 0 0 0 0\nC 2 0 0 0.5 0 0 1\nN 1 0.25 0 0 -1e-05 0 2\n"
            "3\n"
            "Lattice=\"2.255 0 0 0 0.405 0 0 0 0.205\" Origin=\"-0.1025 -0.1025 -0.1025\" "
            "Properties=species:S:1:pos:R:3:velo:R:3:id:I:1 Time=0.2 pbc=\"F F F\"\n"
            "C 0 0 0 0 0 0 0\nC 2.05 0 0 0.5 0 0 1\nN 1 0.2 0 0 -2e-05 0 2\n");
  expectOutputs({"t.xyz"});
}

TEST_F(ExportProgram, lammpsDataHoldsTheFirstFrameAndEveryEdgeAndTheDumpEveryFrame) {
  const auto r = exportRun(dir.path, {"--format=lammps", "--mass=2.5", "t.sol"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readFile(dir / "t.data"),
            "LAMMPS data file from flexon-export: t.sol, record 0, time 0.1\n\n"
            "3 atoms\n2 bonds\n2 atom types\n2 bond types\n\n"
            "-0.1 2.1 xlo xhi\n-0.1 0.35 ylo yhi\n-0.1 0.1 zlo zhi\n\n"
            "Masses\n\n1 2.5\n2 2.5\n\n"
            "Atoms # bond\n\n1 1 1 0 0 0\n2 1 1 2 0 0\n3 1 2 1 0.25 0\n\n"
            "Velocities\n\n1 0 0 0\n2 0.5 0 0\n3 0 -1e-05 0\n\n"
            "Bonds\n\n1 1 1 3\n2 1 3 2\n");
  EXPECT_EQ(readFile(dir / "t.lammpstrj"),
            "ITEM: TIMESTEP\n1\nITEM: NUMBER OF ATOMS\n3\nITEM: BOX BOUNDS ff ff ff\n"
            "-0.1 2.1\n-0.1 0.35\n-0.1 0.1\nITEM: ATOMS id type x y z vx vy vz\n"
            "1 1 0 0 0 0 0 0\n2 1 2 0 0 0.5 0 0\n3 2 1 0.25 0 0 -1e-05 0\n"
            "ITEM: TIMESTEP\n2\nITEM: NUMBER OF ATOMS\n3\nITEM: BOX BOUNDS ff ff ff\n"
            "-0.1025 2.1525\n-0.1025 0.3025\n-0.1025 0.1025\nITEM: ATOMS id type x y z vx vy vz\n"
            "1 1 0 0 0 0 0 0\n2 1 2.05 0 0 0.5 0 0\n3 2 1 0.2 0 0 -2e-05 0\n");
  expectOutputs({"t.data", "t.lammpstrj"});
}

TEST_F(ExportProgram, originOnlyDropsExtraNodesAndBondsTheSchemeLink) {
  const auto r = exportRun(dir.path, {"-f", "lammps", "--origin-only", "-o", "o.data", "t.sol"});
  ASSERT_EQ(r.code, 0) << r.err;
  const std::string data = readFile(dir / "o.data");
  EXPECT_NE(data.find("\n2 atoms\n1 bonds\n"), std::string::npos) << data;
  EXPECT_NE(data.find("\nAtoms # bond\n\n1 1 1 0 0 0\n2 1 1 2 0 0\n\n"), std::string::npos) << data;
  EXPECT_NE(data.find("\nBonds\n\n1 1 1 2\n"), std::string::npos) << data;
  EXPECT_EQ(readFile(dir / "o.lammpstrj").find("\n3 "), std::string::npos);
  expectOutputs({"o.data", "o.lammpstrj"});
}

TEST_F(ExportProgram, csvIsLongFormatWithOneHeaderLine) {
  const auto r = exportRun(dir.path, {"--format=csv", "t.sol"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(readFile(dir / "t.csv"),
            "frame,time,id,x,y,z,vx,vy,vz\n"
            "0,0.1,0,0,0,0,0,0,0\n0,0.1,1,2,0,0,0.5,0,0\n0,0.1,2,1,0.25,0,0,-1e-05,0\n"
            "1,0.2,0,0,0,0,0,0,0\n1,0.2,1,2.05,0,0,0.5,0,0\n1,0.2,2,1,0.2,0,0,-2e-05,0\n");
}

TEST_F(ExportProgram, restStatesCarryForceAndStrainAndAreSelectedByForce) {
  ASSERT_EQ(exportRun(dir.path, {"--format=csv", "--from=0.1", "s.sta"}).code, 0);
  EXPECT_EQ(readFile(dir / "s.csv"),
            "record,force,strain,id,x,y,z,vx,vy,vz\n"
            "1,0.25,0.025,0,0,0,0,0,0,0\n1,0.25,0.025,1,2.05,0,0,0,0,0\n1,0.25,0.025,2,1,0.2,0,0,0,0\n");
  ASSERT_EQ(exportRun(dir.path, {"--origin-only", "s.sta"}).code, 0);
  const std::string xyz = readFile(dir / "s.xyz");
  EXPECT_NE(xyz.find(" Force=0 Strain=0 pbc="), std::string::npos) << xyz;
  EXPECT_NE(xyz.find(" Force=0.25 Strain=0.025 pbc="), std::string::npos) << xyz;
  EXPECT_EQ(xyz.find("Time="), std::string::npos) << xyz;
  EXPECT_EQ(xyz.find(" 2\n"), std::string::npos) << "extra node 2 dropped: " << xyz;
}

TEST_F(ExportProgram, selectionByTimeAndStrideKeepsTheFileIndex) {
  std::string text = "start_time 0\nend_time 1\nstep 0.1\nnode_count 1\norigin_node_count 1\n 0\nlink_count 0";
  for (int k = 0; k < 10; ++k) text += "\n\nframe " + std::to_string(k) + "\n0 " + std::to_string(k) + " 0 0 0 0 0";
  writeFile(dir / "t.sol", text);
  // Selected by physical time, the label plus the step: frames 2 to 8 lie at 2.1 to 8.1.
  ASSERT_EQ(exportRun(dir.path, {"-f", "csv", "--from=1.5", "--to=8.5", "--every=3", "t.sol"}).code, 0);
  EXPECT_EQ(readFile(dir / "t.csv"),
            "frame,time,id,x,y,z,vx,vy,vz\n2,2.1,0,2,0,0,0,0,0\n5,5.1,0,5,0,0,0,0,0\n8,8.1,0,8,0,0,0,0,0\n");
  // The dump's timestep counts the steps the frame's state has taken (index + 1), and no Bonds section is
  // written without bonds.
  ASSERT_EQ(exportRun(dir.path, {"-f", "lammps", "--from=9", "t.sol"}).code, 0);
  EXPECT_EQ(readFile(dir / "t.lammpstrj").rfind("ITEM: TIMESTEP\n10\n", 0), 0u);
  EXPECT_EQ(readFile(dir / "t.data").find("Bonds"), std::string::npos);
}

// A change of length unit multiplies positions and velocities (so the box too) and leaves the time; every
// export names on standard error the files it wrote.
TEST_F(ExportProgram, unitsScaleLengthsAndTheExportSaysWhatItWrote) {
  const auto r = exportRun(dir.path, {"-f", "csv", "--units=nm,A", "t.sol"});
  ASSERT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(r.err, "wrote t.csv\n");
  EXPECT_EQ(readFile(dir / "t.csv"),
            "frame,time,id,x,y,z,vx,vy,vz\n"
            "0,0.1,0,0,0,0,0,0,0\n0,0.1,1,20,0,0,5,0,0\n0,0.1,2,10,2.5,0,0,-0.0001,0\n"
            "1,0.2,0,0,0,0,0,0,0\n1,0.2,1,20.5,0,0,5,0,0\n1,0.2,2,10,2,0,0,-0.0002,0\n");
  // --scale is the same factor given directly; the LAMMPS pair is named data file first.
  const auto lammps = exportRun(dir.path, {"-f", "lammps", "--scale=0.5", "-o", "half", "t.sol"});
  ASSERT_EQ(lammps.code, 0) << lammps.err;
  EXPECT_EQ(lammps.err, "wrote half.data\nwrote half.lammpstrj\n");
  EXPECT_NE(readFile(dir / "half.data").find("\n1 1 1 0 0 0\n2 1 1 1 0 0\n3 1 2 0.5 0.125 0\n"), std::string::npos);
  expectOutputs({"half.data", "half.lammpstrj", "t.csv"});
}

TEST_F(ExportProgram, manyRecordsComeOutWholeAndInFileOrder) {
  // Records pass through several formatting threads; the file must still hold them in order.
  std::string text = "start_time 0\nend_time 1\nstep 0.1\nnode_count 2\norigin_node_count 2\n 0 1\nlink_count 1\n0 1";
  for (int k = 0; k < 3000; ++k)
    text += "\n\nframe " + std::to_string(k) + "\n0 " + std::to_string(k) + " 0 0 0 0 0\n1 1 2 3 4 5 6";
  writeFile(dir / "t.sol", text);
  ASSERT_EQ(exportRun(dir.path, {"-f", "csv", "--every=2", "t.sol"}).code, 0);
  std::string expected = "frame,time,id,x,y,z,vx,vy,vz\n";
  for (int k = 0; k < 3000; k += 2) {
    const std::string n = std::to_string(k);
    const std::string t = n + ".1";  // the physical time, the label plus the step
    expected += n + "," + t + ",0," + n + ",0,0,0,0,0\n" + n + "," + t + ",1,1,2,3,4,5,6\n";
  }
  EXPECT_EQ(readFile(dir / "t.csv"), expected);
}

struct RefusalCase {
  const char* name;
  const char* input;  // replaces t.sol; empty: keep the good one
  std::vector<std::string> args;
  int code;
  const char* message;  // part of the message on standard error
};

const std::string kHeader =
    "start_time 0\nend_time 0.2\nstep 0.1\nnode_count 3\norigin_node_count 2\n 0 1\nlink_count 2\n0 2\n2 1";

const RefusalCase kRefusals[] = {
    {"cutOffFrame", "", {"t.sol"}, 1, "cut off"},
    {"idOutOfRange", "", {"t.sol"}, 1, "t.sol: "},
    {"linkOutOfRange", "", {"t.sol"}, 1, "t.sol: "},
    {"headerOnly", "", {"t.sol"}, 1, "holds no record"},
    {"headerCutOff", "", {"t.sol"}, 1, "the header is cut off"},
    {"emptyFile", "", {"t.sol"}, 1, "holds no record"},
    {"frameBeforeStep", "", {"t.sol"}, 1, "frame should be preceded by end_time and step"},
    {"notANumberInAFrame", "", {"t.sol"}, 1, "record 1 is cut off or unreadable"},
    {"nothingSelected", "", {"--from=5", "t.sol"}, 1, "no record lies in the selection"},
    {"missingInput", "", {"nowhere.sol"}, 1, "nowhere.sol"},
    {"directoryInput", "", {"."}, 1, "flexon-export: .: "},
    {"outputDirectoryMissing", "", {"-o", "missing/t.xyz", "t.sol"}, 3, "missing/t.xyz"},
    {"outputIsADirectory", "", {"-o", "out", "t.sol"}, 3, "\"out\""},
    {"lammpsDumpIsADirectory", "", {"-f", "lammps", "-o", "out", "t.sol"}, 3, "out.lammpstrj"},
    {"notAChemicalSymbol", "", {"--species=Xx", "t.sol"}, 2, "\"Xx\" is not a chemical symbol"},
    {"unknownFormat", "", {"--format=pdb", "t.sol"}, 2, "pdb not in {extxyz,lammps,csv,gsd}"},
    {"zeroStride", "", {"--every=0", "t.sol"}, 2, "--every must be at least 1"},
    {"negativeStride", "", {"--every=-3", "t.sol"}, 2, "--every must be at least 1"},
    {"timeNotANumber", "", {"--to=nan", "t.sol"}, 2, "--from and --to must be numbers"},
    {"fromAfterTo", "", {"--from=2", "--to=1", "t.sol"}, 2, "--from is after --to"},
    {"outputIsTheInput", "", {"-f", "csv", "-o", "./t.sol", "t.sol"}, 2, "would replace the input"},
    {"lammpsDumpIsTheInput", "", {"-f", "lammps", "t.lammpstrj"}, 2, "would replace the input"},
    {"massNotPositive", "", {"--mass=0", "t.sol"}, 2, "--mass"},
    {"scaleNotPositive", "", {"--scale=-1", "t.sol"}, 2, "--scale must be a positive number"},
    {"scaleAndUnits", "", {"--scale=2", "--units=nm,A", "t.sol"}, 2, "excludes"},
    {"unknownLengthUnit", "", {"--units=nm,parsec", "t.sol"}, 2, "--units \"nm,parsec\": expected FROM,TO"},
    {"misspeltOption", "", {"--scael=2", "t.sol"}, 2, "unknown option --scael (did you mean --scale?)"},
};

std::string refusalInput(const std::string& name) {
  if (name == "cutOffFrame") return std::string(kSolution).substr(0, std::string(kSolution).size() - 14);
  if (name == "idOutOfRange") return kHeader + "\n\nframe 0\n0 0 0 0 0 0 0\n1 0 0 0 0 0 0\n7 0 0 0 0 0 0";
  if (name == "linkOutOfRange")
    return "start_time 0\nend_time 0.2\nstep 0.1\nnode_count 3\norigin_node_count 0\n\nlink_count 1\n0 3";
  if (name == "headerOnly") return kHeader;
  if (name == "headerCutOff") return kHeader.substr(0, kHeader.find("link_count") + 11);
  if (name == "emptyFile") return "";
  if (name == "frameBeforeStep") return "node_count 1\nframe 0\n0 1 2 3 4 5 6";
  // A diverged run: the second frame holds a value that is not a number.
  if (name == "notANumberInAFrame")
    return kHeader + "\n\nframe 0\n0 0 0 0 0 0 0\n1 0 0 0 0 0 0\n2 0 0 0 0 0 0\n\nframe 0.1\n0 nan 0 0 0 0 0";
  return kSolution;
}

void PrintTo(const RefusalCase& c, std::ostream* os) { *os << c.name; }

class ExportRefusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ExportRefusals, failWithAMessageAndLeaveNoFileBehind) {
  const auto& c = GetParam();
  TempDir dir;
  writeFile(dir / "t.sol", refusalInput(c.name));
  // A solution whose name is that of a LAMMPS dump.
  fs::copy_file(dir / "t.sol", dir / "t.lammpstrj");
  fs::create_directory(dir / "out");
  fs::create_directory(dir / "out.lammpstrj");
  // An earlier export under the target's name stays as it was.
  writeFile(dir / "t.xyz", "earlier export");
  const auto before = dir.files();

  const auto r = exportRun(dir.path, c.args);
  EXPECT_EQ(r.code, c.code) << r.err;
  EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(dir.files(), before);
  EXPECT_EQ(readFile(dir / "t.xyz"), "earlier export");
  EXPECT_EQ(readFile(dir / "t.sol"), refusalInput(c.name));
}

INSTANTIATE_TEST_SUITE_P(Table, ExportRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& i) { return std::string(i.param.name); });

TEST_F(ExportProgram, aWriteThatFailsPartWayIsReportedAndLeavesNoFile) {
  // Many frames, and a file-size limit far below what they need: the write fails after the first flush.
  std::string text = kHeader;
  for (int k = 0; k < 20000; ++k)
    text += "\n\nframe " + std::to_string(k) + "\n0 0 0 0 0 0 0\n1 2 0 0 0.5 0 0\n2 1 0.25 0 0 -1e-05 0";
  writeFile(dir / "t.sol", text);
  for (const char* format : {"extxyz", "lammps", "csv"}) {
    const auto r = exportRun(dir.path, {"--format", format, "t.sol"}, text.size() / 4);
    EXPECT_EQ(r.code, 3) << format << ": " << r.err;
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    expectOutputs({});
  }
}

TEST_F(ExportProgram, helpExitsWithZero) {
  const auto r = exportRun(dir.path, {"--help"});
  EXPECT_EQ(r.code, 0);
  EXPECT_NE(r.out.find("--origin-only"), std::string::npos);
}

}  // namespace
