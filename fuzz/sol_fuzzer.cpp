// Fuzz target: any bytes as a solution file; whatever the reader returns must keep its own invariants.
#include "NodeSystemModel.h"

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

namespace {

void quiet(void* /*userdata*/, int /*category*/, SDL_LogPriority /*priority*/, const char* /*message*/) {}

void require(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  SDL_LogSetOutputFunction(quiet, nullptr);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  const std::shared_ptr<NodeSystemModel> model = NodeSystemModel::createFromStream(in, size);
  if (!model) return 0;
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
