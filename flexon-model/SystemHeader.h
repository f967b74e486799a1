// The solution and states files' system header, taken from a node system.
#pragma once

#include "INodeSystem.h"
#include "SolutionFormat.h"

// The header of flexon-io's solution format for this system: its nodes, the scheme's node ids and every link.
void writeSystemHeader(TextBuffer& out, const INodeSystem& system);
