// Sparse Cholesky factorisation of a symmetric matrix with a fixed pattern, refactorised as its values change.
// The pattern is the upper triangle in compressed columns; the ordering (nested dissection for large systems,
// minimum degree for small ones), the permuted copy's pattern and the symbolic analysis are done once. A matrix that is
// not positive definite is reported, not factorised, so that the caller can shift it.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

class SparseCholesky {
 public:
  // columnStart has size + 1 entries; the rows of column j are rows[columnStart[j]] ... in increasing order,
  // none above j.
  SparseCholesky(size_t size, const std::vector<int>& columnStart, const std::vector<int>& rows);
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
};
