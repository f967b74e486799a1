// Reads an XML scheme file into a ready node system.
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "INodeSystem.h"

// How the reader treats what a scheme gets wrong without being unreadable.
struct SchemeReadOptions {
  // Every warning refuses the scheme.
  bool strict = false;
  // Refuse a system estimated to need more than this many megabytes; 0: the memory the machine has available.
  double maxMemoryMb = 0.0;
};

// The node system of the scheme, or an empty pointer after one message line on standard output. Names,
// attributes and values the reader does not know or uses only in part each give a "warning: FILE:LINE: ..."
// line on standard error; the scheme's meaning does not change.
// The memory the machine can still give, from the kernel's estimate; 0 when it is not known.
double availableMemoryBytes();

std::shared_ptr<INodeSystem> createNodeSystem(const char* schemeFile);
std::shared_ptr<INodeSystem> createNodeSystem(const char* schemeFile, const SchemeReadOptions& options);
// The same for a scheme already in memory: `size` bytes of XML text at `contents`, not NUL-terminated.
std::shared_ptr<INodeSystem> createNodeSystemFromBuffer(const void* contents, size_t size);

// The warnings the reader gives for the scheme file at `path`, each line as it prints it
// ("warning: FILE:LINE: ..."), and whether the reader refuses the scheme, with its message.
struct SchemeCheck {
  bool refused = false;
  std::string refusal;
  std::vector<std::string> warnings;
};
SchemeCheck checkSchemeFile(const std::string& path);
