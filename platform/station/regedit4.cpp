/*
 * Turns REGEDIT4 text into a tree of registry keys and the tree back into text. Reading has two
 * passes: the lines are parsed into a list of edits, and only after the last line has parsed are
 * the edits replayed in file order on the model. Each key node holds its subkeys and values in
 * vectors, which give the order, and in maps from lower-cased name to vector index, which give the
 * lookup; adding and removing must keep the two in step. Writing chooses for each value a form
 * that the reader turns back into the same type and bytes.
 */
#include "platform/station/regedit4.h"

#include <cstdio>

#include "platform/crt.h"

namespace platform {
namespace {

// Folds A to Z only. Other bytes pass unchanged, so names that differ in case outside ASCII are
// different index keys.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

std::string_view TrimLeft(std::string_view s) {
  size_t b = 0;
  while (b < s.size() && (s[b] == ' ' || s[b] == '\t')) ++b;
  return s.substr(b);
}

// Also drops the '\r' of a CRLF line end, so that tests of a line's last character, for ']' or a
// continuing backslash, see the text itself.
std::string_view TrimRight(std::string_view s) {
  size_t e = s.size();
  while (e > 0 && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
  return s.substr(0, e);
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One edit read from the file; edits are applied only when the whole file parsed. A value
// edit applies to the key of the latest key edit.
struct Edit {
  enum Kind { Key, DeleteKey, Value, DeleteValue } kind;
  std::vector<std::string> path;  // hive first; key edits only
  // Value edits only; empty for the default value.
  std::string name;
  uint32_t type = 0;
  Bytes data;
};

bool SplitKeyPath(std::string_view text, std::vector<std::string>& path, std::string& why) {
  path.clear();
  size_t pos = 0;
  // `pos` may equal the size, and that last round sees the empty part behind a trailing backslash:
  // "HKEY_DYN_DATA\" ends with one component. An empty text also gets one round and fails there,
  // having no component before the empty one.
  while (pos <= text.size()) {
    size_t end = text.find('\\', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view part = text.substr(pos, end - pos);
    if (part.empty()) {
      // A trailing backslash is tolerated; an empty component inside is not.
      if (end == text.size() && !path.empty()) break;
      why = "empty key name in path";
      return false;
    }
    path.emplace_back(part);
    pos = end + 1;
  }
  if (path.empty() || !IsHiveName(path[0])) {
    why = "unknown hive '" + (path.empty() ? std::string() : path[0]) + "'";
    return false;
  }
  return true;
}

// A quoted string starting at text[pos] == '"'; on success pos is past the closing quote.
bool ReadQuoted(std::string_view text, size_t& pos, std::string& out) {
  out.clear();
  for (size_t i = pos + 1; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\\' && i + 1 < text.size() && (text[i + 1] == '\\' || text[i + 1] == '"')) {
      out += text[++i];
    } else if (c == '"') {
      pos = i + 1;
      return true;
    } else {
      out += c;
    }
  }
  return false;
}

bool ParseHexBytes(std::string_view text, Bytes& out, std::string& why) {
  out.clear();
  size_t pos = 0;
  // True at the start and after a comma. It rejects "01,,02" at the second comma and "012" at the
  // 2, while an empty list and a comma after the last byte both pass.
  bool expectByte = true;
  while (true) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    if (pos >= text.size()) break;
    if (text[pos] == ',') {
      if (expectByte) {
        why = "empty byte in hex list";
        return false;
      }
      expectByte = true;
      ++pos;
      continue;
    }
    if (text[pos] == ';') break;  // comment after the list
    if (!expectByte) {
      why = "expected ',' in hex list";
      return false;
    }
    int hi = HexDigit(text[pos]);
    if (hi < 0) {
      why = "bad hex digit";
      return false;
    }
    int value = hi;
    ++pos;
    // A second digit is optional: "a" is the byte 0x0a, "a1" is 0xa1.
    if (pos < text.size() && HexDigit(text[pos]) >= 0) {
      value = value * 16 + HexDigit(text[pos]);
      ++pos;
    }
    out.push_back(static_cast<uint8_t>(value));
    expectByte = false;
  }
  return true;
}

bool ParseData(std::string_view text, Edit& edit, std::string& why) {
  text = TrimLeft(text);
  // The whole text must be the dash. The caller has already trimmed the line's right end, so
  // blanks after it do no harm, but a comment does.
  if (text == "-") {
    edit.kind = Edit::DeleteValue;
    return true;
  }
  edit.kind = Edit::Value;
  if (!text.empty() && text[0] == '"') {
    size_t pos = 0;
    std::string s;
    if (!ReadQuoted(text, pos, s)) {
      why = "string without closing quote";
      return false;
    }
    std::string_view rest = TrimLeft(text.substr(pos));
    if (!rest.empty() && rest[0] != ';') {
      why = "text after the string";
      return false;
    }
    edit.type = 1;  // REG_SZ
    // The string is stored with a terminating NUL that the text does not show; WritableAsText asks
    // for it before writing the value as text again.
    edit.data.assign(s.begin(), s.end());
    edit.data.push_back(0);
    return true;
  }
  if (text.substr(0, 6) == "dword:") {
    std::string_view digits = TrimRight(text.substr(6));
    size_t semi = digits.find(';');
    if (semi != std::string_view::npos) digits = TrimRight(digits.substr(0, semi));
    // Eight digits fill 32 bits exactly, so the loop below cannot overflow. Blanks between the
    // colon and the first digit are not skipped and fail as bad digits.
    if (digits.empty() || digits.size() > 8) {
      why = "dword needs 1 to 8 hex digits";
      return false;
    }
    uint32_t v = 0;
    for (char c : digits) {
      int d = HexDigit(c);
      if (d < 0) {
        why = "bad hex digit in dword";
        return false;
      }
      v = v * 16 + static_cast<uint32_t>(d);
    }
    edit.type = 4;  // REG_DWORD
    // Stored little-endian: dword:1a becomes the bytes 1a 00 00 00.
    edit.data = {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8),
                 static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 24)};
    return true;
  }
  if (text.substr(0, 3) == "hex") {
    size_t pos = 3;
    uint32_t type = 3;  // REG_BINARY
    if (pos < text.size() && text[pos] == '(') {
      size_t close = text.find(')', pos);
      // The type is itself hex, 1 to 8 digits, so it fits `type`: "hex(2):41,00" gives type 2 and
      // two bytes, and "hex()" is refused.
      if (close == std::string_view::npos || close == pos + 1 || close - pos - 1 > 8) {
        why = "bad hex(type)";
        return false;
      }
      type = 0;
      for (size_t i = pos + 1; i < close; ++i) {
        int d = HexDigit(text[i]);
        if (d < 0) {
          why = "bad hex(type)";
          return false;
        }
        type = type * 16 + static_cast<uint32_t>(d);
      }
      pos = close + 1;
    }
    if (pos >= text.size() || text[pos] != ':') {
      why = "expected ':' after hex";
      return false;
    }
    edit.type = type;
    return ParseHexBytes(text.substr(pos + 1), edit.data, why);
  }
  why = "unknown value data";
  return false;
}

}  // namespace

RegKeyNode* RegKeyNode::FindSubkey(std::string_view name) const {
  auto it = subkeyIndex_.find(Lower(name));
  return it == subkeyIndex_.end() ? nullptr : subkeys_[it->second].get();
}

// An existing key keeps the spelling it was first added with. Nodes are held by pointer, so a
// reference returned here stays valid while siblings are added or removed, until the key itself
// goes; ParseRegedit4 relies on this as it walks down a path.
RegKeyNode& RegKeyNode::AddSubkey(std::string_view name) {
  std::string key = Lower(name);
  auto it = subkeyIndex_.find(key);
  if (it != subkeyIndex_.end()) return *subkeys_[it->second];
  // The index is taken before the push, when the size is still the new key's position.
  subkeyIndex_.emplace(std::move(key), subkeys_.size());
  subkeys_.push_back(std::make_unique<RegKeyNode>(std::string(name)));
  return *subkeys_.back();
}

bool RegKeyNode::RemoveSubkey(std::string_view name) {
  auto it = subkeyIndex_.find(Lower(name));
  if (it == subkeyIndex_.end()) return false;
  size_t at = it->second;
  subkeys_.erase(subkeys_.begin() + static_cast<std::ptrdiff_t>(at));
  subkeyIndex_.erase(it);
  // Keys behind the gap have moved up by one. With a, b, c at 0, 1, 2, removing b must turn c's
  // index into 1, or its lookup would run past the end. This visits the whole index, so a removal
  // costs time in proportion to the number of subkeys.
  for (auto& [k, index] : subkeyIndex_) {
    if (index > at) --index;
  }
  return true;
}

// The pointer leads into the vector itself, so adding or removing a value of this key can
// invalidate it.
const RegValueNode* RegKeyNode::FindValue(std::string_view name) const {
  auto it = valueIndex_.find(Lower(name));
  return it == valueIndex_.end() ? nullptr : &values_[it->second];
}

void RegKeyNode::SetValue(std::string_view name, uint32_t type, Bytes data) {
  std::string key = Lower(name);
  auto it = valueIndex_.find(key);
  // Type and data are replaced, but the name keeps its first spelling and the value its position.
  if (it != valueIndex_.end()) {
    values_[it->second].type = type;
    values_[it->second].data = std::move(data);
    return;
  }
  valueIndex_.emplace(std::move(key), values_.size());
  values_.push_back(RegValueNode{std::string(name), type, std::move(data)});
}

bool RegKeyNode::RemoveValue(std::string_view name) {
  auto it = valueIndex_.find(Lower(name));
  if (it == valueIndex_.end()) return false;
  size_t at = it->second;
  values_.erase(values_.begin() + static_cast<std::ptrdiff_t>(at));
  valueIndex_.erase(it);
  // The same shift as in RemoveSubkey: indices above the gap drop by one.
  for (auto& [k, index] : valueIndex_) {
    if (index > at) --index;
  }
  return true;
}

bool IsHiveName(std::string_view name) {
  static const char* const kHives[] = {"HKEY_LOCAL_MACHINE", "HKEY_DYN_DATA", "HKEY_CLASSES_ROOT",
                                       "HKEY_CURRENT_USER"};
  for (const char* h : kHives) {
    if (crt::CompareNoCase(std::string(name), h) == 0) return true;
  }
  return false;
}

bool ParseRegedit4(std::string_view text, const std::string& fileName, RegistryModel& model,
                   std::string& error) {
  std::vector<Edit> edits;
  // Returns false so that a caller can report and leave in one statement.
  auto fail = [&](int line, const std::string& why) {
    error = fileName + ":" + std::to_string(line) + ": " + why;
    return false;
  };

  size_t pos = 0;
  int lineNo = 0;
  if (text.substr(0, 3) == "\xEF\xBB\xBF") pos = 3;
  // Gives the next line without its line end and counts it. A last line without '\n' still counts,
  // while a final '\n' does not produce an extra empty line.
  auto nextLine = [&](std::string_view& line) {
    if (pos >= text.size()) return false;
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    line = TrimRight(text.substr(pos, end - pos));
    pos = end + 1;
    ++lineNo;
    return true;
  };

  std::string_view line;
  bool header = false;
  while (nextLine(line)) {
    if (TrimLeft(line).empty()) continue;
    // Blank lines may come before the header, but comments may not, and the header itself may not
    // be indented.
    if (line != "REGEDIT4") return fail(lineNo, "expected REGEDIT4 as the first line");
    header = true;
    break;
  }
  if (!header) return fail(lineNo > 0 ? lineNo : 1, "expected REGEDIT4 as the first line");

  bool inKey = false;  // values may follow
  while (nextLine(line)) {
    // Continuation lines advance `lineNo`, so errors in the joined value are reported at the line
    // where it began.
    int startLine = lineNo;
    std::string_view l = TrimLeft(line);
    if (l.empty() || l[0] == ';') continue;
    if (l.find('\0') != std::string_view::npos) return fail(startLine, "NUL byte in line");
    if (l[0] == '[') {
      // A lone "[" fails here too, since its last character is not ']'; the length taken below is
      // therefore at least 2. A comment after the bracket is refused as well.
      if (l.back() != ']') return fail(startLine, "key line without closing ']'");
      std::string_view inner = l.substr(1, l.size() - 2);
      bool remove = !inner.empty() && inner[0] == '-';
      if (remove) inner.remove_prefix(1);
      Edit edit{remove ? Edit::DeleteKey : Edit::Key, {}, {}, 0, {}};
      std::string why;
      if (!SplitKeyPath(inner, edit.path, why)) return fail(startLine, why);
      // The hive does not count as a level: a path of 513 components passes, one of 514 fails.
      if (edit.path.size() - 1 > kMaxKeyDepth) {
        return fail(startLine, "key nested deeper than " + std::to_string(kMaxKeyDepth) +
                                   " levels");
      }
      if (remove && edit.path.size() == 1) return fail(startLine, "a hive cannot be deleted");
      // A deleted key takes no values; lines after "[-KEY]" need a new key line first.
      inKey = !remove;
      edits.push_back(std::move(edit));
      continue;
    }
    // A value line; a trailing backslash continues it on the next line.
    std::string joined(l);
    // Each round replaces the backslash with the next line stripped of its indentation, so a hex
    // list split over three lines reaches ParseData as one.
    while (!joined.empty() && joined.back() == '\\') {
      std::string_view more;
      if (!nextLine(more)) return fail(startLine, "continuation at the end of the file");
      if (more.find('\0') != std::string_view::npos) return fail(lineNo, "NUL byte in line");
      joined.pop_back();
      joined += TrimLeft(more);
    }
    if (!inKey) return fail(startLine, "value outside a key");
    Edit edit{Edit::Value, {}, {}, 0, {}};
    size_t at = 0;
    // `joined` can be empty, when a lone backslash is followed by a blank line. Index 0 of an
    // empty std::string reads as NUL, which ends in the last branch.
    if (joined[0] == '@') {
      at = 1;
    } else if (joined[0] == '"') {
      if (!ReadQuoted(joined, at, edit.name))
        return fail(startLine, "value name without closing quote");
      // The saved file could not carry it.
      if (edit.name.find('\r') != std::string::npos) {
        return fail(startLine, "carriage return in a value name");
      }
    } else {
      return fail(startLine, "expected \"name\"=, @= or [KEY]");
    }
    std::string_view rest = TrimLeft(std::string_view(joined).substr(at));
    if (rest.empty() || rest[0] != '=') return fail(startLine, "expected '=' after the value name");
    std::string why;
    if (!ParseData(rest.substr(1), edit, why)) return fail(startLine, why);
    edits.push_back(std::move(edit));
  }

  RegKeyNode* current = nullptr;
  for (Edit& e : edits) {
    switch (e.kind) {
      case Edit::Key:
        current = &model.root;
        // Creates the levels that are absent and walks through those that exist, so naming a key
        // twice adds to it instead of clearing it.
        for (const auto& part : e.path) current = &current->AddSubkey(part);
        break;
      case Edit::DeleteKey: {
        RegKeyNode* parent = &model.root;
        // Stops at the first parent that does not exist; deleting a key that is not there is no
        // error.
        for (size_t i = 0; parent && i + 1 < e.path.size(); ++i) {
          parent = parent->FindSubkey(e.path[i]);
        }
        if (parent) parent->RemoveSubkey(e.path.back());
        // The removed subtree may have held the current key, so its pointer must not outlive this
        // step.
        current = nullptr;
        break;
      }
      case Edit::Value:
        if (current) current->SetValue(e.name, e.type, std::move(e.data));
        break;
      case Edit::DeleteValue:
        if (current) current->RemoveValue(e.name);
        break;
    }
  }
  return true;
}

namespace {

void AppendQuoted(std::string& out, std::string_view s) {
  out += '"';
  for (char c : s) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  out += '"';
}

// A string value is written as text when it reads back the same.
bool WritableAsText(const RegValueNode& v) {
  // Other strings go out as hex(1): those without a final NUL, and those with a NUL or line break
  // inside, which a quoted string on one line cannot carry.
  if (v.type != 1 || v.data.empty() || v.data.back() != 0) return false;
  for (size_t i = 0; i + 1 < v.data.size(); ++i) {
    uint8_t c = v.data[i];
    if (c == 0 || c == '\n' || c == '\r') return false;
  }
  return true;
}

// A name is written quoted when it reads back the same.
bool WritableName(std::string_view name) {
  for (char c : name) {
    if (c == '\n' || c == '\r' || c == '\0') return false;
  }
  return true;
}

void WriteValue(std::string& out, const RegValueNode& v) {
  size_t lineStart = out.size();
  if (v.name.empty()) {
    out += '@';
  } else {
    AppendQuoted(out, v.name);
  }
  out += '=';
  if (WritableAsText(v)) {
    AppendQuoted(out,
                 std::string_view(reinterpret_cast<const char*>(v.data.data()), v.data.size() - 1));
  } else if (v.type == 4 && v.data.size() == 4) {
    char buf[16];
    uint32_t d = static_cast<uint32_t>(v.data[0]) | static_cast<uint32_t>(v.data[1]) << 8 |
                 static_cast<uint32_t>(v.data[2]) << 16 | static_cast<uint32_t>(v.data[3]) << 24;
    std::snprintf(buf, sizeof buf, "dword:%08x", d);
    out += buf;
  } else {
    if (v.type == 3) {
      out += "hex:";
    } else {
      // Sixteen bytes suffice: "hex(", 8 digits, "):" and the NUL make 15.
      char buf[16];
      std::snprintf(buf, sizeof buf, "hex(%x):", v.type);
      out += buf;
    }
    static const char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < v.data.size(); ++i) {
      out += kDigits[v.data[i] >> 4];
      out += kDigits[v.data[i] & 0xF];
      // No comma or line break follows the last byte, so the reader never meets a continuation
      // without data.
      if (i + 1 < v.data.size()) {
        out += ',';
        // Measured after the comma. A continuation line starts with 2 blanks and grows by 3 for
        // each byte, so it breaks after 25 bytes at 77 characters, the backslash making 78.
        if (out.size() - lineStart > 76) {
          out += "\\\n  ";
          // The new line's two blanks are already written and count towards its length.
          lineStart = out.size() - 2;
        }
      }
    }
  }
  out += '\n';
}

void WriteValues(std::string& out, const std::string& path, const RegKeyNode& node) {
  out += '[';
  out += path;
  out += "]\n";
  for (const auto& v : node.values()) {
    // A value whose name holds a line break or NUL is left out, as its line would not read back.
    if (WritableName(v.name)) WriteValue(out, v);
  }
  out += '\n';
}

}  // namespace

std::string WriteRegedit4(const RegistryModel& model) {
  std::string out = "REGEDIT4\n\n";
  // Depth first without recursion. A key without values of its own is implied by its first
  // subkey's line, as on import, and is written only when it has no subkeys: so every line
  // of the output stands for a line of input or a change, and a deep chain of keys is one
  // line, not one line per level each repeating the path.
  struct Level {
    const RegKeyNode* node;
    size_t next;        // the next subkey to visit
    size_t pathLength;  // of the path up to and including this key
  };
  std::vector<Level> stack;
  std::string path;
  // Appends the key to the shared `path` and makes it the top of the stack. A hive meets an empty
  // stack and so gets no leading backslash.
  auto enter = [&](const RegKeyNode& node) {
    if (!stack.empty()) path += '\\';
    path += node.name();
    stack.push_back(Level{&node, 0, path.size()});
    if (!node.values().empty() || node.subkeys().empty()) WriteValues(out, path, node);
  };
  for (const auto& hive : model.root.subkeys()) {
    path.clear();
    enter(*hive);
    while (!stack.empty()) {
      // `enter` may reallocate the stack and leave `top` dangling, so `next` is advanced and
      // `pathLength` used before the call.
      Level& top = stack.back();
      if (top.next < top.node->subkeys().size()) {
        const RegKeyNode& child = *top.node->subkeys()[top.next++];
        // Cuts off what the previous subkey and its descendants appended: below HKEY_DYN_DATA, 13
        // characters, the path returns to 13 before the next name is added.
        path.resize(top.pathLength);
        enter(child);
      } else {
        stack.pop_back();
      }
    }
  }
  return out;
}

}  // namespace platform
