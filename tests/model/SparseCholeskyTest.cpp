// The sparse Cholesky's solves: A x = b to rounding on small (simplicial) and large (supernodal, split into
// subtrees) patterns, the same bits on any number of threads, and a matrix that is not positive definite refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "CaseTable.h"
#include "SparseCholesky.h"
#include "WorkerPool.h"

namespace {

// The graph Laplacian of a periodic side x side grid with diagonal neighbours one way (a triangular lattice's
// pattern), two unknowns a site coupled through a 2x2 block: upper triangle in compressed columns.
struct Lattice {
  size_t n = 0;
  std::vector<int> columnStart, rows;
  std::vector<double> values;
};

Lattice lattice(int side) {
  Lattice m;
  m.n = size_t(2) * side * side;
  std::vector<std::vector<std::pair<int, double>>> columns(m.n);
  const auto add = [&](int a, int b, double v) {
    if (a > b) std::swap(a, b);
    for (auto& e : columns[b])
      if (e.first == a) {
        e.second += v;
        return;
      }
    columns[b].push_back({a, v});
  };
  const auto site = [side](int i, int j) { return ((i + side) % side) * side + (j + side) % side; };
  const int steps[3][2] = {{0, 1}, {1, 0}, {1, -1}};
  for (int i = 0; i < side; ++i)
    for (int j = 0; j < side; ++j)
      for (int k = 0; k < 3; ++k) {
        const int u = site(i, j), v = site(i + steps[k][0], j + steps[k][1]);
        const double angle = 1.0471975511965976 * k, c = std::cos(angle), s = std::sin(angle);
        const double block[2][2] = {{c * c + 0.1, c * s}, {c * s, s * s + 0.1}};
        for (int r = 0; r < 2; ++r)
          for (int q = 0; q < 2; ++q) {
            add(2 * u + r, 2 * u + q, r <= q ? block[r][q] : 0.0);
            add(2 * v + r, 2 * v + q, r <= q ? block[r][q] : 0.0);
            add(2 * u + r, 2 * v + q, -block[r][q]);
          }
      }
  m.columnStart.push_back(0);
  for (size_t c = 0; c < m.n; ++c) {
    std::sort(columns[c].begin(), columns[c].end());
    for (const auto& e : columns[c]) {
      m.rows.push_back(e.first);
      m.values.push_back(e.second);
    }
    m.columnStart.push_back(static_cast<int>(m.rows.size()));
  }
  return m;
}

// ||A x - b||_inf with A from its upper triangle.
double residual(const Lattice& m, double shift, const std::vector<double>& x, const std::vector<double>& b) {
  std::vector<double> r(b);
  for (size_t c = 0; c < m.n; ++c)
    for (int e = m.columnStart[c]; e < m.columnStart[c + 1]; ++e) {
      const size_t row = m.rows[e];
      const double v = m.values[e] + (row == c ? shift : 0.0);
      r[row] -= v * x[c];
      if (row != c) r[c] -= v * x[row];
    }
  double worst = 0.0;
  for (double v : r) worst = std::max(worst, std::fabs(v));
  return worst;
}

struct SolveCase : testsupport::NamedCase {
  int side;
};

using SparseCholeskySolves = testsupport::CaseTable<SolveCase>;

TEST_P(SparseCholeskySolves, toRoundingAndToTheSameBitsOnAnyThreads) {
  const Lattice m = lattice(GetParam().side);
  const double shift = 1e-3;
  std::vector<double> b(m.n);
  for (size_t i = 0; i < m.n; ++i) b[i] = std::sin(0.37 * double(i)) + 0.5;
  std::vector<double> reference;
  for (unsigned threads : {1u, 2u, 4u, 7u}) {
    SCOPED_TRACE(threads);
    WorkerPool pool(threads);
    SparseCholesky cholesky(m.n, m.columnStart, m.rows, threads > 1 ? &pool : nullptr);
    std::memcpy(cholesky.values(), m.values.data(), m.values.size() * sizeof(double));
    ASSERT_TRUE(cholesky.factorise(shift));
    std::vector<double> x(m.n);
    cholesky.solve(b.data(), x.data());
    // The shifted Laplacian's smallest eigenvalue is the shift: x is up to 1/shift times b.
    EXPECT_LT(residual(m, shift, x, b), 1e-9);
    if (reference.empty())
      reference = x;
    else
      EXPECT_TRUE(std::memcmp(x.data(), reference.data(), x.size() * sizeof(double)) == 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SparseCholeskySolves,
                         ::testing::Values(SolveCase{"small", 4}, SolveCase{"minimumDegree", 40},
                                           SolveCase{"nestedDissection", 110}),
                         testsupport::caseName);

TEST(SparseCholesky, refusesAMatrixThatIsNotPositiveDefinite) {
  const Lattice m = lattice(30);
  SparseCholesky cholesky(m.n, m.columnStart, m.rows);
  std::memcpy(cholesky.values(), m.values.data(), m.values.size() * sizeof(double));
  EXPECT_FALSE(cholesky.factorise(-0.05));
  EXPECT_TRUE(cholesky.factorise(0.05));
}

}  // namespace
