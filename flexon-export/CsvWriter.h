// Long-format CSV, one line per node per record: "frame,time,id,x,y,z,vx,vy,vz" for frames,
// "record,force,strain,id,x,y,z,vx,vy,vz" for rest states; one header line, node ids as in the input.
#pragma once

#include "IExportWriter.h"
#include "OutputFile.h"

class CsvWriter : public IExportWriter {
 public:
  explicit CsvWriter(std::string a_path) : path(std::move(a_path)) {}

  bool begin(const SolutionReader::Header& header, const ExportTopology& topology, RecordKind kind) override;
  void format(size_t index, const SolutionReader::Record& record, TextBuffer& text) const override;
  bool append(TextBuffer& text) override { return file.write(text); }
  bool finish() override;
  const std::string& error() const override { return file.error(); }

 private:
  std::string path;
  OutputFile file;
  const ExportTopology* kept = nullptr;
  RecordKind kind = RecordKind::Frame;
};
