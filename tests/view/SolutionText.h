// Small solutions written as .sol text for the viewer tests.
#pragma once

#include <memory>
#include <sstream>
#include <string>

#include "NodeSystemModel.h"

// start_time 0, end_time `end`, `frames` frames of no nodes, evenly spaced.
inline std::string evenFramesText(double end, int frames) {
  std::ostringstream text;
  text << "start_time 0\nend_time " << end << "\nstep " << (frames > 1 ? end / (frames - 1) : 1.0)
       << "\nnode_count 0\norigin_node_count 0\n\nlink_count 0";
  for (int k = 0; k < frames; ++k) text << "\n\nframe " << (frames > 1 ? end * k / (frames - 1) : 0.0);
  return text.str();
}

inline std::shared_ptr<NodeSystemModel> modelFromText(const std::string& text) {
  std::istringstream in(text);
  return NodeSystemModel::createFromStream(in, text.size());
}
