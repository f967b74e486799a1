// The animation run's storage: one frame of the solution file per integration step; and the layout dump.
#pragma once

#include "INodeSystem.h"
#include "ISolutionStorage.h"
#include "TextBuffer.h"

#include <fstream>
#include <memory>
#include <string>

class TextFileStorage : public ISolutionStorage {
 public:
  // Creates (truncates) the solution file; good() tells whether that worked.
  TextFileStorage(std::shared_ptr<INodeSystem> a_system, const std::string& a_fileName, bool logon);
  ~TextFileStorage() override;

  void writeHeader(double startTime, double endTime, double delta);
  // Writes one frame from the nodes' own state; false once the file can no longer be written.
  bool storePoint(double time, const gsl::vector& coords) override;
  void storeProgress(double percentage) override;

  // The file was created and every write so far went through.
  bool good() const { return output.is_open() && output.good(); }
  // Flushes and closes the file; false when anything written was lost.
  bool finish();

 private:
  std::shared_ptr<INodeSystem> system;
  std::ofstream output;
  bool elog;
  // Frames are formatted here and handed to the file in large blocks.
  TextBuffer pending;
};

// Writes the links and the node coordinates (rounded to one decimal) of the system; false when the file
// could not be created or written. Without dumpExtra only the scheme's nodes and links are written.
bool dumpNodecoords(std::shared_ptr<INodeSystem> system, const std::string& outputFileName, bool dumpExtra);
