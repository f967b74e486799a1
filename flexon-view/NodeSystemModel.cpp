// Reader of the solver's .sol files.
#include "NodeSystemModel.h"

#include <SDL.h>

#include <cmath>
#include <new>
#include <string>
#include <utility>

#include "BoxFile.h"
#include "GsdSolutionLoader.h"
#include "SolutionReader.h"

// Turns a solution file or stream into a model in memory. Names ending in .gsd go to
// GsdSolutionLoader; other files and both stream entries open a SolutionReader and share read(),
// which pulls the frames first and copies the header afterwards. Only the .sol file route looks
// for a box.
std::shared_ptr<NodeSystemModel> NodeSystemModel::createFromFile(const char* fileName) {
  if (GsdSolutionLoader::handles(fileName)) return GsdSolutionLoader::load(fileName);
  SolutionReader reader;
  reader.open(fileName, SolutionReader::Format::Solution);
  // Just the unopenable file ends here; another error held by the reader is logged by read(),
  // which then returns null.
  if (reader.cannotOpen()) {
    // Nothing to show, but the viewer still starts: say why the scene is empty.
    SDL_Log("error: %s", reader.error().c_str());
    return std::make_shared<NodeSystemModel>();
  }
  auto model = read(reader);
  if (model) {
    const std::string boxFile = boxFileFor(fileName);
    PeriodicBox box;
    std::string why;
    // An empty side file name counts as Absent, which passes without a message.
    const BoxFileStatus status = boxFile.empty() ? BoxFileStatus::Absent : readBoxFile(boxFile, box, why);
    if (status == BoxFileStatus::Read) model->setBox(box);
    if (status == BoxFileStatus::Invalid) SDL_Log("warning: %s; the solution is shown without a box", why.c_str());
  }
  return model;
}

std::shared_ptr<NodeSystemModel> NodeSystemModel::createFromStream(std::istream& in, size_t sizeInBytes) {
  SolutionReader reader;
  reader.open(in, sizeInBytes, SolutionReader::Format::Solution, SolutionReader::Scan::Blocks);
  return read(reader);
}

std::shared_ptr<NodeSystemModel> NodeSystemModel::createFromStreamByExtraction(std::istream& in, size_t sizeInBytes) {
  SolutionReader reader;
  reader.open(in, sizeInBytes, SolutionReader::Format::Solution, SolutionReader::Scan::Extraction);
  return read(reader);
}

std::shared_ptr<NodeSystemModel> NodeSystemModel::read(SolutionReader& reader) {
  auto model = std::make_shared<NodeSystemModel>();
  try {
    // Inside the try because the reservation itself can run out of memory.
    model->frames.reserve(reader.recordCountHint());
    SolutionReader::Record record;
    while (reader.next(record)) {
      Frame frame(0);
      frame.time = record.time;
      // The swap hands over the node array without copying it and leaves the record an empty one.
      frame.nodes.swap(record.nodes);
      model->frames.push_back(std::move(frame));
    }
  } catch (const std::bad_alloc&) {
    SDL_Log("parse solution error: the solution does not fit in memory");
    return nullptr;
  }
  // The loop ends the same way at the end of input and on an error, so the error text decides; on
  // an error the frames already read are dropped with the model.
  if (!reader.error().empty()) {
    SDL_Log("parse solution error: %s", reader.error().c_str());
    return nullptr;
  }
  const SolutionReader::Header& header = reader.header();
  model->nodes.resize(header.nodeCount);
  for (size_t id = 0; id < header.nodeCount; ++id) model->nodes[id].origin = header.isOrigin[id];
  model->links = header.links;
  model->numberOfOriginNodes = header.originNodeCount;
  model->startTime = header.startTime;
  model->endTime = model->headerEndTime = header.endTime;
  model->step = header.step;
  if (reader.partial()) {
    // An interrupted run: play the frames that were written over the time they cover, not the planned span.
    model->partial = true;
    // A NaN, infinite or non-positive step adds nothing. With a last frame at 2.0 and a step of
    // 0.5, endTime becomes 2.5 while headerEndTime keeps the planned end.
    const double step = std::isfinite(header.step) && header.step > 0.0 ? header.step : 0.0;
    model->endTime = reader.lastTime() + step;
  }
  return model;
}
