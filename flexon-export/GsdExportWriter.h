// GSD output of flexon-export, in the hoomd schema that gsd.hoomd, MDAnalysis and OVITO read.
//
// Frame 0 holds the topology, which later frames take from it: particles/N, particles/types ("origin",
// "extra") and typeid, bonds/N, bonds/types ("extra": through or to an extra node, "origin": joining two
// origin nodes) with bonds/typeid and bonds/group. Every frame holds configuration/step (the record's index
// in the input), configuration/box (a box about the origin enclosing the kept nodes with a margin, tilt 0),
// particles/position and particles/velocity in float32, and as log quantities the physical time
// (log/flexon/time: the label plus the step) or, for rest states, log/flexon/force and log/flexon/strain.
// For a run in a periodic box, configuration/box is the box's cell (ExportCell) in hoomd's form, [Lx, Ly, Lz,
// xy / Ly, xz / Lz, yz / Lz], and as hoomd wants the positions lie in it about the origin: wrapped into the cell,
// less its centre (origin + (a + b + c) / 2), with particles/image counting the cells taken off, so that
// position + image * cell + centre is the position of the solution.
// Bond tensions are not written: a .sol does not hold the springs' stiffness and rest length.
#pragma once

#include <string>

#include "GsdWriter.h"
#include "IExportWriter.h"

class GsdExportWriter : public IExportWriter {
 public:
  explicit GsdExportWriter(std::string a_path) : path(std::move(a_path)) {}
  ~GsdExportWriter() override;

  bool begin(const SolutionReader::Header& header, const ExportTopology& topology, RecordKind kind) override;
  // The record's numbers in binary, converted on the formatting threads; append() writes them as chunks.
  void format(size_t index, const SolutionReader::Record& record, TextBuffer& text) const override;
  bool append(TextBuffer& text) override;
  bool finish() override;
  const std::string& error() const override { return message; }

 private:
  bool fail(const std::string& what);

  std::string path;
  std::string temporary;
  bool committed = false;
  GsdWriter gsd;
  const ExportTopology* kept = nullptr;
  RecordKind kind = RecordKind::Frame;
  std::string message;
};
