// Fuzz target: any bytes as the input of flexon-export, in every format. The first byte picks the format, the
// input's kind (.sol or .sta) and --origin-only; the rest is the file. The export must end with one of its exit
// codes, leave no file but its output, and write that only when it succeeds.
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "Exporter.h"

namespace {

std::string folder;

void require(bool condition) {
  if (!condition) std::abort();
}

bool exists(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* /*argc*/, char*** /*argv*/) {
  char pattern[] = "/tmp/flexon-export-fuzz-XXXXXX";
  const char* made = mkdtemp(pattern);
  require(made != nullptr);
  folder = made;
  // The folder goes when the fuzzer ends.
  std::atexit([] { std::filesystem::remove_all(folder); });
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const uint8_t choice = data[0];
  ExportOptions options;
  options.format = choice % 3 == 0 ? ExportFormat::ExtXyz : choice % 3 == 1 ? ExportFormat::Lammps : ExportFormat::Csv;
  options.input = folder + ((choice & 4) ? "/in.sta" : "/in.sol");
  options.output = folder + "/out";
  options.originOnly = (choice & 8) != 0;
  options.every = 1 + ((choice >> 4) & 3);
  std::ofstream(options.input, std::ios::binary)
      .write(reinterpret_cast<const char*>(data + 1), static_cast<std::streamsize>(size - 1));
  const ExportTargets targets = exportTargets(options);
  std::ostringstream log;
  const int code = runExport(options, log);
  require(code == ExportOk || code == ExportBadInput || code == ExportCannotWrite);
  // The outputs exist exactly when the export succeeded; a failure leaves no temporary file either.
  for (const std::string* target : {&targets.first, &targets.second}) {
    if (target->empty()) continue;
    require(exists(*target) == (code == ExportOk));
    unlink(target->c_str());
  }
  unlink(options.input.c_str());
  require(rmdir(folder.c_str()) == 0);
  require(mkdir(folder.c_str(), 0700) == 0);
  return 0;
}
