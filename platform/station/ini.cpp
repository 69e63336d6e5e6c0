#include "platform/station/ini.h"

#include "platform/crt.h"

namespace platform {
namespace {

// A ';' starts a comment at the start of a value or after a blank.
std::string_view StripComment(std::string_view value) {
  for (size_t i = 0; i < value.size(); ++i) {
    if (value[i] == ';' && (i == 0 || value[i - 1] == ' ' || value[i - 1] == '\t')) {
      return TrimBlanks(value.substr(0, i));
    }
  }
  return value;
}

}  // namespace

std::string_view TrimBlanks(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && (s[b] == ' ' || s[b] == '\t')) ++b;
  while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(b, e - b);
}

std::optional<std::string> IniSection::Get(std::string_view key) const {
  for (const auto& [k, v] : entries) {
    if (crt::EqualNoCase(k, key)) return v;
  }
  return std::nullopt;
}

const IniSection* IniFile::Section(std::string_view name) const {
  for (const auto& s : sections) {
    if (crt::EqualNoCase(s.name, name)) return &s;
  }
  return nullptr;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  const IniSection* s = Section(section);
  if (!s) return std::nullopt;
  return s->Get(key);
}

int IniFile::LineOf(std::string_view section, std::string_view key) const {
  const IniSection* s = Section(section);
  if (!s) return 0;
  for (size_t i = 0; i < s->entries.size(); ++i) {
    if (crt::EqualNoCase(s->entries[i].first, key)) return s->lines[i];
  }
  return 0;
}

std::string IniFile::Where(std::string_view section, std::string_view key) const {
  std::string name = path;
  size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  int line = LineOf(section, key);
  return line > 0 ? name + ":" + std::to_string(line) : name;
}

bool ParseIni(const std::string& text, const std::string& path, IniFile& ini, std::string& error) {
  ini.path = path;
  ini.sections.clear();
  std::string name = path;
  size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  auto fail = [&](int line, const std::string& what) {
    error = name + ":" + std::to_string(line) + ": " + what;
    ini.sections.clear();
    return false;
  };

  IniSection* current = nullptr;
  size_t pos = 0;
  int lineNo = 0;
  std::string_view all(text);
  if (all.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < all.size()) {
    size_t end = all.find('\n', pos);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = TrimBlanks(all.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    if (line.find('\0') != std::string_view::npos) return fail(lineNo, "NUL byte in line");
    if (line[0] == '[') {
      size_t close = line.find(']');
      if (close == std::string_view::npos) return fail(lineNo, "section name without ']'");
      std::string_view rest = TrimBlanks(line.substr(close + 1));
      if (!rest.empty() && rest[0] != ';') return fail(lineNo, "text after the section name");
      std::string secName(TrimBlanks(line.substr(1, close - 1)));
      if (secName.empty()) return fail(lineNo, "empty section name");
      current = nullptr;
      for (auto& s : ini.sections) {
        if (crt::CompareNoCase(s.name, secName) == 0) current = &s;
      }
      if (!current) {
        ini.sections.push_back(IniSection{secName, {}, {}});
        current = &ini.sections.back();
      }
      continue;
    }
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail(lineNo, "expected key=value");
    std::string key(TrimBlanks(line.substr(0, eq)));
    if (key.empty()) return fail(lineNo, "empty key");
    if (!current) return fail(lineNo, "key outside a section");
    if (current->Has(key)) return fail(lineNo, "duplicate key '" + key + "'");
    current->entries.emplace_back(key,
                                  std::string(StripComment(TrimBlanks(line.substr(eq + 1)))));
    current->lines.push_back(lineNo);
  }
  return true;
}

}  // namespace platform
