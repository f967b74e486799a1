// A file written under a temporary name beside its target and renamed onto it only when complete.
//
// Nothing at the target's name is touched until commit(): a failure, an exception or a destructor run before
// commit() removes the temporary file, so a reader never finds a partial file under the final name.
#pragma once

#include <fstream>
#include <string>

#include "TextBuffer.h"

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the temporary file unless it was committed.
  ~OutputFile();

  // Creates the temporary file beside `target`; false with error() when it cannot be made.
  bool open(const std::string& target);
  // Text kept for the file; flush() hands it over.
  TextBuffer& text() { return buffer; }
  // Writes what text() holds; false with error() when the file did not take it.
  bool flush();
  // Writes what text() holds, then `more`, which is left empty; false with error() on failure.
  bool write(TextBuffer& more);
  // Writes the rest and closes the file, still under its temporary name; false with error() on failure.
  bool close();
  // Closes the file if still open and renames it onto the target; false with error() on failure.
  bool commit();
  // Removes the temporary file (the target is left as it was).
  void discard();

  const std::string& target() const { return targetPath; }
  const std::string& error() const { return message; }

 private:
  bool fail(const std::string& what);
  static std::string reason();

  std::string targetPath;
  std::string tempPath;
  std::ofstream out;
  TextBuffer buffer;
  std::string message;
};
