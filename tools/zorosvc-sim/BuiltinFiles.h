// Files built into the host: the default scenario and the default world's registry seed, so
// that zorosvc-sim runs without arguments wherever it is installed.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace zsim {

// The built-in file of that name ("default.yaml", "default-world.reg"); the folder part of
// the name is ignored.
std::optional<std::string_view> BuiltinFile(const std::string& name);

}  // namespace zsim
