// Files of flexon-export read by the tools they are for: ASE (extended XYZ), MDAnalysis (LAMMPS data + dump)
// and LAMMPS itself (read_data, then a rerun of the dump), each compared with the solver's own output.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "ExportSupport.h"
#include "SolutionReader.h"

namespace {

using namespace exporttest;

struct Solution {
  SolutionReader::Header header;
  std::vector<SolutionReader::Record> records;
};

// Every record of a solver output, through the reader the viewer uses.
Solution readAll(const fs::path& path) {
  Solution s;
  SolutionReader reader;
  EXPECT_TRUE(reader.open(path.string())) << reader.error();
  SolutionReader::Record r;
  while (reader.next(r)) s.records.push_back(r);
  EXPECT_TRUE(reader.error().empty() && !reader.truncated()) << path << ": " << reader.error();
  s.header = reader.header();
  return s;
}

// Whether `python` can import the module; the tools come from Debian packages.
bool pythonHas(const fs::path& dir, const std::string& module) {
  return run(dir, {FLEXON_PYTHON, "-c", "import " + module}).code == 0;
}

std::string script(const char* name) { return (fs::path(FLEXON_EXPORT_TEST_DIR) / name).string(); }

// The values six significant digits can tell apart, relative to the structure's size (about 1 here).
constexpr double kPrinted = 5e-6;

class ExportReaders : public ::testing::Test {
 protected:
  void SetUp() override {
    // A real animation of the chain example (extra nodes on every link) and a real diagram run.
    fs::copy(fs::path(FLEXON_SOURCE_DIR) / "examples/chain.xml", dir / "chain.xml");
    fs::copy(fs::path(FLEXON_SOURCE_DIR) / "examples/diagram-chain.xml", dir / "diagram.xml");
    ASSERT_EQ(run(dir.path, {FLEXON_MODEL_BIN, "-e=0.3", "chain.xml"}).code, 0);
    ASSERT_EQ(run(dir.path, {FLEXON_MODEL_BIN, "diagram", "-df=0.25", "-eps=1e-5", "diagram.xml"}).code, 0);
    for (const auto& name : dir.files()) {
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".sol") == 0) fs::rename(dir / name, dir / "a.sol");
      if (name.size() > 4 && name.compare(name.size() - 4, 4, ".sta") == 0) fs::rename(dir / name, dir / "d.sta");
    }
    sol = readAll(dir / "a.sol");
    sta = readAll(dir / "d.sta");
    ASSERT_EQ(sol.records.size(), 20u);
    ASSERT_GE(sta.records.size(), 3u);
    ASSERT_EQ(sol.header.nodeCount, 7u);
  }

  void exportOk(const std::vector<std::string>& args) {
    const auto r = exportRun(dir.path, args);
    ASSERT_EQ(r.code, 0) << r.err;
  }

  TempDir dir;
  Solution sol;
  Solution sta;
};

TEST_F(ExportReaders, aseReadsEveryExtendedXyzFrameWithTheSolutionsValues) {
  if (!pythonHas(dir.path, "ase.io")) GTEST_SKIP() << "ASE (Debian python3-ase) is not installed";
  exportOk({"--extra-species=N", "a.sol"});
  exportOk({"--origin-only", "--species=Fe", "d.sta"});
  const auto r = run(dir.path, {FLEXON_PYTHON, script("read_extxyz.py"), "a.xyz", "d.xyz"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream in(r.out);

  for (const auto* s : {&sol, &sta}) {
    const bool frames = s == &sol;
    std::string word, name;
    size_t count = 0;
    in >> word >> name >> count;
    ASSERT_EQ(word, "file");
    ASSERT_EQ(count, s->records.size()) << name;
    for (const auto& record : s->records) {
      size_t atoms = 0;
      std::string value, pbc, species;
      in >> word >> atoms >> value >> pbc >> species;
      ASSERT_EQ(word, "frame");
      ASSERT_EQ(atoms, frames ? 7u : 5u);
      // Python's repr gives back the very double: the values are those of the solution file.
      if (frames) {
        // The physical time, the label plus the step, written with six significant digits.
        const double time = record.time + s->header.step;
        EXPECT_NEAR(std::stod(value), time, 1e-6 * std::max(1.0, std::abs(time)));
      } else {
        EXPECT_EQ(std::stod(value.substr(0, value.find(','))), record.force);
        EXPECT_EQ(std::stod(value.substr(value.find(',') + 1)), record.strain);
      }
      EXPECT_EQ(pbc, "FFF");
      EXPECT_EQ(species, frames ? "C,N" : "Fe");
      for (size_t k = 0; k < atoms; ++k) {
        size_t id = 0;
        double v[6];
        in >> word;
        ASSERT_NE(word, "outside") << name << ": a node outside the lattice";
        id = std::stoul(word);
        for (double& x : v) in >> x;
        ASSERT_LT(id, s->header.nodeCount);
        const auto& state = record.nodes[id];
        const double expected[6] = {state.pos.x, state.pos.y, state.pos.z, state.vel.x, state.vel.y, state.vel.z};
        for (int c = 0; c < 6; ++c) EXPECT_EQ(v[c], expected[c]) << name << " node " << id << " value " << c;
      }
    }
  }
}

// Lower box corner of every record of a dump written by flexon-export.
std::vector<glm::dvec3> dumpBoxCorners(const std::string& dumpText) {
  std::vector<glm::dvec3> corners;
  const std::string key = "ITEM: BOX BOUNDS ff ff ff\n";
  for (size_t at = dumpText.find(key); at != std::string::npos; at = dumpText.find(key, at + 1)) {
    std::istringstream in(dumpText.substr(at + key.size(), 200));
    glm::dvec3 lo, hi;
    in >> lo.x >> hi.x >> lo.y >> hi.y >> lo.z >> hi.z;
    corners.push_back(lo);
  }
  return corners;
}

TEST_F(ExportReaders, mdanalysisReadsDataAndDumpWithEveryBond) {
  if (!pythonHas(dir.path, "MDAnalysis")) GTEST_SKIP() << "MDAnalysis (Debian python3-mdanalysis) is not installed";
  exportOk({"-f", "lammps", "a.sol"});
  exportOk({"-f", "lammps", "--origin-only", "--every=5", "-o", "o.data", "a.sol"});
  exportOk({"-f", "lammps", "d.sta"});
  const auto r = run(dir.path, {FLEXON_PYTHON, script("read_lammps.py"), "a.data", "a.lammpstrj", "o.data",
                                "o.lammpstrj", "d.data", "d.lammpstrj"});
  ASSERT_EQ(r.code, 0) << r.err;
  std::istringstream in(r.out);

  struct Expected {
    const Solution* source;
    const char* dump;
    size_t every, atoms;
    std::vector<std::tuple<size_t, size_t, std::string>> bonds;  // LAMMPS ids: node id + 1
  };
  const Expected cases[] = {
      {&sol, "a.lammpstrj", 1, 7, {{1, 5, "1"}, {2, 5, "1"}, {2, 6, "1"}, {3, 6, "1"}, {3, 7, "1"}, {4, 7, "1"}}},
      // Without the extra nodes, the scheme's three links.
      {&sol, "o.lammpstrj", 5, 4, {{1, 2, "1"}, {2, 3, "1"}, {3, 4, "1"}}},
      // Rest states of a chain without extra nodes: every edge joins two scheme nodes.
      {&sta, "d.lammpstrj", 1, 5, {{1, 2, "2"}, {2, 3, "2"}, {3, 4, "2"}, {4, 5, "2"}}},
  };
  for (const auto& c : cases) {
    std::string word, name;
    size_t frames = 0, atoms = 0, bonds = 0;
    in >> word >> name >> frames >> atoms >> bonds;
    ASSERT_EQ(word, "file");
    EXPECT_EQ(atoms, c.atoms) << name;
    ASSERT_EQ(bonds, c.bonds.size()) << name;
    std::vector<std::tuple<size_t, size_t, std::string>> read(bonds);
    // MDAnalysis keeps bonds without direction.
    for (auto& [a, b, type] : read) {
      in >> word >> a >> b >> type;
      if (a > b) std::swap(a, b);
    }
    std::sort(read.begin(), read.end());
    auto expected = c.bonds;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(read, expected) << name;

    const auto corners = dumpBoxCorners(readFile(dir / c.dump));
    const Solution& source = *c.source;
    ASSERT_EQ(frames, (source.records.size() + c.every - 1) / c.every) << name;
    ASSERT_EQ(corners.size(), frames);
    for (size_t f = 0; f < frames; ++f) {
      size_t step = 0;
      in >> word >> step;
      ASSERT_EQ(word, "frame");
      // A frame's timestep counts the steps its state has taken (index + 1); a rest state's is its index.
      const size_t index = f * c.every;
      EXPECT_EQ(step, c.source == &sol ? index + 1 : index);
      const auto& record = source.records[index];
      for (size_t k = 0; k < atoms; ++k) {
        size_t id = 0;
        std::string type;
        glm::dvec3 p;
        in >> id >> type >> p.x >> p.y >> p.z;
        ASSERT_GE(id, 1u);
        EXPECT_EQ(type, source.header.isOrigin[id - 1] ? "1" : "2");
        // Single precision, and the box corner moved to 0 by the reader.
        const glm::dvec3 expectedPos = record.nodes[id - 1].pos;
        for (int d = 0; d < 3; ++d)
          EXPECT_NEAR(p[d] + corners[f][d], expectedPos[d], kPrinted) << name << " frame " << f << " atom " << id;
      }
    }
  }
}

// Node positions of a LAMMPS text dump, per record: id -> x y z.
std::vector<std::vector<std::pair<size_t, glm::dvec3>>> lammpsDumpPositions(const std::string& text) {
  std::vector<std::vector<std::pair<size_t, glm::dvec3>>> records;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("ITEM: NUMBER OF ATOMS", 0) == 0) {
      size_t n = 0;
      in >> n;
      records.emplace_back(n);
    } else if (line.rfind("ITEM: ATOMS", 0) == 0) {
      for (auto& [id, p] : records.back()) in >> id >> p.x >> p.y >> p.z;
    }
  }
  return records;
}

TEST_F(ExportReaders, lammpsReadsTheDataFileAndRerunsTheDump) {
  if (!haveProgram("lmp")) GTEST_SKIP() << "LAMMPS (Debian lammps, program lmp) is not installed";
  exportOk({"-f", "lammps", "a.sol"});
  // Forces and bonds of zero strength: LAMMPS only reads the atoms and bonds and writes them back.
  writeFile(dir / "in.lmp",
            "units lj\natom_style bond\nboundary f f f\nread_data a.data\n"
            "pair_style zero 1.0\npair_coeff * *\nbond_style zero\nbond_coeff *\n"
            "write_dump all custom read.dump id x y z modify sort id format float %.10g\n"
            "dump d all custom 1 rerun.dump id x y z\ndump_modify d sort id format float %.10g\n"
            "rerun a.lammpstrj dump x y z vx vy vz\n");
  // MPI's hardware probe opens every local X display, whatever DISPLAY says, and LAMMPS dies when a viewer
  // test's private server ends meanwhile; the probe's GL part is not needed for a run in one process.
  const auto r =
      run(dir.path, {"env", "HWLOC_COMPONENTS=-gl", "lmp", "-in", "in.lmp", "-log", "none", "-screen", "none"});
  ASSERT_EQ(r.code, 0) << r.out << r.err;

  const auto read = lammpsDumpPositions(readFile(dir / "read.dump"));
  const auto rerun = lammpsDumpPositions(readFile(dir / "rerun.dump"));
  ASSERT_EQ(read.size(), 1u);
  ASSERT_EQ(rerun.size(), sol.records.size());
  auto check = [&](const std::vector<std::pair<size_t, glm::dvec3>>& atoms, size_t frame) {
    ASSERT_EQ(atoms.size(), 7u);
    for (const auto& [id, p] : atoms) {
      ASSERT_GE(id, 1u);
      const glm::dvec3 expected = sol.records[frame].nodes[id - 1].pos;
      for (int d = 0; d < 3; ++d)
        EXPECT_NEAR(p[d], expected[d], 1e-9 * std::max(1.0, std::abs(expected[d])))
            << "frame " << frame << " atom " << id;
    }
  };
  check(read[0], 0);
  for (size_t f = 0; f < rerun.size(); ++f) check(rerun[f], f);
  // LAMMPS counted every edge as a bond.
  EXPECT_NE(readFile(dir / "a.data").find("\n6 bonds\n"), std::string::npos);
}

}  // namespace
