// The parallel plan of a node system's own laws. The nodes are split into one contiguous range per thread, and
// each thread finds the laws whose nodes all lie in its range, adding their forces straight into its nodes in
// the serial order. A node that a law crossing two ranges touches is a boundary node: every law puts its force
// on it into a slot, and the node sums its slots in the serial order after all threads are done. Every node so
// sums the same terms in the same order as one thread would, whatever the number of threads.
#pragma once

#include <cstddef>
#include <vector>

#include "Constraints/SpringForce.h"
#include "Constraints/TorsionSpringForce.h"
#include "Constraints/WormLikeChainForce.h"
#include "INode.h"

class Node;
class ResistanceForce;
class WorkerPool;

class ForcePlan {
 public:
  // Whether the plan was made for this many laws of each kind, nodes and threads.
  bool fits(size_t springs, size_t chains, size_t joints, size_t nodes, unsigned parts) const;
  // Plans the laws over `nodes` nodes for `parts` threads.
  void make(const std::vector<SpringLaw>& springs, const std::vector<WormLikeChainLaw>& wormLikeChains,
            const std::vector<TorsionSpringLaw>& torsionSprings, size_t nodes, unsigned parts);
  // Applies every law, then each of `drags` to every node, on the pool's threads, one range a thread.
  void act(Node* nodes, const std::vector<SpringLaw>& springs, const std::vector<WormLikeChainLaw>& wormLikeChains,
           const std::vector<TorsionSpringLaw>& torsionSprings, const std::vector<const ResistanceForce*>& drags,
           WorkerPool& workers);

 private:
  std::vector<dvec3> springSlots, chainSlots, jointSlots;
  // terms[start[n]] ... terms[start[n + 1] - 1]: the slots of node n, in the serial order
  std::vector<size_t> start;
  std::vector<const dvec3*> terms;
  std::vector<char> boundary;
  std::vector<size_t> boundaryNodes;
  // Range p of the nodes is [nodeStart[p], nodeStart[p + 1]); its springs are springOrder[springStart[p]] up
  // to springOrder[springStart[p + 1] - 1], in build order, and likewise for the chains and joints.
  std::vector<size_t> nodeStart, springStart, chainStart, jointStart;
  std::vector<size_t> springOrder, chainOrder, jointOrder;
  size_t springs = 0, chains = 0, joints = 0, nodes = 0;
  unsigned parts = 0;
};
