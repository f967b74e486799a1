// One output format of flexon-export: told the kept nodes once, then handed the selected records in file order.
#pragma once

#include <cstddef>
#include <string>

#include "ExportTopology.h"
#include "SolutionReader.h"

// What the records are: animation frames carry a time, rest states a force and a strain.
enum class RecordKind { Frame, RestState };

class IExportWriter {
 public:
  virtual ~IExportWriter() = default;
  // Creates the output under temporary names; false with error() when it cannot be made.
  virtual bool begin(const SolutionReader::Header& header, const ExportTopology& topology, RecordKind kind) = 0;
  // Writes one record; `index` counts the records of the input file from 0. False with error() on a failed write.
  virtual bool write(size_t index, const SolutionReader::Record& record) = 0;
  // Completes the output and puts it under its final names; false with error() on failure.
  virtual bool finish() = 0;
  virtual const std::string& error() const = 0;
};
