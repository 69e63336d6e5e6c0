/*
 * Turns the events of a data file decoder into printed output in four forms: plain lines, one JSON
 * object, a grouped listing and a one-line summary. Header comes first and fixes the kind, entries
 * follow, and End closes what is still open. A system file spans several calls, SystemFile, then
 * Contents for its pieces, then SystemFileEnd, so the sinks that print contents keep flags between
 * calls to join pieces that break in the middle of a line. The summary only counts until End.
 * Separate helpers escape JSON strings, judge a file by its extension and handle shared command
 * line options.
 */
#include "framework/data_file_render.h"

#include <sstream>

#include "framework/format.h"
#include "framework/record_names.h"

namespace kvx {

namespace {

// A null name becomes the bare JSON null, so a reader can tell an unnamed part or attribute from
// one with a text.
void JsonName(std::ostream& out, const char* name) {
  if (name)
    WriteJsonString(out, name);
  else
    out << "null";
}

bool IsRecords(DataFileKind kind) {
  return kind == DataFileKind::Hardware || kind == DataFileKind::DmiHardware;
}

// "Name ........ " to a common width, so that the values line up.
std::string Dotted(const std::string& name, size_t width) {
  // A name longer than the width is not cut, it only loses the alignment. With width 28, "Vendor"
  // gives "Vendor ", 21 dots and a final space, 29 characters in all.
  std::string out = name + " ";
  while (out.size() < width) out += '.';
  return out + " ";
}

const char* KindTitle(DataFileKind kind) {
  switch (kind) {
    case DataFileKind::Hardware:
      return "hardware";
    case DataFileKind::DmiHardware:
      return "DMI hardware";
    case DataFileKind::Software:
      return "software";
    case DataFileKind::SystemFiles:
      return "system files";
    case DataFileKind::NoEntries:
      return "software or system files";
    case DataFileKind::Unknown:
      break;
  }
  return "unknown";
}

std::string HeaderLine(const FileHead& head) {
  return Format("PLN version=%u station=%s mask=%s\n", head.version, StationText(head),
                MaskText(head.mask));
}

}  // namespace

void AppendJsonString(std::string& out, std::string_view bytes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  out.push_back('"');
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 32 || c > 126) {
      // The byte as its Latin-1 code point.
      const char escaped[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 15]};
      // The array has no terminating zero, so its length of six is passed along.
      out.append(escaped, sizeof escaped);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

void WriteJsonString(std::ostream& out, std::string_view bytes) {
  std::string text;
  AppendJsonString(text, bytes);
  out << text;
}

std::string MaskCategories(uint64_t mask) {
  std::string out;
  for (int bit = 0; bit < 64; ++bit) {
    if (!(mask >> bit & 1)) continue;
    // Bit 63 stands apart from the part numbers and is named here; the other bits are looked up as
    // part ids, and one without a name shows as, say, "bit 40".
    const char* name = bit == 63 ? "DMI" : PartName(static_cast<uint8_t>(bit));
    if (!out.empty()) out += ", ";
    out += name ? std::string(name) : Format("bit %d", bit);
  }
  return out;
}

// ---- the line form ----------------------------------------------------------------------

void TextSink::Header(const FileHead& head) { out_ << HeaderLine(head); }

void TextSink::Value(const ValueRecord& r) {
  out_ << Format("%u.%u.%u=%s\n", r.partId, r.instance, r.attribute, EscapeBytes(r.value, true));
}

void TextSink::Software(const SoftwareEntry& e) {
  out_ << Format("name=%s dir=%s size=%u date=%s time=%s\n", EscapeBytes(e.name, false),
                 EscapeBytes(e.directory, false), e.size, FatDateText(e.date),
                 FatTimeText(e.time));
}

void TextSink::SystemFile(const SystemFileEntry& e) {
  out_ << Format("location=%u name=%s dir=%s date=%s time=%s size=%u\n", e.location,
                 EscapeBytes(e.name, false), EscapeBytes(e.directory, false),
                 FatDateText(e.date), FatTimeText(e.time), e.size);
}

// One output line per line of the file, its line end shown as it is stored.
void TextSink::Contents(std::string_view piece) {
  if (!contents_) return;
  while (!piece.empty()) {
    // lineOpen_ outlives the call, so a line split over two pieces gets one prefix. Pieces "ab"
    // and "c\nd" print a prefix before "ab", none before "c" and a new one before "d".
    if (!lineOpen_) {
      out_ << "| ";
      lineOpen_ = true;
    }
    const size_t lf = piece.find('\n');
    // The line feed stays in the escaped text to be shown; the real line break is written
    // separately below.
    const size_t end = lf == std::string_view::npos ? piece.size() : lf + 1;
    out_ << EscapeBytes(piece.substr(0, end), false);
    if (lf != std::string_view::npos) {
      out_ << '\n';
      lineOpen_ = false;
    }
    piece.remove_prefix(end);
  }
}

// Ends a last line that had no line feed, and resets the flag so that the next file starts with
// its own prefix.
void TextSink::SystemFileEnd() {
  if (lineOpen_) out_ << '\n';
  lineOpen_ = false;
}

// ---- JSON -------------------------------------------------------------------------------

void JsonSink::Open() {
  // Both Header and End come through here, so the opening brace is written once even when decoding
  // stopped before a header.
  if (opened_) return;
  opened_ = true;
  out_ << "{\n";
  if (file_) {
    out_ << "  \"file\": ";
    WriteJsonString(out_, *file_);
    out_ << ",\n";
  }
}

void JsonSink::Header(const FileHead& head) {
  Open();
  out_ << Format("  \"kind\": \"%s\"", DataFileKindName(head.kind));
  out_ << Format(",\n  \"version\": %u,\n  \"station\": ", head.version);
  WriteJsonString(out_, std::string_view(reinterpret_cast<const char*>(head.station.data()),
                                    head.station.size()));
  out_ << Format(",\n  \"mask\": \"%s\"", MaskText(head.mask));
  out_ << (IsRecords(head.kind) ? ",\n  \"records\": [" : ",\n  \"entries\": [");
  // The array is left open for the items; this tells End that there is a bracket to close.
  listed_ = true;
}

// Puts the comma before an item rather than after it, since a sink can't know which item is the
// last.
void JsonSink::Item() {
  out_ << (items_ ? ",\n" : "\n") << "    ";
  items_ = true;
}

void JsonSink::Value(const ValueRecord& r) {
  Item();
  out_ << Format("{\"part\": %u, \"part_name\": ", r.partId);
  JsonName(out_, PartName(r.partId));
  out_ << Format(", \"instance\": %u, \"attribute\": %u, \"attribute_name\": ", r.instance,
                 r.attribute);
  // Part 27 is labelled through AttributeLabel, as the readable form does for its records, while
  // other parts give the plain name or null.
  if (r.partId == 27)
    WriteJsonString(out_, AttributeLabel(r.partId, r.attribute));
  else
    JsonName(out_, AttributeName(r.partId, r.attribute));
  out_ << ", \"value\": ";
  WriteJsonString(out_, r.value);
  out_ << "}";
}

void JsonSink::Software(const SoftwareEntry& e) {
  Item();
  out_ << "{\"name\": ";
  WriteJsonString(out_, e.name);
  out_ << ", \"directory\": ";
  WriteJsonString(out_, e.directory);
  out_ << Format(", \"size\": %u, \"date\": \"%s\", \"time\": \"%s\"}", e.size,
                 FatDateText(e.date), FatTimeText(e.time));
}

// Leaves the object open, and with contents also the string: Contents adds to it and SystemFileEnd
// must follow to close both.
void JsonSink::SystemFile(const SystemFileEntry& e) {
  Item();
  out_ << Format("{\"location\": %u, \"name\": ", e.location);
  WriteJsonString(out_, e.name);
  out_ << ", \"directory\": ";
  WriteJsonString(out_, e.directory);
  out_ << Format(", \"date\": \"%s\", \"time\": \"%s\", \"size\": %u", FatDateText(e.date),
                 FatTimeText(e.time), e.size);
  if (contents_) out_ << ", \"contents\": \"";
}

void JsonSink::Contents(std::string_view piece) {
  if (!contents_) return;
  // The piece without its quotes: the string stays open until the entry ends.
  std::ostringstream s;
  WriteJsonString(s, piece);
  const std::string text = s.str();
  // Drops the first and last character, the quotes. Pieces can be joined this way because each
  // byte is escaped on its own, wherever the file was split; an empty piece gives two quotes and
  // so adds nothing.
  out_ << std::string_view(text).substr(1, text.size() - 2);
}

void JsonSink::SystemFileEnd() {
  if (contents_) out_ << '"';
  out_ << "}";
}

void JsonSink::End(const DecodeStatus& status) {
  // Without a header nothing was written yet, so a kind is supplied as a member for the comma
  // before "error" to follow.
  if (!opened_) {
    Open();
    out_ << "  \"kind\": \"unknown\"";
  }
  if (listed_) out_ << (items_ ? "\n  ]" : "]");
  if (status.ok) {
    out_ << ",\n  \"error\": null\n}";
  } else {
    out_ << Format(",\n  \"error\": {\"offset\": %I64u, \"message\": ", status.errorOffset);
    WriteJsonString(out_, status.error);
    out_ << "}\n}";
  }
  if (!file_) out_ << "\n";
}

// ---- the readable form ------------------------------------------------------------------

void ReadableSink::Header(const FileHead& head) {
  // Kept for End, which needs it to choose between "record" and "file".
  kind_ = head.kind;
  out_ << HeaderLine(head);
  out_ << KindTitle(head.kind) << " file of station " << StationText(head);
  if (IsRecords(head.kind)) out_ << "; collected: " << MaskCategories(head.mask);
  out_ << "\n";
}

void ReadableSink::Value(const ValueRecord& r) {
  ++entries_;
  if (r.partId != part_) {
    const char* name = PartName(r.partId);
    out_ << "\n" << Format("[%u] %s", r.partId, name ? name : "(no such part)") << "\n";
    part_ = r.partId;
    // No 8-bit instance equals -1, so the first record of a part shows its instance again. Records
    // 1.0.1, 1.0.2 and 2.0.1 print "#0", blanks, then "#0" under the new heading.
    instance_ = -1;
  }
  std::string instance;
  if (r.instance != instance_) {
    instance = Format("#%u", r.instance);
    instance_ = r.instance;
  }
  while (instance.size() < 5) instance += ' ';
  out_ << "  " << instance << Format("%3u ", r.attribute)
       << Dotted(AttributeLabel(r.partId, r.attribute), 28) << EscapeBytes(r.value, false)
       << "\n";
}

void ReadableSink::Software(const SoftwareEntry& e) {
  ++entries_;
  // The flag makes a first entry with an empty directory still get its heading. Only neighbours
  // are compared, so a folder that comes back later is headed again.
  if (!haveDirectory_ || e.directory != directory_) {
    out_ << "\n" << EscapeBytes(e.directory, false) << "\n";
    directory_ = e.directory;
    haveDirectory_ = true;
  }
  std::string name = EscapeBytes(e.name, false);
  while (name.size() < 24) name += ' ';
  out_ << "  " << name << Format(" %10u  %s %s", e.size, FatDateText(e.date), FatTimeText(e.time))
       << "\n";
}

void ReadableSink::SystemFile(const SystemFileEntry& e) {
  ++entries_;
  out_ << "\n"
       << EscapeBytes(e.directory, false) << EscapeBytes(e.name, false) << " ("
       << LocationName(e.location) << ")"
       << Format(", %u bytes, %s %s", e.size, FatDateText(e.date), FatTimeText(e.time)) << "\n";
}

// The contents line by line, their line ends (LF or CR LF) left out.
void ReadableSink::Contents(std::string_view piece) {
  if (!contents_) return;
  while (!piece.empty()) {
    const size_t lf = piece.find('\n');
    std::string_view text = piece.substr(0, lf);
    if (!text.empty() || lf != std::string_view::npos) {
      if (!lineOpen_) out_ << "  | ";
      lineOpen_ = true;
    }
    // A carriage return held from the last piece turns out to be content when something other than
    // a line feed follows. After "ab\r", a piece "cd" prints \x0D first, but "\ncd" prints nothing
    // for it.
    if (carriageReturn_ && (!text.empty() || lf == std::string_view::npos)) out_ << "\\x0D";
    carriageReturn_ = false;
    // Only the final one is held back: in "a\r\r\n" the first carriage return is still printed as
    // content and the second counts as part of the line end.
    if (!text.empty() && text.back() == '\r') {
      text.remove_suffix(1);
      carriageReturn_ = true;
    }
    out_ << EscapeBytes(text, false);
    if (lf == std::string_view::npos) break;
    carriageReturn_ = false;
    out_ << "\n";
    lineOpen_ = false;
    piece.remove_prefix(lf + 1);
  }
}

void ReadableSink::SystemFileEnd() {
  // The file ended on a carriage return with no line feed after it, so it was content and is shown
  // now.
  if (carriageReturn_) out_ << "\\x0D";
  if (lineOpen_) out_ << "\n";
  lineOpen_ = carriageReturn_ = false;
}

void ReadableSink::End(const DecodeStatus& status) {
  // With no header there was no listing to count.
  if (!status.haveHeader) return;
  const char* what = IsRecords(kind_) ? "record" : "file";
  out_ << "\n" << entries_ << " " << what << (entries_ == 1 ? "" : "s");
  if (!status.ok) out_ << " before the damage";
  out_ << "\n";
}

// ---- the summary ------------------------------------------------------------------------

void SummarySink::Value(const ValueRecord& r) {
  ++count_;
  parts_.insert(r.partId);
}

void SummarySink::Software(const SoftwareEntry& e) {
  ++count_;
  // Bounds the memory for a file with very many folders; the folder count in the summary stops at
  // 100000, while count_ goes on.
  if (folders_.size() < 100000) folders_.insert(e.directory);
}

void SummarySink::SystemFile(const SystemFileEntry& e) {
  ++count_;
  // The length is tested before adding, so the last name is whole and may run past 200 characters.
  // Later files are counted but not named.
  if (names_.size() < 200) names_ += (names_.empty() ? "" : " ") + EscapeBytes(e.name, false);
}

void SummarySink::End(const DecodeStatus& status) {
  if (head_) {
    const DataFileKind kind = head_->kind;
    out_ << KindTitle(kind) << ", station " << StationText(*head_) << ", ";
    if (IsRecords(kind)) {
      out_ << count_ << (count_ == 1 ? " record" : " records") << " of " << parts_.size()
           << (parts_.size() == 1 ? " part" : " parts");
    } else if (kind == DataFileKind::Software) {
      out_ << count_ << (count_ == 1 ? " file" : " files") << " in " << folders_.size()
           << (folders_.size() == 1 ? " folder" : " folders");
    } else if (kind == DataFileKind::SystemFiles) {
      out_ << count_ << (count_ == 1 ? " file" : " files");
      if (count_) out_ << ": " << names_;
    } else {
      out_ << "no entries";
    }
  }
  // Damage is added to what was counted up to then, or stands alone when no header arrived.
  if (!status.ok) out_ << (head_ ? "; damaged: " : "damaged: ") << ErrorText(status);
  out_ << "\n";
}

// ---- names of data files ---------------------------------------------------------------

namespace {

// The three letters after the last dot of the file name, upper-cased; empty otherwise.
std::string Extension(const std::string& path) {
  const size_t dot = path.find_last_of('.');
  const size_t slash = path.find_last_of("/\\");
  // A dot before the last slash belongs to a folder: "dir.NSW/data" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return "";
  std::string ext = path.substr(dot + 1);
  if (ext.size() != 3) return "";
  for (char& c : ext) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  return ext;
}

}  // namespace

ToolOption SharedToolOption(const std::string& arg, DataFileKind& forced, const char* usage,
                            const char* version, std::ostream& out) {
  if (arg == "--software" || arg == "--sysfiles") {
    const DataFileKind kind = arg == "--software" ? DataFileKind::Software : DataFileKind::SystemFiles;
    // Repeating the same option is accepted; asking for the other kind is a conflict and leaves
    // the first choice in place.
    if (forced != DataFileKind::Unknown && forced != kind) return kOptionConflict;
    forced = kind;
    return kOptionTaken;
  }
  if (arg == "--help" || arg == "-h" || arg == "--version") {
    out << (arg == "--version" ? version : usage) << (arg == "--version" ? "\n" : "");
    return kOptionDone;
  }
  return kOptionOther;
}

// Looks only at the last two of three letters, in either case, so "a.nsw" is software. Hardware
// extensions give Unknown here, although IsDataFileName accepts them.
DataFileKind KindFromName(const std::string& path) {
  const std::string ext = Extension(path);
  if (ext.ends_with("SW")) return DataFileKind::Software;
  if (ext.ends_with("SF")) return DataFileKind::SystemFiles;
  return DataFileKind::Unknown;
}

bool IsDataFileName(const std::string& name) {
  const std::string ext = Extension(name);
  // The empty test must come first, as it also covers extensions that aren't three letters long
  // and guards ext.substr(1) below.
  if (ext.empty() || (ext[0] != 'N' && ext[0] != 'M' && ext[0] != 'S')) return false;
  const std::string kind = ext.substr(1);
  return kind == "HW" || kind == "DH" || kind == "SW" || kind == "SF";
}

}  // namespace kvx
