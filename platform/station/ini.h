// The parsed station.ini: sections and keys in file order, looked up without regard to case.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

struct IniSection {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;  // key, value (comment removed)
  std::vector<int> lines;                                     // line number of each entry

  std::optional<std::string> Get(std::string_view key) const;
  bool Has(std::string_view key) const { return Get(key).has_value(); }
};

struct IniFile {
  std::string path;  // for error messages
  std::vector<IniSection> sections;

  const IniSection* Section(std::string_view name) const;  // null when absent
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // The line of a key (0 when absent) and "station.ini:12" for error messages.
  int LineOf(std::string_view section, std::string_view key) const;
  std::string Where(std::string_view section, std::string_view key) const;
};

// Without the blanks, tabs and carriage returns around it.
std::string_view TrimBlanks(std::string_view s);

// Parses station.ini text: [section] lines, key=value lines, ';' comments after blanks or
// at the start (and '#' comment lines). A section named twice continues; a key given twice in
// one section is an error. False with `error` ("station.ini:12: ...") on a malformed line.
bool ParseIni(const std::string& text, const std::string& path, IniFile& ini, std::string& error);

}  // namespace platform
