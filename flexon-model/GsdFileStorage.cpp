// GSD solution storage: frames copied from the nodes, converted and written on a second thread.
#include "GsdFileStorage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <glm/geometric.hpp>
#include <glm/matrix.hpp>

#include "Constraints/StrainForce.h"
#include "NodeSystemImpl.h"
#include "WorkerPool.h"

namespace {

// Fewest nodes one thread copies from a frame: the node system's own share, so that each thread copies the nodes
// it has just integrated.
const size_t kCopyGrain = 1024;
using Type = GsdWriter::Type;

// Names as the hoomd schema stores them: a T x L array of int8, each ended and padded by 0 bytes.
std::vector<int8_t> typeNames(const std::vector<std::string>& names, uint32_t& width) {
  width = 1;
  for (const std::string& n : names) width = std::max<uint32_t>(width, static_cast<uint32_t>(n.size() + 1));
  std::vector<int8_t> table(names.size() * width, 0);
  for (size_t i = 0; i < names.size(); ++i) std::memcpy(table.data() + i * width, names[i].data(), names[i].size());
  return table;
}

}  // namespace

GsdFileStorage::GsdFileStorage(std::shared_ptr<INodeSystem> a_system, const std::string& a_fileName, double a_delta,
                               bool logon, bool append)
    : system(std::move(a_system)), delta(a_delta), elog(logon), nodeCount(system->getNumberOfNodes()) {
  const size_t links = system->getNumberOfLinks();
  group.resize(2 * links);
  for (size_t i = 0; i < links; ++i) {
    const auto link = system->getLink(i);
    group[2 * i] = static_cast<uint32_t>(link.first);
    group[2 * i + 1] = static_cast<uint32_t>(link.second);
  }
  findLinkLaws();
  positions.resize(3 * nodeCount);
  if (periodicBox) images.resize(3 * nodeCount);
  velocities.resize(3 * nodeCount);
  tensions.resize(laws.size());
  sizeFrame(next);
  if (nodeCount > 0xffffffffu || links > 0xffffffffu) {
    message = a_fileName + ": more nodes or links than a GSD file's 32-bit ids can name";
    failed = true;
    return;
  }
  opened = append ? gsd.reopen(a_fileName, "flexon-model", "hoomd", GsdWriter::version(1, 4))
                  : gsd.create(a_fileName, "flexon-model", "hoomd", GsdWriter::version(1, 4));
  // Frames after the checkpoint's were cut away; those before it are named again, in the order written.
  while (opened && append && !gsd.skippedAll()) opened = writeFrame(nullptr, true);
  if (!opened) {
    message = gsd.error();
    failed = true;
  }
}

GsdFileStorage::~GsdFileStorage() {
  frames.stop();
  if (opened && !closed) close();
}

void GsdFileStorage::findLinkLaws() {
  const auto* impl = dynamic_cast<const NodeSystemImpl*>(system.get());
  if (!impl) return;
  const size_t links = group.size() / 2;
  const auto& springs = impl->getSprings();
  const auto& chains = impl->getWormLikeChains();
  // The builder puts one spring on every link it builds, in the same order.
  const auto matches = [&](const auto& list) {
    if (list.size() != links) return false;
    for (size_t i = 0; i < links; ++i)
      if (list[i].first != group[2 * i] || list[i].second != group[2 * i + 1]) return false;
    return true;
  };
  if (links > 0 && matches(springs)) {
    for (const SpringLaw& law : springs) laws.push_back({&law, nullptr});
    imageShifts = impl->springShifts();
  } else if (links > 0 && matches(chains)) {
    for (const WormLikeChainLaw& law : chains) laws.push_back({nullptr, &law});
    imageShifts = impl->chainShifts();
  }
  // A periodic network's frames carry its cell instead of a box that encloses it.
  if (impl->periodic()) periodicBox = impl->getBox();
}

void GsdFileStorage::sizeFrame(Frame& frame) const { frame.states.resize(6 * nodeCount); }

void GsdFileStorage::copyNodes(size_t begin, size_t end) {
  copyNodeStates(*system, begin, end, next.states.data());
  nextCopied.store(true, std::memory_order_relaxed);
}

bool GsdFileStorage::storePoint(double time, const gsl::vector& /*coords*/) {
  if (elog) system->LogState();
  next.time = time;
  next.grip = system->getGrip()->getForce();
  if (!nextCopied.load(std::memory_order_relaxed)) {
    const auto copy = [this](size_t begin, size_t end) { copyNodeStates(*system, begin, end, next.states.data()); };
    if (workers)
      workers->forEach(nodeCount, kCopyGrain, copy);
    else
      copy(0, nodeCount);
  }
  nextCopied.store(false, std::memory_order_relaxed);
  frames.hand(next);
  sizeFrame(next);
  return good();
}

bool GsdFileStorage::writeFrame(const Frame* frame, bool skipping) {
  const auto chunk = [&](const char* name, Type type, uint64_t n, uint32_t m, const void* data) {
    return skipping ? gsd.skip(name, type, n, m) : gsd.write(name, type, n, m, data);
  };
  const uint64_t step = gsd.frames();
  float box[6] = {0, 0, 0, 0, 0, 0};
  double time = 0.0;
  dvec3 grip(0.0);
  if (!skipping) {
    const double* s = frame->states.data();
    const dvec3 centre =
        periodicBox ? 0.5 * (periodicBox->cellVector(0) + periodicBox->cellVector(1) + periodicBox->cellVector(2))
                    : dvec3(0.0);
    // The cell's inverse once a frame, not once a node.
    const glm::dmat3 basis = periodicBox ? periodicBox->imageBasis() : glm::dmat3(1.0);
    const glm::dmat3 inverse = glm::inverse(basis);
    dvec3 lo(0.0), hi(0.0);
    if (nodeCount > 0) lo = hi = dvec3(s[0], s[1], s[2]);
    for (size_t i = 0; i < nodeCount; ++i, s += 6) {
      for (int k = 0; k < 3; ++k) {
        lo[k] = std::min(lo[k], s[k]);
        hi[k] = std::max(hi[k], s[k]);
        positions[3 * i + k] = static_cast<float>(s[k]);
        velocities[3 * i + k] = static_cast<float>(s[3 + k]);
      }
      if (periodicBox) {
        // hoomd's particles lie in its box about the origin; the image flags count the cells taken off.
        glm::ivec3 cells;
        const dvec3 inside =
            wrapIntoCell(dvec3(s[0], s[1], s[2]), dvec3(0.0), basis, inverse, periodicBox->periodic, cells) - centre;
        for (int k = 0; k < 3; ++k) {
          positions[3 * i + k] = static_cast<float>(inside[k]);
          images[3 * i + k] = cells[k];
        }
      }
    }
    // A box about the origin, each side twice the farthest extent plus a margin that outlasts the rounding to
    // float; a single point at 0 gets 0.05.
    const dvec3 size = hi - lo;
    double largest = 0.0;
    for (int k = 0; k < 3; ++k) largest = std::max({largest, std::abs(lo[k]), std::abs(hi[k])});
    double margin = std::max(0.05 * std::max({size.x, size.y, size.z}), 1e-4 * largest);
    if (margin == 0.0) margin = 0.05;
    for (int k = 0; k < 3; ++k)
      box[k] = static_cast<float>(2.0 * (std::max(std::abs(lo[k] - margin), std::abs(hi[k] + margin))));
    // The tension along each link, positive when stretched, as its spring applies it: none for coinciding ends.
    // In a periodic box the link's far end is at its image.
    const double* state = frame->states.data();
    for (size_t i = 0; i < laws.size(); ++i) {
      const double* a = state + 6 * group[2 * i];
      const double* b = state + 6 * group[2 * i + 1];
      dvec3 d = dvec3(b[0], b[1], b[2]) - dvec3(a[0], a[1], a[2]);
      if (i < imageShifts.size()) d += imageShifts[i];
      const double L = glm::length(d);
      double along = 0.0, f = 0.0;
      if (L != 0.0 && laws[i].spring) laws[i].spring->tangent(L, along, f);
      if (L != 0.0 && laws[i].chain) laws[i].chain->tangent(L, along, f);
      tensions[i] = static_cast<float>(f);
    }
    if (periodicBox) {
      // hoomd's tilt factors are the LAMMPS tilts over the length of the axis they tilt into
      const PeriodicBox& p = *periodicBox;
      box[0] = static_cast<float>(p.size.x);
      box[1] = static_cast<float>(p.size.y);
      box[2] = static_cast<float>(p.size.z);
      box[3] = static_cast<float>(p.size.y != 0.0 ? p.tilt.x / p.size.y : 0.0);
      box[4] = static_cast<float>(p.size.z != 0.0 ? p.tilt.y / p.size.z : 0.0);
      box[5] = static_cast<float>(p.size.z != 0.0 ? p.tilt.z / p.size.z : 0.0);
    }
    // The frame holds the state at the end of its step.
    time = frame->time + delta;
    grip = frame->grip;
  }
  bool ok =
      chunk("configuration/step", Type::UInt64, 1, 1, &step) && chunk("configuration/box", Type::Float, 6, 1, box);
  const uint32_t links = static_cast<uint32_t>(group.size() / 2);
  if (ok && step == 0) {
    const uint8_t dimensions = 3;
    const uint32_t count = static_cast<uint32_t>(nodeCount);
    std::vector<uint32_t> typeids(skipping ? 0 : nodeCount);
    for (size_t i = 0; i < typeids.size(); ++i)
      typeids[i] = system->getNodeRef(i).hasAttribute(kOriginAttribute) ? 0 : 1;
    uint32_t width = 0;
    const std::vector<int8_t> particleTypes = typeNames({"origin", "extra"}, width);
    ok = chunk("configuration/dimensions", Type::UInt8, 1, 1, &dimensions) &&
         chunk("particles/N", Type::UInt32, 1, 1, &count) &&
         chunk("particles/types", Type::Int8, 2, width, particleTypes.data()) &&
         chunk("particles/typeid", Type::UInt32, nodeCount, 1, typeids.data());
    std::vector<uint32_t> bondTypes(skipping ? 0 : links);
    for (size_t b = 0; b < bondTypes.size(); ++b)
      bondTypes[b] = typeids[group[2 * b]] == 0 && typeids[group[2 * b + 1]] == 0 ? 1 : 0;
    const std::vector<int8_t> bondNames = typeNames({"extra", "origin"}, width);
    ok = ok && chunk("bonds/N", Type::UInt32, 1, 1, &links) &&
         chunk("bonds/types", Type::Int8, 2, width, bondNames.data());
    // A chunk holds at least one value: without links, bonds/N says there are none.
    if (links > 0)
      ok = ok && chunk("bonds/typeid", Type::UInt32, links, 1, bondTypes.data()) &&
           chunk("bonds/group", Type::UInt32, links, 2, group.data());
  }
  if (nodeCount > 0)
    ok = ok && chunk("particles/position", Type::Float, nodeCount, 3, positions.data()) &&
         chunk("particles/velocity", Type::Float, nodeCount, 3, velocities.data());
  if (nodeCount > 0 && periodicBox) ok = ok && chunk("particles/image", Type::Int32, nodeCount, 3, images.data());
  const double gripForce[3] = {grip.x, grip.y, grip.z};
  ok = ok && chunk("log/flexon/time", Type::Double, 1, 1, &time) &&
       chunk("log/flexon/grip_force", Type::Double, 3, 1, gripForce);
  if (!laws.empty()) ok = ok && chunk("log/bonds/tension", Type::Float, laws.size(), 1, tensions.data());
  if (!ok) return false;
  gsd.endFrame();
  return true;
}

void GsdFileStorage::writeOne(Frame& current) {
  if (failed.load()) return;
  bool written = false;
  try {
    written = writeFrame(&current, false);
  } catch (...) {
    written = false;
  }
  if (!written) {
    if (message.empty()) message = gsd.error();
    failed = true;
  }
}

bool GsdFileStorage::sync() {
  // The writer is idle once drained, and no frame is handed until this returns.
  frames.drain();
  if (!good()) return false;
  if (!gsd.flush()) {
    message = gsd.error();
    failed = true;
  }
  return good();
}

bool GsdFileStorage::close() {
  closed = true;
  if (gsd.close()) return true;
  if (message.empty()) message = gsd.error();
  failed = true;
  return false;
}

bool GsdFileStorage::finish() {
  frames.stop();
  if (!opened) return false;
  const bool wasGood = good();
  if (!closed && !close()) return false;
  return wasGood;
}
