// Whole runs of the real solver: every output file and standard output byte for byte the same for 1, 2, 4, 8
// and all available threads, and for our stepper and GSL's; and the two options refusing what they cannot use.
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>
#include <vector>

#include "CaseTable.h"
#include "ChainScheme.h"
#include "E2eSupport.h"
#include "PeriodicLattice.h"
#include "WorkerPool.h"

namespace {

using e2e::readFile;
using e2e::RunResult;
using e2e::TempDir;

// The reference every variant is held to: GSL's stepper on one thread. Every variant passes two options after
// the mode's own, since the program echoes its argument count and first argument.
const std::vector<std::string> kReference{"--stepper=gsl", "--threads=1"};
// Every thread count of a variant, the default (which depends on the system's size) and all cores included.
std::vector<std::vector<std::string>> variants() {
  const std::string all = "--threads=" + std::to_string(availableCores());
  return {{"--stepper=flexon", "--threads=1"}, {"--stepper=flexon", "--threads=2"},
          {"--stepper=flexon", "--threads=4"}, {"--stepper=flexon", "--threads=8"},
          {"--stepper=flexon", all},           {"--stepper=flexon", "--stepper=flexon"},
          {"--stepper=gsl", "--threads=8"},    {"--stepper=gsl", "--stepper=gsl"}};
}

struct Outputs {
  RunResult result;
  // Output files by name with the run's time stamp taken out.
  std::map<std::string, std::string> files;
};

// Where two texts first differ, with a little of each, for a readable failure on files of megabytes.
std::string firstDifference(const std::string& a, const std::string& b) {
  size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  if (i == a.size() && i == b.size()) return "";
  const size_t from = i < 40 ? 0 : i - 40;
  return "first difference at byte " + std::to_string(i) + ": \"" + a.substr(from, 80) + "\" vs \"" +
         b.substr(from, 80) + "\"";
}

std::string joined(const std::vector<std::string>& args) {
  std::string s;
  for (const auto& a : args) s += (s.empty() ? "" : " ") + a;
  return s.empty() ? "(defaults)" : s;
}

Outputs runIn(const std::string& scheme, const std::vector<std::string>& modeArgs,
              const std::vector<std::string>& extra) {
  TempDir dir;
  e2e::writeFile(dir / "s.xml", scheme);
  std::vector<std::string> args = modeArgs;
  args.insert(args.end(), extra.begin(), extra.end());
  args.push_back("s.xml");
  Outputs o;
  o.result = dir.run(args);
  // The diagram run reports its clock time at the start and its wall time at the end; only those may differ.
  o.result.out = std::regex_replace(o.result.out, std::regex("(inside diagram_main|Total time hh:) [^\n]*"), "$1");
  const std::regex stamp("^s\\.xml_\\d{4}\\.\\d{2}\\.\\d{2}_\\d{2}-\\d{2}-\\d{2}");
  for (const auto& name : dir.files()) {
    if (name == "s.xml") continue;
    o.files[std::regex_replace(name, stamp, "s.xml_STAMP")] = readFile(dir / name);
  }
  return o;
}

std::string periodicLattice() { return testsupport::periodicTriangularLattice(70, 0.9, 0.01, 0.1, 3); }

struct IdentityCase : testsupport::NamedCase {
  // under examples/; "chain20000", "mesh60" and "lattice70" (periodic, bending, past the threads' threshold)
  // name generated schemes
  std::string example;
  std::vector<std::string> args;
  std::vector<std::string> expectedFiles;
};

using ByteIdentity = testsupport::CaseTable<IdentityCase>;

TEST_P(ByteIdentity, everyThreadCountAndBothSteppersWriteTheSameBytes) {
  const IdentityCase& c = GetParam();
  const std::string scheme = c.example == "chain20000" ? zigzagChainScheme(20000)
                             : c.example == "mesh60"   ? wormLikeMeshScheme(60)
                             : c.example == "lattice70"
                                 ? periodicLattice()
                                 : readFile(e2e::fs::path(FLEXON_SOURCE_DIR) / "examples" / c.example);
  const Outputs reference = runIn(scheme, c.args, kReference);
  ASSERT_EQ(reference.result.code, 0) << reference.result.out;
  std::vector<std::string> names;
  for (const auto& f : reference.files) names.push_back(f.first);
  ASSERT_EQ(names, c.expectedFiles);
  for (const auto& variant : variants()) {
    SCOPED_TRACE(joined(variant));
    const Outputs o = runIn(scheme, c.args, variant);
    EXPECT_EQ(o.result.code, reference.result.code);
    EXPECT_EQ(firstDifference(o.result.out, reference.result.out), "") << "standard output";
    ASSERT_EQ(o.files.size(), reference.files.size());
    for (const auto& f : reference.files) {
      const auto it = o.files.find(f.first);
      ASSERT_NE(it, o.files.end()) << f.first;
      EXPECT_TRUE(it->second == f.second)
          << f.first << " differs (" << it->second.size() << " vs " << f.second.size() << " bytes)";
    }
  }
}

const std::vector<std::string> kAnimationFiles{"s.xml_STAMP.sol", "s.xml_STAMP_finish.layout",
                                               "s.xml_STAMP_start.layout"};
const std::vector<std::string> kDiagramFiles{"s.xml_STAMP.grm", "s.xml_STAMP.sta", "s.xml_STAMP_finish.layout",
                                             "s.xml_STAMP_start.layout"};
const std::vector<std::string> kAnimationArgs{"--nodecoords", "--dumpextra", "-e=1.5"};

INSTANTIATE_TEST_SUITE_P(
    Examples, ByteIdentity,
    ::testing::Values(
        IdentityCase{"centralForce", "central-force.xml", kAnimationArgs, kAnimationFiles},
        IdentityCase{"chain", "chain.xml", kAnimationArgs, kAnimationFiles},
        IdentityCase{"fixedNodes", "fixed-nodes.xml", kAnimationArgs, kAnimationFiles},
        IdentityCase{"multiNodeGrip", "multi-node-grip.xml", kAnimationArgs, kAnimationFiles},
        IdentityCase{"wormLikeChain", "worm-like-chain.xml", kAnimationArgs, kAnimationFiles},
        IdentityCase{"zigzag", "zigzag.xml", kAnimationArgs, kAnimationFiles},
        IdentityCase{
            "diagramChain", "diagram-chain.xml", {"diagram", "--nodecoords", "-df=0.25", "-eps=1e-5"}, kDiagramFiles},
        IdentityCase{"diagramChainVolumeReduce",
                     "diagram-chain.xml",
                     {"diagram", "--volumereduce", "--nodecoords", "-df=0.5", "-eps=1e-4"},
                     kDiagramFiles},
        IdentityCase{"chain20000", "chain20000", {"--nodecoords", "-e=0.1"}, kAnimationFiles},
        // the rest checks, the stepped grip and the fixed node on a system split across the threads
        IdentityCase{
            "diagramChain20000", "chain20000", {"diagram", "--nodecoords", "-df=0.5", "-eps=1e-2"}, kDiagramFiles},
        IdentityCase{"wormLikeMesh", "mesh60", {"--nodecoords", "--dumpextra", "-e=0.3"}, kAnimationFiles},
        // the periodic laws' forces found and summed on the threads
        IdentityCase{"periodicLattice",
                     "lattice70",
                     {"--nodecoords", "-e=0.05"},
                     {"s.xml_STAMP.box", "s.xml_STAMP.sol", "s.xml_STAMP_finish.layout", "s.xml_STAMP_start.layout"}},
        // checkpoints flush the writer between frames and leave no file behind a finished run
        IdentityCase{"chain20000Checkpointed",
                     "chain20000",
                     {"--nodecoords", "-e=0.1", "--checkpoint-every=2"},
                     kAnimationFiles},
        IdentityCase{"diagramChainCheckpointed",
                     "diagram-chain.xml",
                     {"diagram", "--volumereduce", "--nodecoords", "-df=0.5", "-eps=1e-4", "--checkpoint-every=50"},
                     kDiagramFiles},
        // rests by minimisation: the evaluation split across the threads, every sum in blocks of a fixed size
        IdentityCase{"diagramChainMinimize",
                     "diagram-chain.xml",
                     {"diagram", "--rest=minimize", "--nodecoords", "-df=0.25", "-eps=1e-5"},
                     kDiagramFiles},
        IdentityCase{"diagramChain20000Minimize",
                     "chain20000",
                     {"diagram", "--rest=minimize", "--nodecoords", "-df=0.5", "-eps=1e-2"},
                     kDiagramFiles}),
    testsupport::caseName);

// Shear takes no stepper: its rests by minimisation, stress and states at every thread count.
TEST(ShearByteIdentity, everyThreadCountWritesTheSameBytes) {
  const std::vector<std::string> shear{"shear", "-dgamma=0.02", "-gamma-max=0.04"};
  const Outputs reference = runIn(periodicLattice(), shear, {"--threads=1"});
  ASSERT_EQ(reference.result.code, 0) << reference.result.out;
  ASSERT_EQ(reference.files.size(), 3u);
  for (const std::string& threads :
       {std::string("--threads=2"), std::string("--threads=4"), "--threads=" + std::to_string(availableCores())}) {
    SCOPED_TRACE(threads);
    const Outputs o = runIn(periodicLattice(), shear, {threads});
    EXPECT_EQ(firstDifference(o.result.out, reference.result.out), "") << "standard output";
    for (const auto& f : reference.files) {
      const auto it = o.files.find(f.first);
      ASSERT_NE(it, o.files.end()) << f.first;
      EXPECT_TRUE(it->second == f.second) << f.first << " differs";
    }
  }
}

struct RefusedCase : testsupport::NamedCase {
  std::string option;
};

using RefusedIntegrationOption = testsupport::CaseTable<RefusedCase>;

// A thread count or stepper that cannot be used stops the run before any file is made, with the reason.
TEST_P(RefusedIntegrationOption, exitsWithInvalidArgumentAndMakesNoFile) {
  TempDir dir;
  e2e::writeFile(dir / "s.xml", e2e::kChain3);
  for (const bool diagram : {false, true}) {
    std::vector<std::string> args;
    if (diagram) args = {"diagram", "-df=0.5", "-eps=0.1"};
    args.push_back(GetParam().option);
    args.push_back("s.xml");
    const RunResult r = dir.run(args);
    EXPECT_EQ(r.code, 4) << (diagram ? "diagram" : "animation");
    EXPECT_NE(r.out.find("invalid "), std::string::npos) << r.out;
    EXPECT_EQ(dir.files(), std::vector<std::string>{"s.xml"});
  }
}

INSTANTIATE_TEST_SUITE_P(
    Table, RefusedIntegrationOption,
    ::testing::Values(RefusedCase{"negativeThreads", "--threads=-2"}, RefusedCase{"fractionalThreads", "--threads=2.5"},
                      RefusedCase{"emptyThreads", "--threads="}, RefusedCase{"tooManyThreads", "--threads=100000"},
                      RefusedCase{"unknownStepper", "--stepper=rk8"}, RefusedCase{"emptyStepper", "--stepper="}),
    testsupport::caseName);

}  // namespace
