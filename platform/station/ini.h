// The parsed station.ini: sections and keys in file order, looked up without regard to case.
//
// Every reader of the station takes what it understands: a lookup (Get, Section) takes the
// key or the section it names, and a reader that walks a section's entries itself takes each
// entry it handles (Accept). The station check reports whatever no reader took, so a new
// section is covered as soon as its reader exists. Readers therefore read all their keys
// when the station loads, also those that a setting of the station makes them ignore.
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
  int line = 0;                                               // line of the section's header

  // Takes the key.
  std::optional<std::string> Get(std::string_view key) const;
  // Takes entry `index`, or every entry of the section.
  void Accept(size_t index) const;
  void AcceptAll() const;
  bool Accepted(size_t index) const { return index < accepted.size() && accepted[index]; }
  // The line of a key, 0 when absent; takes nothing.
  int LineOf(std::string_view key) const;

  mutable bool asked = false;            // a reader looked for the section
  mutable std::vector<bool> accepted;    // by entry
};

struct IniFile {
  std::string path;  // for error messages
  std::vector<IniSection> sections;

  const IniSection* Section(std::string_view name) const;  // null when absent; takes it
  std::optional<std::string> Get(std::string_view section, std::string_view key) const;
  // The line of a key (0 when absent) and "station.ini:12" for error messages.
  int LineOf(std::string_view section, std::string_view key) const;
  std::string Where(std::string_view section, std::string_view key) const;
  // Drops the entry on `line` (a line the readers refused); false when no entry is there.
  bool DropLine(int line);
};

// Without the blanks, tabs and carriage returns around it.
std::string_view TrimBlanks(std::string_view s);

// Parses station.ini text: [section] lines, key=value lines, ';' comments after blanks or
// at the start (and '#' comment lines). A section named twice continues; a key given twice in
// one section is an error. False with `error` ("station.ini:12: ...") on a malformed line.
// With `problems`, a malformed line is noted there ("station.ini:12: ...") and skipped, and
// the parse goes on.
bool ParseIni(const std::string& text, const std::string& path, IniFile& ini, std::string& error,
              std::vector<std::string>* problems = nullptr);

}  // namespace platform
