// The certificates that MakeCertificates.sh puts beside the test programs, read as bytes.
// Included after "WinApi.h", which must follow the platform headers.
#pragma once

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace sv7test {

inline std::vector<BYTE> ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<BYTE>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A file of the certificates folder beside the running program.
inline std::string CertificateFile(const std::string& name) {
  char path[MAX_PATH] = {};
  ::GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string dir(path);
  dir.resize(dir.find_last_of("\\/") + 1);
  return dir + "certificates\\" + name;
}

}  // namespace sv7test
