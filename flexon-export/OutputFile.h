// A file written under a temporary name beside its target and renamed onto it only when complete.
//
// Nothing at the target's name is touched until commit(): a failure, an exception or a destructor run before
// commit() removes the temporary file, so a reader never finds a partial file under the final name. The target
// is resolved by resolveOutput: a symbolic link is written through (the temporary file lies beside the file it
// names), and a character device or FIFO is written straight, without a temporary file.
#pragma once

#include <fstream>
#include <string>

#include "OutputTarget.h"
#include "TextBuffer.h"

class OutputFile {
 public:
  OutputFile() = default;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  // Removes the temporary file unless it was committed, and any earlier file kept aside.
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
  // Closes the file if still open and renames it onto the target; false with error() on failure. With
  // `keepEarlier`, a file the target held before is kept aside (a hard link beside it) until restoreEarlier()
  // puts it back or the destructor drops it.
  bool commit(bool keepEarlier = false);
  // After commit(true): the target gets back the file it held before, or is removed if it held none.
  void restoreEarlier();
  // Removes the temporary file (the target is left as it was).
  void discard();

  const std::string& target() const { return targetPath; }
  const std::string& error() const { return message; }

 private:
  bool fail(const std::string& what);
  static std::string reason();
  void dropEarlier();

  std::string targetPath;
  OutputTarget place;
  std::string tempPath;
  std::string earlierPath;  // the target's earlier file, kept aside by commit(true)
  bool committed = false;
  std::ofstream out;
  TextBuffer buffer;
  std::string message;
};
