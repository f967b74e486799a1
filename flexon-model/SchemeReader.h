// Reads an XML scheme file into a ready node system.
#pragma once

#include "INodeSystem.h"

#include <memory>

// The node system of the scheme, or an empty pointer after one message line on standard output.
std::shared_ptr<INodeSystem> createNodeSystem(const char* schemeFile);
