// The median of a benchmark's runs, the figure it sets beside another program's.
#pragma once

#include <algorithm>
#include <vector>

namespace zarvo::bench {

// The middle value, or the mean of the two middle values of an even number; 0 of none.
inline double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const std::size_t middle = values.size() / 2;
  return values.size() % 2 == 1 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace zarvo::bench
