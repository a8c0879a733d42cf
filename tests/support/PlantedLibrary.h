// A copy of a system library planted outside the system directory for one test, where a
// load by bare name would find it first; taken away when the test ends.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sim/world/World.h"

namespace testsupport {

class PlantedLibrary {
 public:
  PlantedLibrary(std::string path, std::vector<std::pair<std::string, void (*)()>> entryPoints) {
    sim::PlantLibrary(sim::SystemLibrary{std::move(path), std::move(entryPoints)});
  }
  ~PlantedLibrary() { sim::RemovePlantedLibraries(); }
  PlantedLibrary(const PlantedLibrary&) = delete;
  PlantedLibrary& operator=(const PlantedLibrary&) = delete;
};

}  // namespace testsupport
