// The grid form of a sweep's points: every combination of the listed values, the first name varying slowest.
//   name=v1,v2,...   the values as written
//   name=a:b:n       n values evenly spaced from a to b, both included
#pragma once

#include <string>
#include <vector>

#include "Csv.h"

namespace sweep {

// Builds the table of points; on a fault returns false with a message naming the item.
bool gridPoints(const std::vector<std::string>& items, CsvTable& table, std::string& error);

}  // namespace sweep
