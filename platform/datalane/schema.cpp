/*
 * Turns the text of a configuration file into a Schema and provides the lookups on it. ParseSchema
 * cuts the text into lines and passes them to a Parser, which splits a line into words, checks
 * them and adds a table, or a field or index to the table opened last. The first fault stops the
 * parse; its reason travels back through `why` and gains the line number in `error`. Order
 * matters: a TABLE line must come before the FIELD and INDEX lines that belong to it.
 */
#include "platform/datalane/schema.h"

#include <algorithm>
#include <charconv>

#include "platform/crt.h"

namespace platform::datalane {
namespace {

// Runs of blanks count as one separator, so no word is empty and callers can read its first
// character. The words are views into `line` and last no longer than its text.
std::vector<std::string_view> Words(std::string_view line) {
  std::vector<std::string_view> words;
  size_t pos = 0;
  while (pos < line.size()) {
    while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t')) ++pos;
    if (pos >= line.size()) break;
    size_t end = pos;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    words.push_back(line.substr(pos, end - pos));
    pos = end;
  }
  return words;
}

// Takes decimal digits that fill the whole word: "12a" and "-1" fail. The limit of nine digits
// keeps the value to 999999999, which fits 32 bits.
bool Number(std::string_view text, uint32_t& out) {
  if (text.empty() || text.size() > 9) return false;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && end == text.data() + text.size();
}

// 0 marks a type whose width the schema line must state itself.
uint32_t FixedWidth(ValueType type) {
  switch (type) {
    case ValueType::U8: return 1;
    case ValueType::U16:
    case ValueType::I16: return 2;
    case ValueType::U32:
    case ValueType::I32: return 4;
    default: return 0;
  }
}

bool TypeOf(std::string_view word, ValueType& type) {
  static const std::pair<const char*, ValueType> kTypes[] = {
      {"U8", ValueType::U8},   {"U16", ValueType::U16},   {"U32", ValueType::U32},
      {"I16", ValueType::I16}, {"I32", ValueType::I32},   {"TEXT", ValueType::Text},
      {"BYTES", ValueType::Bytes}};
  for (const auto& [name, t] : kTypes) {
    if (crt::EqualNoCase(word, name)) {
      type = t;
      return true;
    }
  }
  return false;
}

bool ValidName(std::string_view name) {
  if (name.empty() || name.size() > 64) return false;
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (!letter(name[0])) return false;
  return std::all_of(name.begin(), name.end(),
                     [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

class Parser {
 public:
  explicit Parser(Schema& out) : out_(out) {}

  bool Line(std::string_view line, std::string& why) {
    std::vector<std::string_view> w = Words(line);
    // A comment mark counts only at the start of the first word. Further on it is a word like the
    // rest, so "TABLE 1 10 ; x" fails for having five.
    if (w.empty() || w[0][0] == ';' || w[0][0] == '#') return true;
    if (crt::EqualNoCase(w[0], "TABLE")) return TableLine(w, why);
    if (!table_) {
      why = "expected TABLE first";
      return false;
    }
    if (crt::EqualNoCase(w[0], "FIELD")) return FieldLine(w, why);
    if (crt::EqualNoCase(w[0], "INDEX")) return IndexLine(w, why);
    why = "unknown keyword '" + std::string(w[0]) + "'";
    return false;
  }

 private:
  bool TableLine(const std::vector<std::string_view>& w, std::string& why) {
    Table t;
    if (w.size() < 3 || w.size() > 4 || !Number(w[1], t.number) || !Number(w[2], t.length)) {
      why = "expected TABLE <number> <record length> [<name>]";
      return false;
    }
    if (t.length == 0 || t.length > kMaxRecordLength) {
      why = "record length must be 1 to " + std::to_string(kMaxRecordLength);
      return false;
    }
    if (out_.Find(t.number)) {
      why = "table " + std::to_string(t.number) + " given twice";
      return false;
    }
    // With this cap the capacity reserved in ParseSchema is enough for the push_back below: a
    // table takes a line of its own, and the reserve is the line count or kMaxTables, whichever is
    // less.
    if (out_.tables.size() >= kMaxTables) {
      why = "too many tables";
      return false;
    }
    if (w.size() == 4) {
      if (!ValidName(w[3])) {
        why = "bad table name '" + std::string(w[3]) + "'";
        return false;
      }
      t.name = std::string(w[3]);
    }
    out_.tables.push_back(std::move(t));
    table_ = &out_.tables.back();
    return true;
  }

  // "<type> [<width>]" as words (fields) or "<type>[:<width>]" (segments).
  bool TypeAndWidth(std::string_view typeWord, std::string_view widthWord, bool hasWidth,
                    ValueType& type, uint32_t& width, std::string& why) {
    if (!TypeOf(typeWord, type)) {
      why = "unknown type '" + std::string(typeWord) + "'";
      return false;
    }
    width = FixedWidth(type);
    if (width == 0) {
      if (!hasWidth || !Number(widthWord, width) || width == 0) {
        why = std::string(TypeName(type)) + " needs a width";
        return false;
      }
    } else if (hasWidth) {
      // An integer type refuses even the right width: "U32 4" fails.
      why = std::string(TypeName(type)) + " takes no width";
      return false;
    }
    return true;
  }

  bool Fits(uint32_t offset, uint32_t width, std::string& why) {
    // The offset is tested first so that the subtraction cannot wrap. In a 238-byte record, offset
    // 16 leaves 222 bytes: a width of 210 fits, 223 does not.
    if (offset > table_->length || width > table_->length - offset) {
      why = "bytes " + std::to_string(offset) + " to " + std::to_string(uint64_t{offset} + width - 1) +
            " lie outside the " + std::to_string(table_->length) + "-byte record";
      return false;
    }
    return true;
  }

  bool FieldLine(const std::vector<std::string_view>& w, std::string& why) {
    Field f;
    // The word count alone tells whether a width is given: "FIELD 16 TEXT Name" has four words and
    // so fails for want of one.
    const bool hasWidth = w.size() == 5;
    if ((w.size() != 4 && w.size() != 5) || !Number(w[1], f.offset)) {
      why = "expected FIELD <offset> <type> [<width>] <name>";
      return false;
    }
    if (!TypeAndWidth(w[2], hasWidth ? w[3] : "", hasWidth, f.type, f.width, why)) return false;
    if (!Fits(f.offset, f.width, why)) return false;
    f.name = std::string(w.back());
    if (!ValidName(f.name)) {
      why = "bad field name '" + f.name + "'";
      return false;
    }
    if (table_->FindField(f.name)) {
      why = "field " + f.name + " given twice";
      return false;
    }
    std::vector<Field>& fields = table_->fields;
    // `at` is the first field starting at or after the new one. Stored fields are sorted and
    // disjoint, so only it and the one before can overlap. With fields on bytes 4-7 and 16-225, a
    // new one at offset 6, width 2, ends before 16 but meets the first, as 4 + 4 > 6.
    auto at = std::lower_bound(fields.begin(), fields.end(), f.offset,
                               [](const Field& a, uint32_t o) { return a.offset < o; });
    if ((at != fields.end() && at->offset < f.offset + f.width) ||
        (at != fields.begin() && std::prev(at)->offset + std::prev(at)->width > f.offset)) {
      why = "field " + f.name + " overlaps another field";
      return false;
    }
    // Inserting at `at` keeps the offset order that the next search relies on.
    fields.insert(at, std::move(f));
    return true;
  }

  bool IndexLine(const std::vector<std::string_view>& w, std::string& why) {
    Index index;
    if (w.size() < 3 || !Number(w[1], index.number) || index.number == 0) {
      why = "expected INDEX <number from 1> <offset>:<type>[:<width>]...";
      return false;
    }
    if (table_->FindIndex(index.number)) {
      why = "index " + std::to_string(index.number) + " given twice";
      return false;
    }
    if (w.size() - 2 > kMaxSegments) {
      why = "too many key segments";
      return false;
    }
    for (size_t i = 2; i < w.size(); ++i) {
      std::string_view s = w[i];
      const size_t c1 = s.find(':');
      const size_t c2 = c1 == std::string_view::npos ? c1 : s.find(':', c1 + 1);
      Segment seg;
      if (c1 == std::string_view::npos || !Number(s.substr(0, c1), seg.offset)) {
        why = "bad key segment '" + std::string(s) + "'";
        return false;
      }
      // For "16:TEXT:210", c1 is 2 and c2 is 7, so the type is the 4 characters from 3 and the
      // width is "210". For "4:U32" c2 is npos, and the type runs to the end of the word.
      const std::string_view type = s.substr(c1 + 1, c2 == std::string_view::npos ? c2 : c2 - c1 - 1);
      const bool hasWidth = c2 != std::string_view::npos;
      if (!TypeAndWidth(type, hasWidth ? s.substr(c2 + 1) : "", hasWidth, seg.type, seg.width,
                        why) ||
          !Fits(seg.offset, seg.width, why)) {
        return false;
      }
      // Segments are checked against the record length, not the fields, so a key may cover unnamed
      // bytes or the same bytes twice.
      index.keyLength += seg.width;
      index.segments.push_back(seg);
    }
    // The sum cannot wrap before this test: 32 segments of at most 8192 bytes make 262144.
    if (index.keyLength > kMaxKeyLength) {
      why = "key longer than " + std::to_string(kMaxKeyLength) + " bytes";
      return false;
    }
    table_->indexes.push_back(std::move(index));
    return true;
  }

  Schema& out_;
  // Null until the first TABLE line. It points into out_.tables, which must not reallocate during
  // the parse.
  Table* table_ = nullptr;
};

}  // namespace

// Signature writes these names, so changing one changes the signature of tables with that type in
// an index.
const char* TypeName(ValueType type) {
  switch (type) {
    case ValueType::U8: return "U8";
    case ValueType::U16: return "U16";
    case ValueType::U32: return "U32";
    case ValueType::I16: return "I16";
    case ValueType::I32: return "I32";
    case ValueType::Text: return "TEXT";
    case ValueType::Bytes: return "BYTES";
  }
  return "?";
}

bool IsInteger(ValueType type) { return type != ValueType::Text && type != ValueType::Bytes; }

const Index* Table::FindIndex(uint32_t n) const {
  for (const Index& i : indexes)
    if (i.number == n) return &i;
  return nullptr;
}

const Field* Table::FindField(std::string_view fieldName) const {
  for (const Field& f : fields)
    if (crt::EqualNoCase(f.name, fieldName)) return &f;
  return nullptr;
}

// "238 1=4:U32:4," stands for a 238-byte record with index 1 on a U32 at offset 4. Indexes appear
// in the order declared, so reordering them changes the result; names and fields do not enter it.
std::string Table::Signature() const {
  std::string s = std::to_string(length);
  for (const Index& i : indexes) {
    s += " " + std::to_string(i.number) + "=";
    for (const Segment& seg : i.segments) {
      s += std::to_string(seg.offset) + ":" + TypeName(seg.type) + ":" + std::to_string(seg.width) + ",";
    }
  }
  return s;
}

const Table* Schema::Find(uint32_t number) const {
  for (const Table& t : tables)
    if (t.number == number) return &t;
  return nullptr;
}

bool ParseSchema(std::string_view text, Schema& out, std::string& error) {
  // After a faulty line `out` still holds what was read before it, so it is complete only when the
  // result is true.
  out = Schema{};
  if (text.size() > kMaxSchemaBytes) {
    error = "the configuration file is larger than " + std::to_string(kMaxSchemaBytes) + " bytes";
    return false;
  }
  // Tables are kept in a vector that grows: reserve so the parser's pointer stays valid.
  out.tables.reserve(std::min<size_t>(kMaxTables, 1 + std::count(text.begin(), text.end(), '\n')));
  Parser parser(out);
  size_t pos = 0;
  int lineNo = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    // The last line may lack a line end; `pos` then lands one past the text and the loop stops.
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Tested before the parser skips comments, so a zero byte is refused there too.
    if (line.find('\0') != std::string_view::npos) {
      error = "line " + std::to_string(lineNo) + ": a zero byte";
      return false;
    }
    std::string why;
    if (!parser.Line(line, why)) {
      error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    }
  }
  // Blank and comment lines alone pass the loop without a fault.
  if (out.tables.empty()) {
    error = "no tables";
    return false;
  }
  return true;
}

}  // namespace platform::datalane
