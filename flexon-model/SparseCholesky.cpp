// CHOLMOD behind a small interface: one symbolic analysis, numeric factorisations of shifted matrices, solves.
#include "SparseCholesky.h"

#include <cholmod.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <stdexcept>

#include "WorkerPool.h"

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

SparseCholesky::SparseCholesky(size_t size, const std::vector<int>& columnStart, const std::vector<int>& rows,
                               WorkerPool* a_pool)
    : n(size), me(new Cholmod()), pool(a_pool) {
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
  const double* solved = permuted;
  if (me->factor->is_super) {
    solveSupernodal(permuted);
  } else {
    // The solution and CHOLMOD's workspace are kept from one solve to the next.
    if (!cholmod_solve2(CHOLMOD_A, me->factor, me->rhs, nullptr, &me->solution, nullptr, &me->workY, &me->workE, &c))
      throw std::bad_alloc();
    solved = static_cast<const double*>(me->solution->x);
  }
  for (size_t k = 0; k < n; ++k) x[order[k]] = solved[k];
}

// The supernode loops in an AVX2 version beside the baseline one, chosen by the loader. ThreadSanitizer's runtime
// is not ready when the loader makes that choice at start, so its builds keep the baseline alone.
#if defined(__SANITIZE_THREAD__)
#define VECTOR_CLONES
#else
#define VECTOR_CLONES __attribute__((target_clones("avx2", "default")))
#endif

namespace {

// The factor's supernodes as CHOLMOD lays them out: columns [super[s], super[s + 1]), their rows
// rows[rowStart[s]] ... (the columns' own first), the values column by column from values[valueStart[s]].
struct Supernodes {
  const int* super;
  const int* rowStart;
  const int* valueStart;
  const int* rows;
  const double* values;
  explicit Supernodes(const cholmod_factor* L)
      : super(static_cast<const int*>(L->super)),
        rowStart(static_cast<const int*>(L->pi)),
        valueStart(static_cast<const int*>(L->px)),
        rows(static_cast<const int*>(L->s)),
        values(static_cast<const double*>(L->x)) {}
  int columns(size_t s) const { return super[s + 1] - super[s]; }
  int height(size_t s) const { return rowStart[s + 1] - rowStart[s]; }
};

// L z = y on supernode s: its rows gathered into t, its columns eliminated, the rows scattered back; the rows
// above the subtree (top[row] >= 0) go to `updates` instead, as additions.
VECTOR_CLONES void forwardSupernode(const Supernodes& L, size_t s, double* y, double* t, const int* top,
                                    double* updates) {
  const int first = L.super[s], columns = L.columns(s), height = L.height(s);
  const int* r = L.rows + L.rowStart[s];
  const double* v = L.values + L.valueStart[s];
  for (int i = 0; i < columns; ++i) t[i] = y[first + i];
  for (int i = columns; i < height; ++i) t[i] = updates && top[r[i]] >= 0 ? 0.0 : y[r[i]];
  for (int j = 0; j < columns; ++j) {
    const double* column = v + size_t(j) * height;
    const double tj = t[j] / column[j];
    t[j] = tj;
    for (int i = j + 1; i < height; ++i) t[i] -= column[i] * tj;
  }
  for (int i = 0; i < columns; ++i) y[first + i] = t[i];
  for (int i = columns; i < height; ++i) {
    if (updates && top[r[i]] >= 0)
      updates[top[r[i]]] += t[i];
    else
      y[r[i]] = t[i];
  }
}

// L^T x = z on supernode s, every row below its columns solved already.
VECTOR_CLONES void backwardSupernode(const Supernodes& L, size_t s, double* y, double* t) {
  const int first = L.super[s], columns = L.columns(s), height = L.height(s);
  const int* r = L.rows + L.rowStart[s];
  const double* v = L.values + L.valueStart[s];
  for (int i = 0; i < height; ++i) t[i] = y[r[i]];
  for (int j = columns; j-- > 0;) {
    const double* column = v + size_t(j) * height;
    double sum[4] = {0.0, 0.0, 0.0, 0.0};
    int i = j + 1;
    for (; i + 4 <= height; i += 4)
      for (int q = 0; q < 4; ++q) sum[q] += column[i + q] * t[i + q];
    for (; i < height; ++i) sum[0] += column[i] * t[i];
    t[j] = (t[j] - ((sum[0] + sum[1]) + (sum[2] + sum[3]))) / column[j];
  }
  for (int j = 0; j < columns; ++j) y[first + j] = t[j];
}

}  // namespace

void SparseCholesky::makeSolvePlan() {
  const cholmod_factor* factor = me->factor;
  const Supernodes L(factor);
  const int supernodes = static_cast<int>(factor->nsuper);
  std::vector<int> owner(n), parent(supernodes, -1), count(supernodes, 1);
  std::vector<double> below(supernodes, 0.0);
  double total = 0.0;
  plan.tallest = 0;
  for (int s = 0; s < supernodes; ++s)
    for (int k = L.super[s]; k < L.super[s + 1]; ++k) owner[k] = s;
  for (int s = 0; s < supernodes; ++s) {
    const int columns = L.columns(s), height = L.height(s);
    plan.tallest = std::max(plan.tallest, size_t(height));
    if (height > columns) parent[s] = owner[L.rows[L.rowStart[s] + columns]];
    below[s] += double(columns) * height;
    total += double(columns) * height;
    // Supernodes come in postorder: a subtree is the run of supernodes that ends at its root.
    if (parent[s] >= 0) {
      below[parent[s]] += below[s];
      count[parent[s]] += count[s];
    }
  }
  // The subtrees of at most a sixteenth of the factor whose parents hold more, each a run ending at its root.
  const double share = total / 16.0;
  plan.tasks.clear();
  plan.topSupernodes.clear();
  std::vector<char> inTask(supernodes, 0);
  for (int s = 0; s < supernodes; ++s)
    if (below[s] <= share && (parent[s] < 0 || below[parent[s]] > share)) {
      plan.tasks.emplace_back(s + 1 - count[s], s + 1);
      std::fill(inTask.begin() + (s + 1 - count[s]), inTask.begin() + (s + 1), 1);
    }
  plan.topIndex.assign(n, -1);
  plan.topColumns.clear();
  for (int s = 0; s < supernodes; ++s) {
    if (inTask[s]) continue;
    plan.topSupernodes.push_back(s);
    for (int k = L.super[s]; k < L.super[s + 1]; ++k) {
      plan.topIndex[k] = static_cast<int>(plan.topColumns.size());
      plan.topColumns.push_back(k);
    }
  }
  plan.updates.assign(plan.tasks.size() * plan.topColumns.size(), 0.0);
  plan.scratch.assign((plan.tasks.size() + 1) * plan.tallest, 0.0);
  plan.made = true;
}

void SparseCholesky::solveSupernodal(double* y) {
  if (!plan.made) makeSolvePlan();
  const Supernodes L(me->factor);
  const size_t tasks = plan.tasks.size(), tops = plan.topColumns.size();
  const int* top = plan.topIndex.data();
  double* const topScratch = plan.scratch.data() + tasks * plan.tallest;
  // The subtrees taken one at a time by whichever thread is free: each writes only its own rows and updates.
  const auto parallel = [this](size_t count, const auto& each) {
    if (!pool || pool->size() < 2 || count < 2) {
      each(0, count);
      return;
    }
    std::atomic<size_t> next{0};
    pool->forEachThread([&](unsigned) {
      for (size_t k = next++; k < count; k = next++) each(k, k + 1);
    });
  };
  const auto forward = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) {
      double* updates = plan.updates.data() + k * tops;
      std::fill(updates, updates + tops, 0.0);
      double* t = plan.scratch.data() + k * plan.tallest;
      for (int s = plan.tasks[k].first; s < plan.tasks[k].second; ++s) forwardSupernode(L, s, y, t, top, updates);
    }
  };
  const auto backward = [&](size_t from, size_t to) {
    for (size_t k = from; k < to; ++k) {
      double* t = plan.scratch.data() + k * plan.tallest;
      for (int s = plan.tasks[k].second; s-- > plan.tasks[k].first;) backwardSupernode(L, s, y, t);
    }
  };
  parallel(tasks, forward);
  // The subtrees' updates of the columns above them, added in the subtrees' order.
  for (size_t k = 0; k < tasks; ++k) {
    const double* updates = plan.updates.data() + k * tops;
    for (size_t i = 0; i < tops; ++i) y[plan.topColumns[i]] += updates[i];
  }
  for (int s : plan.topSupernodes) forwardSupernode(L, s, y, topScratch, top, nullptr);
  for (size_t i = plan.topSupernodes.size(); i-- > 0;) backwardSupernode(L, plan.topSupernodes[i], y, topScratch);
  parallel(tasks, backward);
}
