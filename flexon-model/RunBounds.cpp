// The free disk a run's output would need.
#include "RunBounds.h"

#include <sys/statvfs.h>

#include <cmath>
#include <sstream>

namespace {

// Decimal units at three significant digits; anything below 1e6 falls to kB, so 60 bytes reads
// 0.06 kB.
std::string size(double bytes) {
  std::ostringstream text;
  text.precision(3);
  if (bytes >= 1e9)
    text << bytes / 1e9 << " GB";
  else if (bytes >= 1e6)
    text << bytes / 1e6 << " MB";
  else
    text << bytes / 1e3 << " kB";
  return text.str();
}

}  // namespace

std::string outputBoundFault(double records, double bytesPerRecord, const std::string& path, const char* what) {
  std::ostringstream text;
  if (!std::isfinite(records)) {
    text << "the run would write more " << what << " than can be counted";
    return text.str();
  }
  const size_t slash = path.find_last_of('/');
  // The path itself need not exist, so its folder is asked: "run" gives ".", "/run" gives "/",
  // "out/run" gives "out".
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
  struct statvfs disk;
  if (statvfs(folder.c_str(), &disk) != 0) return std::string();
  // f_bavail counts the blocks open to unprivileged users, in units of f_frsize; converting first
  // keeps the product from overflowing an integer.
  const double free = static_cast<double>(disk.f_bavail) * static_cast<double>(disk.f_frsize);
  const double needed = records * bytesPerRecord;
  if (needed <= free) return std::string();
  text << "the run would write " << records << " " << what << " of about " << size(bytesPerRecord) << ", "
       << size(needed) << " in all, more than the " << size(free) << " free on the disk of " << folder;
  return text.str();
}

double diagramLevels(double largest, double step, double factor) {
  // Level i is i * step, or step * factor^(i - 1), up to the largest force; level 0 is the unloaded rest.
  if (!(largest >= step)) return 1.0;
  // The 2 counts level 0 and level 1. With largest 10, step 1 and factor 2, log(10)/log(2) is
  // 3.32, so 5 levels: 0, 1, 2, 4, 8.
  if (factor > 0.0) return 2.0 + std::floor(std::log(largest / step) / std::log(factor));
  // The tiny stretch absorbs rounding: 0.3 / 0.1 comes out just under 3 and would otherwise lose
  // the last level.
  return 1.0 + std::floor(largest / step * (1.0 + 1e-9));
}
