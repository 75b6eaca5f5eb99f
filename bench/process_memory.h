// The peak resident memory of a benchmark process, for the programs that report it.
#pragma once

#include <fstream>
#include <string>

namespace tessivo::bench {

// The peak resident memory of this process so far, in MB, from /proc/self/status (VmHWM);
// -1 where /proc is missing.
inline double peak_memory_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
  }
  return -1.0;
}

}  // namespace tessivo::bench
