// A GSD trajectory behind flexon.Solution, read with flexon-io's HoomdReader.
#include "GsdSolutionFile.h"

GsdSolutionFile::GsdSolutionFile(const std::string& path) {
  if (reader.open(path)) return;
  // The module's translator turns this one into OSError and the one below into FormatError.
  if (reader.cannotOpen()) throw SolutionOpenError(path + ": " + reader.error());
  throw SolutionFormatError(reader.error());
}

bool GsdSolutionFile::handles(const std::string& path) {
  // The length is tested first: for a shorter name size() - 4 would wrap round and compare would
  // throw.
  return path.size() >= 4 && path.compare(path.size() - 4, 4, ".gsd") == 0;
}

double GsdSolutionFile::read(size_t frame, double* positions, double* velocities) const {
  std::string why;
  if (!reader.read(frame, positions, velocities, why)) throw SolutionFormatError(why);
  return label(frame);
}
