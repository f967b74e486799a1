// Solution (.sol) and layout file writers; numbers in the stream's default six-digit format.
#include "TextFileStorage.h"

#include <algorithm>
#include <cmath>
#include <iostream>

#include "OrderedFormatter.h"
#include "SystemHeader.h"
#include "WorkerPool.h"

TextFileStorage::TextFileStorage(std::shared_ptr<INodeSystem> a_system, const std::string& a_fileName, bool logon,
                                 bool append)
    : system(std::move(a_system)),
      output(a_fileName, append ? std::ios::out | std::ios::app : std::ios::out | std::ios::trunc),
      elog(logon) {
  opened = output.is_open();
  failed = !output.good();
  sizeFrame(next);
}

namespace {
// Formatted text is handed to the file once this much has gathered.
const size_t kBlockSize = 1 << 16;
// Fewest node records one formatting thread takes; a smaller frame is formatted by the writer alone.
const size_t kChunkNodes = 2048;
// Fewest nodes one thread copies from a frame: the node system's own share, so that each thread copies the nodes
// it has just integrated.
const size_t kCopyGrain = 1024;
}  // namespace

TextFileStorage::~TextFileStorage() {
  frames.stop();
  if (output.is_open()) {
    pending.writeTo(output);
    output.close();
  }
}

void TextFileStorage::writeHeader(double startTime, double endTime, double delta) {
  frames.drain();
  TextBuffer& out = pending;
  out << "start_time " << startTime << '\n';
  out << "end_time " << endTime << '\n';
  out << "step " << delta << '\n';
  writeSystemHeader(out, *system);
}

void TextFileStorage::sizeFrame(Frame& frame) const {
  const size_t count = system->getNumberOfNodes();
  frame.ids.resize(count);
  frame.states.resize(6 * count);
}

void TextFileStorage::copyInto(Frame& frame, size_t begin, size_t end) const {
  copyNodeStates(*system, begin, end, frame.states.data(), frame.ids.data());
}

void TextFileStorage::copyNodes(size_t begin, size_t end) {
  copyInto(next, begin, end);
  nextCopied.store(true, std::memory_order_relaxed);
}

bool TextFileStorage::storePoint(double time, const gsl::vector& /*coords*/) {
  if (elog) system->LogState();
  next.time = time;
  // The integration's threads have copied the nodes as they finished the step, or else the copy is made here.
  if (!nextCopied.load(std::memory_order_relaxed)) {
    const auto copy = [this](size_t begin, size_t end) { copyInto(next, begin, end); };
    if (workers)
      workers->forEach(system->getNumberOfNodes(), kCopyGrain, copy);
    else
      copy(0, system->getNumberOfNodes());
  }
  nextCopied.store(false, std::memory_order_relaxed);
  frames.hand(next);
  // Every frame `next` holds is sized for all nodes, from the first and after each swap, ready for the copies
  // the integration's threads make before the next call.
  sizeFrame(next);
  // Integrating on into a file that no longer takes the frames would only lose them.
  return good();
}

void TextFileStorage::format(const Frame& frame) {
  TextBuffer& out = pending;
  out << "\n\nframe " << frame.time;
  const size_t count = frame.ids.size();
  if (formatThreads > 1 && count >= 2 * kChunkNodes) {
    if (!formatters) {
      // One slot more than the threads, so a chunk is ready whenever a formatter frees one.
      formatters = std::make_unique<OrderedFormatter<Chunk>>(
          formatThreads, formatThreads + 2,
          [](const Chunk& chunk, TextBuffer& text) {
            const double* state = chunk.frame->states.data() + 6 * chunk.begin;
            for (size_t i = chunk.begin; i < chunk.end; ++i, state += 6)
              writeNodeRecord(text, chunk.frame->ids[i], state);
          },
          [this](TextBuffer& text) {
            text.writeTo(output);
            return output.good();
          });
    }
    // Chunks of consecutive records, a few per thread so that none waits long for the last one.
    const size_t size = std::max(kChunkNodes, (count + 4 * formatThreads - 1) / (4 * formatThreads));
    pending.writeTo(output);
    for (size_t begin = 0; begin < count; begin += size) {
      auto* slot = formatters->take();
      if (!slot) break;
      slot->item = {&frame, begin, std::min(count, begin + size)};
      formatters->hand(slot);
    }
    // The frame must stay whole until every chunk of it is written.
    if (!formatters->drain()) {
      failed = true;
      return;
    }
  } else {
    const double* state = frame.states.data();
    for (size_t i = 0; i < count; ++i, state += 6) writeNodeRecord(out, frame.ids[i], state);
    if (pending.size() >= kBlockSize) pending.writeTo(output);
  }
  if (!output.good()) failed = true;
}

void TextFileStorage::writeOne(Frame& current) {
  try {
    format(current);
  } catch (...) {
    failed = true;
  }
}

void TextFileStorage::storeProgress(double /*percentage*/) {}

bool TextFileStorage::sync() {
  // The writer is idle once drained, and no frame is handed until this returns.
  frames.drain();
  if (!output.is_open()) return false;
  pending.writeTo(output);
  output.flush();
  if (!output.good()) failed = true;
  return good();
}

bool TextFileStorage::finish() {
  frames.stop();
  if (!output.is_open()) return false;
  pending.writeTo(output);
  output.flush();
  const bool written = output.good() && !failed.load();
  output.close();
  return written && !output.fail();
}

namespace {

// Rounds to one decimal, halves away from zero, in double arithmetic so that no magnitude overflows;
// adding 0.0 turns a negative zero into 0.
double roundToTenth(double c) {
  const double tenfold = c * 10.0;
  const double rounded = tenfold >= 0 ? std::trunc(tenfold + 0.5) : std::trunc(tenfold - 0.5);
  return rounded / 10.0 + 0.0;
}

}  // namespace

bool dumpNodecoords(std::shared_ptr<INodeSystem> system, const std::string& outputFileName, bool dumpExtra) {
  std::ofstream file(outputFileName, std::ios::out | std::ios::trunc);
  if (!file) return false;
  TextBuffer out;

  const size_t linkCount = dumpExtra ? system->getNumberOfLinks() : system->getNumberOfOriginLinks();
  for (size_t i = 0; i < linkCount; ++i) {
    const auto link = dumpExtra ? system->getLink(i) : system->getOriginLink(i);
    out << link.first << ' ' << link.second << '\n';
  }

  bool first = true;
  for (size_t i = 0; i < system->getNumberOfNodes(); ++i) {
    const INode& node = system->getNodeRef(i);
    if (!dumpExtra && !node.hasAttribute(kOriginAttribute)) continue;
    if (!first) out << '\n';
    first = false;
    const dvec3 p = node.getPosition();
    out << "//NODECOORD " << node.getId() << ' ' << roundToTenth(p.x) << ' ' << roundToTenth(p.y) << ' '
        << roundToTenth(p.z);
  }
  out.writeTo(file);
  file.flush();
  const bool written = file.good();
  file.close();
  return written && !file.fail();
}

bool dumpLayout(std::shared_ptr<INodeSystem> system, const std::string& base, const char* which, bool dumpExtra) {
  const std::string name = base + "_" + which + ".layout";
  if (dumpNodecoords(std::move(system), name, dumpExtra)) return true;
  std::cout << "cannot write the layout file " << name << std::endl;
  return false;
}
