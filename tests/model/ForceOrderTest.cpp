// The order in which the laws act: fixed whatever the heap layout, and every grip after all other forces.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "CaseTable.h"
#include "Constraints/StrainForce.h"
#include "ModelTestSupport.h"
#include "SchemeReader.h"
#include "Solver.h"

namespace {

using model_test::CoutCapture;

// The zig-zag example (five nodes, bent joints, drag, node 0 fixed) with its pull and extra forces replaced.
std::string zigzag(const std::string& forces,
                   const std::string& pull = "<force value=\"3 0 0\"><node>4</node></force>") {
  std::ifstream in(std::string(FLEXON_SOURCE_DIR) + "/examples/zigzag.xml");
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The space in the pattern keeps it from matching "<forces>". Everything from this tag up to
  // "<fixed>" is dropped and replaced by the pull and a new forces block, so an empty pull leaves
  // the scheme without one.
  const size_t from = text.find("<force ");
  const size_t to = text.find("<fixed>");
  EXPECT_NE(from, std::string::npos);
  EXPECT_NE(to, std::string::npos);
  return text.substr(0, from) + pull + "<forces>" + forces + "</forces>" + text.substr(to);
}

const char* kExtraForces =
    "<grip value=\"0 -2 0\"><node>1</node><node>2</node></grip>"
    "<central center=\"2 0 0\" small-radius=\"0.5\" big-radius=\"3\" stiffness=\"1.5\"/>";

// Keeps every integrated state, bit for bit.
struct Recorder : ISolutionStorage {
  // Each point adds the time and then all coordinates to one flat vector, so two runs can be
  // compared as a single block of memory. Returning true lets the run go on to its end time.
  bool storePoint(double time, const gsl::vector& coords) override {
    states.push_back(time);
    for (size_t i = 0; i < coords.size(); ++i) states.push_back(coords[i]);
    return true;
  }
  void storeProgress(double) override {}
  std::vector<double> states;
};

std::vector<double> integrate(const std::shared_ptr<INodeSystem>& system, double endTime) {
  Recorder recorder;
  CoutCapture quiet;
  solve(system, 0.0, endTime, 0.01, recorder);
  return recorder.states;
}

std::shared_ptr<INodeSystem> fromText(const std::string& scheme) {
  CoutCapture quiet;
  return createNodeSystemFromBuffer(scheme.data(), scheme.size());
}

// Heap states to build the system in. Blocks freed in the order they were taken come back last-freed first, so
// objects made afterwards lie at falling addresses; blocks kept alive leave holes between them.
enum class Heap { Fresh, FreedInOrder, FreedInReverse, Holes };

struct HeapCase : testsupport::NamedCase {
  Heap heap;
};

// Shapes the free memory that later allocations draw from. The blocks in `kept` live as long as
// this object, so it must stay in scope while the system under test is built and run.
class Disturbance {
 public:
  explicit Disturbance(Heap heap) {
    if (heap == Heap::Fresh) return;
    std::vector<std::unique_ptr<char[]>> blocks;
    // Sixty-four sizes with eight blocks each, 512 in all, so that objects of many different sizes
    // meet the disturbed heap.
    for (size_t size = 16; size <= 1024; size += 16)
      for (int i = 0; i < 8; ++i) {
        blocks.emplace_back(new char[size]);
        std::memset(blocks.back().get(), 0, size);
      }
    if (heap == Heap::FreedInOrder) {
      for (auto& block : blocks) block.reset();
    } else if (heap == Heap::FreedInReverse) {
      for (auto it = blocks.rbegin(); it != blocks.rend(); ++it) it->reset();
    } else {
      // Eight is even, so each size loses its blocks 0, 2, 4 and 6 and keeps the other four
      // between them.
      for (size_t i = 0; i < blocks.size(); i += 2) blocks[i].reset();
    }
    // Only Holes has anything left to move here; after the other two patterns every pointer is
    // null and `kept` stays empty.
    for (auto& block : blocks)
      if (block) kept.push_back(std::move(block));
  }

 private:
  std::vector<std::unique_ptr<char[]>> kept;
};

using ForceOrderUnderHeap = testsupport::CaseTable<HeapCase>;

}  // namespace

TEST_P(ForceOrderUnderHeap, sameSchemeGivesTheSameBits) {
  const std::string scheme = zigzag(kExtraForces);
  // The reference runs before the heap is disturbed, and its system is a temporary that is
  // released at the end of this statement.
  const std::vector<double> reference = integrate(fromText(scheme), 2.0);
  ASSERT_FALSE(reference.empty());
  // Has to be a named variable: a temporary would free its live blocks at once and close the holes
  // before the second system is built.
  Disturbance disturbance(GetParam().heap);
  const std::vector<double> again = integrate(fromText(scheme), 2.0);
  ASSERT_EQ(again.size(), reference.size());
  // Comparing bytes is stricter than ==, which takes 0.0 and -0.0 as equal. The size check above
  // keeps memcmp within both vectors.
  EXPECT_EQ(std::memcmp(again.data(), reference.data(), reference.size() * sizeof(double)), 0);
}

INSTANTIATE_TEST_SUITE_P(Table, ForceOrderUnderHeap,
                         ::testing::Values(HeapCase{"freshHeap", Heap::Fresh},
                                           HeapCase{"blocksFreedInOrder", Heap::FreedInOrder},
                                           HeapCase{"blocksFreedInReverse", Heap::FreedInReverse},
                                           HeapCase{"holesBetweenLiveBlocks", Heap::Holes}),
                         testsupport::caseName);

namespace {

struct GripCase : testsupport::NamedCase {
  // Goes inside the <forces> block, while `pull` stands before it as the scheme's own force;
  // zigzag() puts both in place.
  std::string forces;
  std::string pull;
};

// These two strings must stay above kGripCases: globals in one source file are initialized in
// order of definition, and the table copies them while it is being built.
const std::string kPull = "<force value=\"3 0 0\"><node>4</node></force>";
const std::string kCentral = "<central center=\"2 0 0\" small-radius=\"0.5\" big-radius=\"3\" stiffness=\"1.5\"/>";

// The first two cases hold the same grip and central force in opposite order, so a result that
// depended on their order in the scheme would show in one of them.
const GripCase kGripCases[] = {
    {"gripBeforeACentralForce", "<grip value=\"0 -2 0\"><node>1</node><node>2</node></grip>" + kCentral, kPull},
    {"gripAfterACentralForce", kCentral + "<grip value=\"0 -2 0\"><node>1</node><node>2</node></grip>", kPull},
    {"threeNodesNextToTheSystemGrip", "<grip value=\"1 1 0\"><node>1</node><node>2</node><node>3</node></grip>", kPull},
    {"twoGripsWithoutASystemGrip",
     "<grip value=\"0 -2 0\"><node>1</node><node>2</node></grip><grip value=\"0 1 0\"><node>3</node><node>4</node>"
     "</grip>",
     ""},
    {"besideAMultiNodeSystemGrip", "<grip value=\"0 -2 0\"><node>1</node><node>2</node></grip>" + kCentral,
     "<force value=\"3 0 0\"><node>3</node><node>4</node></force>"},
};

// Checks after every step that every node of every grip, the system's own included, was last accelerated alike.
struct GripWatcher : ISolutionStorage {
  std::vector<std::shared_ptr<StrainForce>> grips;
  const INodeSystem* system = nullptr;
  // Counts grip checks over all steps, so that a run which never stored a point cannot pass
  // unnoticed.
  size_t checked = 0;

  bool storePoint(double time, const gsl::vector&) override {
    for (const auto& grip : grips) {
      // Accelerations come from the nodes as the last evaluation left them, not from the stored
      // coordinates. Node 0 of the grip is the yardstick for the rest, so a grip must have at
      // least one node.
      const dvec3 first = system->getNode(grip->getNodeId(0))->getAcceleration();
      for (size_t i = 1; i < grip->getNumberOfNodes(); ++i) {
        const dvec3 a = system->getNode(grip->getNodeId(i))->getAcceleration();
        // The tolerance is absolute near zero and relative for large values: 1e-12 for an
        // acceleration of 0, 4e-12 for one of 3.
        for (int k = 0; k < 3; ++k)
          EXPECT_NEAR(a[k], first[k], 1e-12 * (1.0 + std::fabs(first[k])))
              << "t=" << time << " grip node " << grip->getNodeId(i) << " axis " << k;
      }
      ++checked;
    }
    // Stops the run at the first step with a mismatch, which would otherwise be reported again at
    // each following step.
    return !::testing::Test::HasFailure();
  }
  void storeProgress(double) override {}
};

using GripsActLast = testsupport::CaseTable<GripCase>;

}  // namespace

// A force added after a grip to just one of its nodes would set that node's acceleration apart
// from the others, and the watcher would see it.
TEST_P(GripsActLast, everyGrippedNodeGetsTheSameAcceleration) {
  auto system = fromText(zigzag(GetParam().forces, GetParam().pull));
  ASSERT_TRUE(system);
  GripWatcher watcher;
  // A raw pointer is enough because `system` outlives the solve() call below.
  watcher.system = system.get();
  // The cast yields null for constraints of other kinds, such as the central force, and so passes
  // over them.
  for (size_t i = 0; i < system->getNumberOfConstraints(); ++i)
    if (auto grip = std::dynamic_pointer_cast<StrainForce>(system->getConstraint(i))) watcher.grips.push_back(grip);
  ASSERT_FALSE(watcher.grips.empty());
  // A grip with a single node has nothing to compare and would only raise `checked`. With kPull,
  // which names node 4 alone, the system's grip is left out; the last case pulls nodes 3 and 4, so
  // there it is watched too.
  if (system->getGrip()->getNumberOfNodes() > 1) watcher.grips.push_back(system->getGrip());
  CoutCapture quiet;
  solve(system, 0.0, 1.0, 0.01, watcher);
  EXPECT_GT(watcher.checked, 0u);
}

INSTANTIATE_TEST_SUITE_P(Table, GripsActLast, ::testing::ValuesIn(kGripCases), testsupport::caseName);
