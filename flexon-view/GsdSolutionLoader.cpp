// A GSD trajectory read frame by frame with flexon-io's HoomdReader into a NodeSystemModel.
#include "GsdSolutionLoader.h"

#include <SDL.h>

#include <new>
#include <utility>

#include "GsdReader.h"
#include "NodeSystemModel.h"

bool GsdSolutionLoader::handles(const std::string& fileName) {
  return fileName.size() >= 4 && fileName.compare(fileName.size() - 4, 4, ".gsd") == 0;
}

std::shared_ptr<NodeSystemModel> GsdSolutionLoader::load(const std::string& fileName) {
  HoomdReader reader;
  if (!reader.open(fileName)) {
    if (reader.cannotOpen()) {
      // Nothing to show, but the viewer still starts: say why the scene is empty.
      SDL_Log("error: %s", reader.error().c_str());
      return std::make_shared<NodeSystemModel>();
    }
    SDL_Log("parse solution error: %s", reader.error().c_str());
    return nullptr;
  }
  const SolutionReader::Header& header = reader.header();
  auto model = std::make_shared<NodeSystemModel>();
  try {
    model->frames.reserve(reader.frameCount());
    SolutionReader::Record record;
    std::string why;
    for (size_t k = 0; k < reader.frameCount(); ++k) {
      if (!reader.read(k, record, why)) {
        SDL_Log("warning: %s; the %zu frames before it are shown", why.c_str(), k);
        model->partial = true;
        break;
      }
      Frame frame(0);
      frame.time = record.time;
      frame.nodes.swap(record.nodes);
      model->frames.push_back(std::move(frame));
    }
  } catch (const std::bad_alloc&) {
    SDL_Log("parse solution error: the solution does not fit in memory");
    return nullptr;
  }
  model->nodes.resize(header.nodeCount);
  for (size_t id = 0; id < header.nodeCount; ++id) model->nodes[id].origin = header.isOrigin[id];
  model->links = header.links;
  model->numberOfOriginNodes = header.originNodeCount;
  model->startTime = header.startTime;
  model->endTime = model->headerEndTime = header.endTime;
  model->step = header.step;
  // A trajectory cut short spans the frames it holds, as an interrupted run's .sol does.
  if (model->partial) model->endTime = model->frames.empty() ? header.startTime : reader.time(model->frames.size() - 1);
  return model;
}
