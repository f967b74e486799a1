// Reads an XML scheme file into a ready node system.
#pragma once

#include <cstddef>
#include <memory>

#include "INodeSystem.h"

// The node system of the scheme, or an empty pointer after one message line on standard output.
std::shared_ptr<INodeSystem> createNodeSystem(const char* schemeFile);
// The same for a scheme already in memory: `size` bytes of XML text at `contents`, not NUL-terminated.
std::shared_ptr<INodeSystem> createNodeSystemFromBuffer(const void* contents, size_t size);
