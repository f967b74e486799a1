// Loads a GSD trajectory (flexon-export --format=gsd, the solver's GSD output, or hoomd's) into the viewer's
// in-memory solution, as a .sol is loaded: nodes with their origin flag ("origin" type), links from the bonds,
// and every frame's positions and velocities with its time. A file that cannot be opened gives an empty solution
// and a logged reason; a file refused by the reader (not GSD, not the hoomd schema, a cut-off index) is logged as
// "parse solution error: ..." and gives an empty pointer. A frame that cannot be read (cut off, corrupt) ends the
// loading with a logged warning naming the file and the frame: the frames before it are shown, as partial.
#pragma once

#include <memory>
#include <string>

class NodeSystemModel;

class GsdSolutionLoader {
 public:
  // A name ending in ".gsd".
  static bool handles(const std::string& fileName);
  static std::shared_ptr<NodeSystemModel> load(const std::string& fileName);
};
