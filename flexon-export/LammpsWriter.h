// LAMMPS data file (atom_style bond) of the first selected record, and a dump of every selected record.
//
// Atom ids are node ids + 1 (LAMMPS counts from 1); atom type 1 marks origin nodes, type 2 extra nodes, both
// with the same mass; one molecule. Every kept bond is a bond, of the two types of ExportTopology. The box is
// the first record's bounding box, fixed ("f") on every side; each dump record has its own. The dump's
// timestep is the record's index in the input file, so for frames time = start_time + timestep * step.
// For a run in a periodic box the box is its cell (ExportCell, tilts brought within half a length), written as
// triclinic ("xy xz yz") in the data file, and in the dump as "ITEM: BOX BOUNDS xy xz yz pp pp ff" (pp on the
// periodic axes) with the bounds of the box enclosing the cell; positions are wrapped into the cell, with their
// image flags after them (data: "x y z nx ny nz", dump: "... vx vy vz ix iy iz").
#pragma once

#include "IExportWriter.h"
#include "OutputFile.h"

class LammpsWriter : public IExportWriter {
 public:
  LammpsWriter(std::string a_dataPath, std::string a_dumpPath, double a_mass, std::string a_source)
      : dataPath(std::move(a_dataPath)), dumpPath(std::move(a_dumpPath)), mass(a_mass), source(std::move(a_source)) {}

  bool begin(const SolutionReader::Header& header, const ExportTopology& topology, RecordKind kind) override;
  bool first(size_t index, const SolutionReader::Record& record) override;
  void format(size_t index, const SolutionReader::Record& record, TextBuffer& text) const override;
  bool append(TextBuffer& text) override;
  bool finish() override;
  const std::string& error() const override { return message; }

 private:
  bool failed(const OutputFile& file);

  std::string dataPath;
  std::string dumpPath;
  double mass;
  std::string source;  // named in the data file's title line
  OutputFile data;
  OutputFile dump;
  const ExportTopology* kept = nullptr;
  RecordKind kind = RecordKind::Frame;
  std::string message;
};
