// Exceptions that say where they were thrown.
#include "Error.h"

#include "VectorMath.h"

std::string placeOf(const char* file, int line, const std::string& message) {
  std::string name(file);
  const size_t slash = name.find_last_of('/');
  // For "a/b.cpp" the slash is at 1 and two characters go, leaving "b.cpp"; a name without a slash
  // stays whole.
  if (slash != std::string::npos) name.erase(0, slash + 1);
  return name + ":" + std::to_string(line) + ": " + message;
}

// Looking up "node" 7 among 5 reads "node 7 out of range (5)" after the place.
void throwLookupError(const char* file, int line, const char* what, size_t index, size_t count) {
  throw LookupError(file, line,
                    std::string(what) + " " + std::to_string(index) + " out of range (" + std::to_string(count) + ")");
}

gsl::check_error::check_error(const char* file, int line, const char* message) : text(placeOf(file, line, message)) {}
