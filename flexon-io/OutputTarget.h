// Where a program's output file really goes, and how a finished temporary file is put there.
//
// A regular file (or a name not yet taken) is written under a temporary name beside it and renamed onto it
// once complete, so no reader finds half a file. A symbolic link is followed to its end: the link stays and the
// file it names is written, with the temporary file beside that file. A character device (/dev/null, a
// terminal) or a FIFO is written straight: renaming onto it would replace the device node or the pipe with a
// regular file. Directories, sockets and block devices are refused.
#pragma once

#include <string>

struct OutputTarget {
  enum class Kind {
    File,    // write beside `path` and rename onto it
    Stream,  // write to `path` itself
  };
  Kind kind = Kind::File;
  std::string path;     // the name given, or the file its chain of symbolic links ends at
  bool exists = false;  // something is at `path` already
};

// Resolves the output name `name`; false with `error` (naming `name`) for a directory, a socket, a block
// device, a loop of symbolic links or a name that cannot be examined.
bool resolveOutput(const std::string& name, OutputTarget& target, std::string& error);

// The pattern for mkstemp/mkstemps of a temporary file beside `path`: its directory, a hidden name made from
// the file's own, and `suffix` (e.g. the extension a program picks its format by) after the six X.
std::string temporaryBeside(const std::string& path, const std::string& suffix = "");

// Renames the finished file `temporary` onto `path`. With `replace` false an existing file at `path` is kept
// and the call fails with `error` "\"PATH\" exists already". False with `error` on failure; `temporary` is then
// left where it is.
bool putInPlace(const std::string& temporary, const std::string& path, bool replace, std::string& error);

// Writes all of `bytes` to the descriptor, again after an interrupted or partial write; false on a failure.
bool writeAll(int fd, const std::string& bytes);
