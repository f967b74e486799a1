// The animation run's GSD storage (--output-format=gsd): one frame of a hoomd-schema GSD file per step.
//
// Frame 0 holds the topology, which later frames take from it: particles/N, particles/types ("origin",
// "extra") and typeid, bonds/N, bonds/types ("extra": through or to an extra node, "origin": joining two
// origin nodes) with bonds/typeid and bonds/group, the built links in their order. Every frame holds
// configuration/step (the frame's index), configuration/box (about the origin, enclosing every node with a
// margin, tilt 0; a periodic network's cell, its positions wrapped into it with particles/image), particles/position
// and particles/velocity in float32, and as log quantities the physical time (log/flexon/time: the time the step began
// plus the step), the grip's force (log/flexon/grip_force, 3 doubles) and every link's tension (log/bonds/tension,
// float32, positive when stretched) from the node system's own springs. A stopped or diverged run closes the file with
// the frames written so far; a run that goes on from a checkpoint names the frames already in the file again and writes
// on after them.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "FrameWriter.h"
#include "GsdWriter.h"
#include "INodeSystem.h"
#include "ISolutionStorage.h"

class WorkerPool;
struct PeriodicBox;
struct SpringLaw;
struct WormLikeChainLaw;

class GsdFileStorage : public ISolutionStorage {
 public:
  // Creates (truncates) the file, or with `append` reopens a restarted run's own, whose frames must end where
  // the checkpoint cut it; good() tells whether that worked, error() why not. `delta` is the run's step.
  GsdFileStorage(std::shared_ptr<INodeSystem> a_system, const std::string& a_fileName, double a_delta, bool logon,
                 bool append = false);
  ~GsdFileStorage() override;
  GsdFileStorage(const GsdFileStorage&) = delete;
  GsdFileStorage& operator=(const GsdFileStorage&) = delete;

  // Takes one frame from the nodes' own state, to be converted and written while the integration goes on;
  // false once the file can no longer be written.
  bool storePoint(double time, const gsl::vector& coords) override;
  void useWorkers(WorkerPool* pool) override { workers = pool; }
  void copyNodes(size_t begin, size_t end) override;
  void storeProgress(double /*percentage*/) override {}
  bool sync() override;

  // The file was created and every write so far went through.
  bool good() const { return opened && !failed.load(); }
  const std::string& error() const { return message; }
  // Writes what is left, then the index, and closes the file; false when anything written was lost.
  bool finish();

 private:
  struct Frame {
    double time = 0.0;
    dvec3 grip{0.0};
    std::vector<double> states;  // x y z vx vy vz per node
  };
  // The built links' laws, for the tensions: a linear or a worm-like-chain spring each.
  struct LinkLaw {
    const SpringLaw* spring;
    const WormLikeChainLaw* chain;
  };
  void findLinkLaws();
  void sizeFrame(Frame& frame) const;
  // Writes the chunks of one frame; with `skipping`, names those of a frame already in the file instead.
  bool writeFrame(const Frame* frame, bool skipping);
  // Writes one frame, on the writer thread.
  void writeOne(Frame& frame);
  bool close();

  std::shared_ptr<INodeSystem> system;
  double delta;
  bool elog;
  size_t nodeCount;
  std::vector<uint32_t> group;  // the links' ends, two per link
  std::vector<LinkLaw> laws;    // empty when the system's links have no laws to read
  // in a periodic box: each link's far-end shift, and the cell the frames carry
  std::vector<dvec3> imageShifts;
  const PeriodicBox* periodicBox = nullptr;
  GsdWriter gsd;
  bool opened = false;
  bool closed = false;
  std::atomic<bool> failed{false};
  std::string message;
  WorkerPool* workers = nullptr;

  // The arrays of one frame in the file's types, reused from frame to frame.
  std::vector<float> positions, velocities, tensions;
  std::vector<int32_t> images;

  // The frame the integration fills.
  Frame next;
  std::atomic<bool> nextCopied{false};
  // A second thread writes each frame; one frame waits while it works on another. Last, so that it stops first.
  FrameWriter<Frame> frames{[this](Frame& frame) { writeOne(frame); }};
};
