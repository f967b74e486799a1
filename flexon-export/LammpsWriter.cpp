// LAMMPS data and dump writer.
#include "LammpsWriter.h"

#include <algorithm>

namespace {

// The three image flags, each after a space.
void appendImage(TextBuffer& text, const glm::ivec3& image) {
  for (int k = 0; k < 3; ++k) {
    const long n = image[k];
    text << (n < 0 ? " -" : " ") << static_cast<size_t>(n < 0 ? -n : n);
  }
}

}  // namespace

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
  text << "\n\n" << kept->nodes.size() << " atoms\n" << kept->bonds.size() << " bonds\n2 atom types\n2 bond types\n\n";
  const ExportCell cell = kept->boxed ? ExportCell::of(*kept, record, true) : ExportCell();
  if (kept->boxed) {
    text << cell.origin.x << ' ' << cell.origin.x + cell.cell[0].x << " xlo xhi\n"
         << cell.origin.y << ' ' << cell.origin.y + cell.cell[1].y << " ylo yhi\n"
         << cell.origin.z << ' ' << cell.origin.z + cell.cell[2].z << " zlo zhi\n"
         << cell.cell[1].x << ' ' << cell.cell[2].x << ' ' << cell.cell[2].y << " xy xz yz\n";
  } else {
    text << box.lo.x << ' ' << box.hi.x << " xlo xhi\n"
         << box.lo.y << ' ' << box.hi.y << " ylo yhi\n"
         << box.lo.z << ' ' << box.hi.z << " zlo zhi\n";
  }
  text << "\nMasses\n\n1 " << mass << "\n2 " << mass << "\n\nAtoms # bond\n\n";
  for (const size_t id : kept->nodes) {
    glm::dvec3 p = record.nodes[id].pos;
    glm::ivec3 image(0);
    if (kept->boxed) cell.wrap(record.nodes[id].pos, p, image);
    text << id + 1 << " 1 " << (kept->origin[id] ? "1 " : "2 ") << p.x << ' ' << p.y << ' ' << p.z;
    // Inside the cell, with the whole cells it was moved by: LAMMPS unwraps by these image flags.
    if (kept->boxed) appendImage(text, image);
    text << '\n';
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
  // A frame holds the state after index + 1 steps: its physical time is the start time plus TIMESTEP steps.
  text << "ITEM: TIMESTEP\n"
       << (kind == RecordKind::Frame ? index + 1 : index) << "\nITEM: NUMBER OF ATOMS\n"
       << kept->nodes.size();
  ExportCell cell;
  if (kept->boxed) {
    // LAMMPS's triclinic form: the bounds of the box enclosing the cell, then the tilt factors.
    cell = ExportCell::of(*kept, record, true);
    const double xy = cell.cell[1].x, xz = cell.cell[2].x, yz = cell.cell[2].y;
    const glm::dvec3 lo = cell.origin;
    const glm::dvec3 hi = lo + glm::dvec3(cell.cell[0].x, cell.cell[1].y, cell.cell[2].z);
    text << "\nITEM: BOX BOUNDS xy xz yz";
    for (int k = 0; k < 3; ++k) text << (cell.periodic[k] ? " pp" : " ff");
    text << '\n'
         << lo.x + std::min({0.0, xy, xz, xy + xz}) << ' ' << hi.x + std::max({0.0, xy, xz, xy + xz}) << ' ' << xy
         << '\n'
         << lo.y + std::min(0.0, yz) << ' ' << hi.y + std::max(0.0, yz) << ' ' << xz << '\n'
         << lo.z << ' ' << hi.z << ' ' << yz << "\nITEM: ATOMS id type x y z vx vy vz ix iy iz\n";
  } else {
    const ExportBox box = ExportBox::around(*kept, record);
    text << "\nITEM: BOX BOUNDS ff ff ff\n"
         << box.lo.x << ' ' << box.hi.x << '\n'
         << box.lo.y << ' ' << box.hi.y << '\n'
         << box.lo.z << ' ' << box.hi.z << "\nITEM: ATOMS id type x y z vx vy vz\n";
  }
  for (const size_t id : kept->nodes) {
    const auto& s = record.nodes[id];
    glm::dvec3 p = s.pos;
    glm::ivec3 image(0);
    if (kept->boxed) cell.wrap(s.pos, p, image);
    text << id + 1 << (kept->origin[id] ? " 1 " : " 2 ") << p.x << ' ' << p.y << ' ' << p.z << ' ' << s.vel.x << ' '
         << s.vel.y << ' ' << s.vel.z;
    if (kept->boxed) appendImage(text, image);
    text << '\n';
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
