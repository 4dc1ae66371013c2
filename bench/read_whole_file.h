#pragma once

// Reads a file in one piece, so that its buffer is allocated once at its final
// size (as a download with a stated length is) and no freed growth buffers
// count towards a peak-memory figure.

#include <algorithm>
#include <fstream>
#include <string>

inline std::string slurp(const char* path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  std::string data(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)), '\0');
  in.seekg(0);
  in.read(data.data(), static_cast<std::streamsize>(data.size()));
  return data;
}
