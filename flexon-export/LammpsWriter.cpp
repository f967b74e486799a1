// LAMMPS data and dump writer.
#include "LammpsWriter.h"

bool LammpsWriter::failed(const OutputFile& file) {
  message = file.error();
  data.discard();
  dump.discard();
  return false;
}

bool LammpsWriter::begin(const SolutionReader::Header&, const ExportTopology& topology, RecordKind a_kind) {
  kept = &topology;
  kind = a_kind;
  if (!data.open(dataPath)) return failed(data);
  if (!dump.open(dumpPath)) return failed(dump);
  return true;
}

bool LammpsWriter::first(size_t index, const SolutionReader::Record& record) {
  TextBuffer& text = data.text();
  const ExportBox box = ExportBox::around(*kept, record);
  // The title line is free text that LAMMPS skips; a line break in the input's name must not end it.
  std::string title = source;
  for (char& c : title)
    if (static_cast<unsigned char>(c) < ' ') c = '?';
  text << "LAMMPS data file from flexon-export: " << title.c_str() << ", record " << index;
  if (kind == RecordKind::Frame)
    text << ", time " << record.time;
  else
    text << ", force " << record.force << ", strain " << record.strain;
  text << "\n\n"
       << kept->nodes.size() << " atoms\n"
       << kept->bonds.size() << " bonds\n2 atom types\n2 bond types\n\n"
       << box.lo.x << ' ' << box.hi.x << " xlo xhi\n"
       << box.lo.y << ' ' << box.hi.y << " ylo yhi\n"
       << box.lo.z << ' ' << box.hi.z << " zlo zhi\n\nMasses\n\n1 " << mass << "\n2 " << mass << "\n\nAtoms # bond\n\n";
  for (const size_t id : kept->nodes) {
    const glm::dvec3& p = record.nodes[id].pos;
    text << id + 1 << " 1 " << (kept->origin[id] ? "1 " : "2 ") << p.x << ' ' << p.y << ' ' << p.z << '\n';
  }
  text << "\nVelocities\n\n";
  for (const size_t id : kept->nodes) {
    const glm::dvec3& v = record.nodes[id].vel;
    text << id + 1 << ' ' << v.x << ' ' << v.y << ' ' << v.z << '\n';
  }
  if (!kept->bonds.empty()) {
    text << "\nBonds\n\n";
    size_t n = 0;
    for (const auto& bond : kept->bonds)
      text << ++n << ' ' << static_cast<size_t>(bond.type) << ' ' << bond.first + 1 << ' ' << bond.second + 1 << '\n';
  }
  // Complete now: the data file's memory is given back before the frames are written.
  return data.close() || failed(data);
}

void LammpsWriter::format(size_t index, const SolutionReader::Record& record, TextBuffer& text) const {
  const ExportBox box = ExportBox::around(*kept, record);
  // A frame holds the state after index + 1 steps: its physical time is the start time plus TIMESTEP steps.
  text << "ITEM: TIMESTEP\n"
       << (kind == RecordKind::Frame ? index + 1 : index) << "\nITEM: NUMBER OF ATOMS\n"
       << kept->nodes.size() << "\nITEM: BOX BOUNDS ff ff ff\n"
       << box.lo.x << ' ' << box.hi.x << '\n'
       << box.lo.y << ' ' << box.hi.y << '\n'
       << box.lo.z << ' ' << box.hi.z << "\nITEM: ATOMS id type x y z vx vy vz\n";
  for (const size_t id : kept->nodes) {
    const auto& s = record.nodes[id];
    text << id + 1 << (kept->origin[id] ? " 1 " : " 2 ") << s.pos.x << ' ' << s.pos.y << ' ' << s.pos.z << ' '
         << s.vel.x << ' ' << s.vel.y << ' ' << s.vel.z << '\n';
  }
}

bool LammpsWriter::append(TextBuffer& text) { return dump.write(text) || failed(dump); }

bool LammpsWriter::finish() {
  // Both complete before either takes its name; if the second cannot, the first gets back the file an earlier
  // export left there, so the pair on disk is always one export's.
  if (!data.close()) return failed(data);
  if (!dump.close()) return failed(dump);
  if (!data.commit(true)) return failed(data);
  if (!dump.commit()) {
    data.restoreEarlier();
    return failed(dump);
  }
  return true;
}
