// The MIF reader: a tokenizer and one routine per block of the format (component, path,
// enumeration, group, attribute, table). Values are kept as read until their attribute's
// type is known, since a MIF may give the value before the type.
#include "platform/station/mif.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <unordered_map>

#include "platform/crt.h"

namespace platform {
namespace {

// What a database may come to in memory. Templates, tables and named enumerations repeat what
// they name, so a short text could otherwise ask for far more than the file holds.
constexpr size_t kMaxHeld = size_t{64} << 20;

// An estimate for Hold: the object plus the characters of its text. Spare capacity and allocator
// overhead are not counted.
size_t HeldSize(const MifValue& v) { return sizeof v + v.text.size(); }
size_t HeldSize(const std::pair<int64_t, std::string>& item) {
  return sizeof item + item.second.size();
}
size_t HeldSize(const MifAttribute& a) {
  // The value object is already within sizeof a, so only its characters are added here.
  size_t n = sizeof a + a.name.size() + a.description.size() + a.value.text.size();
  for (const auto& item : a.enumeration) n += HeldSize(item);
  return n;
}

// Folds the names that key enums_, both when an enumeration is stored and when a type names it.
// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes from 0x80 up would give where char is signed.
std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

// A UTF-16 text (by its byte-order mark) as 8-bit characters; other texts as they are, without
// a UTF-8 mark. A DOS end-of-file character ends the text.
std::string EightBit(std::string_view text) {
  std::string out;
  const bool le = text.size() >= 2 && static_cast<uint8_t>(text[0]) == 0xFF &&
                  static_cast<uint8_t>(text[1]) == 0xFE;
  const bool be = text.size() >= 2 && static_cast<uint8_t>(text[0]) == 0xFE &&
                  static_cast<uint8_t>(text[1]) == 0xFF;
  if (le || be) {
    out.reserve(text.size() / 2);
    // Starts behind the two-byte mark and drops an odd byte at the end. The bytes FF FE 41 00 give
    // lo = 0x41 and hi = 0, so 'A'.
    for (size_t i = 2; i + 1 < text.size(); i += 2) {
      const unsigned lo = static_cast<uint8_t>(text[le ? i : i + 1]);
      const unsigned hi = static_cast<uint8_t>(text[le ? i + 1 : i]);
      // A code unit above 0xFF has no 8-bit form and becomes one '?', so a surrogate pair gives
      // two.
      out += hi ? '?' : static_cast<char>(lo);
    }
  } else if (text.size() >= 3 && text.substr(0, 3) == "\xEF\xBB\xBF") {
    out = text.substr(3);
  } else {
    out = text;
  }
  // Cut after the conversion, so the mark is found in UTF-16 text as well.
  if (size_t eof = out.find('\x1A'); eof != std::string::npos) out.resize(eof);
  return out;
}

struct Token {
  enum Kind { End, Word, String, Number, Punct } kind = End;
  std::string text;  // the word, the string's characters, or the punctuation character
  int64_t number = 0;
  int line = 1;
};

// Hands out one token per call, choosing its kind by the first character. At the end of the text
// Next keeps returning true with an End token, so the parser can ask again without harm.
class Lexer {
 public:
  explicit Lexer(std::string text) : text_(std::move(text)) {}

  // False with `error` on a character or string that cannot start a token.
  bool Next(Token& t, std::string& error) {
    // Blanks go first so that t.line is the line on which the token starts. It is set before
    // anything is read, which gives a failed token its line too.
    SkipBlanks();
    t = Token{};
    t.line = line_;
    if (pos_ >= text_.size()) return true;
    const char c = text_[pos_];
    if (c == '"') return ReadString(t, error);
    // A minus sign belongs to a number only with a digit right behind it; alone it ends up as an
    // unexpected character. ReadNumber relies on this test and reads the character after the sign
    // without a bounds check.
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '-' && pos_ + 1 < text_.size() &&
         std::isdigit(static_cast<unsigned char>(text_[pos_ + 1]))))
      return ReadNumber(t, error);
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      t.kind = Token::Word;
      while (pos_ < text_.size() && IsWordChar(text_[pos_])) t.text += text_[pos_++];
      return true;
    }
    if (std::string_view("={},()*@").find(c) != std::string_view::npos) {
      t.kind = Token::Punct;
      t.text = std::string(1, c);
      ++pos_;
      return true;
    }
    error = "unexpected character '" + Printable(c) + "'";
    return false;
  }

 private:
  // The hyphen makes a word like Read-Only one token. ReadNumber uses the same test for the
  // character after the digits, so 12ab and 1-2 are malformed and do not split into two tokens.
  static bool IsWordChar(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
  }
  static std::string Printable(char c) {
    const unsigned u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) return std::string(1, c);
    // Other bytes are shown in hex to keep the message readable: 0x07 has the halves 0 and 7 and
    // gives \x07.
    static const char* kHex = "0123456789ABCDEF";
    return std::string("\\x") + kHex[u >> 4] + kHex[u & 15];
  }

  void SkipBlanks() {
    while (pos_ < text_.size()) {
      const char c = text_[pos_];
      if (c == '\n') {
        ++line_;
        ++pos_;
      } else if (c == ' ' || c == '\t' || c == '\r' || c == '\f' || c == '\v') {
        ++pos_;
      } else if (c == '/' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '/') {
        while (pos_ < text_.size() && text_[pos_] != '\n') ++pos_;
      } else {
        return;
      }
    }
  }

  bool ReadString(Token& t, std::string& error) {
    t.kind = Token::String;
    ++pos_;
    while (pos_ < text_.size() && text_[pos_] != '"') {
      char c = text_[pos_++];
      if (c == '\n') break;
      if (c == '\\' && pos_ < text_.size() && text_[pos_] != '\n') {
        c = text_[pos_++];
        if (c == 'n') c = '\n';
        if (c == 't') c = '\t';
        if (c == 'r') c = '\r';
      }
      t.text += c;
    }
    if (pos_ >= text_.size() || text_[pos_] != '"') {
      error = "string not closed on its line";
      return false;
    }
    ++pos_;
    return true;
  }

  bool ReadNumber(Token& t, std::string& error) {
    t.kind = Token::Number;
    const bool negative = text_[pos_] == '-';
    if (negative) ++pos_;
    unsigned base = 10;
    if (text_[pos_] == '0' && pos_ + 1 < text_.size() &&
        (text_[pos_ + 1] == 'x' || text_[pos_ + 1] == 'X')) {
      base = 16;
      pos_ += 2;
    }
    uint64_t value = 0;
    size_t digits = 0;
    bool overflow = false;
    while (pos_ < text_.size()) {
      const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(text_[pos_])));
      unsigned d;
      if (c >= '0' && c <= '9') {
        d = static_cast<unsigned>(c - '0');
      } else if (base == 16 && c >= 'a' && c <= 'f') {
        d = static_cast<unsigned>(c - 'a' + 10);
      } else {
        break;
      }
      // Tested before the multiplication, since unsigned arithmetic would wrap unnoticed. For base
      // 10 and value 1844674407370955161, the digit 5 still fits (2^64-1 ends in 5), but with 6
      // the quotient drops to 1844674407370955160 and the test fires. The loop goes on to the last
      // digit; the flag stays set.
      if (value > (std::numeric_limits<uint64_t>::max() - d) / base) overflow = true;
      value = value * base + d;
      ++digits;
      ++pos_;
    }
    if (pos_ < text_.size() && IsWordChar(text_[pos_])) {
      error = "malformed number";
      return false;
    }
    // 64-bit values: up to 2^64-1 for the unsigned counter, from -2^63 for the signed types.
    const uint64_t limit = negative ? (uint64_t{1} << 63) : std::numeric_limits<uint64_t>::max();
    // No digits are left to count when 0x stands alone, as the digit loop then ends at once.
    if (digits == 0 || overflow || value > limit) {
      error = "number out of range";
      return false;
    }
    // The subtraction is unsigned because 2^63 has no positive int64_t form: for
    // -9223372036854775808 it gives 2^63 again, and the cast makes that the lowest int64_t. A
    // positive number above 2^63-1 comes out negative, for instance 2^64-1 as -1.
    t.number = negative ? static_cast<int64_t>(0 - value) : static_cast<int64_t>(value);
    return true;
  }

  std::string text_;
  size_t pos_ = 0;
  int line_ = 1;
};

// A value as written, resolved once the attribute's type is known.
struct RawValue {
  // None is a value that was never written, such as an empty table cell; Instrumented was written
  // but gives nothing to store. In a table row None keeps the attribute's default, while
  // Instrumented replaces it with an absent value.
  enum Kind { None, Number, Text, Word, Instrumented } kind = None;
  int64_t number = 0;
  std::string text;
  int line = 0;
};

using Enumeration = std::vector<std::pair<int64_t, std::string>>;

struct NamedEnum {
  // The type of an enumeration that has no Type line.
  uint32_t type = kMifInteger;
  Enumeration items;
};

// Recursive descent with one token in hand, tok_. A block routine is entered on the token after
// the block's name and returns true with tok_ behind the matching End, so callers must not advance
// again. On failure a routine returns false with the message in problem_ and its line in
// problemLine_; these pass up unchanged to Parse, where Fail adds the file name. The maps and sets
// serve one component at a time, whereas held_ runs over the whole database.
class Parser {
 public:
  Parser(std::string text, const std::string& file) : lexer_(std::move(text)), file_(file) {}

  bool Parse(MifDatabase& db, std::string& error) {
    // Loads the first token; everything below expects tok_ to be filled.
    if (!Advance()) return Fail(error);
    while (tok_.kind != Token::End) {
      if (IsWord("Language")) {
        std::string ignored;
        if (!StringStatement(ignored)) return Fail(error);
      } else if (AtStart()) {
        if (!Advance()) return Fail(error);
        if (!IsWord("Component")) return Fail(error, "expected Start Component");
        MifComponent component;
        if (!Advance() || !ParseComponent(component)) return Fail(error);
        // Components are appended as they are completed, so after a failure db still holds those
        // read before the error.
        db.components.push_back(std::move(component));
      } else {
        return Fail(error, "expected Start Component");
      }
    }
    return true;
  }

 private:
  // ---- tokens ----
  bool Advance() {
    if (!lexer_.Next(tok_, problem_)) {
      // The lexer has written the message into problem_ itself; only the line is missing, and tok_
      // carries it even for a token that failed.
      problemLine_ = tok_.line;
      return false;
    }
    return true;
  }
  // The kind is compared as well, so a quoted "End" is a string and does not end a block.
  bool IsWord(std::string_view w) const { return tok_.kind == Token::Word && crt::EqualNoCase(tok_.text, w); }
  // At "Start": notes its line, for the error of a block that is never ended.
  bool AtStart() {
    if (!IsWord("Start")) return false;
    startLine_ = tok_.line;
    return true;
  }
  bool IsPunct(char c) const { return tok_.kind == Token::Punct && tok_.text[0] == c; }
  bool Problem(const std::string& what, int line = 0) {
    problem_ = what;
    problemLine_ = line ? line : tok_.line;
    return false;
  }
  // Counts `bytes` more of the database; false once it grows beyond kMaxHeld.
  bool Hold(size_t bytes) {
    // Called for enumeration items, copied attributes and row values. The sum is never lowered, so
    // rows that a table replaces and templates that are erased later still count.
    held_ += bytes;
    if (held_ <= kMaxHeld) return true;
    return Problem("the database would take more than " + std::to_string(kMaxHeld >> 20) +
                   " MB of memory");
  }
  bool Fail(std::string& error, const std::string& what = "") {
    // Without `what`, the problem noted by the routine that failed is reported as it is.
    if (!what.empty()) Problem(what);
    error = file_ + ":" + std::to_string(problemLine_) + ": " + problem_;
    return false;
  }
  std::string Shown() const {
    switch (tok_.kind) {
      case Token::End:
        return "the end of the file";
      case Token::String:
        return "\"" + tok_.text + "\"";
      case Token::Number:
        return std::to_string(tok_.number);
      default:
        return "'" + tok_.text + "'";
    }
  }
  // Entered on the keyword; on success tok_ is the first token of the value.
  bool ExpectEquals() {
    if (!Advance()) return false;
    if (!IsPunct('=')) return Problem("expected '=' after the keyword");
    return Advance();
  }
  // Keyword = "text"
  bool StringStatement(std::string& out) {
    if (!ExpectEquals()) return false;
    if (tok_.kind != Token::String) return Problem("expected a quoted string, found " + Shown());
    out = tok_.text;
    return Advance();
  }
  // Keyword = number, within 32 bits
  bool NumberStatement(uint32_t& out) {
    if (!ExpectEquals()) return false;
    // Numbers above 2^63-1 arrive from the lexer as negative and are refused by the same test as a
    // minus sign.
    if (tok_.kind != Token::Number || tok_.number < 0 || tok_.number > 0xFFFFFFFFll)
      return Problem("expected a number, found " + Shown());
    out = static_cast<uint32_t>(tok_.number);
    return Advance();
  }
  // "End <block>" at the current token; `start` is the line of its Start.
  bool AtEnd(std::string_view block, int start, bool& ended) {
    // There are three outcomes: false is an error, true with `ended` false means that tok_ is the
    // block's next item, and true with `ended` true means that End and the block's name have been
    // passed.
    ended = false;
    if (tok_.kind == Token::End)
      return Problem("Start " + std::string(block) + " without End " + std::string(block), start);
    if (!IsWord("End")) return true;
    if (!Advance()) return false;
    if (!IsWord(block)) return Problem("expected End " + std::string(block) + ", found " + Shown());
    ended = true;
    return Advance();
  }

  // ---- blocks ----
  bool ParseComponent(MifComponent& component) {
    // Copied at once, because each nested Start overwrites startLine_. The other block routines do
    // the same.
    const int start = startLine_;
    // Enumerations and group IDs belong to one component. The group maps hold positions in
    // component.groups, so entries left from the component before would point to wrong groups or
    // beyond the vector.
    enums_.clear();
    tabled_.clear();
    groupById_.clear();
    firstOfClass_.clear();
    lastTemplateOfClass_.clear();
    for (;;) {
      bool ended = false;
      if (!AtEnd("Component", start, ended)) return false;
      if (ended) break;
      if (IsWord("Name")) {
        if (!StringStatement(component.name)) return false;
      } else if (IsWord("Description")) {
        if (!StringStatement(component.description)) return false;
      } else if (IsWord("Pragma") || IsWord("Language")) {
        std::string ignored;
        if (!StringStatement(ignored)) return false;
      } else if (AtStart()) {
        if (!Advance()) return false;
        if (IsWord("Path")) {
          if (!Advance() || !ParsePath()) return false;
        } else if (IsWord("Enum")) {
          if (!Advance() || !ParseNamedEnum()) return false;
        } else if (IsWord("Group")) {
          if (!Advance() || !ParseGroup(component)) return false;
        } else if (IsWord("Table")) {
          if (!Advance() || !ParseTable(component)) return false;
        } else {
          return Problem("unknown block Start " + Shown() + " in a component");
        }
      } else {
        return Problem("unexpected " + Shown() + " in a component");
      }
    }
    // Group templates (no ID) only serve their tables.
    std::erase_if(component.groups, [](const MifGroup& g) { return g.id == 0; });
    // The erase shifts the groups, so the positions in the maps no longer hold from here on. The
    // next component clears them before use.
    return true;
  }

  // The component's code for an environment: what the database cannot run, kept unread.
  bool ParsePath() {
    const int start = startLine_;
    for (;;) {
      bool ended = false;
      if (!AtEnd("Path", start, ended)) return false;
      if (ended) return true;
      // Any keyword is accepted here, with a string or a bare word as its value; both are checked
      // for form and dropped.
      if (tok_.kind != Token::Word) return Problem("unexpected " + Shown() + " in a path");
      if (!ExpectEquals()) return false;
      if (tok_.kind != Token::String && tok_.kind != Token::Word)
        return Problem("expected a quoted string, found " + Shown());
      if (!Advance()) return false;
    }
  }

  // Knows just the integer types; ParseType handles dates and strings. A match leaves tok_ on the
  // word, so the caller must advance, and without one `type` keeps its value.
  bool TypeWord(uint32_t& type) {
    static const struct {
      const char* word;
      uint32_t type;
    } kTypes[] = {{"Counter", kMifCounter},     {"Counter64", kMifCounter64}, {"Gauge", kMifGauge},
                  {"Integer", kMifInteger},     {"Int", kMifInteger},         {"Integer64", kMifInteger64},
                  {"Int64", kMifInteger64}};
    for (const auto& t : kTypes) {
      if (IsWord(t.word)) {
        type = t.type;
        return true;
      }
    }
    return false;
  }

  // The body of an enumeration, after its Start Enum: Name, Type and value = "text" lines.
  bool ParseEnumBody(std::string* name, NamedEnum& e) {
    const int start = startLine_;
    for (;;) {
      bool ended = false;
      if (!AtEnd("Enum", start, ended)) return false;
      if (ended) return true;
      if (IsWord("Name")) {
        std::string n;
        if (!StringStatement(n)) return false;
        // An enumeration written inside an attribute passes null: its Name is read and dropped.
        if (name) *name = n;
      } else if (IsWord("Type")) {
        if (!ExpectEquals()) return false;
        if (!TypeWord(e.type) || e.type == kMifCounter64 || e.type == kMifInteger64)
          return Problem("an enumeration is a Counter, Gauge or Integer, not " + Shown());
        if (!Advance()) return false;
      } else if (tok_.kind == Token::Number) {
        const int64_t value = tok_.number;
        // The Type line may still follow, so the range spans the signed and unsigned 32-bit types
        // together, from -2147483648 to 4294967295.
        if (value < std::numeric_limits<int32_t>::min() || value > 0xFFFFFFFFll)
          return Problem("enumeration value out of range");
        if (!Advance()) return false;
        if (!IsPunct('=')) return Problem("expected '=' after the enumeration value");
        if (!Advance()) return false;
        if (tok_.kind != Token::String) return Problem("expected a quoted string, found " + Shown());
        e.items.emplace_back(value, tok_.text);
        if (!Hold(HeldSize(e.items.back())) || !Advance()) return false;
      } else {
        return Problem("unexpected " + Shown() + " in an enumeration");
      }
    }
  }

  bool ParseNamedEnum() {
    const int start = startLine_;
    std::string name;
    NamedEnum e;
    if (!ParseEnumBody(&name, e)) return false;
    if (name.empty()) return Problem("an enumeration outside an attribute needs a Name", start);
    // A later enumeration of the same name replaces the earlier one. Attributes that already used
    // the name keep the copy they took.
    enums_[Lower(name)] = std::move(e);
    return true;
  }

  // Collects the attributes with their raw values and resolves them after End Group. A group with
  // an ID also gets one row made of these values, which a table may replace later; a group without
  // one becomes a template for tables and gets no row. The group is added last, when its class and
  // ID are final and checked.
  bool ParseGroup(MifComponent& component) {
    const int start = startLine_;
    MifGroup group;
    bool haveId = false;
    std::vector<RawValue> values;  // the attributes' values as written
    std::set<uint32_t> attributeIds;
    for (;;) {
      bool ended = false;
      if (!AtEnd("Group", start, ended)) return false;
      if (ended) break;
      if (IsWord("Name")) {
        if (!StringStatement(group.name)) return false;
      } else if (IsWord("Class")) {
        if (!StringStatement(group.className)) return false;
      } else if (IsWord("Description")) {
        if (!StringStatement(group.description)) return false;
      } else if (IsWord("Pragma")) {
        std::string ignored;
        if (!StringStatement(ignored)) return false;
      } else if (IsWord("ID")) {
        if (!NumberStatement(group.id)) return false;
        // Zero must be refused, as id == 0 marks a template throughout the parser.
        if (group.id == 0) return Problem("a group ID starts at 1", tok_.line);
        haveId = true;
      } else if (IsWord("Key")) {
        if (!ExpectEquals()) return false;
        // Reads "1, 3" as the keys 1 and 3 and stops on the first token that is not a comma. A
        // comma at the end fails, since a number has to follow it.
        for (;;) {
          if (tok_.kind != Token::Number || tok_.number <= 0 || tok_.number > 0xFFFFFFFFll)
            return Problem("expected attribute IDs after Key, found " + Shown());
          group.keys.push_back(static_cast<uint32_t>(tok_.number));
          if (!Advance()) return false;
          if (!IsPunct(',')) break;
          if (!Advance()) return false;
        }
      } else if (AtStart()) {
        if (!Advance()) return false;
        if (IsWord("Attribute")) {
          MifAttribute a;
          RawValue v;
          if (!Advance() || !ParseAttribute(a, v)) return false;
          if (!attributeIds.insert(a.id).second)
            return Problem("attribute ID " + std::to_string(a.id) + " given twice", v.line);
          // Both vectors grow together: values[i] belongs to attributes[i], which the loop after
          // the block relies on.
          group.attributes.push_back(std::move(a));
          values.push_back(std::move(v));
        } else if (IsWord("Enum")) {
          // This goes into the component's map, so the name stays known after the group has ended.
          if (!Advance() || !ParseNamedEnum()) return false;
        } else {
          return Problem("unknown block Start " + Shown() + " in a group");
        }
      } else {
        return Problem("unexpected " + Shown() + " in a group");
      }
    }
    if (group.className.empty()) return Problem("a group needs a Class", start);
    // The result lands in the attribute itself and serves twice: as a cell of the group's own row
    // and as the default for cells that a table row leaves out.
    for (size_t i = 0; i < group.attributes.size(); ++i)
      if (!Resolve(group.attributes[i], values[i], group.attributes[i].value)) return false;
    if (haveId) {
      if (FindGroup(component, group.id))
        return Problem("group ID " + std::to_string(group.id) + " given twice", start);
      std::vector<MifValue> row;
      for (const auto& a : group.attributes) {
        if (!Hold(HeldSize(a.value))) return false;
        row.push_back(a.value);
      }
      group.rows.push_back(std::move(row));
    }
    AddGroup(component, std::move(group));
    return true;
  }

  bool ParseAttribute(MifAttribute& a, RawValue& value) {
    const int start = startLine_;
    // Stands in for an attribute without a Value, so that a repeated ID can still be reported with
    // a line.
    value.line = start;
    bool haveId = false, haveType = false;
    for (;;) {
      bool ended = false;
      if (!AtEnd("Attribute", start, ended)) return false;
      if (ended) break;
      if (IsWord("Name")) {
        if (!StringStatement(a.name)) return false;
      } else if (IsWord("Description")) {
        if (!StringStatement(a.description)) return false;
      } else if (IsWord("Pragma")) {
        std::string ignored;
        if (!StringStatement(ignored)) return false;
      } else if (IsWord("ID")) {
        if (!NumberStatement(a.id)) return false;
        if (a.id == 0) return Problem("an attribute ID starts at 1", tok_.line);
        haveId = true;
      } else if (IsWord("Access") || IsWord("Storage")) {
        if (!ExpectEquals()) return false;
        // The word is checked for form and dropped; nothing of Access or Storage is stored.
        if (tok_.kind != Token::Word) return Problem("expected a word, found " + Shown());
        if (!Advance()) return false;
      } else if (IsWord("Type")) {
        if (!ExpectEquals() || !ParseType(a)) return false;
        haveType = true;
      } else if (IsWord("Value")) {
        if (!ExpectEquals() || !ParseValue(value)) return false;
      } else {
        return Problem("unexpected " + Shown() + " in an attribute");
      }
    }
    if (!haveId) return Problem("an attribute needs an ID", start);
    if (!haveType) return Problem("an attribute needs a Type", start);
    return true;
  }

  // After "Type =".
  bool ParseType(MifAttribute& a) {
    if (TypeWord(a.type)) return Advance();
    if (IsWord("Date")) {
      a.type = kMifDate;
      return Advance();
    }
    if (IsWord("OctetString") || IsWord("DisplayString") || IsWord("String")) {
      // The word has to be looked at before the next Advance overwrites tok_.
      a.type = IsWord("OctetString") ? kMifOctetString : kMifDisplayString;
      if (!Advance()) return false;
      if (!IsPunct('(')) return Problem("expected (size) after the string type");
      if (!Advance()) return false;
      if (tok_.kind != Token::Number || tok_.number < 1 || tok_.number > 0xFFFF)
        return Problem("expected a string size from 1 to 65535, found " + Shown());
      // Resolve cuts text to this size and takes 0 as no limit; the range test above keeps a
      // declared size from meaning that.
      a.maxSize = static_cast<uint32_t>(tok_.number);
      if (!Advance()) return false;
      if (!IsPunct(')')) return Problem("expected ')' after the string size");
      return Advance();
    }
    if (AtStart()) {
      if (!Advance()) return false;
      if (!IsWord("Enum")) return Problem("expected Start Enum, found " + Shown());
      NamedEnum e;
      if (!Advance() || !ParseEnumBody(nullptr, e)) return false;
      a.type = e.type;
      a.enumeration = std::move(e.items);
      // No Advance here: ParseEnumBody has already moved past End Enum.
      return true;
    }
    if (tok_.kind == Token::String) {
      // Only enumerations defined earlier in the component are found, since the map fills as the
      // text is read.
      auto it = enums_.find(Lower(tok_.text));
      if (it == enums_.end()) return Problem("no enumeration named \"" + tok_.text + "\"");
      // Each attribute gets its own copy of the items, so the size is counted before copying: 1000
      // attributes that name an enumeration of 1000 items would hold a million.
      for (const auto& item : it->second.items) {
        if (!Hold(HeldSize(item))) return false;
      }
      a.type = it->second.type;
      a.enumeration = it->second.items;
      return Advance();
    }
    return Problem("unknown type " + Shown());
  }

  // After "Value =" or inside a table row. An instrumented value (*"name") and the words
  // Unknown and Unsupported give no value of the database.
  bool ParseValue(RawValue& v) {
    v.line = tok_.line;
    if (tok_.kind == Token::Number) {
      v.kind = RawValue::Number;
      v.number = tok_.number;
    } else if (tok_.kind == Token::String) {
      v.kind = RawValue::Text;
      v.text = tok_.text;
    } else if (IsPunct('*') || IsPunct('@')) {
      if (!Advance()) return false;
      if (tok_.kind != Token::String) return Problem("expected a quoted name, found " + Shown());
      // The quoted name is not kept; the Advance at the end passes over it.
      v.kind = RawValue::Instrumented;
    } else if (IsWord("Unknown") || IsWord("Unsupported")) {
      v.kind = RawValue::Instrumented;
    } else if (tok_.kind == Token::Word) {
      v.kind = RawValue::Word;  // an enumeration's text without quotes
      v.text = tok_.text;
    } else {
      return Problem("expected a value, found " + Shown());
    }
    return Advance();
  }

  // The numbers of an enumeration by upper-case text, the first of a text given twice.
  using EnumLookup = std::unordered_map<std::string, int64_t>;
  static EnumLookup LookupOf(const MifAttribute& a) {
    EnumLookup byText;
    // try_emplace keeps the first number of a repeated text, which is also what the linear search
    // in Resolve finds, so both ways agree.
    for (const auto& [number, text] : a.enumeration) byText.try_emplace(crt::ToUpper(text), number);
    return byText;
  }

  // `byText`, when given, is the LookupOf(a) of an attribute whose values are many.
  bool Resolve(const MifAttribute& a, const RawValue& v, MifValue& out,
               const EnumLookup* byText = nullptr) {
    // ParseGroup passes a.value itself as `out`. That works because nothing below reads a.value,
    // and a change here has to keep it so.
    out = MifValue{};
    if (v.kind == RawValue::None || v.kind == RawValue::Instrumented) return true;
    const std::string what = "attribute " + std::to_string(a.id);
    out.present = true;
    // A number skips the lookup and goes on to the type's range check; it need not be one of the
    // enumeration's items.
    if (!a.enumeration.empty() && v.kind != RawValue::Number) {
      if (byText) {
        if (auto it = byText->find(crt::ToUpper(v.text)); it != byText->end()) {
          out.number = it->second;
          return true;
        }
      } else {
        for (const auto& [number, text] : a.enumeration) {
          if (crt::EqualNoCase(text, v.text)) {
            out.number = number;
            return true;
          }
        }
      }
      return Problem(what + ": \"" + v.text + "\" is not a value of its enumeration", v.line);
    }
    switch (a.type) {
      case kMifOctetString:
      case kMifDisplayString:
      case kMifDate:
        // A bare word is taken as text like a quoted string, and the number 12 becomes "12". Text
        // that is too long is cut, not refused: "ABCDEF" in a String(4) is stored as "ABCD".
        out.text = v.kind == RawValue::Number ? std::to_string(v.number) : v.text;
        if (a.maxSize && out.text.size() > a.maxSize) out.text.resize(a.maxSize);
        return true;
      default:
        break;
    }
    if (v.kind != RawValue::Number) return Problem(what + ": expected a number", v.line);
    // Counter and Gauge keep 0 to 4294967295. Integer gets a lower bottom but the same top, so
    // both -1 and 0xFFFFFFFF are accepted.
    int64_t low = 0, high = 0xFFFFFFFFll;
    if (a.type == kMifInteger) low = std::numeric_limits<int32_t>::min();
    if (a.type == kMifCounter64 || a.type == kMifInteger64) {
      low = std::numeric_limits<int64_t>::min();
      high = std::numeric_limits<int64_t>::max();
    }
    // A Counter64 beyond 2^63 comes from the lexer as its two's complement.
    if (a.type != kMifCounter64 && (v.number < low || v.number > high))
      return Problem(what + ": value out of range", v.line);
    out.number = v.number;
    return true;
  }

  // The pointer leads into c.groups and is valid only until the next AddGroup, which may move the
  // vector.
  MifGroup* FindGroup(MifComponent& c, uint32_t id) {
    auto it = groupById_.find(id);
    return it == groupById_.end() ? nullptr : &c.groups[it->second];
  }

  void AddGroup(MifComponent& c, MifGroup group) {
    // The position the group will have, taken before the push_back. The caller must have made sure
    // that the ID is still free, because groupById_ would otherwise be redirected without notice.
    const size_t index = c.groups.size();
    const std::string classKey = crt::ToUpper(group.className);
    // try_emplace leaves the first group of the class in place, while the plain assignment below
    // lets each later template take over.
    firstOfClass_.try_emplace(classKey, index);
    if (group.id == 0) {
      lastTemplateOfClass_[classKey] = index;
    } else {
      groupById_[group.id] = index;
    }
    c.groups.push_back(std::move(group));
  }

  // Rows of a table group: they fill the group of the same class and ID, or make a new group
  // of the template of that class.
  bool ParseTable(MifComponent& component) {
    const int start = startLine_;
    std::string name, className;
    uint32_t id = 0;
    std::vector<std::vector<RawValue>> rows;
    for (;;) {
      bool ended = false;
      if (!AtEnd("Table", start, ended)) return false;
      if (ended) break;
      if (IsWord("Name")) {
        if (!StringStatement(name)) return false;
      } else if (IsWord("Class")) {
        if (!StringStatement(className)) return false;
      } else if (IsWord("ID")) {
        if (!NumberStatement(id)) return false;
      } else if (IsPunct('{')) {
        std::vector<RawValue> row;
        if (!Advance()) return false;
        for (;;) {
          // A cell with nothing between its separators stays None: {1,,3} gives three cells with
          // the middle one empty, {1,} gives two and {} gives one. The line is set here because
          // ParseValue does not run for such a cell.
          RawValue v;
          v.line = tok_.line;
          if (!IsPunct(',') && !IsPunct('}') && !ParseValue(v)) return false;
          row.push_back(std::move(v));
          if (IsPunct('}')) break;
          if (!IsPunct(',')) return Problem("expected ',' or '}' in a table row, found " + Shown());
          if (!Advance()) return false;
        }
        rows.push_back(std::move(row));
        if (!Advance()) return false;
      } else {
        return Problem("unexpected " + Shown() + " in a table");
      }
    }
    // The first group of the class, or a later one of the class with the table's ID (the last
    // template when the table gives none).
    const std::string classKey = crt::ToUpper(className);
    const auto first = firstOfClass_.find(classKey);
    if (first == firstOfClass_.end())
      return Problem("no group of class \"" + className + "\" for this table", start);
    // The first group has the lowest position of its class, so max picks the other candidate
    // whenever there is one. With a template at 0, ID 2 at 3 and another template at 5, all of one
    // class, a table for ID 2 takes 3, one for ID 7 takes 0 and one without an ID takes 5.
    size_t templIndex = first->second;
    if (id == 0) {
      const auto last = lastTemplateOfClass_.find(classKey);
      if (last != lastTemplateOfClass_.end()) templIndex = std::max(templIndex, last->second);
    } else if (const auto same = groupById_.find(id);
               same != groupById_.end() &&
               crt::EqualNoCase(component.groups[same->second].className, className)) {
      templIndex = std::max(templIndex, same->second);
    }
    MifGroup* templ = &component.groups[templIndex];
    // A table without an ID takes over that of the chosen group. If the class has any template,
    // the last one was chosen and its ID is 0, so the table is refused below.
    if (id == 0) id = templ->id;
    if (id == 0) return Problem("a table needs an ID", start);

    MifGroup* group = templ->id == id ? templ : FindGroup(component, id);
    // A group of the table's class with this ID was already picked as templ, so a different one
    // here belongs to another class.
    if (group && group != templ)
      return Problem("group ID " + std::to_string(id) + " given twice", start);
    // Checked once the ID is final. A second table would otherwise clear the rows of the first.
    if (!tabled_.insert(id).second)
      return Problem("a second table for group ID " + std::to_string(id), start);
    // Built apart from the component while templ still points into its groups. When the group
    // exists already, `made` stays unused and the table's Name has no effect.
    MifGroup made;
    if (!group) {
      // The template without its rows, which the table replaces.
      made.name = name.empty() ? templ->name : name;
      made.className = templ->className;
      made.description = templ->description;
      made.id = id;
      made.keys = templ->keys;
      for (const auto& a : templ->attributes) {
        if (!Hold(HeldSize(a))) return false;
      }
      made.attributes = templ->attributes;
    }
    MifGroup& target = group ? *group : made;
    // Also removes the row that ParseGroup made from the attributes' own values.
    target.rows.clear();
    // One lookup per column, built at the first cell that needs it and kept for all rows, so a
    // long table does not search the whole enumeration again for every cell.
    std::vector<std::optional<EnumLookup>> lookups(target.attributes.size());
    for (const auto& raw : rows) {
      // raw.back() is valid here, because the row loop above stores a cell before it tests for
      // '}'. A shorter row is allowed.
      if (raw.size() > target.attributes.size())
        return Problem("a row of " + std::to_string(raw.size()) + " values for " +
                           std::to_string(target.attributes.size()) + " attributes",
                       raw.back().line);
      std::vector<MifValue> row;
      for (size_t i = 0; i < target.attributes.size(); ++i) {
        const MifAttribute& a = target.attributes[i];
        // Starts from the default, which stays for empty cells and those beyond the row's end:
        // with three attributes, the row {5} sets the first and keeps the defaults of the other
        // two.
        MifValue v = a.value;
        if (i < raw.size() && raw[i].kind != RawValue::None) {
          if (!a.enumeration.empty() && !lookups[i]) lookups[i] = LookupOf(a);
          if (!Resolve(a, raw[i], v, lookups[i] ? &*lookups[i] : nullptr)) return false;
        }
        if (!Hold(HeldSize(v))) return false;
        row.push_back(std::move(v));
      }
      target.rows.push_back(std::move(row));
    }
    // Comes last, as adding may move the groups and leave templ dangling.
    if (!group) AddGroup(component, std::move(made));
    return true;
  }

  Lexer lexer_;
  // A reference, so the string given to the constructor must outlive the parser.
  const std::string& file_;
  Token tok_;
  std::string problem_;
  int problemLine_ = 1;
  std::map<std::string, NamedEnum> enums_;  // of the current component, by lower-case name
  std::set<uint32_t> tabled_;               // group IDs of the component's tables
  // The component's groups by ID, and the first group and the last template (a group
  // without ID) of each class, by upper-case class: positions in its groups.
  std::map<uint32_t, size_t> groupById_;
  std::map<std::string, size_t> firstOfClass_, lastTemplateOfClass_;
  size_t held_ = 0;  // what the database takes so far (Hold)
  int startLine_ = 1;
};

}  // namespace

bool ParseMif(std::string_view text, const std::string& file, MifDatabase& db,
              std::string& error) {
  // EightBit makes its own copy for the lexer, so the tokens do not depend on the caller's text.
  // The parser lives for this call alone, and its memory count starts at zero each time.
  Parser parser(EightBit(text), file);
  return parser.Parse(db, error);
}

}  // namespace platform
