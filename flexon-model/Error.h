// Exceptions that say where they were thrown: what() reads "file:line: message".
#pragma once

#include <cstddef>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

// "file:line: message", the file without its folders.
std::string placeOf(const char* file, int line, const std::string& message);

// A bounds-tested lookup of the node system or a grip was given an index at or past the count.
class LookupError : public std::out_of_range {
 public:
  LookupError(const char* file, int line, const std::string& message)
      : std::out_of_range(placeOf(file, line, message)) {}
};

// Throws LookupError naming what was looked up, the index and the count; kept out of line so that the
// lookups stay small.
[[noreturn]] void throwLookupError(const char* file, int line, const char* what, size_t index, size_t count);

template <class T>
const T& checkedAt(const std::vector<T>& items, size_t index, const char* what, const char* file, int line) {
  if (index >= items.size()) throwLookupError(file, line, what, index, items.size());
  return items[index];
}

// items[index], or a LookupError naming this place and `what` ("node", "link", ...).
#define FLEXON_AT(items, index, what) checkedAt(items, index, what, __FILE__, __LINE__)
