// What the parts of the Python module share: its exception types, the objects it hands out, and the
// binding of node systems.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

// Sets a Python exception of `type` with `message` and throws it to the interpreter.
[[noreturn]] void raise(pybind11::handle type, const std::string& message);
// flexon.SchemeError (a ValueError), flexon.RunError (a RuntimeError), flexon.SchemeWarning (a UserWarning).
pybind11::handle schemeError();
pybind11::handle runError();
pybind11::handle schemeWarning();

// A types.SimpleNamespace with these fields.
pybind11::object namespaceOf(const pybind11::dict& fields);
// A frame: .index, .time (physical), .label (the time its step began), .positions, .velocities.
pybind11::object makeFrame(size_t index, double time, double label, pybind11::array positions,
                           pybind11::array velocities);
// Links as a (K, 2) int64 array.
pybind11::array linkArray(const std::vector<std::pair<size_t, size_t>>& links);

// A .sta file's rest states: .force, .strain, .positions, .velocities, .node_count, .origin_node_count, .links.
pybind11::object readRestsFile(const std::string& path);

// flexon.System and its runs.
void bindSystem(pybind11::module_& m);
