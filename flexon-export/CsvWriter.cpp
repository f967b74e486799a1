// Long-format CSV writer.
#include "CsvWriter.h"

bool CsvWriter::begin(const SolutionReader::Header&, const ExportTopology& topology, RecordKind a_kind) {
  kept = &topology;
  kind = a_kind;
  if (!file.open(path)) return false;
  file.text() << (kind == RecordKind::Frame ? "frame,time,id,x,y,z,vx,vy,vz\n"
                                            : "record,force,strain,id,x,y,z,vx,vy,vz\n");
  return true;
}

bool CsvWriter::write(size_t index, const SolutionReader::Record& record) {
  TextBuffer& text = file.text();
  for (const size_t id : kept->nodes) {
    const auto& s = record.nodes[id];
    text << index << ',';
    if (kind == RecordKind::Frame)
      text << record.time << ',';
    else
      text << record.force << ',' << record.strain << ',';
    text << id << ',' << s.pos.x << ',' << s.pos.y << ',' << s.pos.z << ',' << s.vel.x << ',' << s.vel.y << ','
         << s.vel.z << '\n';
    if (!file.flushIfFull()) return false;
  }
  return true;
}

bool CsvWriter::finish() { return file.commit(); }
