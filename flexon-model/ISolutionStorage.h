// A sink for integration results: takes every step and may stop the run.
#pragma once

#include <cstddef>

#include "VectorMath.h"

class WorkerPool;

class ISolutionStorage {
 public:
  virtual ~ISolutionStorage() = default;
  // Takes one integrated step (time at the start of the step, state after it); false stops the integration.
  virtual bool storePoint(double time, const gsl::vector& coords) = 0;
  // Told once the end time is reached, always with 1.0.
  virtual void storeProgress(double percentage) = 0;
  // The threads of the integration while it runs (null after it), for work on the state of every step.
  virtual void useWorkers(WorkerPool* /*pool*/) {}
  // Copies the states that nodes [begin, end) hold now, at the end of a step, for the storePoint of that step.
  // The integration calls it from its threads on disjoint ranges that cover every node, or not at all for the
  // step; the storage then copies for itself.
  virtual void copyNodes(size_t /*begin*/, size_t /*end*/) {}
  // Puts every step stored so far into the files, for a checkpoint to record their lengths; false when a write
  // failed.
  virtual bool sync() { return true; }
};
