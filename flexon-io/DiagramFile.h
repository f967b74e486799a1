// Reads a force-extension diagram (.grm): one "force strain" line per recorded rest.
#pragma once

#include <string>
#include <vector>

// One recorded rest: the magnitude of the pull and the strain along it.
struct DiagramPoint {
  double force;
  double strain;
};

// Reads every rest of the diagram at `path`, in file order. Blank lines are skipped. Returns false with a message
// naming the file (and the line) when the file cannot be read or a line is not two finite numbers.
bool readDiagramFile(const std::string& path, std::vector<DiagramPoint>& points, std::string& error);
