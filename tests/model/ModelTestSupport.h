// Helpers shared by the model tests: output capture and schemes kept in private temporary files.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>

#include "INodeSystem.h"
#include "SchemeReader.h"

namespace model_test {

// Captures what is written to standard output while it lives; the stream's format flags are restored too.
struct CoutCapture {
  std::ostringstream text;
  std::ios::fmtflags flags = std::cout.flags();
  std::streambuf* old = std::cout.rdbuf(text.rdbuf());
  ~CoutCapture() {
    std::cout.rdbuf(old);
    std::cout.flags(flags);
  }
  std::string str() const { return text.str(); }
};

// The whole file, byte for byte; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// A file name in the temporary folder that no other test or process uses; the file is removed on destruction.
class TempFile {
 public:
  explicit TempFile(const std::string& suffix) {
    static int serial = 0;
    path = (std::filesystem::temp_directory_path() /
            ("flexon-model-test-" + std::to_string(getpid()) + "-" + std::to_string(serial++) + suffix))
               .string();
  }
  ~TempFile() { std::remove(path.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  std::string path;
};

// Writes the scheme to a private file and reads it back through the reader, keeping its output aside.
inline std::shared_ptr<INodeSystem> readScheme(const std::string& scheme) {
  TempFile file(".xml");
  std::ofstream(file.path) << scheme;
  CoutCapture quiet;
  return createNodeSystem(file.path.c_str());
}

}  // namespace model_test
