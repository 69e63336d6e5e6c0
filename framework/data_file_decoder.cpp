/*
 * Turns the bytes of an inventory data file into calls on a DecodeSink. DecodeStream reads the
 * header with a probing Decoder, settles the file's kind from the mask, the hint or trial decodes,
 * then rewinds the source and decodes once more into the caller's sink. Inside a Decoder,
 * StreamReader buffers the source: Ensure makes bytes available, and the reading calls then take
 * them without a check of their own. DecodeDataFile gathers the result in memory, and Replay plays
 * such a file back to the text and JSON sinks. The rest formats single fields.
 */
#include "framework/data_file_decoder.h"

#include <algorithm>
#include <sstream>

#include "framework/data_file_render.h"
#include "framework/format.h"
#include "framework/inventory_file.h"

namespace kvx {

namespace {

constexpr int kHighestPartId = 27;
constexpr size_t kReadPiece = 65536;  // bytes asked of the source at a time
constexpr size_t kContentsPiece = 65536;

// A window on the source: what a record needs is made available in the buffer, which grows
// only to the largest record (a name and a directory of 65535 bytes each at most).
class StreamReader {
 public:
  // Nothing is read here, so a source may still be rewound after the reader is made and before its
  // first Ensure.
  explicit StreamReader(ByteSource& source) : source_(source) {}

  // Makes up to `n` bytes available from the current position; returns how many are.
  size_t Ensure(size_t n) {
    // One Read may give less than was asked, so the loop runs until enough is there or a Read
    // gives 0. done_ then stays set and the source is not read again through here.
    while (end_ - start_ < n && !done_) {
      // Unread bytes move to the front before the buffer grows, so its size follows the largest
      // request and not the length of the file. This, like the resize, makes pointers and views
      // from Take, Peek and Piece stale: use or copy them before the next Ensure.
      if (start_ > 0) {
        std::copy(buffer_.begin() + static_cast<std::ptrdiff_t>(start_),
                  buffer_.begin() + static_cast<std::ptrdiff_t>(end_), buffer_.begin());
        end_ -= start_;
        start_ = 0;
      }
      // The buffer grows as records need it, up to a piece of the source at a time.
      const size_t need = n - (end_ - start_);
      if (buffer_.size() < end_ + need) {
        // The first request gives 512 bytes even for one byte, and the size then doubles up to
        // 65536; a larger request gets just what it needs. There is room for at least one more
        // byte afterwards, so a Read of 0 means the end and not a full buffer.
        buffer_.resize(std::max({end_ + need, std::min(buffer_.size() * 2, kReadPiece), size_t{512}}));
      }
      const size_t got = source_.Read(buffer_.data() + end_, buffer_.size() - end_);
      if (got == 0) done_ = true;
      end_ += got;
    }
    return std::min(n, end_ - start_);
  }
  bool AtEnd() { return Ensure(1) == 0; }
  // The next `n` bytes (as many as Ensure made available), not taken.
  std::string_view Peek(size_t n) const {
    return std::string_view(reinterpret_cast<const char*>(buffer_.data() + start_),
                            std::min(n, end_ - start_));
  }
  uint64_t Pos() const { return consumed_; }

  uint8_t U8() { return Take(1)[0]; }
  uint16_t U16() {
    const uint8_t* p = Take(2);
    // The low byte comes first: the bytes 34 12 give 0x1234. U32 reads the same way, while the
    // header's mask has its high byte first.
    return static_cast<uint16_t>(p[0] | p[1] << 8);
  }
  uint32_t U32() {
    const uint8_t* p = Take(4);
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
           static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
  }
  std::string Text(size_t n) {
    const uint8_t* p = Take(n);
    return std::string(reinterpret_cast<const char*>(p), n);
  }
  bool Zero(size_t n) {
    // The bytes are taken whether or not they are zero, so a position asked for after a failed
    // check lies behind them.
    const uint8_t* p = Take(n);
    return std::all_of(p, p + n, [](uint8_t b) { return b == 0; });
  }
  // Passes over `n` bytes, those in the buffer first; returns how many there were.
  uint64_t Skip(uint64_t n) {
    const size_t buffered = static_cast<size_t>(std::min<uint64_t>(n, end_ - start_));
    Take(buffered);
    const uint64_t skipped = buffered + (n > buffered ? source_.Skip(n - buffered) : 0);
    // Take has already counted the buffered part. With 300 bytes buffered and 1000 to skip, Take
    // counts 300 and this line the 700 that the source passed over.
    consumed_ += skipped - buffered;
    return skipped;
  }
  // Up to `n` bytes as they come, at most one piece; empty at the end.
  std::string_view Piece(size_t n) {
    // Waits for the full piece unless the input ends, so contents of 150000 bytes come as 65536,
    // 65536 and 18928. The view lasts until the next Ensure.
    const size_t have = Ensure(std::min(n, kContentsPiece));
    const uint8_t* p = Take(have);
    return std::string_view(reinterpret_cast<const char*>(p), have);
  }

 private:
  // The caller has made `n` bytes available.
  const uint8_t* Take(size_t n) {
    // Nothing is checked here: taking more than Ensure reported would move start_ past end_, and
    // the differences of the two would wrap.
    const uint8_t* p = buffer_.data() + start_;
    start_ += n;
    consumed_ += n;
    return p;
  }

  ByteSource& source_;
  std::vector<uint8_t> buffer_;
  size_t start_ = 0, end_ = 0;
  uint64_t consumed_ = 0;
  bool done_ = false;
};

class Decoder {
 public:
  Decoder(ByteSource& source, DecodeSink& sink) : in_(source), source_(source), sink_(sink) {}

  // The header; false when there is none.
  bool Header(FileHead& head) {
    constexpr std::string_view kMagic = "PLN";
    const size_t have = in_.Ensure(kFileHeaderSize);
    // A file shorter than "PLN" whose bytes begin it is a cut header, not a foreign file.
    const size_t compared = std::min(have, kMagic.size());
    // Compares only as many bytes as there are. The two bytes "PL" pass here and are reported as a
    // cut header, and so is an empty input, with 0 of 120 bytes.
    if (in_.Peek(compared) != kMagic.substr(0, compared)) {
      Fail(0, "not an inventory data file (no PLN header)");
      return false;
    }
    if (have < kFileHeaderSize) {
      Fail(0, Format("header cut short (%I64u of 120 bytes)", have));
      return false;
    }
    in_.Text(3);
    head.version = in_.U8();
    for (uint8_t& b : head.station) b = in_.U8();
    head.mask = 0;
    // The first byte ends up as the most significant, the reverse of the order U16 and U32 use.
    for (int i = 0; i < 8; ++i) head.mask = head.mask << 8 | in_.U8();
    // Magic, version, station and mask fill 3 + 1 + 12 + 8 = 24 bytes; the other 96 are passed
    // over unchecked, so that the records begin at offset 120.
    in_.Text(kFileHeaderSize - 24);
    status_.haveHeader = true;
    return true;
  }

  // Each record is a 13-byte header (part, instance, 8 reserved bytes, attribute, 2-byte length)
  // and its value. A record reaches the sink only once it has passed all checks and its value is
  // complete; errors give the offset at which the record starts.
  void Values() {
    while (!in_.AtEnd()) {
      const size_t start = Pos();
      const size_t have = in_.Ensure(kRecordHeaderSize);
      if (have < kRecordHeaderSize)
        return Fail(start, Format("record header cut short (%I64u of 13 bytes)", have));
      ValueRecord record;
      record.partId = in_.U8();
      record.instance = in_.U8();
      const bool reservedZero = in_.Zero(8);
      record.attribute = in_.U8();
      const uint16_t n = in_.U16();
      if (record.partId > kHighestPartId)
        return Fail(start, Format("part id %u out of range", record.partId));
      if (!reservedZero) return Fail(start, "reserved bytes of the record are not zero");
      if (n == 0) return Fail(start, "record with value length 0");
      const size_t value = in_.Ensure(n);
      if (value < n) return Fail(start, Format("value cut short (%I64u of %u bytes)", value, n));
      record.value = in_.Text(n);
      ++entries_;
      sink_.Value(record);
    }
  }

  void Software() {
    while (!in_.AtEnd()) {
      const size_t start = Pos();
      SoftwareEntry entry;
      // The 16 bytes asked for behind the directory are size (4), date (2), time (2) and the
      // reserved 8, so the reads below need no Ensure of their own.
      if (!NameAndDirectory(start, "software entry", 16, entry.name, entry.directory)) return;
      entry.size = in_.U32();
      entry.date = in_.U16();
      entry.time = in_.U16();
      if (!in_.Zero(8)) return Fail(start, "reserved bytes of the entry are not zero", Pos());
      ++entries_;
      sink_.Software(entry);
    }
  }

  void SystemFiles() {
    while (!in_.AtEnd()) {
      const size_t start = Pos();
      SystemFileEntry entry;
      // The smallest entry has 15 bytes: location, reserved byte, name length, a one-byte name,
      // directory length, then date, time and size. AtEnd has seen at least one byte, so the count
      // reported here is 1.
      if (in_.Ensure(2) < 2) return Cut(start, "system file entry", in_.Ensure(2), 15);
      entry.location = in_.U8();
      if (!in_.Zero(1)) return Fail(start, "reserved byte of the entry is not zero", Pos());
      if (!NameAndDirectory(start, "system file entry", 8, entry.name, entry.directory)) return;
      entry.date = in_.U16();
      entry.time = in_.U16();
      entry.size = in_.U32();
      // Where the size of the input is known, an entry whose contents it cannot hold is
      // refused whole.
      const std::optional<uint64_t> total = source_.Size();
      // Pos() counts from the first byte of the input, as Size() does, so the difference is what
      // is left for the contents.
      if (total && *total - Pos() < entry.size) {
        return Fail(start,
                    Format("contents cut short (%I64u of %u bytes)", *total - Pos(), entry.size),
                    Pos());
      }
      ++entries_;
      sink_.SystemFile(entry);
      // Skipping needs a known size, since only then has the check above shown that the contents
      // fit. Without one they are read even for a sink that ignores them, which is how a cut is
      // noticed.
      if (total && !sink_.WantsContents()) {
        in_.Skip(entry.size);
        sink_.SystemFileEnd();
        continue;
      }
      const size_t contentsStart = Pos();
      uint32_t left = entry.size;
      while (left > 0) {
        std::string_view piece = in_.Piece(left);
        if (piece.empty()) {
          // The sink has already received this entry, so it is closed before the error is
          // recorded; the entry also stays in the count.
          sink_.SystemFileEnd();
          return Fail(start,
                      Format("contents cut short (%u of %u bytes)", entry.size - left, entry.size),
                      contentsStart);
        }
        sink_.Contents(piece);
        left -= static_cast<uint32_t>(piece.size());
      }
      sink_.SystemFileEnd();
    }
  }

  const DecodeStatus& Status() const { return status_; }
  bool StreamAtEnd() { return in_.AtEnd(); }
  uint64_t Entries() const { return entries_; }
  void Fail(size_t offset, std::string message, size_t reached = 0) {
    // To the reader a failed read looks like the end of the input, so a message about a cut record
    // would mislead and is replaced.
    if (source_.Failed()) message = "the file could not be read to its end";
    status_.ok = false;
    status_.errorOffset = offset;
    status_.error = std::move(message);
    // Callers that give no `reached` pass 0, which the maximum turns into the offset of the
    // record. DecodeStream compares this value when two trials are otherwise equal.
    status_.reached = std::max(offset, reached);
  }

 private:
  size_t Pos() const { return static_cast<size_t>(in_.Pos()); }

  // The entry's name and directory behind their lengths, and `rest` more bytes made
  // available; false with the error set.
  bool NameAndDirectory(size_t start, const char* what, size_t rest, std::string& name,
                        std::string& directory) {
    // 0 for a software entry and 2 for a system file entry, whose location and reserved byte are
    // already taken.
    const size_t head = Pos() - start;  // bytes of the entry before the name length
    if (in_.Ensure(2) < 2) {
      Cut(start, what, head + in_.Ensure(2), head + 2 + 1 + 2 + rest);
      return false;
    }
    const uint16_t n = in_.U16();
    // Names are never empty in an accepted entry; the diff writers rely on this to tell entries
    // from value records.
    if (n == 0) {
      Fail(start, Format("%s with an empty name", what), Pos());
      return false;
    }
    // The name is made available together with the directory length behind it, and later the
    // directory with the `rest` bytes. Until the directory length is known, the size in the
    // message counts the directory as empty, hence "at least".
    if (in_.Ensure(size_t{n} + 2) < size_t{n} + 2) {
      Cut(start, what, Pos() - start + in_.Ensure(size_t{n} + 2), head + 2 + n + 2 + rest);
      return false;
    }
    name = in_.Text(n);
    const uint16_t d = in_.U16();
    const size_t need = size_t{d} + rest;
    if (in_.Ensure(need) < need) {
      Cut(start, what, Pos() - start + in_.Ensure(need), head + 2 + n + 2 + need, true);
      return false;
    }
    directory = in_.Text(d);
    return true;
  }

  // The file ends inside an entry: `have` of its `size` bytes are there ("at least" while
  // its lengths are not all known).
  void Cut(size_t start, const char* what, size_t have, size_t size, bool exact = false) {
    Fail(start,
         Format("%s cut short (%I64u of %s%I64u bytes)", what, have, exact ? "" : "at least ",
                size),
         Pos());
  }

  StreamReader in_;
  ByteSource& source_;
  DecodeSink& sink_;
  DecodeStatus status_;
  uint64_t entries_ = 0;
};

// Takes nothing: for the trial decodes that choose a file's kind.
class NullSink : public DecodeSink {
 public:
  bool WantsContents() const override { return false; }
};

// Decodes the body of a file whose header has been read, as `kind`.
void DecodeBody(Decoder& decoder, DataFileKind kind) {
  if (kind == DataFileKind::Hardware || kind == DataFileKind::DmiHardware)
    decoder.Values();
  else if (kind == DataFileKind::Software)
    decoder.Software();
  else if (kind == DataFileKind::SystemFiles)
    decoder.SystemFiles();
}

// One trial decode of the whole input as `kind`.
DecodeStatus Trial(ByteSource& in, DataFileKind kind, uint64_t& entries) {
  // The caller must have rewound the source and seen a good header, as the result of Header is not
  // looked at. The header is read again because the records, and the offsets in the status, start
  // behind it.
  NullSink none;
  Decoder decoder(in, none);
  FileHead head;
  decoder.Header(head);
  DecodeBody(decoder, kind);
  entries = decoder.Entries();
  return decoder.Status();
}

// Gathers a whole file in memory.
class CollectSink : public DecodeSink {
 public:
  explicit CollectSink(DecodedFile& file) : file_(file) {}
  void Header(const FileHead& head) override {
    file_.kind = head.kind;
    file_.haveHeader = true;
    file_.version = head.version;
    file_.station = head.station;
    file_.mask = head.mask;
  }
  void Value(const ValueRecord& record) override { file_.values.push_back(record); }
  void Software(const SoftwareEntry& entry) override { file_.software.push_back(entry); }
  void SystemFile(const SystemFileEntry& entry) override { file_.systemFiles.push_back(entry); }
  // Relies on SystemFile having come first, since the piece is added to the entry last stored.
  void Contents(std::string_view piece) override { file_.systemFiles.back().contents += piece; }
  void End(const DecodeStatus& status) override {
    file_.ok = status.ok;
    file_.errorOffset = status.errorOffset;
    file_.error = status.error;
    file_.reached = status.reached;
  }

 private:
  DecodedFile& file_;
};

// Plays a decoded file to a sink as the decoder would.
void Replay(const DecodedFile& file, DecodeSink& sink) {
  // Without a header the sink gets End alone, just as DecodeStream does when the header is bad.
  if (file.haveHeader) {
    FileHead head{file.kind, file.version, file.station, file.mask};
    sink.Header(head);
    for (const ValueRecord& r : file.values) sink.Value(r);
    for (const SoftwareEntry& e : file.software) sink.Software(e);
    for (const SystemFileEntry& e : file.systemFiles) {
      sink.SystemFile(e);
      if (!e.contents.empty()) sink.Contents(e.contents);
      sink.SystemFileEnd();
    }
  }
  DecodeStatus status;
  status.haveHeader = file.haveHeader;
  status.ok = file.ok;
  status.errorOffset = file.errorOffset;
  status.error = file.error;
  status.reached = file.reached;
  sink.End(status);
}

}  // namespace

uint64_t ByteSource::Skip(uint64_t n) {
  uint8_t buffer[65536];
  uint64_t skipped = 0;
  while (skipped < n) {
    const size_t got = Read(buffer, static_cast<size_t>(std::min<uint64_t>(n - skipped, sizeof buffer)));
    // Stops at the end of the input or at a failed read, so a result below `n` tells the caller
    // that bytes were lacking.
    if (got == 0) break;
    skipped += got;
  }
  return skipped;
}

uint64_t SpanSource::Skip(uint64_t n) {
  // The count is limited to what is left, so at_ never passes the end and the subtraction cannot
  // wrap.
  const size_t count = static_cast<size_t>(std::min<uint64_t>(n, data_.size() - at_));
  at_ += count;
  return count;
}

size_t SpanSource::Read(uint8_t* out, size_t n) {
  const size_t count = std::min(n, data_.size() - at_);
  std::copy(data_.begin() + static_cast<std::ptrdiff_t>(at_),
            data_.begin() + static_cast<std::ptrdiff_t>(at_ + count), out);
  at_ += count;
  return count;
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

// End is called exactly once on each path, and the sink's Header is called only when the kind is
// settled. The source must stand at its first byte on entry, because the probe reads before any
// Rewind.
DecodeStatus DecodeStream(ByteSource& in, DataFileKind hint, DecodeSink& sink) {
  FileHead head;
  DataFileKind kind = DataFileKind::Unknown;
  {
    NullSink none;
    Decoder probe(in, none);
    if (!probe.Header(head)) {
      sink.End(probe.Status());
      return probe.Status();
    }
    // A mask other than 0 means value records, and the hint is then ignored.
    if (head.mask != 0) {
      kind = head.mask == kDmiCollectMask ? DataFileKind::DmiHardware : DataFileKind::Hardware;
    } else if (hint == DataFileKind::Software || hint == DataFileKind::SystemFiles) {
      kind = hint;
    } else if (probe.StreamAtEnd()) {
      kind = DataFileKind::NoEntries;
    }
  }
  if (kind == DataFileKind::Unknown) {
    // Both layouts are tried; the one that decodes to the end wins, else the one with more
    // entries, else the one that got further into its bad entry.
    uint64_t asSoftware = 0, asSystem = 0;
    // If Rewind fails, the default status counts as ok with no entries. The choice made from it
    // does not matter when the Rewind before the final decode fails too, as that ends the call
    // with an error.
    DecodeStatus software = in.Rewind() ? Trial(in, DataFileKind::Software, asSoftware)
                                        : DecodeStatus{};
    DecodeStatus system = in.Rewind() ? Trial(in, DataFileKind::SystemFiles, asSystem)
                                      : DecodeStatus{};
    // If both layouts decode to the end, software wins, as it does when entries and reach are
    // equal. With two failures after 0 software entries and 3 system file entries, system files
    // are chosen.
    bool pickSoftware;
    if (software.ok || system.ok)
      pickSoftware = software.ok;
    else if (asSoftware != asSystem)
      pickSoftware = asSoftware > asSystem;
    else
      pickSoftware = software.reached >= system.reached;
    kind = pickSoftware ? DataFileKind::Software : DataFileKind::SystemFiles;
  }
  head.kind = kind;

  Decoder decoder(in, sink);
  if (!in.Rewind()) {
    decoder.Fail(0, "the file could not be read again");
    sink.End(decoder.Status());
    return decoder.Status();
  }
  decoder.Header(head);
  head.kind = kind;
  sink.Header(head);
  DecodeBody(decoder, kind);
  sink.End(decoder.Status());
  return decoder.Status();
}

DecodedFile DecodeDataFile(std::span<const uint8_t> data, DataFileKind hint) {
  DecodedFile file;
  SpanSource source(data);
  CollectSink sink(file);
  DecodeStream(source, hint, sink);
  return file;
}

std::string EscapeBytes(std::string_view bytes, bool escapeBackslash) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(bytes.size());
  // The unsigned type keeps bytes above 127 positive, both for the comparison and as an index:
  // 0xE9 becomes \xE9. With the backslash left alone, paths stay readable, but a literal \xE9 in
  // the input looks the same as an escaped byte.
  for (unsigned char c : bytes) {
    if (c < 32 || c > 126 || (escapeBackslash && c == '\\')) {
      const char escaped[] = {'\\', 'x', kHex[c >> 4], kHex[c & 15]};
      out.append(escaped, sizeof escaped);
    } else {
      out.push_back(static_cast<char>(c));
    }
  }
  return out;
}

std::string FatDateText(uint16_t date) {
  // Year since 1980 in the top 7 bits, month in 4, day in 5: 0x246F gives 18, 3 and 15, so
  // 1998-03-15. Nothing is range-checked; 0 gives 1980-00-00.
  return Format("%04d-%02d-%02d", 1980 + (date >> 9), (date >> 5) & 15, date & 31);
}

std::string FatTimeText(uint16_t time) {
  // Hours take 5 bits, minutes 6, and seconds 5 in steps of two: 0x53C0 gives 10:30:00.
  return Format("%02d:%02d:%02d", time >> 11, (time >> 5) & 63, (time & 31) * 2);
}

std::string StationText(const FileHead& head) {
  return EscapeBytes(
      std::string_view(reinterpret_cast<const char*>(head.station.data()), head.station.size()),
      true);
}

std::string MaskText(uint64_t mask) { return Format("0x%016I64X", mask); }

std::string ErrorText(const DecodeStatus& status) {
  if (status.ok) return "";
  return Format("error at offset %I64u: %s", status.errorOffset, status.error);
}

std::string ErrorText(const DecodedFile& file) {
  if (file.ok) return "";
  return Format("error at offset %I64u: %s", file.errorOffset, file.error);
}

std::string RenderText(const DecodedFile& file, bool withContents) {
  std::ostringstream out;
  // The same kind of sink can be fed by DecodeStream directly; Replay lets a file already in
  // memory take that path, so the format is defined in one place.
  TextSink sink(out, withContents);
  Replay(file, sink);
  return out.str();
}

std::string RenderJson(const DecodedFile& file, bool withContents) {
  std::ostringstream out;
  JsonSink sink(out, withContents);
  Replay(file, sink);
  return out.str();
}

}  // namespace kvx
