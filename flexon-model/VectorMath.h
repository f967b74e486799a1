// Checked wrappers over GSL vectors and strided views of them, used for the integrator's state vector.
#pragma once

#include <gsl/gsl_vector.h>

#include <cstddef>
#include <exception>
#include <string>

namespace gsl {

// A failed check of the wrappers; what() gives the file and line of the check and what failed.
class check_error : public std::exception {
 public:
  check_error(const char* file, int line, const char* message);
  const char* what() const noexcept override { return text.c_str(); }

 private:
  std::string text;
};

// An element or a view beyond the vector's end.
class out_of_range : public check_error {
 public:
  out_of_range(const char* file, int line) : check_error(file, line, "index out of range") {}
};
// A vector or view of no elements, or one that does not fit.
class bad_size : public check_error {
 public:
  bad_size(const char* file, int line) : check_error(file, line, "bad size") {}
};
// No vector where one is needed (an allocation failed).
class bad_pointer : public check_error {
 public:
  bad_pointer(const char* file, int line) : check_error(file, line, "no vector") {}
};

// Records where a check is made; a failed check throws an E that names that place.
class Precondition {
 public:
  Precondition(const char* a_file, int a_line) : file(a_file), line(a_line) {}

  template <class E>
  void check(bool value) const {
    if (!value) throw E(file, line);
  }
  template <class E>
  void check(const gsl_vector* value) const {
    if (value == nullptr) throw E(file, line);
  }
  template <class E>
  void check(gsl_vector* value) const {
    if (value == nullptr) throw E(file, line);
  }

  const char* file;
  int line;
};

#define FLEXON_PRECONDITION ::gsl::Precondition(__FILE__, __LINE__)

class base_const_vector {
 public:
  virtual ~base_const_vector() = default;
  // The GSL vector behind this wrapper; never null for a constructed wrapper.
  virtual const gsl_vector* ptr() const = 0;

  // Element i; throws out_of_range unless i < size().
  double at(size_t i) const {
    const gsl_vector* v = ptr();
    FLEXON_PRECONDITION.check<out_of_range>(i < v->size);
    return v->data[i * v->stride];
  }
  double operator[](size_t i) const { return at(i); }
  const double* data() const { return ptr()->data; }
  size_t size() const { return ptr()->size; }
};

class base_vector : public base_const_vector {
 public:
  using base_const_vector::at;
  using base_const_vector::data;
  using base_const_vector::ptr;
  using base_const_vector::operator[];

  virtual gsl_vector* ptr() = 0;

  double& at(size_t i) {
    gsl_vector* v = ptr();
    FLEXON_PRECONDITION.check<out_of_range>(i < v->size);
    return v->data[i * v->stride];
  }
  double& operator[](size_t i) { return at(i); }
  double* data() { return ptr()->data; }
  void set_zero() { gsl_vector_set_zero(ptr()); }
  void set_all(double x) { gsl_vector_set_all(ptr(), x); }
};

// Owns a zero-filled GSL vector of n > 0 elements.
class vector : public base_vector {
 public:
  explicit vector(size_t n) : myvec(nullptr) {
    FLEXON_PRECONDITION.check<bad_size>(n != 0);
    myvec = gsl_vector_calloc(n);
    FLEXON_PRECONDITION.check<bad_pointer>(myvec);
  }
  ~vector() override { gsl_vector_free(myvec); }
  vector(const vector&) = delete;
  vector& operator=(const vector&) = delete;

  const gsl_vector* ptr() const override { return myvec; }
  gsl_vector* ptr() override { return myvec; }

 private:
  gsl_vector* myvec;
};

template <class V>
struct view_traits;

template <>
struct view_traits<gsl_vector_view> {
  using vector_type = gsl_vector;
  using array_type = double;
  static gsl_vector_view view_array(double* a, size_t n) { return gsl_vector_view_array(a, n); }
  static gsl_vector_view view_array_with_stride(double* a, size_t stride, size_t n) {
    return gsl_vector_view_array_with_stride(a, stride, n);
  }
  static gsl_vector_view subvector(gsl_vector* v, size_t i, size_t n) { return gsl_vector_subvector(v, i, n); }
  static gsl_vector_view subvector_with_stride(gsl_vector* v, size_t i, size_t stride, size_t n) {
    return gsl_vector_subvector_with_stride(v, i, stride, n);
  }
};

template <>
struct view_traits<const gsl_vector_const_view> {
  using vector_type = const gsl_vector;
  using array_type = const double;
  static gsl_vector_const_view view_array(const double* a, size_t n) { return gsl_vector_const_view_array(a, n); }
  static gsl_vector_const_view view_array_with_stride(const double* a, size_t stride, size_t n) {
    return gsl_vector_const_view_array_with_stride(a, stride, n);
  }
  static gsl_vector_const_view subvector(const gsl_vector* v, size_t i, size_t n) {
    return gsl_vector_const_subvector(v, i, n);
  }
  static gsl_vector_const_view subvector_with_stride(const gsl_vector* v, size_t i, size_t stride, size_t n) {
    return gsl_vector_const_subvector_with_stride(v, i, stride, n);
  }
};

template <class V>
class base_view_t {
 public:
  explicit base_view_t(const V& a_view) : view(a_view) {}

 protected:
  using traits = view_traits<V>;

  // Checks that n elements from i with the given stride lie inside v, then returns GSL's view of them.
  static auto make_view(typename traits::vector_type* v, size_t i, size_t stride, size_t n) {
    FLEXON_PRECONDITION.check<bad_pointer>(v);
    FLEXON_PRECONDITION.check<out_of_range>(i < v->size);
    FLEXON_PRECONDITION.check<out_of_range>(i + stride * (n - 1) < v->size);
    FLEXON_PRECONDITION.check<bad_size>(n != 0 && v->size - i >= n);
    return traits::subvector_with_stride(v, i, stride, n);
  }

  V view;
};

class vector_view : public base_vector, public base_view_t<gsl_vector_view> {
 public:
  vector_view(base_vector& v, size_t i, size_t stride, size_t n) : base_view_t(make_view(v.ptr(), i, stride, n)) {}
  explicit vector_view(const gsl_vector_view& a_view) : base_view_t(a_view) {}
  ~vector_view() override = default;

  const gsl_vector* ptr() const override { return &view.vector; }
  gsl_vector* ptr() override { return &view.vector; }
};

class vector_const_view : public base_const_vector, public base_view_t<const gsl_vector_const_view> {
 public:
  vector_const_view(const base_const_vector& v, size_t i, size_t stride, size_t n)
      : base_view_t(make_view(v.ptr(), i, stride, n)) {}
  explicit vector_const_view(const gsl_vector_const_view& a_view) : base_view_t(a_view) {}
  ~vector_const_view() override = default;

  const gsl_vector* ptr() const override { return &view.vector; }
};

}  // namespace gsl
