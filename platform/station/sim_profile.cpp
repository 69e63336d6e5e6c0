// Profile (INI) files over the station's files, read and written in text mode.
#include <vector>

#include "platform/crt.h"
#include "platform/station/sim_core.h"

namespace platform {
namespace {

// A section header's name, or nothing for other lines.
std::optional<std::string_view> SectionName(std::string_view line) {
  line = TrimBlanks(line);
  if (line.empty() || line[0] != '[') return std::nullopt;
  size_t close = line.find(']');
  return TrimBlanks(line.substr(1, close == std::string_view::npos ? line.size() - 1 : close - 1));
}

// The key of an entry line ("key=value" or a bare "key"); nothing for blanks and comments.
std::optional<std::string_view> KeyName(std::string_view line) {
  line = TrimBlanks(line);
  if (line.empty() || line[0] == ';' || line[0] == '[') return std::nullopt;
  size_t eq = line.find('=');
  return TrimBlanks(line.substr(0, eq));
}

std::string_view EntryValue(std::string_view line) {
  line = TrimBlanks(line);
  size_t eq = line.find('=');
  if (eq == std::string_view::npos) return {};
  std::string_view v = TrimBlanks(line.substr(eq + 1));
  if (v.size() >= 2 &&
      ((v.front() == '"' && v.back() == '"') || (v.front() == '\'' && v.back() == '\''))) {
    v = v.substr(1, v.size() - 2);
  }
  return v;
}

// Copies a list of names, each ending in NUL, the way a buffer of `size` bytes receives it.
uint32_t CopyList(const std::vector<std::string>& names, std::string& out, uint32_t size) {
  out.clear();
  if (size == 0) return 0;
  std::string all;
  for (const auto& n : names) {
    all += n;
    all += '\0';
  }
  if (all.size() + 1 <= size) {
    out = all;
    return static_cast<uint32_t>(all.size());
  }
  if (size < 2) return 0;
  out = all.substr(0, size - 2);
  out += '\0';
  return size - 2;
}

uint32_t CopyValue(std::string_view value, std::string& out, uint32_t size) {
  out.clear();
  if (size == 0) return 0;
  out = std::string(value.substr(0, size - 1));
  return static_cast<uint32_t>(out.size());
}

class SimProfile : public Profile {
 public:
  SimProfile(Files& files, std::string windows) : files_(files), windows_(std::move(windows)) {}

  uint32_t GetPrivateProfileString(std::optional<std::string_view> section,
                                   std::optional<std::string_view> key,
                                   std::string_view defaultValue, std::string& out, uint32_t size,
                                   std::string_view file) override {
    std::vector<std::string> lines;
    ReadLines(file, lines);  // a file that cannot be read has no sections: the default
    if (!section) {
      std::vector<std::string> names;
      for (const auto& l : lines) {
        if (auto n = SectionName(l)) names.emplace_back(*n);
      }
      return CopyList(names, out, size);
    }
    std::vector<std::string> keys;
    bool inSection = false;
    for (const auto& l : lines) {
      if (auto n = SectionName(l)) {
        inSection = crt::EqualNoCase(*n, *section);
        continue;
      }
      if (!inSection) continue;
      auto k = KeyName(l);
      if (!k) continue;
      if (!key) {
        keys.emplace_back(*k);
      } else if (crt::EqualNoCase(*k, *key)) {
        return CopyValue(EntryValue(l), out, size);
      }
    }
    if (!key) return CopyList(keys, out, size);
    std::string_view d = defaultValue;
    while (!d.empty() && d.back() == ' ') d.remove_suffix(1);
    return CopyValue(d, out, size);
  }

  uint32_t GetPrivateProfileInt(std::string_view section, std::string_view key,
                                int32_t defaultValue, std::string_view file) override {
    std::string text;
    std::string marker(1, '\x01');
    GetPrivateProfileString(section, key, marker, text, 256, file);
    if (text == marker) return static_cast<uint32_t>(defaultValue);
    std::string_view t = TrimBlanks(text);
    bool negative = !t.empty() && t[0] == '-';
    if (negative) t.remove_prefix(1);
    uint32_t v = 0;
    for (char c : t) {
      if (c < '0' || c > '9') break;
      v = v * 10 + static_cast<uint32_t>(c - '0');
    }
    return negative ? 0u - v : v;
  }

  bool WritePrivateProfileString(std::string_view section, std::optional<std::string_view> key,
                                 std::optional<std::string_view> value,
                                 std::string_view file) override {
    std::vector<std::string> lines;
    // A file that is there but cannot be read is not replaced by the one entry.
    long read = ReadLines(file, lines);
    if (read != ERROR_SUCCESS && read != ERROR_FILE_NOT_FOUND) return false;
    // Find the section's extent: its header and the line after its last entry.
    size_t header = lines.size(), end = lines.size();
    for (size_t i = 0; i < lines.size(); ++i) {
      auto n = SectionName(lines[i]);
      if (!n) continue;
      if (header != lines.size()) {
        end = i;
        break;
      }
      if (crt::EqualNoCase(*n, section)) header = i;
    }
    if (header == lines.size()) {
      if (!key || !value) return true;  // nothing to delete
      lines.push_back("[" + std::string(section) + "]");
      lines.push_back(std::string(*key) + "=" + std::string(*value));
      return WriteLines(file, lines);
    }
    if (!key) {
      lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(header),
                  lines.begin() + static_cast<std::ptrdiff_t>(end));
      return WriteLines(file, lines);
    }
    size_t lastEntry = header;
    for (size_t i = header + 1; i < end; ++i) {
      auto k = KeyName(lines[i]);
      if (!k) continue;
      lastEntry = i;
      if (!crt::EqualNoCase(*k, *key)) continue;
      if (!value) {
        lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        lines[i] = std::string(*k) + "=" + std::string(*value);
      }
      return WriteLines(file, lines);
    }
    if (!value) return true;
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(lastEntry + 1),
                 std::string(*key) + "=" + std::string(*value));
    return WriteLines(file, lines);
  }

  uint32_t GetProfileString(std::optional<std::string_view> section,
                            std::optional<std::string_view> key, std::string_view defaultValue,
                            std::string& out, uint32_t size) override {
    return GetPrivateProfileString(section, key, defaultValue, out, size, "WIN.INI");
  }

  bool WriteProfileString(std::string_view section, std::optional<std::string_view> key,
                          std::optional<std::string_view> value) override {
    return WritePrivateProfileString(section, key, value, "WIN.INI");
  }

 private:
  // A file name without a folder lives in the Windows directory; without one, nowhere.
  std::string PathOf(std::string_view file) const {
    if (file.find('\\') == std::string_view::npos && file.find('/') == std::string_view::npos &&
        file.find(':') == std::string_view::npos) {
      if (windows_.empty()) return "";
      std::string dir = windows_;
      if (!dir.empty() && dir.back() != '\\') dir += '\\';
      return dir + std::string(file);
    }
    return std::string(file);
  }

  // ERROR_SUCCESS, or why the file could not be opened.
  long ReadLines(std::string_view file, std::vector<std::string>& lines) {
    lines.clear();
    long error = ERROR_SUCCESS;
    auto in = files_.Open(PathOf(file), "r", &error);
    if (!in) return error;
    std::string line;
    std::string current;
    while (in->Gets(line, 4096)) {
      current += line;
      if (!current.empty() && current.back() == '\n') {
        current.pop_back();
        lines.push_back(std::move(current));
        current.clear();
      }
    }
    if (!current.empty()) lines.push_back(std::move(current));
    return ERROR_SUCCESS;
  }

  // Written beside the file, given the old one's attributes and renamed over it with its name
  // once whole: a write that fails (a full disk) or a run that dies on the way leaves the old
  // file as it was.
  bool WriteLines(std::string_view file, const std::vector<std::string>& lines) {
    const std::string path = PathOf(file);
    if (path.empty()) return false;
    std::string target = path;
    std::optional<uint32_t> attributes;
    if (auto old = files_.FindFirstFile(path)) {
      attributes = old->Attributes();
      if (*attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_DIRECTORY)) return false;
      size_t slash = path.find_last_of("\\/");
      if (slash != std::string::npos) target = path.substr(0, slash + 1) + old->Name();
    }
    std::string text;
    for (const auto& l : lines) {
      text += l;
      text += '\n';
    }
    const std::string aside = path + "~";
    auto out = files_.Open(aside, "w");
    if (!out) return false;
    bool ok = text.empty() || out->Write(text.data(), 1, text.size()) == text.size();
    ok = out->Close() == 0 && ok;
    if (ok && attributes && *attributes != FILE_ATTRIBUTE_ARCHIVE) {
      ok = files_.SetFileAttributes(aside, *attributes);
    }
    if (ok) ok = files_.MoveFileEx(aside, target, MOVEFILE_REPLACE_EXISTING);
    if (!ok) files_.DeleteFile(aside);
    return ok;
  }

  Files& files_;
  std::string windows_;
};

}  // namespace

std::unique_ptr<Profile> MakeSimProfile(Files& files, std::string windowsDirectory) {
  return std::make_unique<SimProfile>(files, std::move(windowsDirectory));
}

}  // namespace platform
