// Fuzz target: any bytes as the diagram (.grm) or the rest states (.sta) of a diagram run that flexon-fit reads
// beside a fixed scheme. The first byte picks which file the rest is; the other file is a sound one. Loading and
// fitting must end with a result or a message, never outside their tables, and every message must be shown
// without a control byte.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "FitReport.h"
#include "PullRun.h"
#include "WormLikeChainFit.h"

namespace {

std::string folder;

void require(bool condition) {
  if (!condition) std::abort();
}

// A straight worm-like chain of two segments along x, node 0 fixed, node 2 pulled with 2.
const char kScheme[] =
    "<data><nodes default-mass=\"1\"><node>0 0 0</node><node>1 0 0</node><node>2 0 0</node></nodes>"
    "<links><link>0 1</link><link>1 2</link></links><settings><worm-like>yes</worm-like>"
    "<use-extra-nodes>no</use-extra-nodes><absolute-temperature>300</absolute-temperature>"
    "<persistance-length>4.1419464e-21</persistance-length><contour-length-multipler>1</contour-length-multipler>"
    "<resistance>3</resistance></settings><force value=\"2 0 0\"><node>2</node></force>"
    "<fixed><node>0</node></fixed></data>";
const char kDiagram[] = "0 0\n0.5 0.27473\n1 0.443307\n1.5 0.53\n";

void write(const std::string& path, const char* data, size_t size) {
  std::ofstream(path, std::ios::binary).write(data, static_cast<std::streamsize>(size));
}

bool visible(const std::string& text) {
  for (const char c : visibleText(text))
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) return false;
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  char pattern[] = "/tmp/flexon-fit-fuzz-XXXXXX";
  const char* made = mkdtemp(pattern);
  require(made != nullptr);
  folder = made;
  // The folder goes when the fuzzer ends.
  std::atexit([] { std::filesystem::remove_all(folder); });
  write(folder + "/s.xml", kScheme, sizeof kScheme - 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool states = (data[0] & 1) != 0;
  const std::string diagram = folder + "/d.grm", statesPath = folder + "/d.sta";
  const char* text = reinterpret_cast<const char*>(data + 1);
  if (states) {
    write(diagram, kDiagram, sizeof kDiagram - 1);
    write(statesPath, text, size - 1);
  } else {
    write(diagram, text, size - 1);
    unlink(statesPath.c_str());
  }
  PullRun run;
  std::string error;
  int code = loadPullRun(folder + "/s.xml", diagram, run, error);
  if (code == 0) code = loadRestStatesFor(run, "", error);
  if (code != 0) {
    require(!error.empty() && visible(error));
    require(code == 2 || code == 3);
    return 0;
  }
  const auto extension =
      run.statesPath.empty() || (data[0] & 2) == 0 ? PullRun::Extension::Strain : PullRun::Extension::Grip;
  const WormLikeFit fit = fitWormLikeChain(run.points(extension), WormLikeModel::Inextensible, run.kT(Units{}), 0);
  require(fit.status == WormLikeFit::Ok || !fit.message.empty());
  return 0;
}
