// The Python module flexon: solution, diagram and rest files read into numpy arrays, and node systems built
// from schemes or arrays and run in-process, frame by frame.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <fstream>
#include <string>

#include "Bindings.h"
#include "DiagramFile.h"
#include "FlexonVersion.h"
#include "GsdSolutionFile.h"
#include "SolutionFile.h"
#include "SolutionReader.h"
#include "StreamRouting.h"

namespace py = pybind11;

namespace {

// py::exception is a template over a C++ type, so each Python exception gets an empty type of its
// own. None of them is ever thrown.
struct SchemeErrorTag {};
struct FormatErrorTag {};
struct RunErrorTag {};
struct SchemeWarningTag {};

// Null until the module's initialisation fills them. They are plain handles holding a released
// reference, so no static destructor touches a Python object after the interpreter has gone.
py::handle schemeErrorType;
py::handle formatErrorType;
py::handle runErrorType;
py::handle schemeWarningType;

// One frame of a solution as a Python object; its time is the physical time, the label plus the step. The
// frame is decoded straight into the arrays handed out.
py::object solutionFrame(const TrajectoryFile& file, size_t k) {
  const size_t n = file.header().nodeCount;
  py::array_t<double> positions({n, size_t(3)});
  py::array_t<double> velocities({n, size_t(3)});
  // Taken while the GIL is still held, so that the decoding below works on bare memory and makes
  // no Python call. No other code can see the arrays yet.
  double* p = positions.mutable_data();
  double* v = velocities.mutable_data();
  double label = 0.0;
  {
    // If the read throws, unwinding takes the GIL back before the exception reaches the
    // translator.
    py::gil_scoped_release unlocked;
    label = file.read(k, p, v);
  }
  return makeFrame(k, file.time(k), label, std::move(positions), std::move(velocities));
}

// Counts a negative index from the end, as Python sequences do. With 10 frames, -1 gives 9, while
// -11 gives -1 after the shift and is refused, as 10 is. The message shows the index as the caller
// wrote it.
size_t frameIndex(const TrajectoryFile& file, long long k) {
  const long long count = static_cast<long long>(file.frameCount());
  const long long index = k < 0 ? k + count : k;
  if (index < 0 || index >= count)
    throw py::index_error("frame " + std::to_string(k) + " out of range (" + std::to_string(count) + " frames)");
  return static_cast<size_t>(index);
}

// Iterates a solution's frames in order.
struct SolutionIterator {
  // Shared with the Solution object, so the file stays open while an iterator lives, even if the
  // caller has dropped the Solution.
  std::shared_ptr<TrajectoryFile> file;
  size_t next = 0;
};

// The file is parsed into C++ vectors without the GIL; the arrays and exceptions, which need it,
// are made afterwards.
py::object readDiagram(const std::string& path) {
  std::vector<DiagramPoint> points;
  std::string error;
  bool read = false;
  {
    py::gil_scoped_release unlocked;
    read = readDiagramFile(path, points, error);
  }
  if (!read) {
    // The reader reports only failure and a message, so a second attempt to open the file tells a
    // missing or unreadable one from one with bad contents.
    if (!std::ifstream(path)) {
      PyErr_SetString(PyExc_FileNotFoundError, error.c_str());
      throw py::error_already_set();
    }
    raise(formatErrorType, error);
  }
  py::array_t<double> force(points.size());
  py::array_t<double> strain(points.size());
  for (size_t i = 0; i < points.size(); ++i) {
    force.mutable_data()[i] = points[i].force;
    strain.mutable_data()[i] = points[i].strain;
  }
  return namespaceOf(py::dict(py::arg("force") = force, py::arg("strain") = strain));
}

}  // namespace

// Reads all rests into flat vectors without the GIL and keeps a failure as text in `fault`,
// because raising needs the GIL. A fault in any rest fails the whole call; the rests read before
// it are not returned.
py::object readRestsFile(const std::string& path) {
  SolutionReader reader;
  std::vector<double> forces, strains, states;
  size_t nodes = 0;
  std::string fault;
  bool unopenable = false;
  {
    py::gil_scoped_release unlocked;
    if (!reader.open(path, SolutionReader::Format::RestStates)) {
      unopenable = reader.cannotOpen();
      fault = path + ": " +
              (reader.error().empty() ? "the header is cut off (line " + std::to_string(reader.stopLine()) + ")"
                                      : reader.error());
    } else {
      nodes = reader.header().nodeCount;
      SolutionReader::Record record;
      // The loop ends in the same way at a proper end, a bad record and a cut-off one, so error()
      // and truncated() are asked afterwards.
      while (reader.next(record)) {
        forces.push_back(record.force);
        strains.push_back(record.strain);
        for (const SolutionNodeState& s : record.nodes)
          states.insert(states.end(), {s.pos.x, s.pos.y, s.pos.z, s.vel.x, s.vel.y, s.vel.z});
      }
      // The number of whole rests read is also the index, from 0, of the one at fault: after three
      // good rests the message says "rest 3".
      if (!reader.error().empty())
        fault = path + ": rest " + std::to_string(forces.size()) + ": " + reader.error();
      else if (reader.truncated())
        fault = path + ": rest " + std::to_string(forces.size()) + " is cut off or unreadable (line " +
                std::to_string(reader.stopLine()) + (reader.stoppedAtEnd() ? ", where the file ends)" : ")");
    }
  }
  if (!fault.empty()) {
    if (unopenable) {
      PyErr_SetString(PyExc_FileNotFoundError, fault.c_str());
      throw py::error_already_set();
    }
    raise(formatErrorType, fault);
  }
  const size_t levels = forces.size();
  py::array_t<double> positions({levels, nodes, size_t(3)});
  py::array_t<double> velocities({levels, nodes, size_t(3)});
  // `r` numbers the nodes through all rests and `i` is the start of that node's six values. With 5
  // nodes, node 2 of rest 1 has r = 7 and i = 42, and its position goes to elements 21 to 23. This
  // relies on every record holding exactly `nodes` nodes.
  for (size_t r = 0, i = 0; r < levels * nodes; ++r, i += 6) {
    for (int c = 0; c < 3; ++c) {
      positions.mutable_data()[3 * r + c] = states[i + c];
      velocities.mutable_data()[3 * r + c] = states[i + 3 + c];
    }
  }
  const SolutionReader::Header& head = reader.header();
  // Given no owner object, array_t copies the data it is pointed at, so the local vectors may go
  // when the function returns.
  return namespaceOf(
      py::dict(py::arg("force") = py::array_t<double>(levels, forces.data()),
               py::arg("strain") = py::array_t<double>(levels, strains.data()), py::arg("positions") = positions,
               py::arg("velocities") = velocities, py::arg("node_count") = head.nodeCount,
               py::arg("origin_node_count") = head.originNodeCount, py::arg("links") = linkArray(head.links)));
}

// Needs the GIL. error_already_set picks up the Python error set just before it and carries it
// through the C++ frames to pybind11, which restores it for the interpreter.
[[noreturn]] void raise(py::handle type, const std::string& message) {
  PyErr_SetString(type.ptr(), message.c_str());
  throw py::error_already_set();
}

py::handle schemeError() { return schemeErrorType; }
py::handle runError() { return runErrorType; }
py::handle schemeWarning() { return schemeWarningType; }

py::object namespaceOf(const py::dict& fields) {
  // Looked up once, on the first call, and kept for the life of the process: the released
  // reference is never given back, so nothing is left to destroy at exit.
  static py::handle type = py::object(py::module_::import("types").attr("SimpleNamespace")).release();
  return type(**fields);
}

py::object makeFrame(size_t index, double time, double label, py::array positions, py::array velocities) {
  return namespaceOf(py::dict(py::arg("index") = index, py::arg("time") = time, py::arg("label") = label,
                              py::arg("positions") = std::move(positions),
                              py::arg("velocities") = std::move(velocities)));
}

py::array linkArray(const std::vector<std::pair<size_t, size_t>>& links) {
  // The array is row by row, so link i fills elements 2i and 2i + 1. No links give an array of
  // shape (0, 2), which callers can still index by column.
  py::array_t<int64_t> array({links.size(), size_t(2)});
  int64_t* out = array.mutable_data();
  for (size_t i = 0; i < links.size(); ++i) {
    out[2 * i] = static_cast<int64_t>(links[i].first);
    out[2 * i + 1] = static_cast<int64_t>(links[i].second);
  }
  return std::move(array);
}

PYBIND11_MODULE(flexon, m) {
  m.doc() = "Flexon: read solutions, diagrams and rest states into numpy, build node systems and run them.";
  m.attr("__version__") = FLEXON_VERSION;
  routeStandardStreams();

  // The types are made before the translator and the functions that raise them are registered.
  // release() hands the module's lasting reference to the global handle.
  schemeErrorType = py::exception<SchemeErrorTag>(m, "SchemeError", PyExc_ValueError).release();
  formatErrorType = py::exception<FormatErrorTag>(m, "FormatError", PyExc_ValueError).release();
  runErrorType = py::exception<RunErrorTag>(m, "RunError", PyExc_RuntimeError).release();
  schemeWarningType = py::exception<SchemeWarningTag>(m, "SchemeWarning", PyExc_UserWarning).release();
  // pybind11 takes a plain function pointer here, so the lambda captures nothing and reads the
  // type from a global. An exception matching neither catch leaves the lambda again and pybind11
  // offers it to the other translators.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const SolutionOpenError& e) {
      // FileNotFoundError, which the .grm and .sta readers raise, is a subclass of OSError, so
      // `except OSError` covers all three kinds of file.
      PyErr_SetString(PyExc_OSError, e.what());
    } catch (const SolutionFormatError& e) {
      PyErr_SetString(formatErrorType.ptr(), e.what());
    }
  });

  py::class_<TrajectoryFile, std::shared_ptr<TrajectoryFile>>(m, "Solution",
                                                              "A .sol or GSD file, read frame by frame on demand.")
      .def("__len__", &TrajectoryFile::frameCount)
      .def_property_readonly("path", &TrajectoryFile::path)
      .def_property_readonly("format", [](const TrajectoryFile& f) { return std::string(f.kind()); })
      .def_property_readonly("node_count", [](const TrajectoryFile& f) { return f.header().nodeCount; })
      .def_property_readonly("origin_node_count", [](const TrajectoryFile& f) { return f.header().originNodeCount; })
      .def_property_readonly("is_origin",
                             [](const TrajectoryFile& f) {
                               const auto& origin = f.header().isOrigin;
                               py::array_t<bool> flags(f.header().nodeCount);
                               // A node beyond the end of the header's flags counts as not origin,
                               // so the array has node_count entries even where the header lists
                               // fewer.
                               for (size_t i = 0; i < f.header().nodeCount; ++i)
                                 flags.mutable_data()[i] = i < origin.size() && origin[i];
                               return flags;
                             })
      .def_property_readonly("links", [](const TrajectoryFile& f) { return linkArray(f.header().links); })
      .def_property_readonly("start_time", [](const TrajectoryFile& f) { return f.header().startTime; })
      .def_property_readonly("end_time", [](const TrajectoryFile& f) { return f.header().endTime; })
      .def_property_readonly("step", [](const TrajectoryFile& f) { return f.header().step; })
      .def_property_readonly("labels",
                             [](const TrajectoryFile& f) {
                               // Built anew at each access: a caller may change the array without
                               // affecting the file, but should keep it rather than ask for it
                               // inside a loop.
                               py::array_t<double> labels(f.frameCount());
                               for (size_t k = 0; k < f.frameCount(); ++k) labels.mutable_data()[k] = f.label(k);
                               return labels;
                             })
      .def_property_readonly("times",
                             [](const TrajectoryFile& f) {
                               py::array_t<double> times(f.frameCount());
                               for (size_t k = 0; k < f.frameCount(); ++k) times.mutable_data()[k] = f.time(k);
                               return times;
                             })
      .def_property_readonly("truncated", &TrajectoryFile::lastCutOff)
      .def("__getitem__", [](const TrajectoryFile& f, long long k) { return solutionFrame(f, frameIndex(f, k)); })
      .def("__iter__",
           [](std::shared_ptr<TrajectoryFile> f) {
             // Each call starts a new iterator at frame 0, so nested or repeated loops over one
             // Solution do not disturb each other.
             return SolutionIterator{std::move(f), 0};
           })
      .def("__repr__", [](const TrajectoryFile& f) {
        return "<flexon.Solution '" + f.path() + "' (" + f.kind() + "): " + std::to_string(f.frameCount()) +
               " frames of " + std::to_string(f.header().nodeCount) + " nodes>";
      });

  // `__iter__` gives back the same Python object, not a copy, since pybind11 finds the instance
  // already registered for that address.
  py::class_<SolutionIterator>(m, "SolutionIterator")
      .def("__iter__", [](SolutionIterator& it) -> SolutionIterator& { return it; })
      .def("__next__", [](SolutionIterator& it) {
        if (it.next >= it.file->frameCount()) throw py::stop_iteration();
        // The increment takes effect before the frame is read. If reading frame 4 raises, the next
        // call goes on with frame 5 instead of failing on 4 again.
        return solutionFrame(*it.file, it.next++);
      });

  m.def(
      "open_solution",
      [](const std::string& path) {
        std::shared_ptr<TrajectoryFile> file;
        {
          py::gil_scoped_release unlocked;
          // The name alone decides the reader; the contents are not looked at first.
          if (GsdSolutionFile::handles(path))
            file = std::make_shared<GsdSolutionFile>(path);
          else
            file = std::make_shared<SolutionFile>(path);
        }
        // Warning needs the GIL, hence after the block above. PyErr_WarnEx returns non-zero when
        // the caller's filters turn warnings into errors; the exception is then already set and
        // has to be passed on, and no Solution is returned.
        if (file->lastCutOff()) {
          const std::string note = path + ": the last frame is cut off where the file ends and is left out; " +
                                   std::to_string(file->frameCount()) + " whole frames";
          if (PyErr_WarnEx(PyExc_RuntimeWarning, note.c_str(), 1) != 0) throw py::error_already_set();
        }
        return file;
      },
      py::arg("path"),
      "Opens a .sol file lazily: the header and where each frame starts are read now, a frame's positions and "
      "velocities only when it is asked for, so memory stays flat in the number of frames. A frame's .time is "
      "the physical time, the time written in the file (.label, when its step began) plus the step: the frame "
      "holds the state at its step's end. A name ending in .gsd is read as a hoomd-schema GSD file (written by "
      "flexon-export --format=gsd, the solver or hoomd) with the same attributes: nodes of type \"origin\" are "
      "the origin nodes, the links are frame 0's bonds, .times its log quantity flexon/time (the step number "
      "where there is none), and chunks absent from a frame take frame 0's values. A file or frame that cannot "
      "be read raises flexon.FormatError naming the file and the frame.");
  m.def("read_diagram", &readDiagram, py::arg("path"),
        "Reads a .grm force-extension diagram: .force and .strain arrays, one value per recorded rest.");
  m.def("read_rests", &readRestsFile, py::arg("path"),
        "Reads a .sta file of rest states: .force and .strain (L,), .positions and .velocities (L, N, 3).");

  // Comes after the exception types are set, since schemeError(), runError() and schemeWarning()
  // would hand out null handles before that.
  bindSystem(m);
}
