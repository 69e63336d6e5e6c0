/*
 * Parses INI text into sections of key and value pairs with their line numbers, and answers
 * lookups without regard to case. ParseIni makes one pass and either stops at the first bad line
 * or collects the problems and goes on. Lookups through Section and Get leave marks on what was
 * asked for and accepted, even on const objects, while LineOf and Where leave none. In a section,
 * entries, lines and accepted run parallel by index.
 */
#include "platform/station/ini.h"

#include <unordered_map>
#include <unordered_set>

#include "platform/crt.h"

namespace platform {
namespace {

// A ';' starts a comment at the start of a value or after a blank.
std::string_view StripComment(std::string_view value) {
  for (size_t i = 0; i < value.size(); ++i) {
    // The blank is required so that a value may hold a semicolon: "a;b" stays whole, while "5 ;
    // note" becomes "5".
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
  // A carriage return is cut at the end only, which takes care of CRLF lines; a string of nothing
  // but blanks gives an empty view.
  return s.substr(b, e - b);
}

std::optional<std::string> IniSection::Get(std::string_view key) const {
  // Set before the search, so a section counts as asked even when the key is missing.
  asked = true;
  for (size_t i = 0; i < entries.size(); ++i) {
    if (crt::EqualNoCase(entries[i].first, key)) {
      Accept(i);
      return entries[i].second;
    }
  }
  return std::nullopt;
}

void IniSection::Accept(size_t index) const {
  asked = true;
  if (index >= entries.size()) return;
  // `accepted` is sized only on first use and may be shorter than `entries` until then; the
  // entries added by resize start as not accepted.
  if (accepted.size() < entries.size()) accepted.resize(entries.size());
  accepted[index] = true;
}

void IniSection::AcceptAll() const {
  asked = true;
  accepted.assign(entries.size(), true);
}

const IniSection* IniFile::Section(std::string_view name) const {
  for (const auto& s : sections) {
    if (crt::EqualNoCase(s.name, name)) {
      s.asked = true;
      return &s;
    }
  }
  return nullptr;
}

bool IniFile::DropLine(int line) {
  for (IniSection& s : sections) {
    for (size_t i = 0; i < s.lines.size(); ++i) {
      if (s.lines[i] != line) continue;
      // The three lists must lose the same index, or later keys would get the line or mark of a
      // neighbour. `accepted` may not reach that far, hence the test on its size.
      s.entries.erase(s.entries.begin() + static_cast<std::ptrdiff_t>(i));
      s.lines.erase(s.lines.begin() + static_cast<std::ptrdiff_t>(i));
      if (i < s.accepted.size()) s.accepted.erase(s.accepted.begin() + static_cast<std::ptrdiff_t>(i));
      return true;
    }
  }
  return false;
}

std::optional<std::string> IniFile::Get(std::string_view section, std::string_view key) const {
  const IniSection* s = Section(section);
  if (!s) return std::nullopt;
  return s->Get(key);
}

int IniSection::LineOf(std::string_view key) const {
  for (size_t i = 0; i < entries.size(); ++i) {
    // 0 stands for an unknown line, since ParseIni numbers lines from 1.
    if (crt::EqualNoCase(entries[i].first, key)) return i < lines.size() ? lines[i] : 0;
  }
  return 0;
}

int IniFile::LineOf(std::string_view section, std::string_view key) const {
  // Searches by itself rather than through Section, which would mark the section as asked.
  for (const auto& s : sections) {
    if (crt::EqualNoCase(s.name, section)) return s.LineOf(key);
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

bool ParseIni(const std::string& text, const std::string& path, IniFile& ini, std::string& error,
              std::vector<std::string>* problems) {
  ini.path = path;
  ini.sections.clear();
  std::string name = path;
  size_t slash = name.find_last_of('/');
  if (slash != std::string::npos) name = name.substr(slash + 1);
  // With `problems` a bad line is noted and skipped; "true" goes on with the next line.
  auto fail = [&](int line, const std::string& what) {
    const std::string message = name + ":" + std::to_string(line) + ": " + what;
    if (problems) {
      problems->push_back(message);
      return true;
    }
    error = message;
    // A failed parse leaves no sections behind, so a caller cannot use half a file.
    ini.sections.clear();
    return false;
  };

  IniSection* current = nullptr;
  bool skipping = false;  // the keys under a section header that did not parse
  // The sections by upper-case name, and the upper-case keys of each: a long file is read in
  // one pass, without a search of what came before for every line.
  std::unordered_map<std::string, size_t> sectionIndex;
  // Runs parallel to ini.sections; both grow together when a new section name appears.
  std::vector<std::unordered_set<std::string>> keysOf;
  size_t currentIndex = 0;
  size_t pos = 0;
  int lineNo = 0;
  std::string_view all(text);
  // A UTF-8 byte order mark would otherwise become part of the first line and hide its '[' or
  // comment sign.
  if (all.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  while (pos < all.size()) {
    size_t end = all.find('\n', pos);
    if (end == std::string_view::npos) end = all.size();
    std::string_view line = TrimBlanks(all.substr(pos, end - pos));
    // May land one past the end after a last line without a newline; the loop condition covers
    // that.
    pos = end + 1;
    ++lineNo;
    if (line.empty() || line[0] == ';' || line[0] == '#') continue;
    std::string problem;
    if (line.find('\0') != std::string_view::npos) {
      problem = "NUL byte in line";
    } else if (line[0] == '[') {
      size_t close = line.find(']');
      std::string_view rest =
          close == std::string_view::npos ? "" : TrimBlanks(line.substr(close + 1));
      std::string secName(close == std::string_view::npos
                              ? ""
                              : TrimBlanks(line.substr(1, close - 1)));
      if (close == std::string_view::npos) {
        problem = "section name without ']'";
      } else if (!rest.empty() && rest[0] != ';') {
        problem = "text after the section name";
      } else if (secName.empty()) {
        problem = "empty section name";
      } else {
        skipping = false;
        // A header seen before, in any case, continues the earlier section: after [A], [B], [a],
        // new keys go to the first one, and a key it already has is a duplicate.
        const auto [known, added] = sectionIndex.try_emplace(crt::ToUpper(secName), ini.sections.size());
        if (added) {
          ini.sections.push_back(IniSection{secName, {}, {}, lineNo});
          keysOf.emplace_back();
        }
        currentIndex = known->second;
        // Taken anew at each header, because push_back may move the sections and leave an older
        // pointer dangling.
        current = &ini.sections[currentIndex];
        continue;
      }
      if (!problem.empty()) {
        if (!fail(lineNo, problem)) return false;
        // Reached only when problems are collected. Without it, the keys that follow would go into
        // the section before the bad header.
        skipping = true;
        continue;
      }
    } else {
      size_t eq = line.find('=');
      std::string key(eq == std::string_view::npos ? "" : TrimBlanks(line.substr(0, eq)));
      // Comes before the checks, so one bad header does not bring a further problem for each key
      // line below it.
      if (skipping) continue;
      if (eq == std::string_view::npos) {
        problem = "expected key=value";
      } else if (key.empty()) {
        problem = "empty key";
      } else if (!current) {
        // The order of the tests matters: keysOf may be indexed only once a section exists.
        problem = "key outside a section";
      } else if (!keysOf[currentIndex].insert(crt::ToUpper(key)).second) {
        // The first value stays and the repeated one is not stored, even when the parse goes on.
        problem = "duplicate key '" + key + "'";
      } else {
        // Blanks are trimmed before the comment is looked for, so "key= ;note" has the semicolon
        // at the start and gives an empty value.
        current->entries.emplace_back(
            key, std::string(StripComment(TrimBlanks(line.substr(eq + 1)))));
        current->lines.push_back(lineNo);
        continue;
      }
    }
    if (!fail(lineNo, problem)) return false;
  }
  return true;
}

}  // namespace platform
