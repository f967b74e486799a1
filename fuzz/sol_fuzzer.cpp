// Fuzz target: any bytes as a solution file. The block reader must build exactly what stream extraction builds,
// and whatever it returns must keep its own invariants.
#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "NodeSystemModel.h"

namespace {

// The block size of the solution reader.
constexpr size_t kBlockBytes = size_t(1) << 20;

void quiet(void* /*userdata*/, int /*category*/, SDL_LogPriority /*priority*/, const char* /*message*/) {}

void require(bool condition) {
  if (!condition) std::abort();
}

// Equal values, or both not a number.
bool same(double a, double b) { return a == b || (a != a && b != b); }

bool same(const dvec3& a, const dvec3& b) { return same(a.x, b.x) && same(a.y, b.y) && same(a.z, b.z); }

void requireSameModel(NodeSystemModel& a, NodeSystemModel& b) {
  require(a.getNumberOfNodes() == b.getNumberOfNodes());
  require(a.getNumberOfOriginNodes() == b.getNumberOfOriginNodes());
  require(a.getNumberOfLinks() == b.getNumberOfLinks());
  require(a.getNumberOfFrames() == b.getNumberOfFrames());
  require(same(a.getStartTime(), b.getStartTime()) && same(a.getEndTime(), b.getEndTime()) &&
          same(a.getStep(), b.getStep()));
  for (size_t n = 0; n < a.getNumberOfNodes(); ++n) require(a.isNodeOrigin(n) == b.isNodeOrigin(n));
  for (size_t i = 0; i < a.getNumberOfLinks(); ++i) require(a.getLink(i) == b.getLink(i));
  for (size_t f = 0; f < a.getNumberOfFrames(); ++f) {
    require(same(a.getFrameTime(f), b.getFrameTime(f)));
    a.setCurrentFrame(f);
    b.setCurrentFrame(f);
    for (size_t n = 0; n < a.getNumberOfNodes(); ++n)
      require(same(a.getNodePosition(n), b.getNodePosition(n)) && same(a.getNodeVelocity(n), b.getNodeVelocity(n)));
  }
  a.setCurrentFrame(0);
  b.setCurrentFrame(0);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  SDL_LogSetOutputFunction(quiet, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);
  // The block reader refills every MiB; for one input in eight (by its first byte), white space (which changes no
  // token) moves the text to just before that boundary, so that tokens are cut between two blocks.
  if (size >= 2 && (data[0] & 7) == 1) text.insert(0, kBlockBytes - data[1], ' ');
  std::istringstream in(text), reference(text);
  const std::shared_ptr<NodeSystemModel> model = NodeSystemModel::createFromStream(in, text.size());
  const std::shared_ptr<NodeSystemModel> expected =
      NodeSystemModel::createFromStreamByExtraction(reference, text.size());
  require(!model == !expected);
  if (!model) return 0;
  requireSameModel(*model, *expected);
  // The view and the controller index without checks: what they may ask for must exist.
  const size_t nodes = model->getNumberOfNodes();
  for (size_t i = 0; i < model->getNumberOfLinks(); ++i) {
    const auto link = model->getLink(i);
    require(link.first < nodes && link.second < nodes);
  }
  double sum = 0.0;
  for (size_t f = 0; f < model->getNumberOfFrames(); ++f) {
    model->setCurrentFrame(f);
    sum += model->getFrameTime(f);
    for (size_t n = 0; n < nodes; ++n) sum += model->getNodePosition(n).x + model->getNodeVelocity(n).y;
  }
  for (size_t n = 0; n < nodes; ++n) sum += model->isNodeOrigin(n) ? 1.0 : 0.0;
  volatile double sink = sum;
  (void)sink;
  return 0;
}
