// Where a scheme goes: standard output, or a file written under a temporary name beside it and renamed onto
// it only when complete, so that a refusal or a failed write leaves nothing, and never a partial file. A
// symbolic link is written through to the file it names, a FIFO or a device straight (flexon-io's rule).
#pragma once

#include <cstdio>
#include <string>

class SchemeOutput {
 public:
  // An empty path is standard output.
  explicit SchemeOutput(std::string path);
  ~SchemeOutput();
  SchemeOutput(const SchemeOutput&) = delete;
  SchemeOutput& operator=(const SchemeOutput&) = delete;

  // Opens the temporary file; false with error() when it cannot be made.
  bool open();
  std::FILE* file() const { return out; }
  // Closes and renames the file onto the target; false with error() on failure, the temporary file removed.
  bool commit();
  const std::string& error() const { return message; }

 private:
  void discard();

  std::string target, temporary, message;
  std::FILE* out = nullptr;
};
