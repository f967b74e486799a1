// Scheme text written through one growing buffer, handed to the file a megabyte at a time.
#include "SchemeWriter.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// Turns a generated network into scheme XML. writeScheme joins the pieces in a fixed order:
// comments, box, nodes, links, settings, then the force and the fixed nodes when there is a pull.
// The text gathers in an Out, which passes it to the file as nodes and links go by and once more
// at the end. A failed write does not stop the work; Out remembers it, and writeScheme returns
// false.
const char kAxes[] = "xyz";

class Out {
 public:
  // The spare 256 holds the line that crosses the chunk size before spill empties the buffer: a
  // node line is at most 92 characters, three numbers of up to 24 each and 20 of markup.
  explicit Out(std::FILE* a_file) : file(a_file) { text.reserve(kChunk + 256); }
  Out& operator<<(const char* s) {
    text.append(s);
    return *this;
  }
  Out& operator<<(const std::string& s) {
    text.append(s);
    return *this;
  }
  Out& operator<<(char c) {
    text += c;
    return *this;
  }
  Out& operator<<(uint32_t v) {
    char b[16];
    // to_chars adds no terminating zero, so the text ends at the returned pointer. A uint32_t has
    // at most 10 digits.
    text.append(b, std::to_chars(b, b + sizeof b, v).ptr);
    return *this;
  }
  Out& operator<<(double v) {
    char b[32];
    // Either zero is written 0: a coordinate of -0 reads the same and looks like a fault.
    text.append(b, std::to_chars(b, b + sizeof b, v == 0.0 ? 0.0 : v).ptr);
    return *this;
  }
  // Hands the text to the file once it holds a chunk.
  void spill() {
    if (text.size() >= kChunk) flush();
  }
  bool flush() {
    // A short write clears ok for good, so a later flush that succeeds still returns false. The
    // text is dropped either way, which keeps the buffer from growing after a failure.
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), file) != text.size()) ok = false;
    text.clear();
    return ok;
  }

 private:
  static constexpr size_t kChunk = 1 << 20;
  std::FILE* file;
  std::string text;
  bool ok = true;
};

std::string escaped(const std::string& s) {
  std::string e;
  for (char c : s) {
    if (c == '&')
      e += "&amp;";
    else if (c == '<')
      e += "&lt;";
    else if (c == '>')
      e += "&gt;";
    else
      e += c;
  }
  return e;
}

// Text a comment may hold: "--" never, and no dash at its end.
std::string commentSafe(const std::string& s) {
  std::string safe;
  for (char c : s) {
    // The space goes between neighbouring dashes, so three in a row become "- - -".
    if (c == '-' && !safe.empty() && safe.back() == '-') safe += ' ';
    safe += c;
  }
  return safe;
}

}  // namespace

std::string numberText(double v) {
  char b[32];
  return std::string(b, std::to_chars(b, b + sizeof b, v == 0.0 ? 0.0 : v).ptr);
}

PullEnds pullEnds(const Network& net, int axis) {
  double low = INFINITY, high = -INFINITY;
  for (const glm::dvec3& p : net.nodes) {
    low = std::min(low, p[axis]);
    high = std::max(high, p[axis]);
  }
  // The extent must exceed both 1e-9 bands together, or a node could be fixed and gripped at once:
  // with an extent of 1.5e-9, a node 0.8e-9 above the lowest would be in both.
  if (net.nodes.empty() || !(high - low > 2e-9))
    throw NetInputError(std::string("the network has no extent along ") + kAxes[axis] +
                        ", so no side can be fixed and the other pulled; choose another --pull-axis");
  PullEnds ends;
  for (size_t i = 0; i < net.nodes.size(); ++i) {
    if (net.nodes[i][axis] <= low + 1e-9) ends.fixed.push_back(static_cast<uint32_t>(i));
    if (net.nodes[i][axis] >= high - 1e-9) ends.gripped.push_back(static_cast<uint32_t>(i));
  }
  return ends;
}

std::string commandComment(const std::vector<std::string>& args) {
  std::string line = "flexon-net";
  for (const std::string& a : args) {
    line += ' ';
    // An empty argument counts as not plain, because without quotes it would vanish when the shell
    // reads the line back.
    const bool plain = !a.empty() && std::all_of(a.begin(), a.end(), [](char c) {
      return std::isalnum(static_cast<unsigned char>(c)) || std::strchr("-_=,.:/+@%", c);
    });
    if (!plain) line += '\'';
    // Holds the argument's own previous character, not what was written for it, so each dash after
    // the first in a run is escaped: "--size" gives "-\-size" and "---" gives "-\-\-".
    char last = ' ';
    for (char c : a) {
      if (c == '-' && last == '-') {
        // A comment cannot hold "--"; the shell reads \- as -, inside quotes after closing them.
        line += plain ? "\\-" : "'\\-'";
      } else if (c == '\'') {
        // A single quote cannot stand inside single quotes, so they are closed, an escaped quote
        // is written and they are opened again. A quote makes the argument not plain, so they are
        // open here.
        line += "'\\''";
      } else {
        line += c;
      }
      last = c;
    }
    if (!plain) line += '\'';
  }
  return line;
}

std::string boxText(const Network& net) {
  if (!net.anyPeriodic()) return std::string();
  std::string axes;
  for (int k = 0; k < 3; ++k)
    if (net.periodic[k]) axes += std::string(axes.empty() ? "" : " ") + kAxes[k];
  return "  <box size=\"" + numberText(net.box.x) + ' ' + numberText(net.box.y) + ' ' + numberText(net.box.z) +
         "\" periodic=\"" + axes + "\"/>\n";
}

std::string settingsText(const Settings& settings) {
  if (settings.empty()) return std::string();
  std::string text = "  <settings>\n";
  // The key goes in unescaped and must already be a valid element name, which checkedSettings
  // enforces.
  for (const auto& [key, value] : settings) text += "    <" + key + ">" + escaped(value) + "</" + key + ">\n";
  text += "  </settings>\n";
  return text;
}

bool writeScheme(const Network& net, const SchemeHeader& header, std::FILE* file) {
  // Done before anything is written, so a network without extent throws while the file is still
  // untouched.
  const PullEnds ends = header.pull ? pullEnds(net, header.axis) : PullEnds();
  Out out(file);
  // commandComment leaves no two dashes side by side, so commentSafe does not alter the command.
  // The space before the closing mark keeps a final dash apart from it.
  out << "<?xml version=\"1.0\"?>\n<!-- " << commentSafe(commandComment(header.command)) << " -->\n";
  if (!header.description.empty()) {
    out << "<!-- ";
    for (size_t k = 0; k < header.description.size(); ++k)
      out << (k ? "\n     " : "") << commentSafe(header.description[k]);
    out << " -->\n";
  }
  out << "<data>\n" << boxText(net) << "  <nodes default-mass=\"1\">\n";
  // Nodes are written without ids. Links, grip and fixed nodes name them by position from 0, so
  // this order must stay that of net.nodes.
  for (const glm::dvec3& p : net.nodes) {
    out << "    <node>" << p.x << ' ' << p.y << ' ' << p.z << "</node>\n";
    out.spill();
  }
  out << "  </nodes>\n  <links>\n";
  for (const Link& l : net.links) {
    out << "    <link>" << l.first << ' ' << l.second << "</link>\n";
    out.spill();
  }
  out << "  </links>\n" << settingsText(header.settings);
  if (!header.pull) {
    out << "</data>\n";
    // fwrite may leave text in the stream's own buffer, so fflush is needed for a late error, such
    // as a full disk, to show in the result.
    return out.flush() && std::fflush(file) == 0;
  }
  glm::dvec3 force(0.0);
  // Only the pull axis gets a component: axis 1 with force 2 is written as "0 2 0".
  force[header.axis] = header.force;
  out << "  <force value=\"" << force.x << ' ' << force.y << ' ' << force.z << "\">\n";
  for (uint32_t id : ends.gripped) out << "    <node>" << id << "</node>\n";
  out << "  </force>\n  <fixed>\n";
  for (uint32_t id : ends.fixed) out << "    <node>" << id << "</node>\n";
  out << "  </fixed>\n</data>\n";
  return out.flush() && std::fflush(file) == 0;
}
