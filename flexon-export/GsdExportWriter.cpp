// GSD export: the record converted to float32 on the formatting threads, then written chunk by chunk.
#include "GsdExportWriter.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// What format() hands to append(): the index, the record's values and the box, then positions and velocities.
struct Packed {
  uint64_t index;
  double first;   // time label, or force
  double second;  // strain
  float box[6];
};

void appendBytes(TextBuffer& text, const void* data, size_t size) {
  const char* bytes = static_cast<const char*>(data);
  for (size_t i = 0; i < size; ++i) text << bytes[i];
}

// Names as the hoomd schema stores them: a T x L array of int8, each ended and padded by 0 bytes.
std::vector<int8_t> typeNames(const std::vector<std::string>& names, uint32_t& width) {
  width = 1;
  for (const std::string& n : names) width = std::max<uint32_t>(width, static_cast<uint32_t>(n.size() + 1));
  std::vector<int8_t> table(names.size() * width, 0);
  for (size_t i = 0; i < names.size(); ++i) std::memcpy(table.data() + i * width, names[i].data(), names[i].size());
  return table;
}

}  // namespace

GsdExportWriter::~GsdExportWriter() {
  if (!temporary.empty() && !committed) std::remove(temporary.c_str());
}

bool GsdExportWriter::fail(const std::string& what) {
  message = what;
  return false;
}

bool GsdExportWriter::begin(const SolutionReader::Header&, const ExportTopology& topology, RecordKind a_kind) {
  kept = &topology;
  kind = a_kind;
  temporary = path + ".part-" + std::to_string(getpid());
  if (!gsd.create(temporary, "flexon-export", "hoomd", GsdWriter::version(1, 4))) return fail(gsd.error());
  return true;
}

void GsdExportWriter::format(size_t index, const SolutionReader::Record& record, TextBuffer& text) const {
  Packed packed{};
  packed.index = index;
  packed.first = kind == RecordKind::Frame ? record.time : record.force;
  packed.second = record.strain;
  ExportCell cell;
  glm::dvec3 centre(0.0);
  if (kept->boxed) {
    // hoomd's box: Lx, Ly, Lz and the tilts as ratios, xy / Ly, xz / Lz, yz / Lz, centred on the origin.
    cell = ExportCell::of(*kept, record, false);
    const double lx = cell.cell[0].x, ly = cell.cell[1].y, lz = cell.cell[2].z;
    const double box[6] = {lx, ly, lz, cell.cell[1].x / ly, cell.cell[2].x / lz, cell.cell[2].y / lz};
    for (int k = 0; k < 6; ++k) packed.box[k] = static_cast<float>(box[k]);
    centre = cell.origin + 0.5 * (cell.cell[0] + cell.cell[1] + cell.cell[2]);
  } else {
    // The box lies about the origin, the coordinates stay as they are: each side twice the farthest extent.
    const ExportBox around = ExportBox::around(*kept, record);
    for (int k = 0; k < 3; ++k) {
      const double half = std::max(std::abs(around.lo[k]), std::abs(around.hi[k]));
      packed.box[k] = static_cast<float>(2.0 * half);
    }
  }
  appendBytes(text, &packed, sizeof packed);
  const size_t n = kept->nodes.size();
  std::vector<float> values(3 * n);
  std::vector<int32_t> images(kept->boxed ? 3 * n : 0);
  for (int part = 0; part < 2; ++part) {
    float* v = values.data();
    int32_t* image = images.data();
    for (const size_t id : kept->nodes) {
      glm::dvec3 x = part == 0 ? record.nodes[id].pos : record.nodes[id].vel;
      if (kept->boxed && part == 0) {
        // Inside the cell about the origin; the image flags count the whole cells taken off.
        glm::ivec3 cells;
        cell.wrap(record.nodes[id].pos, x, cells);
        x -= centre;
        for (int k = 0; k < 3; ++k) *image++ = cells[k];
      }
      *v++ = static_cast<float>(x.x);
      *v++ = static_cast<float>(x.y);
      *v++ = static_cast<float>(x.z);
    }
    appendBytes(text, values.data(), values.size() * sizeof(float));
  }
  appendBytes(text, images.data(), images.size() * sizeof(int32_t));
}

bool GsdExportWriter::append(TextBuffer& text) {
  using Type = GsdWriter::Type;
  const std::string bytes = text.str();
  text.clear();
  const size_t n = kept->nodes.size();
  for (size_t at = 0; at < bytes.size();) {
    Packed packed;
    std::memcpy(&packed, bytes.data() + at, sizeof packed);
    const float* positions = reinterpret_cast<const float*>(bytes.data() + at + sizeof packed);
    const float* velocities = positions + 3 * n;
    const char* images = bytes.data() + at + sizeof packed + 6 * n * sizeof(float);
    at += sizeof packed + 6 * n * sizeof(float) + (kept->boxed ? 3 * n * sizeof(int32_t) : 0);
    bool ok = gsd.write("configuration/step", Type::UInt64, 1, 1, &packed.index) &&
              gsd.write("configuration/box", Type::Float, 6, 1, packed.box);
    if (ok && gsd.frames() == 0) {
      const uint8_t dimensions = 3;
      const uint32_t count = static_cast<uint32_t>(n);
      // Node ids to particle indices; bonds name nodes by id.
      std::vector<uint32_t> indexOf(kept->origin.size(), 0);
      std::vector<uint32_t> typeids(n);
      for (size_t i = 0; i < n; ++i) {
        indexOf[kept->nodes[i]] = static_cast<uint32_t>(i);
        typeids[i] = kept->origin[kept->nodes[i]] ? 0 : 1;
      }
      uint32_t width = 0;
      const std::vector<int8_t> particleTypes = typeNames({"origin", "extra"}, width);
      ok = gsd.write("configuration/dimensions", Type::UInt8, 1, 1, &dimensions) &&
           gsd.write("particles/N", Type::UInt32, 1, 1, &count) &&
           gsd.write("particles/types", Type::Int8, 2, width, particleTypes.data()) &&
           gsd.write("particles/typeid", Type::UInt32, n, 1, typeids.data());
      const uint32_t bonds = static_cast<uint32_t>(kept->bonds.size());
      std::vector<uint32_t> group(2 * bonds), bondTypes(bonds);
      for (size_t b = 0; b < bonds; ++b) {
        group[2 * b] = indexOf[kept->bonds[b].first];
        group[2 * b + 1] = indexOf[kept->bonds[b].second];
        bondTypes[b] = kept->bonds[b].type == 2 ? 1 : 0;
      }
      const std::vector<int8_t> bondNames = typeNames({"extra", "origin"}, width);
      ok = ok && gsd.write("bonds/N", Type::UInt32, 1, 1, &bonds) &&
           gsd.write("bonds/types", Type::Int8, 2, width, bondNames.data()) &&
           gsd.write("bonds/typeid", Type::UInt32, bonds, 1, bondTypes.data()) &&
           gsd.write("bonds/group", Type::UInt32, bonds, 2, group.data());
    }
    ok = ok && gsd.write("particles/position", Type::Float, n, 3, positions) &&
         gsd.write("particles/velocity", Type::Float, n, 3, velocities);
    if (ok && kept->boxed) ok = gsd.write("particles/image", Type::Int32, n, 3, images);
    if (ok && kind == RecordKind::Frame) {
      // The exporter hands frames over with their physical time, the label plus the step.
      ok = gsd.write("log/flexon/time", Type::Double, 1, 1, &packed.first);
    } else if (ok) {
      ok = gsd.write("log/flexon/force", Type::Double, 1, 1, &packed.first) &&
           gsd.write("log/flexon/strain", Type::Double, 1, 1, &packed.second);
    }
    if (!ok) return fail(gsd.error());
    gsd.endFrame();
  }
  return true;
}

bool GsdExportWriter::finish() {
  if (!gsd.close()) return fail(gsd.error());
  if (std::rename(temporary.c_str(), path.c_str()) != 0)
    return fail(path + ": cannot rename " + temporary + " onto it: " + std::strerror(errno));
  committed = true;
  return true;
}
