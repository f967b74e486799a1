// Extended XYZ, one block per record, with the property names OVITO and ASE map without help:
//
//   N
//   Lattice="Lx 0 0 0 Ly 0 0 0 Lz" Origin="x0 y0 z0" Properties=species:S:1:pos:R:3:velo:R:3:id:I:1 Time=t pbc="F F F"
//   C x y z vx vy vz id
//
// The lattice is the record's bounding box (ExportBox), open on every side. For a run in a periodic box it is
// the box's cell (ExportCell), "ax ay az bx by bz cx cy cz", with pbc="T T F" naming the periodic axes; the
// positions stay as the solution holds them, unwrapped. Rest states carry Force= and
// Strain= instead of Time=. The species is a chemical symbol, one for origin nodes and one for extra nodes.
#pragma once

#include "IExportWriter.h"
#include "OutputFile.h"

class ExtXyzWriter : public IExportWriter {
 public:
  ExtXyzWriter(std::string a_path, std::string a_species, std::string a_extraSpecies)
      : path(std::move(a_path)), species(std::move(a_species)), extraSpecies(std::move(a_extraSpecies)) {}

  bool begin(const SolutionReader::Header& header, const ExportTopology& topology, RecordKind kind) override;
  void format(size_t index, const SolutionReader::Record& record, TextBuffer& text) const override;
  bool append(TextBuffer& text) override { return file.write(text); }
  bool finish() override;
  const std::string& error() const override { return file.error(); }

 private:
  std::string path;
  std::string species;
  std::string extraSpecies;
  OutputFile file;
  const ExportTopology* kept = nullptr;
  RecordKind kind = RecordKind::Frame;
};
