// The layering check: every #include under base/, src/ and platform/ of a source tree must
// point to its own layer or one below it. Usage: layer_check ROOT. Exit status 0 when every
// include points down, 1 when one does not (each is named by file and line), 2 when ROOT is
// not a source tree.
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Layer {
  const char* name;
  const char* folder;  // relative to the root, with a trailing '/'
  // Beside the stack rather than in it: it may include the layers below it, and only it
  // includes itself.
  bool aside = false;
};

// Bottom to top: a file includes only files of its own layer or of layers below it. The
// subsystems are stacked as well, so that no two of them include each other.
constexpr Layer kLayers[] = {
    {"include", "include/"},
    {"base", "base/"},
    {"platform", "platform/include/"},
    {"platform/win32", "platform/win32/", true},
    {"runtime", "src/runtime/"},
    {"vendorapi", "src/vendorapi/"},
    {"core", "src/core/"},
    {"settings", "src/settings/"},
    {"autoapply", "src/autoapply/"},
    {"netdetect", "src/netdetect/"},
    {"profilesync", "src/profilesync/"},
    {"acm", "src/acm/"},
    {"assettracking", "src/assettracking/"},
    {"certexpiry", "src/certexpiry/"},
    {"service", "src/service/"},
};
constexpr int kLayerCount = static_cast<int>(std::size(kLayers));

// The folders an include is looked up in, as the build gives them to the module and the
// Win32 backend (a quoted include is first looked up beside the file that has it).
constexpr const char* kIncludeRoots[] = {"src/", "include/", "base/include/", "platform/include/"};

// The folders whose files are checked.
constexpr const char* kCheckedFolders[] = {"base", "src", "platform"};

std::optional<int> LayerOf(const std::string& relative) {
  std::optional<int> found;
  std::size_t longest = 0;
  for (int i = 0; i < kLayerCount; ++i) {
    const std::string folder = kLayers[i].folder;
    if (relative.compare(0, folder.size(), folder) == 0 && folder.size() > longest) {
      found = i;
      longest = folder.size();
    }
  }
  return found;
}

std::string Relative(const fs::path& root, const fs::path& file) { return fs::relative(file, root).generic_string(); }

bool IsSource(const fs::path& file) {
  const std::string ext = file.extension().string();
  return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc" || ext == ".c" || ext == ".inl";
}

// The file an include names, relative to the root; none for a header of the system.
std::optional<std::string> Resolve(const fs::path& root, const fs::path& includer, const std::string& name,
                                   bool quoted) {
  std::vector<fs::path> candidates;
  if (quoted) candidates.push_back(includer.parent_path() / name);
  for (const char* base : kIncludeRoots) candidates.push_back(root / base / name);
  for (const fs::path& candidate : candidates) {
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return Relative(root, fs::weakly_canonical(candidate));
  }
  return std::nullopt;
}

struct Finding {
  std::string where;  // file:line
  std::string what;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: layer_check ROOT\n");
    return 2;
  }
  const fs::path root = fs::weakly_canonical(fs::path(argv[1]));
  std::error_code error;
  if (!fs::is_directory(root / "src", error)) {
    std::fprintf(stderr, "layer_check: %s has no src/ folder\n", root.string().c_str());
    return 2;
  }

  const std::regex includeLine(R"(^\s*#\s*include\s*([<"])([^>"]+)[>"])");
  std::vector<fs::path> files;
  for (const char* folder : kCheckedFolders) {
    if (!fs::is_directory(root / folder, error)) continue;
    for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
      if (entry.is_regular_file() && IsSource(entry.path())) files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());

  std::vector<Finding> findings;
  std::size_t includes = 0;
  for (const fs::path& file : files) {
    const std::string relative = Relative(root, file);
    const std::optional<int> own = LayerOf(relative);
    std::ifstream in(file);
    std::string line;
    for (int number = 1; std::getline(in, line); ++number) {
      std::smatch match;
      if (!std::regex_search(line, match, includeLine)) continue;
      const bool quoted = match[1] == "\"";
      const std::string name = match[2];
      const std::string where = relative + ":" + std::to_string(number);
      const std::optional<std::string> target = Resolve(root, file, name, quoted);
      if (!target) {
        // A quoted include that is no file of the layers reaches around them (the simulated
        // world, the tests, a relative path out of the tree).
        if (quoted) findings.push_back({where, "includes \"" + name + "\", which is in no layer"});
        continue;
      }
      ++includes;
      const std::optional<int> theirs = LayerOf(*target);
      if (!own) {
        findings.push_back({where, "is in no layer"});
        break;
      }
      if (!theirs) {
        findings.push_back({where, "includes " + *target + ", which is in no layer"});
        continue;
      }
      const Layer& from = kLayers[*own];
      const Layer& to = kLayers[*theirs];
      if (*theirs > *own) {
        findings.push_back({where, "includes " + *target + " (" + to.name + "), a layer above " + from.name});
      } else if (to.aside && *theirs != *own) {
        findings.push_back(
            {where, "includes " + *target + " (" + to.name + "), which only " + to.name + " may include"});
      }
    }
  }

  for (const Finding& finding : findings) std::printf("%s: %s\n", finding.where.c_str(), finding.what.c_str());
  if (!findings.empty()) {
    std::printf("%zu include(s) against the layers\n", findings.size());
    return 1;
  }
  std::printf("%zu includes in %zu files, %d layers: every one points down\n", includes, files.size(), kLayerCount);
  return 0;
}
