// .reg import of the simulated world's registry (REGEDIT4 and version 5.00, ANSI or UTF-16LE),
// on any text: either it succeeds or it names a line and a reason and leaves the registry as
// it was; and what a successful import gives, exported and imported into a fresh registry, is
// the same registry again, from the registry's own text and from the file regedit would write.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "FuzzCheck.h"
#include "sim/world/RegFile.h"
#include "sim/world/Registry.h"
#include "sim/world/World.h"

namespace {

using fuzz::Check;

// The whole tree below path, key by key, with every value, in the registry's own order.
void Walk(const sim::Registry& reg, const std::string& path, std::vector<std::string>& out) {
  out.push_back("[" + path + "]");
  for (const sim::RegValue& v : reg.Values(path)) {
    out.push_back(v.name + "\x01" + std::to_string(v.type) + "\x01" + std::string(v.data.begin(), v.data.end()));
  }
  for (const std::string& child : reg.SubKeys(path)) Walk(reg, path + "\\" + child, out);
}

std::vector<std::string> Tree(const sim::Registry& reg) {
  std::vector<std::string> out;
  Walk(reg, "HKEY_LOCAL_MACHINE", out);
  Walk(reg, "HKEY_USERS", out);
  return out;
}

// A registry with nothing below its roots. An export lists what exists, not what was
// deleted, so the round trip starts both registries from the same empty state rather than
// from the keys Windows brings.
void Empty(sim::Registry& reg) {
  const sim::RegImportResult cleared =
      reg.Import("Windows Registry Editor Version 5.00\n[-HKEY_LOCAL_MACHINE\\SOFTWARE]\n[-HKEY_USERS\\.DEFAULT]\n");
  Check(cleared.ok && reg.SubKeys("HKEY_LOCAL_MACHINE").empty() && reg.SubKeys("HKEY_USERS").empty(),
        "a registry can be emptied");
}

std::size_t LineCount(std::string_view text) {
  std::size_t lines = 1;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  sim::W().Reset();  // the default console user, whose hive HKEY_CURRENT_USER names
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t length) {
  const std::string_view text(reinterpret_cast<const char*>(input), length);

  sim::Registry first;
  Empty(first);
  const std::string fresh = first.Export();
  const sim::RegImportResult result = first.Import(text);
  if (!result) {
    Check(result.line >= 1 && static_cast<std::size_t>(result.line) <= LineCount(text),
          "a fault names a line of the text");
    Check(!result.error.empty(), "a fault says what is wrong");
    Check(result.Message().rfind("line " + std::to_string(result.line) + ": ", 0) == 0,
          "the message starts with the line");
    Check(first.Export() == fresh, "a faulty text changes nothing");
    return 0;
  }
  Check(result.Message().empty(), "success has no message");

  const std::string exported = first.Export();
  sim::Registry second;
  Empty(second);
  const sim::RegImportResult again = second.Import(exported);
  if (!again) {
    std::fprintf(stderr, "re-import of the export failed: %s\n--- export ---\n%s\n", again.Message().c_str(),
                 exported.c_str());
  }
  Check(again.ok, "an export imports again");
  Check(Tree(second) == Tree(first), "export and import give the same registry");
  Check(second.Export() == exported, "the second export is the first");

  sim::Registry third;
  Empty(third);
  Check(third.Import(sim::EncodeRegFile(exported)).ok, "the export as regedit writes it imports again");
  Check(third.Export() == exported, "the UTF-16 file gives the same registry");
  return 0;
}
