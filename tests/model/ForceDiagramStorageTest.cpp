// Rest detection, force raising and the two diagram files, on a structure that is always at rest.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "CaseTable.h"
#include "FakeNodeSystem.h"
#include "ForceDiagramStorage.h"
#include "ModelTestSupport.h"

namespace {

namespace fs = std::filesystem;

using model_test::readFile;

struct DiagramFixture {
  DiagramFixture() {
    sys->addNode(1.0, dvec3(0, 0, 0));
    sys->addNode(1.0, dvec3(2, 0, 0));
    sys->links = {{0, 1}};
    sys->connect();
    sys->grip->addNode(1);
    sys->grip->setForce(dvec3(1, 0, 0));
  }
  ~DiagramFixture() {
    fs::remove(base + ".sta");
    fs::remove(base + ".grm");
  }
  // Feeds steps until the storage stops the run; returns the number of calls.
  int runToEnd(ForceDiagramStorage& storage) {
    gsl::vector y(sys->getDimension());
    int calls = 1;
    while (storage.storePoint(0.01 * calls, y) && calls < 100000) ++calls;
    return calls;
  }
  std::shared_ptr<FakeNodeSystem> sys = std::make_shared<FakeNodeSystem>();
  model_test::TempFile stem{""};
  std::string base = stem.path;
};

// The progress lines leave left alignment behind; the capture restores the flags.
using model_test::CoutCapture;

struct SequenceCase : testsupport::NamedCase {
  double forceStep;
  const char* diagram;
  int calls;  // the first call measures, then every tenth call records
};

using DiagramSequence = testsupport::CaseTable<SequenceCase>;

}  // namespace

TEST_P(DiagramSequence, recordsEachForceUpToTheMaximum) {
  const SequenceCase& c = GetParam();
  DiagramFixture f;
  CoutCapture out;
  ForceDiagramStorage storage(f.sys, f.base);
  storage.parametrize(1e-9, c.forceStep, false);
  EXPECT_EQ(f.sys->grip->getForce(), dvec3(0.0));  // the pull starts at zero
  EXPECT_EQ(f.runToEnd(storage), c.calls);
  EXPECT_EQ(readFile(f.base + ".grm"), c.diagram);
  EXPECT_TRUE(storage.writesSucceeded());
}

INSTANTIATE_TEST_SUITE_P(Table, DiagramSequence,
                         ::testing::Values(SequenceCase{"quarters", 0.25, "0 0\n0.25 0\n0.5 0\n0.75 0\n1 0\n", 51},
                                           // 0.3 + 0.3 + 0.3 is just below 0.9; the next force, 1.2, ends it
                                           SequenceCase{"thirds", 0.3, "0 0\n0.3 0\n0.6 0\n0.9 0\n", 41}),
                         testsupport::caseName);

TEST(ForceDiagramStorage, statesFileHasHeaderThenOneRecordPerRest) {
  DiagramFixture f;
  CoutCapture out;
  ForceDiagramStorage storage(f.sys, f.base);
  EXPECT_EQ(readFile(f.base + ".sta"), "node_count 2\norigin_node_count 0\n\nlink_count 1\n0 1");
  storage.parametrize(0.0, 1.0, false);
  f.runToEnd(storage);
  EXPECT_EQ(readFile(f.base + ".sta"),
            "node_count 2\norigin_node_count 0\n\nlink_count 1\n0 1"
            "\n\nforce 0\nstrain 0\n\n0 0 0 0 0 0 0\n1 2 0 0 0 0 0"
            "\n\nforce 1\nstrain 0\n\n0 0 0 0 0 0 0\n1 2 0 0 0 0 0");
  // One progress line per check; the first call only measures.
  EXPECT_EQ(out.text.str(),
            "t=0.11     strain=0             delta=0           \n*** one step completed ***\n\n"
            "t=0.21     strain=0             delta=0           \n*** one step completed ***\n\n");
}

TEST(ForceDiagramStorage, progressLinesStartWithTheSecondCheck) {
  DiagramFixture f;
  CoutCapture out;
  ForceDiagramStorage storage(f.sys, f.base);
  storage.parametrize(0.0, 0.5, false);
  storage.setUpdateEachStep(1);
  gsl::vector y(4 * 6);
  EXPECT_TRUE(storage.storePoint(0, y));
  EXPECT_EQ(out.text.str(), "");  // the first call only measures
  EXPECT_TRUE(storage.storePoint(0.01, y));
  EXPECT_EQ(out.text.str(), "t=0.01     strain=0             delta=0           \n*** one step completed ***\n\n");
}

TEST(ForceDiagramStorage, secondRunAppendsTheDiagramButRenewsTheStates) {
  DiagramFixture f;
  CoutCapture out;
  for (int run = 0; run < 2; ++run) {
    ForceDiagramStorage storage(f.sys, f.base);
    f.sys->grip->setForce(dvec3(1, 0, 0));
    storage.parametrize(0.0, 1.0, false);
    f.runToEnd(storage);
  }
  EXPECT_EQ(readFile(f.base + ".grm"), "0 0\n1 0\n0 0\n1 0\n");
  const std::string states = readFile(f.base + ".sta");
  EXPECT_EQ(states.find("link_count"), states.rfind("link_count"));
}

TEST(ForceDiagramStorage, noExtentAlongThePullStopsAtTheFirstStep) {
  DiagramFixture f;
  f.sys->grip->setForce(dvec3(0, 1, 0));  // perpendicular to the only link
  CoutCapture out;
  ForceDiagramStorage storage(f.sys, f.base);
  storage.parametrize(0.0, 0.5, false);
  gsl::vector y(12);
  EXPECT_FALSE(storage.storePoint(0, y));
  EXPECT_TRUE(storage.strainUndefined());
  EXPECT_FALSE(fs::exists(f.base + ".grm"));
}
