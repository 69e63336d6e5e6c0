#include "framework/data_file_decoder.h"

#include <algorithm>
#include <string_view>

#include "framework/format.h"
#include "framework/inventory_file.h"

namespace kvx {

namespace {

constexpr int kHighestPartId = 27;

// Reads little-endian fields from the bytes, checking every length first.
class Reader {
 public:
  explicit Reader(std::span<const uint8_t> data) : data_(data) {}
  size_t pos() const { return pos_; }
  size_t left() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ >= data_.size(); }
  uint8_t U8() { return data_[pos_++]; }
  uint16_t U16() {
    uint16_t v = static_cast<uint16_t>(data_[pos_] | data_[pos_ + 1] << 8);
    pos_ += 2;
    return v;
  }
  uint32_t U32() {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | data_[pos_ + i];
    pos_ += 4;
    return v;
  }
  std::string Text(size_t n) {
    std::string s(reinterpret_cast<const char*>(data_.data() + pos_), n);
    pos_ += n;
    return s;
  }
  bool Zero(size_t n) {
    bool zero = std::all_of(data_.begin() + pos_, data_.begin() + pos_ + n,
                            [](uint8_t b) { return b == 0; });
    pos_ += n;
    return zero;
  }

 private:
  std::span<const uint8_t> data_;
  size_t pos_ = kFileHeaderSize;
};

void Fail(DecodedFile& file, size_t offset, std::string message, size_t reached = 0) {
  file.ok = false;
  file.errorOffset = offset;
  file.error = std::move(message);
  file.reached = std::max(offset, reached);
}

void DecodeValues(std::span<const uint8_t> data, DecodedFile& file) {
  Reader in(data);
  while (!in.AtEnd()) {
    size_t start = in.pos();
    if (in.left() < kRecordHeaderSize)
      return Fail(file, start, Format("record header cut short (%I64u of 13 bytes)", in.left()));
    ValueRecord record;
    record.partId = in.U8();
    record.instance = in.U8();
    bool reservedZero = in.Zero(8);
    record.attribute = in.U8();
    uint16_t n = in.U16();
    if (record.partId > kHighestPartId)
      return Fail(file, start, Format("part id %u out of range", record.partId));
    if (!reservedZero) return Fail(file, start, "reserved bytes of the record are not zero");
    if (n == 0) return Fail(file, start, "record with value length 0");
    if (in.left() < n)
      return Fail(file, start, Format("value cut short (%I64u of %u bytes)", in.left(), n));
    record.value = in.Text(n);
    file.values.push_back(std::move(record));
  }
}

// Name and directory, each behind its 16-bit length; false with the error set.
bool NameAndDirectory(Reader& in, DecodedFile& file, size_t start, const char* what,
                      std::string& name, std::string& directory) {
  uint16_t n = in.U16();
  if (n == 0) {
    Fail(file, start, Format("%s with an empty name", what), in.pos());
    return false;
  }
  if (in.left() < static_cast<size_t>(n) + 2) {
    Fail(file, start, Format("%s cut short", what), in.pos());
    return false;
  }
  name = in.Text(n);
  uint16_t d = in.U16();
  if (in.left() < d) {
    Fail(file, start, Format("%s cut short", what), in.pos());
    return false;
  }
  directory = in.Text(d);
  return true;
}

void DecodeSoftware(std::span<const uint8_t> data, DecodedFile& file) {
  Reader in(data);
  while (!in.AtEnd()) {
    size_t start = in.pos();
    SoftwareEntry entry;
    if (in.left() < 2) return Fail(file, start, "software entry cut short", in.pos());
    if (!NameAndDirectory(in, file, start, "software entry", entry.name, entry.directory)) return;
    if (in.left() < 16) return Fail(file, start, "software entry cut short", in.pos());
    entry.size = in.U32();
    entry.date = in.U16();
    entry.time = in.U16();
    if (!in.Zero(8)) return Fail(file, start, "reserved bytes of the entry are not zero", in.pos());
    file.software.push_back(std::move(entry));
  }
}

void DecodeSystemFiles(std::span<const uint8_t> data, DecodedFile& file) {
  Reader in(data);
  while (!in.AtEnd()) {
    size_t start = in.pos();
    SystemFileEntry entry;
    if (in.left() < 4) return Fail(file, start, "system file entry cut short", in.pos());
    entry.location = in.U8();
    if (!in.Zero(1)) return Fail(file, start, "reserved byte of the entry is not zero", in.pos());
    if (!NameAndDirectory(in, file, start, "system file entry", entry.name, entry.directory))
      return;
    if (in.left() < 8) return Fail(file, start, "system file entry cut short", in.pos());
    entry.date = in.U16();
    entry.time = in.U16();
    entry.size = in.U32();
    if (in.left() < entry.size)
      return Fail(file, start,
                  Format("contents cut short (%I64u of %u bytes)", in.left(), entry.size),
                  in.pos());
    entry.contents = in.Text(entry.size);
    file.systemFiles.push_back(std::move(entry));
  }
}


std::string StationText(const DecodedFile& file) {
  return EscapeBytes(
      std::string_view(reinterpret_cast<const char*>(file.station.data()), file.station.size()),
      true);
}

std::string MaskText(uint64_t mask) { return Format("0x%016I64X", mask); }

}  // namespace

void AppendJsonString(std::string& out, std::string_view bytes) {
  out.push_back('"');
  for (unsigned char c : bytes) {
    if (c == '"' || c == '\\') {
      out.push_back('\\');
      out.push_back(static_cast<char>(c));
    } else if (c < 32 || c > 126) {
      out += Format("\\u%04X", c);  // the byte as its Latin-1 code point
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  out.push_back('"');
}

const char* DataFileKindName(DataFileKind kind) {
  switch (kind) {
    case DataFileKind::Hardware:
      return "hardware";
    case DataFileKind::DmiHardware:
      return "dmi-hardware";
    case DataFileKind::Software:
      return "software";
    case DataFileKind::SystemFiles:
      return "system-files";
    case DataFileKind::NoEntries:
      return "software-or-system-files";
    case DataFileKind::Unknown:
      break;
  }
  return "unknown";
}

DecodedFile DecodeDataFile(std::span<const uint8_t> data, DataFileKind hint) {
  DecodedFile file;
  // A file shorter than "PLN" whose bytes begin it is a cut header, not a foreign file.
  constexpr std::string_view kMagic = "PLN";
  size_t compared = std::min(data.size(), kMagic.size());
  if (!std::equal(data.begin(), data.begin() + compared, kMagic.begin())) {
    Fail(file, 0, "not an inventory data file (no PLN header)");
    return file;
  }
  if (data.size() < kFileHeaderSize) {
    Fail(file, 0, Format("header cut short (%I64u of 120 bytes)", data.size()));
    return file;
  }
  file.haveHeader = true;
  file.version = data[3];
  std::copy(data.begin() + 4, data.begin() + 16, file.station.begin());
  for (int i = 0; i < 8; ++i) file.mask = file.mask << 8 | data[16 + i];

  if (file.mask != 0) {
    file.kind = file.mask == kDmiCollectMask ? DataFileKind::DmiHardware : DataFileKind::Hardware;
    DecodeValues(data, file);
    return file;
  }
  if (hint == DataFileKind::Software || hint == DataFileKind::SystemFiles) {
    file.kind = hint;
  } else if (data.size() == kFileHeaderSize) {
    file.kind = DataFileKind::NoEntries;
    return file;
  } else {
    // Both layouts are tried; the one that decodes to the end wins, else the one with more
    // entries, else the one that got further into its bad entry.
    DecodedFile asSoftware = file, asSystem = file;
    DecodeSoftware(data, asSoftware);
    DecodeSystemFiles(data, asSystem);
    bool software;
    if (asSoftware.ok || asSystem.ok)
      software = asSoftware.ok;
    else if (asSoftware.software.size() != asSystem.systemFiles.size())
      software = asSoftware.software.size() > asSystem.systemFiles.size();
    else
      software = asSoftware.reached >= asSystem.reached;
    file = software ? std::move(asSoftware) : std::move(asSystem);
    file.kind = software ? DataFileKind::Software : DataFileKind::SystemFiles;
    return file;
  }
  if (file.kind == DataFileKind::Software)
    DecodeSoftware(data, file);
  else
    DecodeSystemFiles(data, file);
  return file;
}

std::string EscapeBytes(std::string_view bytes, bool escapeBackslash) {
  std::string out;
  out.reserve(bytes.size());
  for (unsigned char c : bytes) {
    if (c < 32 || c > 126 || (escapeBackslash && c == '\\'))
      out += Format("\\x%02X", c);
    else
      out.push_back(static_cast<char>(c));
  }
  return out;
}

std::string FatDateText(uint16_t date) {
  return Format("%04d-%02d-%02d", 1980 + (date >> 9), (date >> 5) & 15, date & 31);
}

std::string FatTimeText(uint16_t time) {
  return Format("%02d:%02d:%02d", time >> 11, (time >> 5) & 63, (time & 31) * 2);
}

std::string ErrorText(const DecodedFile& file) {
  if (file.ok) return "";
  return Format("error at offset %I64u: %s", file.errorOffset, file.error);
}

std::string RenderText(const DecodedFile& file, bool withContents) {
  std::string out;
  if (!file.haveHeader) return out;
  out += Format("PLN version=%u station=%s mask=%s\n", file.version, StationText(file),
                MaskText(file.mask));
  for (const ValueRecord& r : file.values)
    out += Format("%u.%u.%u=%s\n", r.partId, r.instance, r.attribute, EscapeBytes(r.value, true));
  for (const SoftwareEntry& e : file.software)
    out +=
        Format("name=%s dir=%s size=%u date=%s time=%s\n", EscapeBytes(e.name, false),
               EscapeBytes(e.directory, false), e.size, FatDateText(e.date), FatTimeText(e.time));
  for (const SystemFileEntry& e : file.systemFiles) {
    out += Format("location=%u name=%s dir=%s date=%s time=%s size=%u\n", e.location,
                  EscapeBytes(e.name, false), EscapeBytes(e.directory, false), FatDateText(e.date),
                  FatTimeText(e.time), e.size);
    if (!withContents) continue;
    // One output line per line of the file, its line end shown as it is stored.
    size_t at = 0;
    while (at < e.contents.size()) {
      size_t lf = e.contents.find('\n', at);
      size_t end = lf == std::string::npos ? e.contents.size() : lf + 1;
      out += "| ";
      out += EscapeBytes(std::string_view(e.contents).substr(at, end - at), false);
      out += '\n';
      at = end;
    }
  }
  return out;
}

std::string RenderJson(const DecodedFile& file, bool withContents) {
  std::string out = "{\n";
  out += Format("  \"kind\": \"%s\"", DataFileKindName(file.kind));
  if (file.haveHeader) {
    out += Format(",\n  \"version\": %u,\n  \"station\": ", file.version);
    AppendJsonString(out, std::string_view(reinterpret_cast<const char*>(file.station.data()),
                                           file.station.size()));
    out += Format(",\n  \"mask\": \"%s\"", MaskText(file.mask));
    bool values = file.kind == DataFileKind::Hardware || file.kind == DataFileKind::DmiHardware;
    out += values ? ",\n  \"records\": [" : ",\n  \"entries\": [";
    const char* sep = "\n";
    for (const ValueRecord& r : file.values) {
      out += Format("%s    {\"part\": %u, \"instance\": %u, \"attribute\": %u, \"value\": ", sep,
                    r.partId, r.instance, r.attribute);
      AppendJsonString(out, r.value);
      out += "}";
      sep = ",\n";
    }
    for (const SoftwareEntry& e : file.software) {
      out += sep;
      out += "    {\"name\": ";
      AppendJsonString(out, e.name);
      out += ", \"directory\": ";
      AppendJsonString(out, e.directory);
      out += Format(", \"size\": %u, \"date\": \"%s\", \"time\": \"%s\"}", e.size,
                    FatDateText(e.date), FatTimeText(e.time));
      sep = ",\n";
    }
    for (const SystemFileEntry& e : file.systemFiles) {
      out += sep;
      out += Format("    {\"location\": %u, \"name\": ", e.location);
      AppendJsonString(out, e.name);
      out += ", \"directory\": ";
      AppendJsonString(out, e.directory);
      out += Format(", \"date\": \"%s\", \"time\": \"%s\", \"size\": %u", FatDateText(e.date),
                    FatTimeText(e.time), e.size);
      if (withContents) {
        out += ", \"contents\": ";
        AppendJsonString(out, e.contents);
      }
      out += "}";
      sep = ",\n";
    }
    out += std::string_view(sep) == "\n" ? "]" : "\n  ]";
  }
  if (file.ok) {
    out += ",\n  \"error\": null\n}\n";
  } else {
    out += Format(",\n  \"error\": {\"offset\": %I64u, \"message\": ", file.errorOffset);
    AppendJsonString(out, file.error);
    out += "}\n}\n";
  }
  return out;
}

}  // namespace kvx
