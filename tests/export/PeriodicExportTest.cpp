// A run in a periodic box exported with its box, read back by the tools the formats are for: ASE (extended XYZ),
// LAMMPS itself (read_data, and a rerun of the dump), MDAnalysis (data + dump) and gsd (HOOMD's schema).
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ExportSupport.h"
#include "SolutionReader.h"

namespace {

using namespace exporttest;

// Four nodes of a flat network in a box 4 x 3 x 0 periodic along x and y, tilted by xy = 3, as a solver writes
// them: unwrapped, so links cross the faces between nodes far apart, one node beyond x = 9, one below 0. The
// second frame moves node 2 up by 0.1.
const char* const kSolution =
    "start_time 0\nend_time 2\nstep 1\nnode_count 4\norigin_node_count 4\n0 1 2 3\nlink_count 3\n0 1\n1 2\n2 3\n"
    "\nframe 0\n0 0.5 0.5 0 1 2 0\n1 3.8 0.5 0.1 0 0 0\n2 9.1 2.6 0 0 0 0\n3 -1.2 -0.4 -0.05 0 0 0\n"
    "\nframe 1\n0 0.5 0.5 0 1 2 0\n1 3.8 0.5 0.1 0 0 0\n2 9.1 2.7 0 0 0 0\n3 -1.2 -0.4 -0.05 0 0 0\n";
const char* const kBox = "box_size 4 3 0\nbox_tilt 3 0 0\nbox_periodic x y\n";

// z: the nodes' [-0.05, 0.1] with the margin of 5 % of the longest side (4) on either side.
constexpr double kZlo = -0.25;
constexpr double kZhi = 0.3;

class PeriodicExport : public ::testing::Test {
 protected:
  void SetUp() override {
    writeFile(dir / "a.sol", kSolution);
    writeFile(dir / "a.box", kBox);
    SolutionReader reader;
    ASSERT_TRUE(reader.open((dir / "a.sol").string())) << reader.error();
    SolutionReader::Record r;
    while (reader.next(r)) frames.push_back(r);
    ASSERT_EQ(frames.size(), 2u);
  }

  void exportOk(const std::vector<std::string>& args) {
    const auto r = exportRun(dir.path, args);
    ASSERT_EQ(r.code, 0) << r.err;
  }

  // Lines "frame N", "cell ...", "pbc ...", "atom ID x y z" of read_box.py, by frame.
  struct Read {
    std::vector<std::vector<double>> cells;
    std::vector<std::string> pbc;
    std::vector<std::map<size_t, glm::dvec3>> atoms;
    std::vector<std::vector<double>> boxes;
    std::string other;
  };
  Read readBox(const std::vector<std::string>& args) {
    std::vector<std::string> all = {FLEXON_PYTHON, (fs::path(FLEXON_EXPORT_TEST_DIR) / "read_box.py").string()};
    all.insert(all.end(), args.begin(), args.end());
    const auto r = run(dir.path, all);
    EXPECT_EQ(r.code, 0) << r.err;
    Read read;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);) {
      std::istringstream words(line);
      std::string key;
      words >> key;
      if (key == "frame") {
        read.cells.emplace_back();
        read.atoms.emplace_back();
        read.boxes.emplace_back();
        read.pbc.emplace_back();
      } else if (key == "cell" || key == "box") {
        for (double v; words >> v;) (key == "cell" ? read.cells : read.boxes).back().push_back(v);
      } else if (key == "pbc") {
        for (std::string w; words >> w;) read.pbc.back() += w;
      } else if (key == "atom") {
        size_t id = 0;
        glm::dvec3 p;
        words >> id >> p.x >> p.y >> p.z;
        read.atoms.back()[id] = p;
      } else {
        read.other += line + "\n";
      }
    }
    return read;
  }

  TempDir dir;
  std::vector<SolutionReader::Record> frames;
};

void expectCell(const std::vector<double>& cell, const std::vector<double>& expected, double tolerance,
                const char* what) {
  ASSERT_EQ(cell.size(), 9u) << what;
  for (size_t k = 0; k < 9; ++k) EXPECT_NEAR(cell[k], expected[k], tolerance) << what << " component " << k;
}

TEST_F(PeriodicExport, aseReadsTheCellThePeriodicAxesAndTheUnwrappedPositions) {
  if (run(dir.path, {FLEXON_PYTHON, "-c", "import ase.io"}).code != 0) GTEST_SKIP() << "ASE is not installed";
  exportOk({"a.sol"});
  EXPECT_NE(readFile(dir / "a.xyz").find("Lattice=\"4 0 0 3 3 0 0 0 0.55\" Origin=\"0 0 -0.25\""), std::string::npos)
      << readFile(dir / "a.xyz");
  const Read read = readBox({"ase", "a.xyz"});
  ASSERT_EQ(read.cells.size(), 2u) << read.other;
  for (size_t f = 0; f < 2; ++f) {
    expectCell(read.cells[f], {4, 0, 0, 3, 3, 0, 0, 0, kZhi - kZlo}, 1e-12, "cell");
    EXPECT_EQ(read.pbc[f], "TTF");
    ASSERT_EQ(read.atoms[f].size(), 4u);
    for (const auto& [id, p] : read.atoms[f]) EXPECT_EQ(p, frames[f].nodes[id].pos) << "frame " << f << " node " << id;
  }

  // In another length unit the box scales with the positions.
  exportOk({"--scale=10", "-o", "s.xyz", "a.sol"});
  const Read scaled = readBox({"ase", "s.xyz"});
  ASSERT_EQ(scaled.cells.size(), 2u) << scaled.other;
  expectCell(scaled.cells[0], {40, 0, 0, 30, 30, 0, 0, 0, 10 * (kZhi - kZlo)}, 1e-9, "scaled cell");
  EXPECT_NEAR(scaled.atoms[0].at(2).x, 91.0, 1e-9);
}

// The image flags of a dump's atoms, per record: id -> ix iy iz, the last three columns.
std::vector<std::map<size_t, glm::dvec3>> dumpImages(const std::string& text) {
  std::vector<std::map<size_t, glm::dvec3>> records;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.rfind("ITEM: ATOMS", 0) == 0) {
      records.emplace_back();
      continue;
    }
    std::istringstream words(line);
    std::vector<double> v;
    for (double x; words >> x;) v.push_back(x);
    if (v.size() == 11 && !records.empty()) records.back()[static_cast<size_t>(v[0])] = {v[8], v[9], v[10]};
  }
  return records;
}

TEST_F(PeriodicExport, lammpsReadsTheTriclinicDataFileAndRerunsTheDumpToTheUnwrappedPositions) {
  if (!haveProgram("lmp")) GTEST_SKIP() << "LAMMPS (Debian lammps, program lmp) is not installed";
  exportOk({"-f", "lammps", "a.sol"});
  const std::string dump = readFile(dir / "a.lammpstrj");
  // xy = 3 is brought within half of Lx = 4: -1, the same lattice. The dump's bounds enclose the cell.
  EXPECT_NE(dump.find("ITEM: BOX BOUNDS xy xz yz pp pp ff\n-1 4 -1\n0 3 0\n-0.25 0.3 0\n"), std::string::npos) << dump;
  EXPECT_NE(readFile(dir / "a.data").find("0 4 xlo xhi\n0 3 ylo yhi\n-0.25 0.3 zlo zhi\n-1 0 0 xy xz yz\n"),
            std::string::npos)
      << readFile(dir / "a.data");
  writeFile(dir / "in.lmp",
            "units lj\natom_style bond\nboundary p p f\nread_data a.data\n"
            "pair_style zero 1.0\npair_coeff * *\nbond_style zero\nbond_coeff *\n"
            "print \"$(xlo) $(xhi) $(ylo) $(yhi) $(zlo) $(zhi) $(xy) $(xz) $(yz)\" file box.txt screen no\n"
            "write_dump all custom read.dump id xu yu zu modify sort id format float %.10g\n"
            "dump d all custom 1 rerun.dump id xu yu zu\ndump_modify d sort id format float %.10g\n"
            "rerun a.lammpstrj dump x y z vx vy vz ix iy iz\n");
  // As in the other LAMMPS tests: MPI's hardware probe would open every local X display.
  const auto r =
      run(dir.path, {"env", "HWLOC_COMPONENTS=-gl", "lmp", "-in", "in.lmp", "-log", "none", "-screen", "none"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;
  std::istringstream box(readFile(dir / "box.txt"));
  std::vector<double> bounds;
  for (double v; box >> v;) bounds.push_back(v);
  const std::vector<double> expectedBounds = {0, 4, 0, 3, kZlo, kZhi, -1, 0, 0};
  ASSERT_EQ(bounds.size(), expectedBounds.size()) << readFile(dir / "box.txt");
  for (size_t k = 0; k < bounds.size(); ++k) EXPECT_NEAR(bounds[k], expectedBounds[k], 1e-12) << "box value " << k;

  // Positions unwrapped by LAMMPS from the wrapped ones and their image flags: the solution's, to the six
  // digits written.
  auto check = [&](const std::string& file, size_t records) {
    std::istringstream in(readFile(dir / file));
    size_t seen = 0;
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("ITEM: ATOMS", 0) != 0) continue;
      for (size_t k = 0; k < 4; ++k) {
        size_t id = 0;
        glm::dvec3 p;
        in >> id >> p.x >> p.y >> p.z;
        ASSERT_GE(id, 1u);
        const glm::dvec3 expected = frames[seen].nodes[id - 1].pos;
        for (int d = 0; d < 3; ++d)
          EXPECT_NEAR(p[d], expected[d], 1e-5) << file << " record " << seen << " atom " << id;
      }
      ++seen;
    }
    EXPECT_EQ(seen, records) << file;
  };
  check("read.dump", 1);
  check("rerun.dump", 2);
}

TEST_F(PeriodicExport, mdanalysisReadsTheTriclinicCellOfEveryRecord) {
  if (run(dir.path, {FLEXON_PYTHON, "-c", "import MDAnalysis"}).code != 0) GTEST_SKIP() << "no MDAnalysis";
  exportOk({"-f", "lammps", "a.sol"});
  const Read read = readBox({"mda", "a.data", "a.lammpstrj"});
  ASSERT_EQ(read.cells.size(), 2u) << read.other;
  EXPECT_NE(read.other.find("bonds 3"), std::string::npos) << read.other;
  const auto images = dumpImages(readFile(dir / "a.lammpstrj"));
  ASSERT_EQ(images.size(), 2u);
  // The cell as LAMMPS holds it: b = (-1, 3, 0).
  const glm::dvec3 a(4, 0, 0), b(-1, 3, 0), c(0, 0, kZhi - kZlo);
  for (size_t f = 0; f < 2; ++f) {
    expectCell(read.cells[f], {a.x, a.y, a.z, b.x, b.y, b.z, c.x, c.y, c.z}, 1e-5, "cell");
    ASSERT_EQ(read.atoms[f].size(), 4u);
    for (const auto& [id, p] : read.atoms[f]) {
      // MDAnalysis moves the cell's corner (0, 0, -0.25) to 0; the image flags add back the cells taken off.
      const glm::dvec3 n = images[f].at(id);
      const glm::dvec3 unwrapped = p + glm::dvec3(0, 0, kZlo) + n.x * a + n.y * b + n.z * c;
      const glm::dvec3 expected = frames[f].nodes[id - 1].pos;
      for (int d = 0; d < 3; ++d) EXPECT_NEAR(unwrapped[d], expected[d], 2e-5) << "frame " << f << " atom " << id;
    }
  }
}

TEST_F(PeriodicExport, gsdHoldsHoomdsBoxWithTiltRatiosAndPositionsInsideIt) {
  if (run(dir.path, {FLEXON_PYTHON, "-c", "import gsd.hoomd"}).code != 0) GTEST_SKIP() << "no gsd";
  exportOk({"-f", "gsd", "a.sol"});
  const Read read = readBox({"gsd", "a.gsd"});
  ASSERT_EQ(read.cells.size(), 2u) << read.other;
  EXPECT_EQ(read.other, "") << "every position inside the box about the origin";
  // The centre of the cell, origin + (a + b + c) / 2, which the positions are taken about.
  const glm::dvec3 centre(3.5, 1.5, 0.5 * (kZlo + kZhi));
  for (size_t f = 0; f < 2; ++f) {
    const std::vector<double> expected = {4, 3, kZhi - kZlo, 1.0, 0, 0};  // xy / Ly = 3 / 3
    ASSERT_EQ(read.boxes[f].size(), 6u);
    for (size_t k = 0; k < 6; ++k) EXPECT_NEAR(read.boxes[f][k], expected[k], 1e-6) << "box value " << k;
    ASSERT_EQ(read.atoms[f].size(), 4u);
    for (const auto& [i, p] : read.atoms[f]) {
      const glm::dvec3 expectedPos = frames[f].nodes[i].pos;
      for (int d = 0; d < 3; ++d) EXPECT_NEAR(p[d] + centre[d], expectedPos[d], 1e-5) << "frame " << f << " " << i;
    }
  }
}

TEST_F(PeriodicExport, aSideFileThatIsNoBoxFailsTheExportAndWritesNothing) {
  writeFile(dir / "a.box", "box_size 4 3\nbox_tilt 0 0 0\nbox_periodic x y\n");
  for (const char* format : {"extxyz", "lammps", "gsd"}) {
    const auto r = exportRun(dir.path, {"-f", format, "a.sol"});
    EXPECT_EQ(r.code, 1) << format;
    EXPECT_NE(r.err.find("a.box: \"box_size\" needs three numbers"), std::string::npos) << r.err;
  }
  EXPECT_EQ(dir.files(), (std::vector<std::string>{"a.box", "a.sol"}));
}

}  // namespace
