/*
 * Compares two inventory data files and writes the differences as text or JSON. ReadComparedFile
 * decodes a file into memory through CompareSink, which reduces the contents of large system files
 * to a checksum. CompareFiles then pairs value records, software entries and system files by key
 * through the Pair template, which turns each difference into a Change and counts it. The writers
 * print that list in its order and add headings where the part or directory changes, so they
 * depend on how CompareFiles orders it. A Change with an empty name is a value record, any other
 * an entry.
 */
#include "framework/data_file_diff.h"

#include <algorithm>
#include <map>
#include <sstream>
#include <tuple>

#include "framework/data_file_render.h"
#include "framework/format.h"
#include "framework/record_names.h"

namespace kvx {

namespace {

// Each cell of the table takes four bytes, so the limit holds it to about 16 MB, for example 2000
// changed lines against 2000.
constexpr size_t kMaxComparedCells = 4000000;  // lines before times lines after, at most

// FNV-1a with the running hash passed in, so the result does not depend on how the contents were
// cut into pieces. Both files must start from kFnvStart for their checksums to be comparable.
uint64_t Fnv(uint64_t hash, std::string_view bytes) {
  for (unsigned char c : bytes) hash = (hash ^ c) * 1099511628211ull;
  return hash;
}
constexpr uint64_t kFnvStart = 14695981039346656037ull;

// Keeps the default WantsContents, so the contents are delivered even for files too large to keep,
// as the checksum needs every byte.
class CompareSink : public DecodeSink {
 public:
  explicit CompareSink(ComparedFile& file) : file_(file) {}
  void Header(const FileHead& head) override { file_.head = head; }
  void Value(const ValueRecord& r) override { file_.values.push_back(r); }
  void Software(const SoftwareEntry& e) override { file_.software.push_back(e); }
  void SystemFile(const SystemFileEntry& e) override {
    file_.systemFiles.push_back({e, e.size <= kKeptContents, kFnvStart});
  }
  void Contents(std::string_view piece) override {
    ComparedFile::SystemFile& f = file_.systemFiles.back();
    f.checksum = Fnv(f.checksum, piece);
    if (f.kept) f.entry.contents += piece;
  }
  void End(const DecodeStatus& status) override { file_.status = status; }

 private:
  ComparedFile& file_;
};

std::string Described(uint32_t size, uint16_t date, uint16_t time) {
  return Format("%u bytes, %s %s", size, FatDateText(date), FatTimeText(time));
}

// The views point into `text`, which must outlive them. A CR before the LF is dropped and a final
// LF adds no empty line: "a\r\n\nb\n" gives "a", "" and "b". Texts that differ only in their line
// ends thus have equal lines, and such a change carries no line list.
std::vector<std::string_view> Lines(std::string_view text) {
  std::vector<std::string_view> lines;
  while (!text.empty()) {
    size_t lf = text.find('\n');
    std::string_view line = text.substr(0, lf);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    lines.push_back(line);
    if (lf == std::string_view::npos) break;
    text.remove_prefix(lf + 1);
  }
  return lines;
}

// The lines that left and came, by the longest common subsequence of the two texts after
// their common beginning and end.
std::vector<std::string> LineChanges(std::string_view before, std::string_view after) {
  const std::vector<std::string_view> a = Lines(before), b = Lines(after);
  size_t head = 0;
  while (head < a.size() && head < b.size() && a[head] == b[head]) ++head;
  size_t tail = 0;
  // The bounds leave out the lines already counted in `head`, so no line is counted twice. For "x"
  // against "x", "x", head is 1 and tail 0, which leaves one added line.
  while (tail < a.size() - head && tail < b.size() - head &&
         a[a.size() - 1 - tail] == b[b.size() - 1 - tail]) {
    ++tail;
  }
  const size_t n = a.size() - head - tail, m = b.size() - head - tail;
  if (n * m > kMaxComparedCells) return {"(the contents differ in too many lines to show)"};
  // lcs[i][j]: the common length of a[head+i..] and b[head+j..].
  std::vector<uint32_t> lcs((n + 1) * (m + 1), 0);
  auto at = [&](size_t i, size_t j) -> uint32_t& { return lcs[i * (m + 1) + j]; };
  // Filled from the end, because a cell needs its neighbours at i + 1 and j + 1. The extra last
  // row and column stay 0 and stand for an exhausted text.
  for (size_t i = n; i-- > 0;) {
    for (size_t j = m; j-- > 0;) {
      at(i, j) = a[head + i] == b[head + j] ? at(i + 1, j + 1) + 1
                                              : std::max(at(i + 1, j), at(i, j + 1));
    }
  }
  std::vector<std::string> out;
  size_t i = 0, j = 0;
  // Walks forward and drops the line whose loss keeps the longer common rest. On a tie the removal
  // comes first: x, y, z against x, w, z gives "- y" and then "+ w". Once one text is used up, the
  // rest of the other follows.
  while (i < n || j < m) {
    if (i < n && j < m && a[head + i] == b[head + j]) {
      ++i;
      ++j;
    } else if (i < n && (j == m || at(i + 1, j) >= at(i, j + 1))) {
      out.push_back("- " + EscapeBytes(a[head + i++], false));
    } else {
      out.push_back("+ " + EscapeBytes(b[head + j++], false));
    }
  }
  return out;
}

// Counts whole records and entries, not the lines within them. The kind is read before the change
// is moved away.
void Count(FileDiff& diff, Change change) {
  if (change.kind == Change::kAdded) ++diff.added;
  if (change.kind == Change::kRemoved) ++diff.removed;
  if (change.kind == Change::kChanged) ++diff.changed;
  diff.changes.push_back(std::move(change));
}

// Pairs the items of two lists by key (a repeated key pairs in order) and reports each pair
// and each lone item: `same(a, b)` tells whether a pair is unchanged, `make(a, b)` fills a
// change from either side (one of them null).
template <typename Item, typename KeyOf, typename Same, typename Make>
void Pair(const std::vector<Item>& before, const std::vector<Item>& after, KeyOf keyOf,
          Same same, Make make, FileDiff& diff) {
  using Key = decltype(keyOf(before.front()));
  // The number beside the key tells repeats apart: a key found twice before and three times after
  // gives two pairs and one added item. The map holds pointers into both lists, so these must live
  // until the call returns. Changes come out in key order.
  std::map<std::pair<Key, size_t>, std::pair<const Item*, const Item*>> paired;
  std::map<Key, size_t> seen;
  for (const Item& item : before) paired[{keyOf(item), seen[keyOf(item)]++}].first = &item;
  // The numbering starts again at 0 for the second list; otherwise no item of it would meet its
  // partner.
  seen.clear();
  for (const Item& item : after) paired[{keyOf(item), seen[keyOf(item)]++}].second = &item;
  for (const auto& [key, pair] : paired) {
    const auto [a, b] = pair;
    if (a && b && same(*a, *b)) continue;
    Change change{a && b ? Change::kChanged : a ? Change::kRemoved : Change::kAdded};
    make(a, b, change);
    Count(diff, std::move(change));
  }
}

// Parts whose instances number the entries of a list (positions close up when one goes):
// their instances are paired by the attribute that names the entry, not by number.
uint8_t IdentityAttribute(uint8_t part) {
  switch (part) {
    case 8:   // memory blocks: segment
    case 9:   // device drivers: name
    case 14:  // IRQ map: IRQ
    case 16:  // environment strings: name
    case 19:  // parallel ports: number
    case 20:  // serial ports: number
    case 21:  // logical drives: letter
    case 22:  // physical drives: number
      return 1;
    default:
      return 0;
  }
}

// A record with the key of its instance: the naming attribute's value, or the number.
struct KeyedRecord {
  const ValueRecord* record;
  std::string instance;
};

std::vector<KeyedRecord> Keyed(const std::vector<ValueRecord>& values) {
  // A pass of its own, because the naming record need not come before the other records of its
  // instance. If the attribute is repeated, try_emplace keeps the first value.
  std::map<std::pair<uint8_t, uint8_t>, std::string> names;
  for (const ValueRecord& r : values) {
    const uint8_t identity = IdentityAttribute(r.partId);
    if (identity && r.attribute == identity) names.try_emplace({r.partId, r.instance}, r.value);
  }
  std::vector<KeyedRecord> keyed;
  keyed.reserve(values.size());
  for (const ValueRecord& r : values) {
    auto it = names.find({r.partId, r.instance});
    // The "=" keeps a name such as "3" apart from the plain number of an instance without a naming
    // record. As the name is part of the key, a renamed entry shows up as removed and added
    // records, not as a changed one.
    keyed.push_back({&r, it != names.end() ? "=" + it->second : std::to_string(r.instance)});
  }
  return keyed;
}

const char* Mark(Change::Kind kind) {
  return kind == Change::kAdded ? "+" : kind == Change::kRemoved ? "-" : "~";
}

const char* KindWord(Change::Kind kind) {
  return kind == Change::kAdded ? "added" : kind == Change::kRemoved ? "removed" : "changed";
}

void JsonSide(std::ostream& out, const ComparedFile& file) {
  out << "{\"file\": ";
  WriteJsonString(out, file.name);
  out << ", \"kind\": \"" << DataFileKindName(file.head.kind) << "\", \"station\": ";
  // The station goes out as its raw bytes here, whereas the text form passes it through
  // StationText.
  WriteJsonString(out, std::string_view(reinterpret_cast<const char*>(file.head.station.data()),
                                 file.head.station.size()));
  out << "}";
}

}  // namespace

// A decode error is only recorded in file.status, and what was decoded before it stays in the
// lists. CompareFiles does not look at the status, so that is left to the caller.
ComparedFile ReadComparedFile(ByteSource& in, const std::string& name, DataFileKind hint) {
  ComparedFile file;
  file.name = name;
  CompareSink sink(file);
  DecodeStream(in, hint, sink);
  return file;
}

FileDiff CompareFiles(const ComparedFile& before, const ComparedFile& after) {
  FileDiff diff;
  // The kind of the new file stands for both and decides whether the writers print locations; the
  // two kinds are not compared here.
  diff.kind = after.head.kind;
  if (!before.values.empty() || !after.values.empty()) {
    Pair(
        Keyed(before.values), Keyed(after.values),
        [](const KeyedRecord& k) {
          return std::make_tuple(k.record->partId, k.instance, k.record->attribute);
        },
        [](const KeyedRecord& a, const KeyedRecord& b) {
          return a.record->value == b.record->value;
        },
        [](const KeyedRecord* a, const KeyedRecord* b, Change& c) {
          const ValueRecord& r = b ? *b->record : *a->record;  // the new file's numbering
          c.part = r.partId;
          c.instance = r.instance;
          c.attribute = r.attribute;
          if (a) c.before = a->record->value;
          if (b) c.after = b->record->value;
        },
        diff);
    // Part by part, instance by instance.
    std::stable_sort(diff.changes.begin(), diff.changes.end(), [](const Change& x, const Change& y) {
      return std::tie(x.part, x.instance, x.attribute) < std::tie(y.part, y.instance, y.attribute);
    });
  }
  Pair(
      before.software, after.software,
      [](const SoftwareEntry& e) { return std::make_pair(e.directory, e.name); },
      [](const SoftwareEntry& a, const SoftwareEntry& b) {
        return a.size == b.size && a.date == b.date && a.time == b.time;
      },
      [](const SoftwareEntry* a, const SoftwareEntry* b, Change& c) {
        const SoftwareEntry& e = a ? *a : *b;
        c.directory = e.directory;
        c.name = e.name;
        if (a) c.before = Described(a->size, a->date, a->time);
        if (b) c.after = Described(b->size, b->date, b->time);
      },
      diff);
  using SystemFile = ComparedFile::SystemFile;
  Pair(
      before.systemFiles, after.systemFiles,
      [](const SystemFile& f) {
        // With the location in the key, a file of the same name and directory from another
        // location is a separate entry, not a change.
        return std::make_tuple(f.entry.directory, f.entry.name, f.entry.location);
      },
      [](const SystemFile& a, const SystemFile& b) {
        // The checksum catches contents that changed while size, date and time did not. In that
        // case the before and after texts are equal and only `lines` shows the difference.
        return a.entry.size == b.entry.size && a.entry.date == b.entry.date &&
               a.entry.time == b.entry.time && a.checksum == b.checksum;
      },
      [](const SystemFile* a, const SystemFile* b, Change& c) {
        const SystemFileEntry& e = (a ? *a : *b).entry;
        c.directory = e.directory;
        c.name = e.name;
        c.location = e.location;
        if (a) c.before = Described(a->entry.size, a->entry.date, a->entry.time);
        if (b) c.after = Described(b->entry.size, b->entry.date, b->entry.time);
        if (!a || !b || a->checksum == b->checksum) return;
        if (a->kept && b->kept)
          c.lines = LineChanges(a->entry.contents, b->entry.contents);
        else
          c.lines = {"(the contents differ; they are too large to show)"};
      },
      diff);
  return diff;
}

void WriteDiffText(std::ostream& out, const ComparedFile& before, const ComparedFile& after,
                   const FileDiff& diff) {
  auto side = [&](const char* mark, const ComparedFile& f) {
    out << mark << " " << f.name << " (" << DataFileKindName(f.head.kind) << ", station "
        << StationText(f.head) << ")\n";
  };
  side("---", before);
  side("+++", after);
  // No part has the number -1, so the first record gets a heading even when it belongs to part 0.
  int part = -1;
  // Needed because the directory of an entry may be empty and would then equal the initial
  // `directory`, which would leave out the first heading.
  bool first = true;
  std::string directory;
  for (const Change& c : diff.changes) {
    if (!c.name.empty()) {
      // Entries, folder by folder.
      if (first || c.directory != directory) {
        out << "\n" << EscapeBytes(c.directory, false) << "\n";
        directory = c.directory;
        first = false;
      }
      out << "  " << Mark(c.kind) << " " << EscapeBytes(c.name, false);
      if (diff.kind == DataFileKind::SystemFiles) out << " (" << LocationName(c.location) << ")";
      out << ": "
          << (c.kind == Change::kChanged ? c.before + " -> " + c.after
                                         : c.kind == Change::kAdded ? c.after : c.before)
          << "\n";
      for (const std::string& line : c.lines) out << "      " << line << "\n";
      continue;
    }
    // Works on the sorted list: a part whose records were scattered would get several headings.
    if (c.part != part) {
      const char* name = PartName(c.part);
      out << "\n" << Format("[%u] %s", c.part, name ? name : "(no such part)") << "\n";
      part = c.part;
    }
    // The instance is padded to five characters, enough for "#255" and a space; the label is
    // filled with dots to 28, so the values line up unless a label is longer.
    std::string instance = Format("#%u", c.instance);
    while (instance.size() < 5) instance += ' ';
    std::string label = AttributeLabel(c.part, c.attribute) + " ";
    while (label.size() < 28) label += '.';
    out << "  " << Mark(c.kind) << " " << instance << Format("%3u ", c.attribute) << label << " ";
    if (c.kind == Change::kChanged)
      out << EscapeBytes(c.before, false) << " -> " << EscapeBytes(c.after, false);
    else
      out << EscapeBytes(c.kind == Change::kAdded ? c.after : c.before, false);
    out << "\n";
  }
  if (diff.changes.empty())
    out << "\nno changes\n";
  else
    out << "\n" << diff.added << " added, " << diff.removed << " removed, " << diff.changed
        << " changed\n";
}

void WriteDiffJson(std::ostream& out, const ComparedFile& before, const ComparedFile& after,
                   const FileDiff& diff) {
  out << "{\n  \"old\": ";
  JsonSide(out, before);
  out << ",\n  \"new\": ";
  JsonSide(out, after);
  out << ",\n  \"changes\": [";
  // The first change follows a plain line break and later ones a comma, so the list has no
  // trailing comma.
  const char* sep = "\n";
  for (const Change& c : diff.changes) {
    out << sep << "    {\"change\": \"" << KindWord(c.kind) << "\"";
    sep = ",\n";
    if (!c.name.empty()) {
      if (diff.kind == DataFileKind::SystemFiles)
        out << ", \"location\": " << static_cast<unsigned>(c.location);
      out << ", \"directory\": ";
      WriteJsonString(out, c.directory);
      out << ", \"name\": ";
      WriteJsonString(out, c.name);
    } else {
      const char* partName = PartName(c.part);
      out << Format(", \"part\": %u, \"part_name\": ", c.part);
      // A part or attribute without a name is written as null beside its number, so the fields are
      // there for each record. Part 27 takes its attribute names from AttributeLabel instead.
      if (partName)
        WriteJsonString(out, partName);
      else
        out << "null";
      out << Format(", \"instance\": %u, \"attribute\": %u, \"attribute_name\": ", c.instance,
                    c.attribute);
      const char* attributeName = AttributeName(c.part, c.attribute);
      if (c.part == 27)
        WriteJsonString(out, AttributeLabel(c.part, c.attribute));
      else if (attributeName)
        WriteJsonString(out, attributeName);
      else
        out << "null";
    }
    // An added item has no "old" and a removed one no "new"; the fields are left out rather than
    // written empty, which keeps an empty value distinguishable.
    if (c.kind != Change::kAdded) {
      out << ", \"old\": ";
      WriteJsonString(out, c.before);
    }
    if (c.kind != Change::kRemoved) {
      out << ", \"new\": ";
      WriteJsonString(out, c.after);
    }
    // These lines went through EscapeBytes in LineChanges, so a byte such as 0xE9 stands in them
    // as the four characters \xE9, whereas "old" and "new" are passed on unescaped.
    if (!c.lines.empty()) {
      out << ", \"lines\": [";
      for (size_t i = 0; i < c.lines.size(); ++i) {
        out << (i ? ", " : "");
        WriteJsonString(out, c.lines[i]);
      }
      out << "]";
    }
    out << "}";
  }
  out << (diff.changes.empty() ? "]" : "\n  ]");
  out << ",\n  \"added\": " << diff.added << ",\n  \"removed\": " << diff.removed
      << ",\n  \"changed\": " << diff.changed << "\n}\n";
}

}  // namespace kvx
