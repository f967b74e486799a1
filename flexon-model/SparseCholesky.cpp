// CHOLMOD behind a small interface: one symbolic analysis, numeric factorisations of shifted matrices, solves.
#include "SparseCholesky.h"

#include <cholmod.h>
#include <dlfcn.h>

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

  Cholmod() {
    cholmod_start(&common);
    // Errors are answered by the caller; CHOLMOD's own printing would go to standard output.
    common.print = 0;
    common.error_handler = nullptr;
  }
  ~Cholmod() {
    if (solution) cholmod_free_dense(&solution, &common);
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
  me->matrix = cholmod_allocate_sparse(n, n, rows.size(), 1, 1, 1, CHOLMOD_REAL, &c);
  if (!me->matrix) throw std::bad_alloc();
  std::memcpy(me->matrix->p, columnStart.data(), columnStart.size() * sizeof(int));
  std::memcpy(me->matrix->i, rows.data(), rows.size() * sizeof(int));
  std::memset(me->matrix->x, 0, rows.size() * sizeof(double));
  c.nmethods = 1;
  c.method[0].ordering = n >= kNestedDissection ? CHOLMOD_METIS : CHOLMOD_AMD;
  c.postorder = 1;
  c.supernodal = CHOLMOD_AUTO;
  c.final_ll = 1;
  me->factor = cholmod_analyze(me->matrix, &c);
  if (!me->factor) throw std::bad_alloc();
  me->rhs = cholmod_zeros(n, 1, CHOLMOD_REAL, &c);
  if (!me->rhs) throw std::bad_alloc();
}

SparseCholesky::~SparseCholesky() = default;

double* SparseCholesky::values() { return static_cast<double*>(me->matrix->x); }

bool SparseCholesky::factorise(double shift) {
  cholmod_common& c = me->common;
  double beta[2] = {shift, 0.0};
  // Factorises A + beta I
  const int ok = cholmod_factorize_p(me->matrix, beta, nullptr, 0, me->factor, &c);
  if (c.status == CHOLMOD_OUT_OF_MEMORY) throw std::bad_alloc();
  return ok && c.status == CHOLMOD_OK && me->factor->minor == n;
}

void SparseCholesky::solve(const double* b, double* x) {
  cholmod_common& c = me->common;
  std::memcpy(me->rhs->x, b, n * sizeof(double));
  if (me->solution) cholmod_free_dense(&me->solution, &c);
  me->solution = cholmod_solve(CHOLMOD_A, me->factor, me->rhs, &c);
  if (!me->solution) throw std::bad_alloc();
  std::memcpy(x, me->solution->x, n * sizeof(double));
}
