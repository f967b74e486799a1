// One output format of flexon-export: told the kept nodes once, then handed the selected records in file order.
//
// A record's text is made by format(), which only reads the writer and may run on several threads at once;
// append() then writes the texts one after another in file order.
#pragma once

#include <cstddef>
#include <string>

#include "ExportTopology.h"
#include "SolutionReader.h"
#include "TextBuffer.h"

// What the records are: animation frames carry a time, rest states a force and a strain.
enum class RecordKind { Frame, RestState };

class IExportWriter {
 public:
  virtual ~IExportWriter() = default;
  // Creates the output under temporary names; false with error() when it cannot be made.
  virtual bool begin(const SolutionReader::Header& header, const ExportTopology& topology, RecordKind kind) = 0;
  // Called with the first selected record before it is formatted (a LAMMPS data file is made from it).
  virtual bool first(size_t, const SolutionReader::Record&) { return true; }
  // Appends the text of one record to `text`; `index` counts the records of the input file from 0.
  virtual void format(size_t index, const SolutionReader::Record& record, TextBuffer& text) const = 0;
  // Writes a formatted text and leaves it empty; false with error() on a failed write.
  virtual bool append(TextBuffer& text) = 0;
  // Completes the output and puts it under its final names; false with error() on failure.
  virtual bool finish() = 0;
  virtual const std::string& error() const = 0;
};
