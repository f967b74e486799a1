// flexon.System: a scheme read by the solver's own reader, or written from arrays and read the same way, and
// its animation run in-process, handing each step to Python as it is integrated.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "Bindings.h"
#include "FrameQueue.h"
#include "RunOutcome.h"
#include "RunSignals.h"
#include "SchemeGrammar.h"
#include "SchemeReader.h"
#include "Solver.h"
#include "StreamRouting.h"

namespace py = pybind11;

namespace {

// The shortest text strtod reads back to the same double.
std::string exact(double value) {
  char text[40];
  // Fifteen digits are tried first: 0.1 already comes back equal as "0.1", while 1.0/3 fails at 15
  // and stops at 16. Seventeen are enough for any finite double. A NaN never compares equal, so
  // the loop simply runs out and its last text is returned.
  for (int digits = 15; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  return text;
}

// Hands the warnings of a scheme read to Python's warnings and, when it refused the scheme, raises its message:
// the line on standard output with, where the reader named the element on standard error, that place.
void reportReading(const CapturedOutput& captured, bool refused, bool warn) {
  std::string place;
  for (const std::string& line : captured.errLines()) {
    // The prefix is seven characters long, hence substr(7). Only the first such line becomes the
    // place; later ones are skipped, and none of them is told as a warning.
    if (line.rfind("error: ", 0) == 0) {
      if (place.empty()) place = line.substr(7);
      continue;
    }
    // A nonzero result means that Python's warning filter turned the warning into an exception.
    // That exception is already set in the interpreter, so it is carried out as it stands and the
    // remaining lines are not told.
    if (warn && PyErr_WarnEx(schemeWarning().ptr(), line.c_str(), 2) != 0) throw py::error_already_set();
  }
  // This test comes after the loop so that a refused scheme still gives its warnings before the
  // error is raised.
  if (!refused) return;
  std::string message = captured.lastOutLine();
  if (!place.empty()) message += " (" + place + ")";
  raise(schemeError(), message);
}

// A scheme text as the solver's reader takes it, and the system it builds.
class System {
 public:
  static System fromScheme(const std::string& path, bool strict, double maxMemoryMb) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    // A file that cannot be opened just leaves the text empty here; what to say about it is left
    // to createNodeSystem below, which gets the path itself.
    if (in) text << in.rdbuf();
    SchemeReadOptions options;
    options.strict = strict;
    options.maxMemoryMb = maxMemoryMb;
    System system;
    system.text = text.str();
    system.source = path;
    {
      // The capture has to surround both calls: the reader prints while it lives, and
      // reportReading takes its lines from it. Leaving the block puts back the thread's earlier
      // sinks, also when reportReading throws.
      CapturedOutput captured;
      system.built = createNodeSystem(path.c_str(), options);
      reportReading(captured, !system.built, true);
    }
    return system;
  }

  static System fromText(std::string scheme) {
    System system;
    system.text = std::move(scheme);
    // A marker rather than a path: runDiagram compares against it and names its copy scheme.xml.
    system.source = "scheme";
    CapturedOutput captured;
    system.built = createNodeSystemFromBuffer(system.text.data(), system.text.size());
    reportReading(captured, !system.built, true);
    return system;
  }

  // A fresh system from the scheme, as a run of the program starts from it; the warnings were told already.
  std::shared_ptr<INodeSystem> build() const {
    CapturedOutput captured;
    std::shared_ptr<INodeSystem> fresh = createNodeSystemFromBuffer(text.data(), text.size());
    // The text was read once before, so warnings are switched off; a null system still raises the
    // scheme error instead of reaching the caller.
    reportReading(captured, !fresh, false);
    return fresh;
  }

  void writeScheme(const std::string& path) const {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    // Closing before the test matters: buffered bytes may reach the disk only here, and a failure
    // then shows in the stream's state.
    out.close();
    if (!out) {
      PyErr_SetString(PyExc_OSError, ("cannot write the scheme file " + path).c_str());
      throw py::error_already_set();
    }
  }

  // The whole scheme as text. build() and runDiagram both start from it, so neither depends on the
  // source file still being there or unchanged.
  std::string text;
  std::string source;
  // The system behind the Python properties. Animations integrate a system from build() instead,
  // so these nodes keep the state the scheme gave them.
  std::shared_ptr<INodeSystem> built;
};

// A run's time settings the program refuses, with its messages.
void checkTimes(double start, double end, double step) {
  std::ostringstream why;
  // Written as a negated comparison so that a NaN step is refused too. The last case catches a
  // step lost to rounding: with start 1e16 and step 0.5 the sum is 1e16 again, and time would
  // stand still. It is asked only when end lies after start.
  if (!(step > 0) || !std::isfinite(step))
    why << "invalid step -d=" << step << ": the integration step must be a positive number";
  else if (!std::isfinite(start) || !std::isfinite(end))
    why << "invalid times -s=" << start << " -e=" << end << ": start and end must be finite numbers";
  else if (end > start && start + step == start)
    why << "invalid step -d=" << step << ": too small to advance the time from " << start;
  if (!why.str().empty()) throw py::value_error(why.str());
}

// An animation run on its own thread; Python takes its frames one by one.
class Animation {
 public:
  Animation(std::shared_ptr<INodeSystem> a_system, double a_start, double a_end, double a_step,
            IntegrationSettings a_settings)
      : system(std::move(a_system)), start(a_start), end(a_end), step(a_step), settings(a_settings), queue(system, 4) {}
  // Destroying a std::thread that is still joinable ends the process, so the run is stopped and
  // joined first. halt() releases the GIL, so the destructor must be entered holding it.
  ~Animation() { halt(); }
  Animation(const Animation&) = delete;
  Animation& operator=(const Animation&) = delete;

  // Gives one frame per call. The first call starts the thread; after that each call waits for the
  // queue in short turns, copies the frame into new arrays and hands the buffer back. The end of
  // the run leaves through finish(), which always throws.
  py::object next() {
    // Set by halt(), whichever way the run ended. An error is therefore raised once, later calls
    // only stop the iteration, and a joined runner is never launched again.
    if (done) throw py::stop_iteration();
    if (!runner.joinable()) launch();
    FrameQueue::Frame frame;
    for (;;) {
      FrameQueue::Taken taken;
      {
        // The GIL is free only during the wait, so other Python threads go on. It is held again at
        // the closing brace, as PyErr_CheckSignals and finish() need it. The 50 ms limit bounds
        // how long a Ctrl-C goes unnoticed while no frame comes.
        py::gil_scoped_release unlocked;
        taken = queue.take(frame, std::chrono::milliseconds(50));
      }
      if (taken == FrameQueue::Taken::Frame) break;
      if (taken == FrameQueue::Taken::Finished) finish();
      // Ctrl-C, or any other pending signal with a Python handler that raises, stops the run between steps.
      if (PyErr_CheckSignals() != 0) {
        // The runner is joined before the exception leaves, so no integration goes on behind a
        // caller that was interrupted.
        halt();
        throw py::error_already_set();
      }
    }
    const size_t n = system->getNumberOfNodes();
    py::array_t<double> positions({n, size_t(3)});
    py::array_t<double> velocities({n, size_t(3)});
    // The arrays are made and their pointers taken while the GIL is held; the copy below then
    // touches plain memory only and can run without it.
    double* p = positions.mutable_data();
    double* v = velocities.mutable_data();
    {
      py::gil_scoped_release unlocked;
      const double* s = frame.states.data();
      // A node takes six doubles, position then velocity. Node 1 starts at s[6]: s[6..8] go to
      // p[3..5] and s[9..11] to v[3..5].
      for (size_t i = 0; i < n; ++i, s += 6) {
        p[3 * i] = s[0];
        p[3 * i + 1] = s[1];
        p[3 * i + 2] = s[2];
        v[3 * i] = s[3];
        v[3 * i + 1] = s[4];
        v[3 * i + 2] = s[5];
      }
    }
    // Read before the frame is moved into recycle(), after which its contents may not be relied
    // on.
    const double label = frame.label;
    queue.recycle(std::move(frame));
    // The label is the time the step starts from and the frame's time the one it reaches: label
    // 0.03 with step 0.015 gives 0.045. SolutionFile::time() follows the same rule.
    return makeFrame(index++, label + step, label, std::move(positions), std::move(velocities));
  }

  // Stops the run at its next step and waits for it.
  void halt() {
    // The cancel must come before the join, so that the run is told to stop before this thread
    // starts waiting for it. Calling halt() again is harmless: a thread already joined, or never
    // started, is skipped.
    queue.cancel();
    if (runner.joinable()) {
      // The runner may still have a step to complete, so the GIL is given up for the wait.
      py::gil_scoped_release unlocked;
      runner.join();
    }
    done = true;
  }

 private:
  void launch() {
    // This thread never holds the GIL, so nothing in it may touch a Python object. Sinks are kept
    // per thread, which is why the silencing is set up inside the thread and not by the caller.
    runner = std::thread([this] {
      // The start positions the program prints are not the caller's output.
      SilencedOutput quiet;
      try {
        outcome = solveChecked(system, start, end, step, queue, nullptr, settings);
      } catch (...) {
        // An exception leaving a thread's function would end the process; it is kept here and
        // thrown again by finish() on the caller's thread.
        failure = std::current_exception();
      }
      // Reached after a normal end and after an exception alike, and only once outcome or failure
      // is stored, so that next() can learn that the run is over.
      queue.close();
    });
  }

  [[noreturn]] void finish() {
    // The join comes first: outcome and failure are written by the runner without a lock and may
    // be read only once it has ended. An exception then takes precedence over the outcome, and a
    // run that neither failed nor stopped early ends the iteration.
    halt();
    if (failure) std::rethrow_exception(failure);
    if (outcome.reason == SolveOutcome::Diverged || outcome.reason == SolveOutcome::PastContour) {
      // reportStoppedRun prints its message, so it is caught here and its last line becomes the
      // text of the Python exception.
      CapturedOutput captured;
      reportStoppedRun(outcome, "the frames handed out");
      raise(runError(), captured.lastOutLine());
    }
    if (outcome.reason == SolveOutcome::StepperFailed)
      raise(runError(), "the integration step from t=" + std::to_string(outcome.time) + " failed");
    throw py::stop_iteration();
  }

  // Must stay declared before queue: members are initialised in declaration order, and the queue
  // is built from this pointer, not from the constructor's argument, which has been moved from by
  // then.
  std::shared_ptr<INodeSystem> system;
  double start;
  double end;
  double step;
  IntegrationSettings settings;
  FrameQueue queue;
  std::thread runner;
  SolveOutcome outcome;
  std::exception_ptr failure;
  bool done = false;
  // Counts the frames handed to Python, from 0.
  size_t index = 0;
};

// ---- arrays to a scheme ----

// A numeric array of `what`, as float64; ValueError naming it.
py::array_t<double> numbers(const py::handle& value, const char* what) {
  py::array raw = py::array::ensure(value);
  if (!raw) throw py::value_error(std::string(what) + ": expected an array of numbers");
  // The kinds are float, signed and unsigned integer. Booleans, complex numbers, strings and
  // object arrays are refused here, before forcecast could convert them.
  const char kind = raw.dtype().kind();
  if (kind != 'f' && kind != 'i' && kind != 'u')
    throw py::value_error(std::string(what) + ": expected numbers, got an array of dtype " +
                          std::string(py::str(raw.dtype())));
  // Row-major, contiguous storage is what lets callers index data() directly; a transposed or
  // sliced array is copied into that form.
  return py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(raw);
}

std::vector<long long> ids(const py::handle& value, const char* what) {
  py::array raw = py::array::ensure(value);
  if (!raw) throw py::value_error(std::string(what) + ": expected node ids");
  // Asked before the dtype, because numpy gives an empty list the type float64: links=[] or
  // fixed=[] would otherwise be refused as not integer.
  if (raw.size() == 0) return {};
  const char kind = raw.dtype().kind();
  if (kind != 'i' && kind != 'u')
    throw py::value_error(std::string(what) + ": node ids must be integers, got dtype " +
                          std::string(py::str(raw.dtype())));
  auto whole = py::array_t<long long, py::array::c_style | py::array::forcecast>::ensure(raw);
  // Flattened row by row, so the pairs [[0, 1], [1, 2]] become 0, 1, 1, 2, the order
  // schemeFromArrays counts on for links.
  std::vector<long long> out(whole.data(), whole.data() + whole.size());
  for (long long id : out)
    if (id < 0) throw py::value_error(std::string(what) + ": node id " + std::to_string(id) + " is negative");
  return out;
}

std::string xmlEscaped(const std::string& s) {
  std::string out;
  // Each input character is looked at once, so the ampersands written by the replacements are not
  // escaped a second time.
  for (char c : s) {
    if (c == '<')
      out += "&lt;";
    else if (c == '>')
      out += "&gt;";
    else if (c == '&')
      out += "&amp;";
    else if (c == '"')
      out += "&quot;";
    else
      out += c;
  }
  return out;
}

// A setting's text as the reader takes it: flags as 1 or 0, whole numbers in decimal, numbers exactly.
std::string settingText(const SchemeSettingRule& rule, const py::handle& value) {
  const std::string name = std::string("settings[\"") + rule.name + "\"]";
  // A string goes through unchanged for any kind of setting, leaving its judgement to the scheme
  // reader; the caller escapes it for XML.
  if (py::isinstance<py::str>(value)) return py::cast<std::string>(value);
  if (rule.value == SchemeValue::Flag) {
    if (py::isinstance<py::bool_>(value)) return py::cast<bool>(value) ? "1" : "0";
    throw py::value_error(name + ": expected True or False");
  }
  // Python's bool is a subclass of int, so without this test True would pass the whole-number
  // check below and be written as 1.
  if (py::isinstance<py::bool_>(value)) throw py::value_error(name + ": expected a number, not a bool");
  if (rule.value == SchemeValue::Whole) {
    if (!py::isinstance<py::int_>(value)) throw py::value_error(name + ": expected a whole number");
    const long long n = py::cast<long long>(value);
    if (n < 0) throw py::value_error(name + ": expected a whole number of 0 or more");
    return std::to_string(n);
  }
  try {
    return exact(py::cast<double>(value));
  } catch (const py::cast_error&) {
    throw py::value_error(name + ": expected a number");
  }
}

std::string schemeFromArrays(const py::handle& positionsIn, const py::handle& massesIn, const py::handle& linksIn,
                             const py::handle& settingsIn, const py::handle& gripIn, const py::handle& fixedIn) {
  const py::array_t<double> positions = numbers(positionsIn, "positions");
  // The shapes of positions, masses and links are checked before any text is written, so the loops
  // below can index without further tests.
  if (positions.ndim() != 2 || (positions.shape(1) != 3 && positions.shape(1) != 2)) {
    std::string shape;
    for (ssize_t d = 0; d < positions.ndim(); ++d) shape += (d ? ", " : "") + std::to_string(positions.shape(d));
    throw py::value_error("positions: expected shape (N, 3) or (N, 2), got (" + shape + ")");
  }
  const size_t n = static_cast<size_t>(positions.shape(0));
  const size_t dims = static_cast<size_t>(positions.shape(1));
  const py::array_t<double> masses = numbers(massesIn, "masses");
  if (!(masses.ndim() == 0 || (masses.ndim() == 1 && static_cast<size_t>(masses.shape(0)) == n)))
    throw py::value_error("masses: expected one number or shape (" + std::to_string(n) + ",), one per node");
  const py::array links = py::array::ensure(linksIn);
  if (!links) throw py::value_error("links: expected an array of node id pairs");
  // An array with no elements passes in any shape, since an empty list has one dimension and not
  // the two of a list of pairs.
  if (links.size() != 0 && (links.ndim() != 2 || links.shape(1) != 2))
    throw py::value_error("links: expected shape (K, 2)");
  const std::vector<long long> ends = ids(links, "links");

  std::ostringstream xml;
  xml << "<?xml version=\"1.0\"?>\n<!-- Written by the flexon Python module. -->\n<data>\n  <nodes>\n";
  const double* p = positions.data();
  for (size_t i = 0; i < n; ++i) {
    // A single mass arrives as an array of zero dimensions, whose one element serves every node.
    const double mass = masses.ndim() == 0 ? masses.data()[0] : masses.data()[i];
    // Rows are dims numbers apart: node 1 of a two-column array is p[2] and p[3] with z written as
    // 0, of a three-column one p[3] to p[5].
    xml << "    <node mass=\"" << exact(mass) << "\">" << exact(p[dims * i]) << ' ' << exact(p[dims * i + 1]) << ' '
        << (dims == 3 ? exact(p[dims * i + 2]) : std::string("0")) << "</node>\n";
  }
  xml << "  </nodes>\n  <links>\n";
  // The ids lie in pairs, so k moves by two. Testing k + 1 against the size, rather than k against
  // size - 1, keeps an empty list from wrapping around below zero.
  for (size_t k = 0; k + 1 < ends.size(); k += 2) xml << "    <link>" << ends[k] << ' ' << ends[k + 1] << "</link>\n";
  xml << "  </links>\n";
  if (!settingsIn.is_none()) {
    if (!py::isinstance<py::dict>(settingsIn)) throw py::value_error("settings: expected a dict");
    xml << "  <settings>\n";
    for (const auto& item : py::reinterpret_borrow<py::dict>(settingsIn)) {
      std::string key = py::cast<std::string>(py::str(item.first));
      // Lets a setting be given as a Python identifier: a_b is looked up as a-b. A name already
      // written with hyphens is unchanged.
      for (char& c : key)
        if (c == '_') c = '-';
      const SchemeSettingRule* rule = nullptr;
      for (const SchemeSettingRule& r : schemeSettings())
        if (key == r.name) rule = &r;
      if (!rule) {
        std::string known;
        for (const SchemeSettingRule& r : schemeSettings()) known += std::string(known.empty() ? "" : ", ") + r.name;
        throw py::value_error("settings: unknown setting \"" + key + "\"; the settings are " + known);
      }
      // The element name comes from the rule table and not from the caller's key, so only the
      // value needs escaping.
      xml << "    <" << rule->name << ">" << xmlEscaped(settingText(*rule, item.second)) << "</" << rule->name << ">\n";
    }
    xml << "  </settings>\n";
  }
  if (!gripIn.is_none()) {
    if (!py::isinstance<py::sequence>(gripIn) || py::len(gripIn) != 2)
      throw py::value_error("grip: expected (node ids, force vector)");
    const py::sequence grip = py::reinterpret_borrow<py::sequence>(gripIn);
    const std::vector<long long> held = ids(grip[0], "grip node ids");
    const py::array_t<double> force = numbers(grip[1], "grip force");
    if (force.ndim() != 1 || (force.shape(0) != 3 && force.shape(0) != 2))
      throw py::value_error("grip force: expected 3 numbers (or 2)");
    // A force of two numbers gets 0 as its third, as two-column positions do.
    xml << "  <force value=\"" << exact(force.data()[0]) << ' ' << exact(force.data()[1]) << ' '
        << (force.shape(0) == 3 ? exact(force.data()[2]) : std::string("0")) << "\">\n";
    for (long long id : held) xml << "    <node>" << id << "</node>\n";
    xml << "  </force>\n";
  }
  if (!fixedIn.is_none()) {
    // None writes no element at all, while an empty list writes an empty one.
    xml << "  <fixed>\n";
    for (long long id : ids(fixedIn, "fixed")) xml << "    <node>" << id << "</node>\n";
    xml << "  </fixed>\n";
  }
  xml << "</data>\n";
  return xml.str();
}

py::array_t<double> nodePositions(const INodeSystem& system) {
  const size_t n = system.getNumberOfNodes();
  py::array_t<double> out({n, size_t(3)});
  for (size_t i = 0; i < n; ++i) {
    const dvec3 p = system.getNodeRef(i).getPosition();
    out.mutable_data()[3 * i] = p.x;
    out.mutable_data()[3 * i + 1] = p.y;
    out.mutable_data()[3 * i + 2] = p.z;
  }
  return out;
}

std::vector<std::pair<size_t, size_t>> builtLinks(const INodeSystem& system) {
  std::vector<std::pair<size_t, size_t>> links(system.getNumberOfLinks());
  for (size_t i = 0; i < links.size(); ++i) links[i] = system.getLink(i);
  return links;
}

// A diagram run of the program's own driver on a copy of the scheme in a private folder; the levels it
// records are read back from its .sta file, which holds what the program writes.
py::object runDiagram(const System& s, double df, double eps, const py::dict& options) {
  std::vector<std::string> args = {"-df=" + exact(df), "-eps=" + exact(eps), "--no-progress"};
  for (const auto& item : options) {
    // An option left at None is not passed on, so the program's own default applies.
    if (item.second.is_none()) continue;
    const std::string name = py::cast<std::string>(item.first);
    // One dash is put in front again below, so "-d" becomes d and then -d=..., while rest becomes
    // -rest and then --rest=.... A true flag such as volumereduce gives --volumereduce without a
    // value, and a false one gives nothing.
    const std::string key = name[0] == '-' ? name.substr(1) : "-" + name;
    if (py::isinstance<py::bool_>(item.second)) {
      if (py::cast<bool>(item.second)) args.push_back("-" + key);
    } else if (py::isinstance<py::str>(item.second)) {
      args.push_back("-" + key + "=" + py::cast<std::string>(item.second));
    } else if (py::isinstance<py::int_>(item.second)) {
      args.push_back("-" + key + "=" + std::to_string(py::cast<long long>(item.second)));
    } else {
      args.push_back("-" + key + "=" + exact(py::cast<double>(item.second)));
    }
  }
  // A private folder in the temporary directory (TMPDIR, else /tmp).
  std::error_code noTemporary;
  std::string folderName = (std::filesystem::temp_directory_path(noTemporary) / "flexon-diagram-XXXXXX").string();
  if (noTemporary) folderName = "/tmp/flexon-diagram-XXXXXX";
  // mkdtemp replaces the X's inside folderName itself, so the folder's path may be taken from the
  // string only after this call.
  if (!mkdtemp(folderName.data())) raise(PyExc_OSError, "cannot create a folder for the diagram run");
  const std::filesystem::path folder(folderName);
  // Removes the folder on every way out, exceptions included. The error code overload is used
  // because a destructor must not throw.
  struct Cleanup {
    std::filesystem::path folder;
    ~Cleanup() {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    }
  } cleanup{folder};
  const std::filesystem::path source = s.source == "scheme" ? "scheme.xml" : std::filesystem::path(s.source).filename();
  const std::string scheme = (folder / source).string();
  {
    // The block closes the stream, so the text is flushed to disk before the driver opens the
    // file.
    std::ofstream out(scheme, std::ios::binary);
    out << s.text;
  }
  args.push_back(scheme);
  // These pointers lead into the strings of args, so args must not grow or change from here until
  // the runner has ended. The list starts with the first option, with no program name before it.
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  int code = 0;
  std::string message;
  std::vector<std::string> warnings;
  std::exception_ptr failure;
  // The run goes on its own thread, so that this one can look for Ctrl-C while it runs.
  std::mutex lock;
  std::condition_variable ended;
  bool finished = false;
  // The thread works on this function's locals by reference, so each way out of the loop below has
  // to join it before they go out of scope.
  std::thread runner([&] {
    try {
      // Created inside the runner because capturing works per thread; one made by the caller would
      // catch nothing of the run. Its lines are copied out before it goes.
      CapturedOutput captured;
      code = diagram_main(static_cast<int>(argv.size()), argv.data());
      message = captured.lastOutLine();
      warnings = captured.errLines();
    } catch (...) {
      failure = std::current_exception();
    }
    // The flag changes under the same mutex the waiting side holds while testing it, so the
    // wake-up cannot be lost between its test and its wait.
    std::lock_guard<std::mutex> done(lock);
    finished = true;
    ended.notify_all();
  });
  for (;;) {
    {
      py::gil_scoped_release unlocked;
      std::unique_lock<std::mutex> waiting(lock);
      // Leaving the loop or the block first unlocks the mutex and then takes the GIL back, so the
      // GIL is never waited for with the mutex held.
      if (ended.wait_for(waiting, std::chrono::milliseconds(50), [&] { return finished; })) break;
    }
    // Ctrl-C, or any other pending signal with a Python handler that raises, stops the run after its current
    // step as the program's own signal handler would; the folder goes with it.
    if (PyErr_CheckSignals() != 0) {
      // The request is cleared only after the join: earlier, the run might miss it; left standing,
      // it would still be there for the next run.
      requestStopSignal(SIGINT);
      {
        py::gil_scoped_release unlocked;
        runner.join();
      }
      clearStopSignal();
      throw py::error_already_set();
    }
  }
  runner.join();
  // Nothing the run reported is looked at before this, as an exception may have left the code,
  // message and warnings unset.
  if (failure) std::rethrow_exception(failure);
  // The run's warnings, such as a level recorded outside the equilibrium tolerances; the scheme's own were
  // given when it was read.
  for (const std::string& line : warnings) {
    // The scheme's own warnings were told already, and the files a run names are its private folder's.
    if (line.rfind("warning: " + scheme, 0) == 0 || line.rfind("wrote ", 0) == 0) continue;
    if (PyErr_WarnEx(PyExc_RuntimeWarning, line.c_str(), 1) != 0) throw py::error_already_set();
  }
  // Bad arguments become ValueError, an incomplete system the scheme error and any other nonzero
  // code the run error, each with the last line the driver printed.
  if (code == UE_INVALID_ARGUMENT || code == UE_UNKNOWN_ARGUMENT) throw py::value_error(message);
  if (code == UE_INCOMPLETE_SYSTEM) raise(schemeError(), message);
  if (code != 0) raise(runError(), message);
  std::string states;
  // The file is found by its extension, so nothing here depends on how the driver builds its name.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.path().extension() == ".sta") states = entry.path().string();
  if (states.empty()) raise(runError(), "the diagram run wrote no .sta file");
  // The result is built in full before the folder is removed, as cleanup is destroyed only after
  // the return value exists.
  return readRestsFile(states);
}

}  // namespace

void bindSystem(py::module_& m) {
  // No constructor is bound, so Python gets an Animation only from System.animate. Its iterator is
  // the object itself: a second loop over it goes on where the first stopped and does not restart
  // the run.
  py::class_<Animation>(m, "Animation", "An in-process animation run; iterate it for its frames.")
      .def("__iter__", [](Animation& a) -> Animation& { return a; })
      .def("__next__", &Animation::next)
      .def("close", &Animation::halt, "Stops the run at its next step.");

  py::class_<System>(m, "System", "A node system built by the solver's own scheme reader.")
      .def_static("from_scheme", &System::fromScheme, py::arg("path"), py::arg("strict") = false,
                  py::arg("max_memory_mb") = 0.0,
                  "Reads a scheme file as flexon-model does. Its warnings go to Python's warnings "
                  "(flexon.SchemeWarning); a refused scheme raises flexon.SchemeError with the program's message.")
      .def_static(
          "from_arrays",
          [](py::handle positions, py::handle masses, py::handle links, py::handle settings, py::handle grip,
             py::handle fixed) {
            // Arrays take the same way as a file: they become scheme text first, and that text is
            // kept for write_scheme, animate and diagram.
            return System::fromText(schemeFromArrays(positions, masses, links, settings, grip, fixed));
          },
          py::arg("positions"), py::arg("masses"), py::arg("links"), py::arg("settings") = py::none(),
          py::arg("grip") = py::none(), py::arg("fixed") = py::none(),
          "Writes a scheme from arrays and reads it as a scheme file: positions (N, 3) or (N, 2), masses (one "
          "number or N), links (K, 2) node ids, settings {name: value} with the scheme's setting names ('-' or "
          "'_'), grip (node ids, force vector) for the scheme's \"force\" element, fixed node ids. Numbers are "
          "written with every digit, so the system holds exactly the arrays' values.")
      .def("write_scheme", &System::writeScheme, py::arg("path"), "Writes the scheme text this system was read from.")
      .def_property_readonly("scheme", [](const System& s) { return s.text; })
      .def_property_readonly("node_count", [](const System& s) { return s.built->getNumberOfNodes(); })
      .def_property_readonly("origin_node_count", [](const System& s) { return s.built->countNodes(kOriginAttribute); })
      .def_property_readonly("links", [](const System& s) { return linkArray(builtLinks(*s.built)); })
      .def_property_readonly("positions", [](const System& s) { return nodePositions(*s.built); })
      .def_property_readonly("masses",
                             [](const System& s) {
                               py::array_t<double> out(s.built->getNumberOfNodes());
                               for (size_t i = 0; i < s.built->getNumberOfNodes(); ++i)
                                 out.mutable_data()[i] = s.built->getNodeRef(i).getMass();
                               return out;
                             })
      .def_property_readonly("fixed",
                             [](const System& s) {
                               py::array_t<bool> out(s.built->getNumberOfNodes());
                               for (size_t i = 0; i < s.built->getNumberOfNodes(); ++i)
                                 out.mutable_data()[i] = s.built->getNodeRef(i).isFixed();
                               return out;
                             })
      .def(
          "animate",
          [](const System& s, double start, double end, double step, py::object threads, const std::string& stepper) {
            checkTimes(start, end, step);
            IntegrationSettings settings;
            // None turns into 0, which stands for no choice and is replaced by the default further
            // down, once the node count is known.
            const long count = threads.is_none() ? 0 : py::cast<long>(threads);
            {
              CapturedOutput captured;
              // The refusal's text is printed, not returned, so the capture has to be alive when
              // the exception is made.
              if (!readIntegrationSettings(count, stepper, settings)) throw py::value_error(captured.lastOutLine());
            }
            // Each animation gets nodes of its own, so several can be made from one System and
            // each starts from the scheme's state.
            std::shared_ptr<INodeSystem> fresh = s.build();
            // The program's default: the cores available, one in nine left to the writer, here the caller.
            if (settings.threads == 0) settings.threads = defaultThreads(fresh->getNumberOfNodes(), true);
            // The integration does not start here but at the first request for a frame. The
            // animation shares ownership of its system and does not need the System object to stay
            // alive.
            return std::make_unique<Animation>(std::move(fresh), start, end, step, settings);
          },
          py::arg("start") = 0.0, py::arg("end") = 15.0, py::arg("step") = 0.015, py::arg("threads") = py::none(),
          py::arg("stepper") = "flexon",
          "Runs the animation in-process, as flexon-model -s=start -e=end -d=step --threads=threads does, and "
          "yields every step as a frame (.time, .label, .positions, .velocities) while the next ones are "
          "integrated; the GIL is free meanwhile. Values are the program's own doubles, which it writes rounded to "
          "six digits. A run that diverges raises flexon.RunError after its last finite frame; Ctrl-C stops it "
          "between steps.")
      .def(
          "diagram",
          [](const System& s, double df, double eps, const std::string& rest, py::object delta, py::object threads,
             py::object compareInterval, py::object forceFactor, py::object restForce, py::object restSpeed,
             py::object maxLevelSteps, bool fixedDirection, bool volumeReduce, const std::string& stepper) {
            // The keys are the program's spellings, which runDiagram passes on unchanged; that is
            // why some have hyphens and compare_step_interval has underscores. Values still None
            // are dropped there.
            py::dict options;
            options["rest"] = rest;
            options["stepper"] = stepper;
            // "-d" is the program's one-dash option; the others are written with two.
            options["-d"] = delta;
            options["threads"] = threads;
            options["compare_step_interval"] = compareInterval;
            options["force-factor"] = forceFactor;
            options["rest-force"] = restForce;
            options["rest-speed"] = restSpeed;
            options["max-level-steps"] = maxLevelSteps;
            // Wrapped as Python bools so that runDiagram takes them as flags, present or absent,
            // and not as options with a value.
            options["fixeddir"] = py::bool_(fixedDirection);
            options["volumereduce"] = py::bool_(volumeReduce);
            return runDiagram(s, df, eps, options);
          },
          py::arg("df"), py::arg("eps"), py::arg("rest") = "strain", py::arg("delta") = py::none(),
          py::arg("threads") = py::none(), py::arg("compare_step_interval") = py::none(),
          py::arg("force_factor") = py::none(), py::arg("rest_force") = py::none(), py::arg("rest_speed") = py::none(),
          py::arg("max_level_steps") = py::none(), py::arg("fixed_direction") = false, py::arg("volume_reduce") = false,
          py::arg("stepper") = "flexon",
          "Runs flexon-model diagram -df=df -eps=eps --rest=rest ... in-process on this scheme and returns its "
          "levels as read_rests does: .force, .strain, .positions, .velocities, the program's own six-digit "
          "values. The GIL is free meanwhile; Ctrl-C stops the run after its current step (of a level's "
          "integration or minimisation) and raises KeyboardInterrupt, leaving no file behind.");
}
