// CHOLMOD behind a small interface: one symbolic analysis, numeric factorisations of shifted matrices, solves.
#include "SparseCholesky.h"

#include <cholmod.h>
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <new>
#include <stdexcept>

namespace {

// Below this many unknowns minimum degree orders as well as nested dissection and much faster.
const size_t kNestedDissection = 20000;

// A threaded BLAS, and CHOLMOD's own OpenMP loops, split its small dense blocks across every core and run many
// times slower than one thread, their idle threads spinning; one thread also gives the same bits under any load.
void useOneBlasThread() {
  using SetThreads = void (*)(int);
  for (const char* name :
       {"openblas_set_num_threads", "goto_set_num_threads", "MKL_Set_Num_Threads", "omp_set_num_threads"}) {
    if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, name))) set(1);
  }
  // CHOLMOD asks OpenMP for a fixed four threads; no active parallel level makes every such region serial, so
  // that no OpenMP thread is ever started to spin beside the run's own.
  if (auto set = reinterpret_cast<SetThreads>(dlsym(RTLD_DEFAULT, "omp_set_max_active_levels"))) set(0);
}

}  // namespace

struct SparseCholesky::Cholmod {
  cholmod_common common;
  cholmod_sparse* matrix = nullptr;
  cholmod_factor* factor = nullptr;
  cholmod_dense* rhs = nullptr;
  cholmod_dense* solution = nullptr;
  cholmod_dense* workY = nullptr;
  cholmod_dense* workE = nullptr;

  Cholmod() {
    cholmod_start(&common);
    // Errors are answered by the caller; CHOLMOD's own printing would go to standard output.
    common.print = 0;
    common.error_handler = nullptr;
  }
  ~Cholmod() {
    if (solution) cholmod_free_dense(&solution, &common);
    if (workY) cholmod_free_dense(&workY, &common);
    if (workE) cholmod_free_dense(&workE, &common);
    if (rhs) cholmod_free_dense(&rhs, &common);
    if (factor) cholmod_free_factor(&factor, &common);
    if (matrix) cholmod_free_sparse(&matrix, &common);
    cholmod_finish(&common);
  }
};

SparseCholesky::SparseCholesky(size_t size, const std::vector<int>& columnStart, const std::vector<int>& rows)
    : n(size), me(new Cholmod()) {
  useOneBlasThread();
  cholmod_common& c = me->common;
  staged.assign(rows.size(), 0.0);
  // The ordering is found on the pattern as given.
  cholmod_sparse* given = cholmod_allocate_sparse(n, n, rows.size(), 1, 1, 1, CHOLMOD_PATTERN, &c);
  if (!given) throw std::bad_alloc();
  std::memcpy(given->p, columnStart.data(), columnStart.size() * sizeof(int));
  std::memcpy(given->i, rows.data(), rows.size() * sizeof(int));
  c.nmethods = 1;
  c.method[0].ordering = n >= kNestedDissection ? CHOLMOD_METIS : CHOLMOD_AMD;
  c.postorder = 1;
  c.supernodal = CHOLMOD_AUTO;
  c.final_ll = 1;
  cholmod_factor* ordered = cholmod_analyze(given, &c);
  cholmod_free_sparse(&given, &c);
  if (!ordered) throw std::bad_alloc();
  order.assign(static_cast<const int*>(ordered->Perm), static_cast<const int*>(ordered->Perm) + n);
  cholmod_free_factor(&ordered, &c);
  // The matrix is then kept permuted, its lower triangle in compressed columns: factorised in its natural
  // order, CHOLMOD takes it as it is instead of permuting and transposing a copy every time.
  std::vector<int> place(n);
  for (size_t k = 0; k < n; ++k) place[order[k]] = static_cast<int>(k);
  std::vector<int> lowerStart(n + 1, 0);
  for (size_t column = 0; column < n; ++column)
    for (int e = columnStart[column]; e < columnStart[column + 1]; ++e)
      ++lowerStart[std::min(place[rows[e]], place[column]) + 1];
  for (size_t k = 0; k < n; ++k) lowerStart[k + 1] += lowerStart[k];
  me->matrix = cholmod_allocate_sparse(n, n, rows.size(), 1, 1, -1, CHOLMOD_REAL, &c);
  if (!me->matrix) throw std::bad_alloc();
  int* p = static_cast<int*>(me->matrix->p);
  int* i = static_cast<int*>(me->matrix->i);
  std::memcpy(p, lowerStart.data(), lowerStart.size() * sizeof(int));
  std::memset(me->matrix->x, 0, rows.size() * sizeof(double));
  // Each entry goes to the column of its smaller permuted index; the rows are sorted within a column after.
  target.assign(rows.size(), 0);
  std::vector<int> fill(lowerStart.begin(), lowerStart.end() - 1);
  std::vector<std::pair<int, int>> byColumn(rows.size());
  for (size_t column = 0; column < n; ++column)
    for (int e = columnStart[column]; e < columnStart[column + 1]; ++e) {
      const int a = place[rows[e]], b = place[column];
      byColumn[fill[std::min(a, b)]++] = {std::max(a, b), e};
    }
  for (size_t k = 0; k < n; ++k) std::sort(byColumn.begin() + lowerStart[k], byColumn.begin() + lowerStart[k + 1]);
  for (size_t q = 0; q < byColumn.size(); ++q) {
    i[q] = byColumn[q].first;
    target[byColumn[q].second] = static_cast<int>(q);
  }
  c.method[0].ordering = CHOLMOD_NATURAL;
  c.postorder = 0;
  // Supernodes merged more eagerly than CHOLMOD's default: the networks' many small ones cost more in calls of
  // small dense kernels than the explicit zeros that merging them stores (a fifth less time on a 2D lattice).
  c.nrelax[0] = 8;
  c.nrelax[1] = 32;
  c.nrelax[2] = 64;
  me->factor = cholmod_analyze(me->matrix, &c);
  if (!me->factor) throw std::bad_alloc();
  me->rhs = cholmod_zeros(n, 1, CHOLMOD_REAL, &c);
  if (!me->rhs) throw std::bad_alloc();
}

SparseCholesky::~SparseCholesky() = default;

double* SparseCholesky::values() { return staged.data(); }

bool SparseCholesky::factorise(double shift) {
  cholmod_common& c = me->common;
  double* x = static_cast<double*>(me->matrix->x);
  for (size_t e = 0; e < staged.size(); ++e) x[target[e]] = staged[e];
  double beta[2] = {shift, 0.0};
  // Factorises A + beta I
  const int ok = cholmod_factorize_p(me->matrix, beta, nullptr, 0, me->factor, &c);
  if (c.status == CHOLMOD_OUT_OF_MEMORY) throw std::bad_alloc();
  return ok && c.status == CHOLMOD_OK && me->factor->minor == n;
}

void SparseCholesky::solve(const double* b, double* x) {
  cholmod_common& c = me->common;
  double* permuted = static_cast<double*>(me->rhs->x);
  for (size_t k = 0; k < n; ++k) permuted[k] = b[order[k]];
  // The solution and CHOLMOD's workspace are kept from one solve to the next.
  if (!cholmod_solve2(CHOLMOD_A, me->factor, me->rhs, nullptr, &me->solution, nullptr, &me->workY, &me->workE, &c))
    throw std::bad_alloc();
  const double* solved = static_cast<const double*>(me->solution->x);
  for (size_t k = 0; k < n; ++k) x[order[k]] = solved[k];
}
