// Sparse Cholesky factorisation of a symmetric matrix with a fixed pattern, refactorised as its values change.
// The pattern is the upper triangle in compressed columns; the ordering (nested dissection for large systems,
// minimum degree for small ones), the permuted copy's pattern and the symbolic analysis are done once. A matrix
// that is not positive definite is reported, not factorised, so that the caller can shift it.
#pragma once

#include <cstddef>
#include <memory>
#include <utility>
#include <vector>

class WorkerPool;

class SparseCholesky {
 public:
  // columnStart has size + 1 entries; the rows of column j are rows[columnStart[j]] ... in increasing order,
  // none above j. The solves run on the pool's threads when there is one, to the same bits as on one.
  SparseCholesky(size_t size, const std::vector<int>& columnStart, const std::vector<int>& rows,
                 WorkerPool* pool = nullptr);
  ~SparseCholesky();
  SparseCholesky(const SparseCholesky&) = delete;
  SparseCholesky& operator=(const SparseCholesky&) = delete;

  // The values of the pattern's entries, in its order, to be set before factorise.
  double* values();
  // Factorises the matrix plus shift times the identity; false when that is not positive definite.
  bool factorise(double shift);
  // x = A^-1 b for the last successful factorisation; b and x hold size() values and may not overlap.
  void solve(const double* b, double* x);
  size_t size() const { return n; }

 private:
  struct Cholmod;
  size_t n;
  std::unique_ptr<Cholmod> me;
  // the values in the given pattern's order, the ordering found for it (row k of the permuted matrix is row
  // order[k]), and where each given entry goes in the permuted lower triangle
  std::vector<double> staged;
  std::vector<int> order, target;

  // The supernodal solves: the elimination tree's subtrees below a fixed share of the factor (the same for any
  // thread count) are solved each on its own, their updates of the rows above kept apart and added in the
  // subtrees' order; the supernodes above them are solved on one thread.
  struct SolvePlan {
    bool made = false;
    // each subtree's supernodes [first, second), and the supernodes above every subtree in order
    std::vector<std::pair<int, int>> tasks;
    std::vector<int> topSupernodes;
    // the columns of the supernodes above, and each column's index among them (-1 for the others)
    std::vector<int> topColumns, topIndex;
    size_t tallest = 0;
    // each subtree's updates of the columns above, and scratch of the tallest supernode per subtree and above
    std::vector<double> updates, scratch;
  };
  void makeSolvePlan();
  void solveSupernodal(double* y);
  WorkerPool* pool;
  SolvePlan plan;
};
