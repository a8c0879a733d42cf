// Typed reads of yaml-cpp nodes that fail with the node's file and line. Shared by the parts
// of the scenario parser.
#pragma once

#include <yaml-cpp/yaml.h>

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <vector>

#include "ScenarioParser.h"

namespace zsim {

class YamlReader {
 public:
  YamlReader(std::string file, std::string text, FileSource files)
      : m_file(std::move(file)), m_text(std::move(text)), m_files(std::move(files)) {}

  const std::string& File() const { return m_file; }
  SourceLoc Loc(const YAML::Node& node) const;
  // The line on which a scalar's text begins: block scalars ("key: |") start on the next one.
  int TextLine(const YAML::Node& scalar) const;
  [[noreturn]] void Fail(const YAML::Node& node, const std::string& message) const;
  [[noreturn]] void FailAt(const SourceLoc& loc, const std::string& message) const;

  // A mapping whose keys are all among `allowed` (each at most once); `what` names it in messages.
  void CheckMap(const YAML::Node& node, const std::string& what, std::initializer_list<const char*> allowed) const;
  void CheckList(const YAML::Node& node, const std::string& what) const;
  // The key node of `key` inside a mapping (for locations), or an undefined node.
  YAML::Node KeyNode(const YAML::Node& map, const std::string& key) const;

  std::string Str(const YAML::Node& node, const std::string& what) const;
  std::int64_t Int(const YAML::Node& node, const std::string& what) const;
  std::uint32_t U32(const YAML::Node& node, const std::string& what) const;
  bool Bool(const YAML::Node& node, const std::string& what) const;
  Ms Duration(const YAML::Node& node, const std::string& what) const;
  // One of `names` (case as written), or a number given as is; the matching index's value.
  std::uint32_t Named(const YAML::Node& node, const std::string& what,
                      const std::vector<std::pair<std::string, std::uint32_t>>& names, bool numbersToo) const;
  // Bytes written as hexadecimal, separated by blanks, colons or nothing ("01 02", "0102").
  std::vector<std::uint8_t> Hex(const YAML::Node& node, const std::string& what) const;

  // A referenced file's text, relative to the scenario's folder.
  // resolved, when given, receives the path it was read from.
  std::string ReadReferenced(const YAML::Node& node, const std::string& path, std::string* resolved = nullptr) const;

 private:
  std::string m_file;
  std::string m_text;
  FileSource m_files;
};

// Loads text as YAML (JSON files are first checked as JSON, for exact syntax errors).
YAML::Node LoadDocument(const std::string& text, const std::string& file);

}  // namespace zsim
