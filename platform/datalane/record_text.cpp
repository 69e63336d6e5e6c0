/*
 * Turns a fixed-length record into JSON, readable text or CSV, and a line of JSON back into a
 * record. The writers walk the list made by Parts, the named fields plus the gaps between them, so
 * bytes no field covers can appear too, under a name such as @4. ParseRecordLine works in two
 * passes: Reader splits the line into items, then the table is looked up and the items are checked
 * and stored. Integers lie low byte first in the record.
 */
#include "platform/datalane/record_text.h"

#include <charconv>
#include <cstring>

#include "platform/crt.h"

namespace platform::datalane {
namespace {

constexpr char kHex[] = "0123456789abcdef";

// A byte range of a record: a named field, or bytes no field covers.
struct Part {
  const Field* field;  // null for unnamed bytes
  uint32_t offset, width;
};

// Relies on the fields standing in offset order without overlap; at is the end of what is covered
// so far. Fields at 0 (4 bytes) and 8 (2 bytes) in a 12-byte table leave gaps of 4 bytes at 4 and
// 2 bytes at 10. The parts point into table, which must outlive them.
std::vector<Part> Parts(const Table& table) {
  std::vector<Part> parts;
  uint32_t at = 0;
  for (const Field& f : table.fields) {
    if (f.offset > at) parts.push_back(Part{nullptr, at, f.offset - at});
    parts.push_back(Part{&f, f.offset, f.width});
    at = f.offset + f.width;
  }
  if (at < table.length) parts.push_back(Part{nullptr, at, table.length - at});
  return parts;
}

std::string Hex(const uint8_t* p, size_t n) {
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    s += kHex[p[i] >> 4];
    s += kHex[p[i] & 15];
  }
  return s;
}

bool AllZero(const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (p[i]) return false;
  return true;
}

// Only the bytes of the type are read, so a U8 at the end of a record does not reach past it. The
// narrowing casts restore the sign: bytes FE FF are 65534 as U16 and -2 as I16. Callers handle
// Text and Bytes themselves, as neither has a meaning here.
int64_t Integer(ValueType type, const uint8_t* p) {
  const uint32_t v = uint32_t{p[0]} | (type == ValueType::U8 ? 0 : uint32_t{p[1]} << 8) |
                     (type == ValueType::U32 || type == ValueType::I32
                          ? uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24
                          : 0);
  if (type == ValueType::I16) return int16_t(uint16_t(v));
  if (type == ValueType::I32) return int32_t(v);
  return v;
}

size_t TextEnd(const uint8_t* p, size_t n) {
  const void* z = std::memchr(p, 0, n);
  return z ? static_cast<size_t>(static_cast<const uint8_t*>(z) - p) : n;
}

// A text field as JSON: a string when nothing follows its end, else its bytes in hex.
std::string JsonText(const uint8_t* p, size_t n) {
  const size_t end = TextEnd(p, n);
  // A plain string would lose what follows the first zero. The four bytes 41 42 00 43 become
  // {"hex":"41420043"}, while 41 42 00 00 is just "AB".
  if (end < n && !AllZero(p + end, n - end)) return "{\"hex\":\"" + Hex(p, n) + "\"}";
  std::string s = "\"";
  for (size_t i = 0; i < end; ++i) {
    const uint8_t c = p[i];
    if (c == '"' || c == '\\') {
      s += '\\';
      s += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      s += "\\u00";
      s += kHex[c >> 4];
      s += kHex[c & 15];
    } else {
      s += static_cast<char>(c);
    }
  }
  return s + "\"";
}

// A text for people: printable bytes as they are, others as \xNN; a quote as \" in text,
// doubled in CSV.
std::string PlainText(const uint8_t* p, size_t n, bool csv) {
  std::string s;
  for (size_t i = 0; i < TextEnd(p, n); ++i) {
    const uint8_t c = p[i];
    if (c == '"') {
      s += csv ? "\"\"" : "\\\"";
    } else if (c >= 0x20 && c < 0x7F && c != '\\') {
      s += static_cast<char>(c);
    } else {
      // The backslash itself lands here and becomes \x5c, so a \x in the output cannot be mistaken
      // for one in the text.
      s += "\\x";
      s += kHex[c >> 4];
      s += kHex[c & 15];
    }
  }
  return s;
}

std::string Value(const Part& part, const uint8_t* p, bool csv) {
  if (!part.field) return Hex(p, part.width);
  switch (part.field->type) {
    case ValueType::Text: return "\"" + PlainText(p, part.width, csv) + "\"";
    case ValueType::Bytes: return Hex(p, part.width);
    default: return std::to_string(Integer(part.field->type, p));
  }
}

// ---- a JSON reader for one flat object per line ----

class Reader {
 public:
  explicit Reader(std::string_view text) : s_(text) {}

  void Blanks() {
    while (at_ < s_.size() && (s_[at_] == ' ' || s_[at_] == '\t' || s_[at_] == '\r')) ++at_;
  }
  bool Take(char c) {
    Blanks();
    if (at_ < s_.size() && s_[at_] == c) {
      ++at_;
      return true;
    }
    return false;
  }
  bool End() {
    Blanks();
    return at_ == s_.size();
  }
  char Peek() {
    Blanks();
    return at_ < s_.size() ? s_[at_] : '\0';
  }

  // A string; its \u escapes must be 8-bit characters.
  bool String(std::string& out, std::string& error) {
    out.clear();
    if (!Take('"')) return Fail(error, "expected a string");
    while (at_ < s_.size()) {
      const char c = s_[at_++];
      if (c == '"') return true;
      if (static_cast<unsigned char>(c) < 0x20) return Fail(error, "a control character in a string");
      if (c != '\\') {
        out += c;
        continue;
      }
      if (at_ >= s_.size()) break;
      const char e = s_[at_++];
      switch (e) {
        case '"': case '\\': case '/': out += e; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned v = 0;
          if (at_ + 4 > s_.size()) return Fail(error, "a short \\u escape");
          auto [end, ec] = std::from_chars(s_.data() + at_, s_.data() + at_ + 4, v, 16);
          // from_chars stops without an error at the first character that is no hex digit, so 00g1
          // is caught only by comparing where it ended.
          if (ec != std::errc() || end != s_.data() + at_ + 4) return Fail(error, "a bad \\u escape");
          if (v > 0xFF) return Fail(error, "\\u escape beyond the 8-bit characters");
          at_ += 4;
          out += static_cast<char>(v);
          break;
        }
        default: return Fail(error, "a bad escape");
      }
    }
    return Fail(error, "a string without its end");
  }

  bool Number(int64_t& out, std::string& error) {
    Blanks();
    const char* begin = s_.data() + at_;
    const char* end = s_.data() + s_.size();
    auto [stop, ec] = std::from_chars(begin, end, out);
    if (ec != std::errc()) return Fail(error, "expected a whole number");
    at_ += static_cast<size_t>(stop - begin);
    // from_chars takes 12 out of 12.5 or 12e3 and stops there. Without this test the complaint
    // would come later, as a missing comma or brace.
    if (at_ < s_.size() && (s_[at_] == '.' || s_[at_] == 'e' || s_[at_] == 'E')) {
      return Fail(error, "expected a whole number");
    }
    return true;
  }

 private:
  static bool Fail(std::string& error, const char* what) {
    error = what;
    return false;
  }
  std::string_view s_;
  size_t at_ = 0;
};

bool FromHex(const std::string& hex, std::vector<uint8_t>& out, std::string& error) {
  out.clear();
  if (hex.size() % 2) {
    error = "an odd number of hex digits";
    return false;
  }
  for (size_t i = 0; i < hex.size(); i += 2) {
    unsigned v = 0;
    auto [end, ec] = std::from_chars(hex.data() + i, hex.data() + i + 2, v, 16);
    // The end test refuses a pair such as 4g, of which from_chars takes just the 4.
    if (ec != std::errc() || end != hex.data() + i + 2) {
      error = "a bad hex digit";
      return false;
    }
    out.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

// The range is checked before the bytes are cut out, or 300 in a U8 would be stored as 44. For an
// I16, -2 becomes FFFFFFFE in 32 bits and its two low bytes go in as FE FF, the order Integer
// reads.
bool Store(const Field& f, int64_t v, uint8_t* p, std::string& error) {
  int64_t lo = 0, hi = 0;
  switch (f.type) {
    case ValueType::U8: hi = 0xFF; break;
    case ValueType::U16: hi = 0xFFFF; break;
    case ValueType::U32: hi = 0xFFFFFFFF; break;
    case ValueType::I16: lo = -32768; hi = 32767; break;
    case ValueType::I32: lo = INT32_MIN; hi = INT32_MAX; break;
    default: break;
  }
  if (v < lo || v > hi) {
    error = f.name + ": " + std::to_string(v) + " does not fit a " + TypeName(f.type);
    return false;
  }
  const uint32_t u = static_cast<uint32_t>(v);
  for (uint32_t i = 0; i < f.width; ++i) p[i] = static_cast<uint8_t>(u >> (8 * i));
  return true;
}

}  // namespace

// On success out holds the table number and a record of exactly the table's length. On failure
// error tells why, and out may be partly filled, so it must not be used.
bool ParseRecordLine(const Schema& schema, std::string_view line, LoadedRecord& out,
                     std::string& error) {
  Reader r(line);
  if (!r.Take('{')) {
    error = "expected a JSON object";
    return false;
  }
  struct Item {
    std::string key;
    bool isNumber = false, isHex = false;
    int64_t number = 0;
    std::string text;
  };
  // Items are collected first because "table" may stand anywhere in the line, and no value can be
  // placed before the table is known.
  std::vector<Item> items;
  if (!r.Take('}')) {
    do {
      Item item;
      if (!r.String(item.key, error)) return false;
      if (!r.Take(':')) {
        error = "expected ':' after \"" + item.key + "\"";
        return false;
      }
      const char c = r.Peek();
      if (c == '"') {
        if (!r.String(item.text, error)) return false;
      } else if (c == '{') {
        r.Take('{');
        std::string hexKey;
        if (!r.String(hexKey, error) || hexKey != "hex" || !r.Take(':') ||
            !r.String(item.text, error) || !r.Take('}')) {
          error = item.key + ": expected {\"hex\":\"...\"}";
          return false;
        }
        item.isHex = true;
      } else {
        if (!r.Number(item.number, error)) {
          error = item.key + ": " + error;
          return false;
        }
        item.isNumber = true;
      }
      for (const Item& seen : items) {
        // Names are compared without regard to case, so Name and NAME in one line is an error and
        // neither silently overwrites the other.
        if (crt::EqualNoCase(seen.key, item.key)) {
          error = item.key + ": given twice";
          return false;
        }
      }
      items.push_back(std::move(item));
    } while (r.Take(','));
    if (!r.Take('}')) {
      error = "expected ',' or '}'";
      return false;
    }
  }
  if (!r.End()) {
    error = "text after the object";
    return false;
  }
  const Table* table = nullptr;
  for (const Item& item : items) {
    if (item.key != "table") continue;
    // The range is checked before the cast: 4294967696 would otherwise wrap to 400 and pick that
    // table.
    if (!item.isNumber || item.number < 0 || item.number > UINT32_MAX ||
        !(table = schema.Find(static_cast<uint32_t>(item.number)))) {
      error = "\"table\" must name a table of the configuration file";
      return false;
    }
  }
  if (!table) {
    error = "no \"table\"";
    return false;
  }
  out.table = table->number;
  // Starting from zeros lets a line leave out fields and gaps, and pads a text shorter than its
  // field. RecordJson counts on this when it omits an all-zero gap.
  out.bytes.assign(table->length, 0);
  std::vector<uint8_t> bytes;
  // Items are written in line order, so where an @ range covers a named field, the later of the
  // two wins.
  for (const Item& item : items) {
    if (item.key == "table") continue;
    if (!item.key.empty() && item.key[0] == '@') {
      uint32_t offset = 0;
      auto [end, ec] = std::from_chars(item.key.data() + 1, item.key.data() + item.key.size(), offset);
      if (ec != std::errc() || end != item.key.data() + item.key.size() || item.isNumber ||
          item.isHex) {
        error = item.key + ": expected \"@<offset>\":\"<hex>\"";
        return false;
      }
      if (!FromHex(item.text, bytes, error)) {
        error = item.key + ": " + error;
        return false;
      }
      // Testing offset first keeps the unsigned subtraction from wrapping. In a 12-byte record @8
      // takes up to 4 bytes, and @12 passes only with an empty value.
      if (offset > table->length || bytes.size() > table->length - offset) {
        error = item.key + ": beyond the " + std::to_string(table->length) + "-byte record";
        return false;
      }
      if (!bytes.empty()) std::memcpy(out.bytes.data() + offset, bytes.data(), bytes.size());
      continue;
    }
    const Field* f = table->FindField(item.key);
    if (!f) {
      error = item.key + ": no such field in table " + std::to_string(table->number);
      return false;
    }
    uint8_t* p = out.bytes.data() + f->offset;
    if (IsInteger(f->type)) {
      if (!item.isNumber) {
        error = f->name + ": expected a number";
        return false;
      }
      if (!Store(*f, item.number, p, error)) return false;
      continue;
    }
    if (item.isNumber) {
      error = f->name + ": expected a string";
      return false;
    }
    // A bytes field reads a plain string as hex too; a text field does so only in the
    // {"hex":"..."} form.
    if (item.isHex || f->type == ValueType::Bytes) {
      if (!FromHex(item.text, bytes, error)) {
        error = f->name + ": " + error;
        return false;
      }
    } else {
      bytes.assign(item.text.begin(), item.text.end());
    }
    if (bytes.size() > f->width) {
      error = f->name + ": longer than its " + std::to_string(f->width) + " bytes";
      return false;
    }
    if (!bytes.empty()) std::memcpy(p, bytes.data(), bytes.size());
  }
  return true;
}

// record must be at least table.length bytes long, as the parts are read straight from their
// offsets; the same holds for RecordText and RecordCsv.
std::string RecordJson(const Table& table, std::span<const uint8_t> record) {
  std::string s = "{\"table\":" + std::to_string(table.number);
  for (const Part& part : Parts(table)) {
    const uint8_t* p = record.data() + part.offset;
    if (!part.field) {
      if (!AllZero(p, part.width)) {
        s += ",\"@" + std::to_string(part.offset) + "\":\"" + Hex(p, part.width) + "\"";
      }
      continue;
    }
    s += ",\"" + part.field->name + "\":";
    if (part.field->type == ValueType::Text) {
      s += JsonText(p, part.width);
    } else if (part.field->type == ValueType::Bytes) {
      s += "\"" + Hex(p, part.width) + "\"";
    } else {
      s += std::to_string(Integer(part.field->type, p));
    }
  }
  return s + "}";
}

std::string RecordText(const Table& table, std::span<const uint8_t> record) {
  std::string s;
  for (const Part& part : Parts(table)) {
    const uint8_t* p = record.data() + part.offset;
    if (!part.field && AllZero(p, part.width)) continue;
    s += "  " + (part.field ? part.field->name : "@" + std::to_string(part.offset)) + " = " +
         Value(part, p, false) + "\n";
  }
  return s;
}

// A gap gets a column whatever it holds, so one header suits all records of the table. The columns
// match only while RecordCsv walks the same parts in the same order.
std::string CsvHeader(const Table& table) {
  std::string s;
  for (const Part& part : Parts(table)) {
    if (!s.empty()) s += ',';
    s += part.field ? part.field->name : "@" + std::to_string(part.offset);
  }
  return s;
}

std::string RecordCsv(const Table& table, std::span<const uint8_t> record) {
  std::string s;
  bool first = true;
  for (const Part& part : Parts(table)) {
    if (!first) s += ',';
    first = false;
    // An all-zero gap is written out here, unlike in RecordText, because skipping it would shift
    // the columns after it.
    s += Value(part, record.data() + part.offset, true);
  }
  return s;
}

}  // namespace platform::datalane
