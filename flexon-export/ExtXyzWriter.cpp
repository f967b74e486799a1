// Extended XYZ writer.
#include "ExtXyzWriter.h"

// Writes each record as one self-contained extended XYZ block: node count, a header line with cell
// and time or force, then one line per kept node. begin() stores only a pointer to the topology,
// so the topology must outlive the later format() calls. Those change no member, and the text they
// fill reaches the file through append() until finish() commits it.
bool ExtXyzWriter::begin(const SolutionReader::Header&, const ExportTopology& topology, RecordKind a_kind) {
  kept = &topology;
  kind = a_kind;
  return file.open(path);
}

void ExtXyzWriter::format(size_t, const SolutionReader::Record& record, TextBuffer& text) const {
  // The count and the node lines below both come from kept->nodes, so they always agree, as a
  // reader needs to find the next block.
  text << kept->nodes.size() << "\nLattice=\"";
  if (kept->boxed) {
    const ExportCell cell = ExportCell::of(*kept, record, false);
    for (int k = 0; k < 3; ++k)
      text << (k ? " " : "") << cell.cell[k].x << ' ' << cell.cell[k].y << ' ' << cell.cell[k].z;
    text << "\" Origin=\"" << cell.origin.x << ' ' << cell.origin.y << ' ' << cell.origin.z;
  } else {
    const ExportBox box = ExportBox::around(*kept, record);
    const glm::dvec3 size = box.hi - box.lo;
    text << size.x << " 0 0 0 " << size.y << " 0 0 0 " << size.z << "\" Origin=\"" << box.lo.x << ' ' << box.lo.y << ' '
         << box.lo.z;
  }
  text << "\" Properties=species:S:1:pos:R:3:velo:R:3:id:I:1 ";
  if (kind == RecordKind::Frame)
    text << "Time=" << record.time;
  else
    text << "Force=" << record.force << " Strain=" << record.strain;
  text << " pbc=\"";
  for (int k = 0; k < 3; ++k) text << (k ? " " : "") << (kept->boxed && kept->box.periodic[k] ? "T" : "F");
  text << "\"\n";
  for (const size_t id : kept->nodes) {
    const auto& s = record.nodes[id];
    // The id is the node's index in the record, not its place in the output, so ids have gaps
    // where nodes were dropped.
    text << (kept->origin[id] ? species.c_str() : extraSpecies.c_str()) << ' ' << s.pos.x << ' ' << s.pos.y << ' '
         << s.pos.z << ' ' << s.vel.x << ' ' << s.vel.y << ' ' << s.vel.z << ' ' << id << '\n';
  }
}

bool ExtXyzWriter::finish() { return file.commit(); }
