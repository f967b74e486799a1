// Long-format CSV writer.
#include "CsvWriter.h"

// Keeps a pointer to the topology, not a copy: format() reads the node ids through it, so the
// caller's object has to stay alive and unchanged until the last record is formatted.
bool CsvWriter::begin(const SolutionReader::Header&, const ExportTopology& topology, RecordKind a_kind) {
  kept = &topology;
  kind = a_kind;
  if (!file.open(path)) return false;
  file.text() << (kind == RecordKind::Frame ? "frame,time,id,x,y,z,vx,vy,vz\n"
                                            : "record,force,strain,id,x,y,z,vx,vy,vz\n");
  return true;
}

// Changes nothing in the writer and puts its lines only in the given text, so several threads can
// format different records through one writer once begin() has set kept and kind.
void CsvWriter::format(size_t index, const SolutionReader::Record& record, TextBuffer& text) const {
  // The record's columns are the same on every line: formatted once.
  TextBuffer prefix;
  prefix << index << ',';
  if (kind == RecordKind::Frame)
    prefix << record.time << ',';
  else
    prefix << record.force << ',' << record.strain << ',';
  const std::string columns = prefix.str();
  for (const size_t id : kept->nodes) {
    const auto& s = record.nodes[id];
    text << columns.c_str() << id << ',' << s.pos.x << ',' << s.pos.y << ',' << s.pos.z << ',' << s.vel.x << ','
         << s.vel.y << ',' << s.vel.z << '\n';
  }
}

bool CsvWriter::finish() { return file.commit(); }
