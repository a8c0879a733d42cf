// The machine's firmware table and the programs the module may start.
#include "ParserParts.h"

namespace zsim {

// A key left out keeps the default that FirmwareSpec gives it, so the section may name just what
// differs.
FirmwareSpec ParseFirmware(const YamlReader& r, const YAML::Node& n) {
  r.CheckMap(n, "firmware", {"tarl", "capabilities", "firmware-version", "formatted-length", "cut"});
  FirmwareSpec f;
  f.loc = r.Loc(n);
  if (n["tarl"]) f.tarl = r.Bool(n["tarl"], "tarl");
  if (n["capabilities"]) f.capabilities = r.U32(n["capabilities"], "the capability flags");
  if (n["firmware-version"]) f.firmwareMajor = r.U32(n["firmware-version"], "the firmware version");
  if (n["formatted-length"]) {
    f.formattedLength = r.U32(n["formatted-length"], "the formatted length");
    // Both ends are allowed: 4 and 255 pass, 3 and 256 do not.
    if (f.formattedLength < 4 || f.formattedLength > 255) r.Fail(n["formatted-length"], "formatted-length is 4 to 255");
  }
  if (n["cut"]) f.cut = r.U32(n["cut"], "the bytes cut from the table");
  return f;
}

// Appends to the programs already in w, in the order of the list, so a second call adds to them
// and does not replace them.
void ParsePrograms(const YamlReader& r, const YAML::Node& n, WorldSpec& w) {
  r.CheckList(n, "programs");
  for (const auto& item : n) {
    r.CheckMap(item, "a program", {"image", "runs-for", "sets", "signals"});
    ProgramSpec p;
    p.loc = r.Loc(item);
    if (!item["image"]) r.Fail(item, "a program needs its image (\"ostrel.exe\")");
    p.image = r.Str(item["image"], "the image");
    if (item["runs-for"]) {
      // The word forever is stored as no duration at all. A missing runs-for keeps whatever
      // ProgramSpec starts with.
      if (item["runs-for"].IsScalar() && item["runs-for"].Scalar() == "forever") {
        p.runsFor = std::nullopt;
      } else {
        p.runsFor = r.Duration(item["runs-for"], "runs-for");
      }
    }
    if (const YAML::Node sets = item["sets"]) {
      r.CheckMap(sets, "sets", {"key", "value", "dword"});
      // The three keys come together or not at all; without a sets section, key, value and dword
      // keep their defaults.
      if (!sets["key"] || !sets["value"] || !sets["dword"]) r.Fail(sets, "sets needs key, value and dword");
      p.key = r.Str(sets["key"], "the key");
      p.value = r.Str(sets["value"], "the value name");
      p.dword = r.U32(sets["dword"], "the value");
    }
    if (item["signals"]) p.signals = r.Str(item["signals"], "the event");
    w.programs.push_back(p);
  }
}

}  // namespace zsim
