// Reads the DOS machine's facts from station.ini; every malformed value is refused with the
// file and the line.
#include "platform/dos/facts.h"

#include <algorithm>
#include <cstdlib>

#include "platform/crt.h"
#include "platform/files.h"
#include "platform/station/ini_keys.h"

namespace platform::dos {
namespace {

// The cast matters because std::isxdigit is undefined for a negative char, which a byte above 7Fh
// can be.
bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// Takes hex digits with or without 0x. The prefix goes only when something follows it, so a bare
// "0x" keeps its x and is refused. Eight digits at most keep the value within 32 bits, and out is
// left alone on failure.
bool ParseHex(std::string_view text, uint32_t max, uint32_t& out) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) text.remove_prefix(2);
  if (text.empty() || text.size() > 8 || !std::all_of(text.begin(), text.end(), IsHex)) return false;
  uint32_t v = static_cast<uint32_t>(std::strtoul(std::string(text).c_str(), nullptr, 16));
  if (v > max) return false;
  out = v;
  return true;
}

bool ParseDecimal(std::string_view text, uint64_t max, uint64_t& out) {
  // Nineteen digits always fit in 64 bits, so strtoull cannot overflow before the comparison with
  // max. Signs, blanks and a 0x prefix are refused because each character has to be a digit.
  if (text.empty() || text.size() > 19 ||
      !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return false;
  uint64_t v = std::strtoull(std::string(text).c_str(), nullptr, 10);
  if (v > max) return false;
  out = v;
  return true;
}

// A number as station.ini writes them: decimal, or hex with 0x.
bool ParseNumber(std::string_view text, uint64_t max, uint64_t& out) {
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    uint32_t v = 0;
    // The hex path is only 32 bits wide, so a caller whose max is larger gets a refusal for every
    // 0x value instead of a truncated limit.
    if (max > 0xFFFFFFFF || !ParseHex(text, static_cast<uint32_t>(max), v)) return false;
    out = v;
    return true;
  }
  return ParseDecimal(text, max, out);
}

// Always returns at least one part, so callers may use parts[0] unchecked: an empty text gives one
// empty part. Empty parts are kept, so "1,,2" gives three and "1," gives two, and the number
// parsers then refuse the empty ones.
std::vector<std::string> Split(std::string_view text, char separator) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = text.find(separator, start);
    parts.emplace_back(TrimBlanks(text.substr(start, end == std::string_view::npos ? end : end - start)));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Accepts "c" or "c:" in either case and gives 'C'. On failure out keeps its value, which is why
// callers start from 0 and can tell that no letter was read.
bool ParseLetter(const std::string& text, char& out) {
  std::string t = text;
  if (t.size() == 2 && t[1] == ':') t.resize(1);
  if (t.size() != 1 || !std::isalpha(static_cast<unsigned char>(t[0]))) return false;
  out = static_cast<char>(std::toupper(static_cast<unsigned char>(t[0])));
  return true;
}

// The keys of one section, with the machine's own kinds of value.
class Keys : public IniKeys {
 public:
  using IniKeys::IniKeys;

  // Leaves out at its default when the key is absent or malformed. The cast to T does not check
  // anything, so max has to fit in T.
  template <typename T>
  void Hex(const std::string& key, uint32_t max, T& out) {
    auto v = Text(key);
    if (!v) return;
    uint32_t n = 0;
    if (!ParseHex(*v, max, n)) {
      Fail(key, "expected a hex number");
      return;
    }
    out = static_cast<T>(n);
  }
  void VersionOf(const std::string& key, std::optional<Version>& out) { ReadVersionKey(*this, key, out); }
  void Pointer(const std::string& key, FarPointer& out) {
    auto v = Text(key);
    if (!v) return;
    if (!ParseFarPointer(*v, out)) Fail(key, "expected SEGMENT:OFFSET in hex");
  }
};

// A Fail does not stop this reader or the ones after it. They carry on with whatever value they
// have, and ReadMachineFacts turns the whole result down at the end if error was set.
void ReadDos(const IniFile& ini, MachineFacts& f, std::string& error) {
  Keys k(ini, "dos", error);
  // Goes through an optional so that an absent or malformed version leaves the default in
  // f.dos.version.
  std::optional<Version> v;
  k.VersionOf("version", v);
  if (v) f.dos.version = *v;
  k.VersionOf("true_version", f.dos.trueVersion);
  k.Number("revision", 0xFF, f.dos.revision);
  k.Number("oem", 0xFF, f.dos.oem);
  f.dos.high = k.Flag("high", false);
  // The Text test separates an absent key from a value of 0: only a key that is present fills the
  // optional field. The same pattern serves psp here and several keys of the later sections.
  if (k.Text("drdos")) {
    uint16_t code = 0;
    k.Number("drdos", 0xFFFF, code);
    f.dos.drdos = code;
  }
  if (auto boot = k.Text("boot")) {
    char letter = 0;
    if (!ParseLetter(*boot, letter)) k.Fail("boot", "expected a drive letter");
    // Drives count from 1 here: A gives 1 and C gives 3. Zero means no letter was read, and for
    // lastDrive it makes ReadMachineFacts work out a value itself.
    f.dos.bootDrive = static_cast<uint8_t>(letter ? letter - 'A' + 1 : 0);
  }
  if (auto last = k.Text("lastdrive")) {
    char letter = 0;
    if (!ParseLetter(*last, letter)) k.Fail("lastdrive", "expected a drive letter");
    f.dos.lastDrive = static_cast<uint8_t>(letter ? letter - 'A' + 1 : 0);
  }
  k.Pointer("list_of_lists", f.dos.listOfLists);
  if (k.Text("psp")) {
    uint16_t psp = 0;
    k.Hex("psp", 0xFFFF, psp);
    f.dos.psp = psp;
  }
  if (auto pool = k.Text("dos_pool")) {
    // The far pointer parser is borrowed for a segment and a length, so p.offset holds a count of
    // paragraphs. The sum is made in 32 bits so it cannot wrap: 9000:1000 ends exactly at A000 and
    // passes, 9000:1001 is refused.
    FarPointer p;  // SEGMENT:PARAGRAPHS
    if (!ParseFarPointer(*pool, p) || p.offset == 0 ||
        p.segment + static_cast<uint32_t>(p.offset) > 0xA000)
      k.Fail("dos_pool", "expected SEGMENT:PARAGRAPHS in hex, below A000");
    f.dos.poolSegment = p.segment;
    f.dos.poolParagraphs = p.offset;
  }
  if (f.hasImage && !k.Text("list_of_lists"))
    k.Fail("list_of_lists", "a station with memory.bin gives where its list of lists is");
}

void ReadWindows(const IniFile& ini, MachineFacts& f, std::string& error) {
  Keys k(ini, "windows", error);
  if (auto mode = k.Text("mode")) {
    static const std::pair<const char*, WindowsMode> kModes[] = {
        {"enhanced", WindowsMode::Enhanced}, {"standard", WindowsMode::Standard},
        {"real", WindowsMode::Real},         {"old", WindowsMode::Old},
        {"none", WindowsMode::None}};
    bool found = false;
    for (const auto& [name, m] : kModes) {
      if (crt::EqualNoCase(*mode, name)) {
        f.windows.mode = m;
        found = true;
      }
    }
    if (!found) k.Fail("mode", "expected enhanced, standard, real, old or none");
  }
  std::optional<Version> v;
  k.VersionOf("version", v);
  if (v) f.windows.version = *v;
  f.windows.environment = k.Flag("environment", true);
}

void ReadBios(const IniFile& ini, MachineFacts& f, std::string& error) {
  Keys k(ini, "bios", error);
  // The text loop further down dereferences k.Section(), so it must not be reached when the
  // section is absent.
  if (!k.Present()) return;
  // The configuration table exists only when model is given. Submodel, revision and features are
  // read inside this branch and have no effect without it.
  if (k.Text("model")) {
    ConfigTable t;
    k.Number("model", 0xFF, t.model);
    k.Number("submodel", 0xFF, t.submodel);
    k.Number("revision", 0xFF, t.revision);
    if (auto features = k.Text("features")) {
      std::vector<std::string> parts = Split(*features, ',');
      if (parts.size() > 5) k.Fail("features", "at most five feature bytes");
      // The bound of five protects t.features even after the Fail above, since reading goes on.
      // With fewer than five parts the remaining bytes keep their defaults.
      for (size_t i = 0; i < parts.size() && i < 5; ++i) {
        uint64_t b = 0;
        if (!ParseNumber(parts[i], 0xFF, b)) k.Fail("features", "expected feature bytes");
        t.features[i] = static_cast<uint8_t>(b);
      }
    }
    f.bios.configTable = t;
  }
  k.Pointer("config_table", f.bios.configTableAddress);
  if (auto date = k.Text("date")) {
    if (date->size() > 8) k.Fail("date", "at most 8 characters (MM/DD/YY)");
    f.bios.date = *date;
  }
  if (auto rom = k.Text("rom")) f.bios.romFile = *rom;
  if (auto e = k.Text("e801")) {
    std::vector<std::string> parts = Split(*e, ',');
    std::array<uint16_t, 4> regs{};
    bool ok = parts.size() == 4;
    // Stops at the first bad part, and ok is tested before parts[i], so a list of the wrong length
    // is never indexed.
    for (size_t i = 0; ok && i < 4; ++i) {
      uint64_t n = 0;
      ok = ParseNumber(parts[i], 0xFFFF, n);
      regs[i] = static_cast<uint16_t>(n);
    }
    if (!ok) k.Fail("e801", "expected AX,BX,CX,DX");
    f.bios.e801 = regs;
  }
  f.bios.pci = k.Flag("pci", false);
  // These keys carry their offset in the name, so they cannot be asked for by a fixed name and the
  // entries are walked instead. The minimum length of 6 demands at least one character after
  // "text.".
  for (size_t i = 0; i < k.Section()->entries.size(); ++i) {
    const auto& [key, value] = k.Section()->entries[i];
    if (key.size() < 6 || !crt::EqualNoCase(key.substr(0, 5), "text.")) continue;
    k.Section()->Accept(i);
    uint32_t offset = 0;
    // The text may end exactly at the end of the segment: two characters at FFFE make 10000h and
    // pass, three are refused. This check also makes the later cast of offset to 16 bits lossless.
    if (!ParseHex(key.substr(5), 0xFFFF, offset) || offset + value.size() > 0x10000) {
      k.Fail(key, "expected text.OFFSET (hex) and a text that stays inside segment F000h");
      continue;
    }
    f.bios.texts[static_cast<uint16_t>(offset)] = value;
  }
  // With an image, any of rom, date or text.OFFSET is an error. The nested choice only picks which
  // key the message points at.
  if (f.hasImage && (!f.bios.romFile.empty() || !f.bios.texts.empty() || k.Text("date")))
    k.Fail(k.Text("rom") ? "rom" : k.Text("date") ? "date" : "text",
           "the ROM of a station with memory.bin is the image's");
}

// Floppy types of the BIOS: 1 360 KB, 2 1.2 MB, 3 720 KB, 4 1.44 MB, 5 2.88 MB.
void ReadDisks(const IniFile& ini, MachineFacts& f, std::string& error) {
  Keys k(ini, "disks", error);
  if (!k.Present()) return;
  for (int i = 0; i < 2; ++i) {
    const std::string key = i == 0 ? "00" : "01";
    k.Number(key, 5, f.disks.floppyType[i]);
    // Number lets 0 through because its limit is only an upper one, so a written 0 has to be
    // refused here. An absent key keeps the default without an error.
    if (k.Text(key) && f.disks.floppyType[i] == 0) k.Fail(key, "expected a floppy type 1 to 5");
  }
  for (int i = 0; i < 2; ++i) {
    const std::string key = i == 0 ? "80" : "81";
    auto v = k.Text(key);
    if (!v) continue;
    std::vector<std::string> parts = Split(*v, ',');
    HardDisk d;
    uint64_t c = 0, h = 0, s = 0;
    // All three parts must be decimal and nonzero, as in "1024,16,63". On failure the disk is
    // skipped, so its entry in f.disks.hard is not set and its .extensions, .serial and .model
    // keys are not read.
    if (parts.size() != 3 || !ParseDecimal(parts[0], 4096, c) || !ParseDecimal(parts[1], 64, h) ||
        !ParseDecimal(parts[2], 63, s) || c == 0 || h == 0 || s == 0) {
      k.Fail(key, "expected cylinders (1-4096),heads (1-64),sectors per track (1-63)");
      continue;
    }
    d.cylinders = static_cast<uint16_t>(c);
    d.heads = static_cast<uint16_t>(h);
    d.sectors = static_cast<uint16_t>(s);
    if (auto ext = k.Text(key + ".extensions")) {
      std::vector<std::string> e = Split(*ext, ',');
      uint64_t total = 0, bytes = 512;
      // The limit is the largest signed 64-bit value, 2^63 - 1, whose 19 digits are just what
      // ParseDecimal accepts. The sector size is optional and stays 512 when only the total is
      // given.
      if (e.empty() || e.size() > 2 || !ParseDecimal(e[0], ~uint64_t{0} >> 1, total) ||
          (e.size() == 2 && (!ParseDecimal(e[1], 0xFFFF, bytes) || bytes == 0)))
        k.Fail(key + ".extensions", "expected total sectors[,bytes per sector]");
      d.totalSectors = total;
      d.bytesPerSector = static_cast<uint16_t>(bytes);
    }
    if (auto serial = k.Text(key + ".serial")) {
      if (serial->size() > 20) k.Fail(key + ".serial", "at most 20 characters");
      d.serial = *serial;
    }
    if (auto model = k.Text(key + ".model")) {
      if (model->size() > 40) k.Fail(key + ".model", "at most 40 characters");
      d.model = *model;
    }
    f.disks.hard[i] = d;
  }
  f.disks.ide = k.Flag("ide", true);
  k.Number("ide_busy", 10000000, f.disks.ideBusyReads);
}

// The current directory structure: each drive's flags from its [drives] kind, changed by
// [cds] X=FLAGS[,PATH] (words joined by '+', or hex), with X.device, X.doublespace and
// X.stacker.
void ReadCds(const IniFile& ini, const std::array<uint32_t, 26>& kinds, MachineFacts& f,
             std::string& error) {
  for (int i = 0; i < 26; ++i) {
    CdsDrive& d = f.cds[i];
    const char letter = static_cast<char>('A' + i);
    d.path = std::string(1, letter) + ":\\";
    switch (kinds[i]) {
      case DRIVE_REMOVABLE:
      case DRIVE_FIXED:
      case DRIVE_RAMDISK:
        d.flags = kCdsPhysical;
        break;
      case DRIVE_REMOTE:
        d.flags = kCdsNetwork;
        // The redirector keeps the server's name as the current directory.
        if (auto resource = ini.Get("network", std::string("resource.") + letter);
            resource && resource->size() <= 66)
          d.path = *resource;
        break;
      case DRIVE_CDROM:
        d.flags = kCdsNetwork | kCdsPhysical;
        d.cdrom = true;
        break;
      default:
        break;
    }
    // The three words are device type, attributes and cylinders, in the order X.device gives them.
    // Removable drives get them only from C on (i >= 2), so A and B have no device unless [cds]
    // sets one.
    if (kinds[i] == DRIVE_FIXED || kinds[i] == DRIVE_RAMDISK)
      d.device = std::array<uint16_t, 3>{5, 1, 0};
    else if (kinds[i] == DRIVE_REMOVABLE && i >= 2)
      d.device = std::array<uint16_t, 3>{5, 2, 0};
  }
  Keys k(ini, "cds", error);
  if (!k.Present()) return;
  // Second pass: entries apply in file order on top of the defaults, so a later key for the same
  // drive and field wins.
  for (size_t index = 0; index < k.Section()->entries.size(); ++index) {
    const auto& [key, value] = k.Section()->entries[index];
    char letter = 0;
    const std::string base = key.substr(0, key.find('.'));
    if (!ParseLetter(base, letter)) {
      k.Fail(key, "keys are drive letters (X, X.device, X.doublespace, X.stacker)");
      continue;
    }
    k.Section()->Accept(index);
    CdsDrive& d = f.cds[letter - 'A'];
    // Assumes a one-letter base followed by a dot, so "c.device" gives DEVICE. A key written "C:"
    // passes ParseLetter but has neither length 1 nor a known suffix, and ends as an unknown key.
    const std::string what = key.size() > 2 ? crt::ToUpper(key.substr(2)) : "";
    if (key.size() == 1) {
      std::vector<std::string> parts = Split(value, ',');
      // Flags start from 0, so the written words replace those of the drive's kind: "join" alone
      // on a fixed drive drops physical, and "physical+join" keeps both. "unused" adds no bit and
      // so clears them all. d.cdrom is separate and is not touched here.
      uint16_t flags = 0;
      uint32_t hex = 0;
      const bool isHex = parts[0].size() > 2 && parts[0][0] == '0' &&
                         (parts[0][1] == 'x' || parts[0][1] == 'X');
      if (isHex) {
        if (!ParseHex(parts[0], 0xFFFF, hex)) k.Fail(key, "expected flags in hex");
        flags = static_cast<uint16_t>(hex);
      } else {
        for (const std::string& word : Split(parts[0], '+')) {
          static const std::pair<const char*, uint16_t> kWords[] = {
              {"physical", kCdsPhysical}, {"network", kCdsNetwork}, {"join", kCdsJoin},
              {"subst", kCdsSubst},       {"cdrom", kCdsCdrom},     {"unused", 0}};
          bool found = false;
          for (const auto& [name, bit] : kWords) {
            if (crt::EqualNoCase(word, name)) {
              flags |= bit;
              found = true;
            }
          }
          if (!found) k.Fail(key, "expected flags physical, network, join, subst, cdrom, unused or hex");
        }
      }
      d.flags = flags;
      // Without a second part the path set in the first pass stays. A comma inside a path makes a
      // third part and is refused below.
      if (parts.size() > 1) {
        if (parts[1].size() > 66) k.Fail(key, "the current directory holds at most 66 characters");
        d.path = parts[1];
      }
      if (parts.size() > 2) k.Fail(key, "expected FLAGS[,PATH]");
    } else if (what == "DEVICE") {
      std::vector<std::string> parts = Split(value, ',');
      std::array<uint16_t, 3> dev{};
      bool ok = parts.size() == 3;
      for (size_t i = 0; ok && i < 3; ++i) {
        uint64_t n = 0;
        ok = ParseNumber(parts[i], 0xFFFF, n);
        dev[i] = static_cast<uint16_t>(n);
      }
      if (!ok) k.Fail(key, "expected device type,attributes,cylinders");
      d.device = dev;
    } else if (what == "DOUBLESPACE" || what == "STACKER") {
      char host = 0;
      if (!ParseLetter(value, host)) k.Fail(key, "expected the host drive letter");
      (what == "STACKER" ? d.stackerHost : d.doublespaceHost) = host;
    } else if (what == "CDROM") {
      d.cdrom = k.Flag(key, false);
    } else {
      k.Fail(key, "unknown key");
    }
  }
}

// Each section has its own block so that every Keys object covers just one section.
void ReadDevicesAndDrivers(const IniFile& ini, MachineFacts& f, std::string& error) {
  {
    Keys k(ini, "ems", error);
    if (k.Present()) {
      EmsFacts e;
      if (auto v = k.Text("version")) {
        Version ver;
        // The version has to fit one BCD byte, so the major part is a single digit and only tenths
        // are allowed. "3.2" parses as 3 and 20 and gives 32h, while "4.05" is refused because 5
        // is not a multiple of 10.
        if (!ParseVersion(*v, ver) || ver.major > 9 || ver.minor % 10 != 0)
          k.Fail("version", "expected a version such as 4.0");
        e.versionBcd = static_cast<uint8_t>(ver.major << 4 | ver.minor / 10);
      }
      k.Number("total_pages", 0xFFFF, e.totalPages);
      k.Number("free_pages", 0xFFFF, e.freePages);
      if (e.freePages > e.totalPages) k.Fail("free_pages", "more free pages than pages");
      // The file says whether the call works and the field says whether it fails, hence the
      // negation. With the key absent the call works.
      e.versionFails = !k.Flag("version_call", true);
      e.pagesFail = !k.Flag("pages_call", true);
      f.ems = e;
    }
  }
  {
    Keys k(ini, "video", error);
    if (auto v = k.Text("vesa")) {
      std::optional<Version> ver;
      k.VersionOf("vesa", ver);
      f.video.vesa = true;
      // ParseVersion gives the minor part in hundredths and this field wants tenths: "1.2" arrives
      // as 1 and 20 and is stored as 1 and 2.
      if (ver) f.video.vesaVersion = {ver->major, static_cast<uint8_t>(ver->minor / 10)};
      k.Number("vesa_memory", 0xFFFF, f.video.vesaMemory);
      if (auto oem = k.Text("vesa_oem")) {
        if (oem->size() > 200) k.Fail("vesa_oem", "at most 200 characters");
        f.video.vesaOem = *oem;
      }
      if (k.Text("vesa_mode")) {
        uint16_t mode = 0;
        k.Number("vesa_mode", 0xFFFF, mode);
        f.video.vesaMode = mode;
      }
      if (k.Text("vesa_block")) {
        FarPointer at;
        k.Pointer("vesa_block", at);
        f.video.vesaBlock = at;
      }
    } else if (k.Text("vesa_block")) {
      k.Fail("vesa_block", "the information block of a VESA BIOS: give vesa= too");
    }
    if (k.Text("ega_memory")) {
      uint8_t code = 0;
      k.Number("ega_memory", 0xFF, code);
      f.video.egaMemory = code;
    }
    k.Number("mode", 0xFF, f.video.mode);
  }
  {
    Keys k(ini, "bda", error);
    for (const char* key : {"com", "lpt"}) {
      auto v = k.Text(key);
      if (!v) continue;
      std::vector<std::string> parts = Split(*v, ',');
      // The key is a plain char pointer, so it is made a string first: comparing it directly with
      // "com" would compare addresses.
      auto& ports = std::string(key) == "com" ? f.com : f.lpt;
      if (parts.size() > 4) k.Fail(key, "at most four port addresses");
      for (size_t i = 0; i < parts.size() && i < 4; ++i) {
        uint32_t port = 0;
        // Ports are hex even without 0x, so "3F8,2F8" is read as 3F8h and 2F8h. Positions beyond
        // the list keep their defaults.
        if (!ParseHex(parts[i], 0xFFFF, port)) k.Fail(key, "expected port addresses in hex");
        ports[i] = static_cast<uint16_t>(port);
      }
    }
    if (k.Text("memory_kb")) {
      uint16_t kb = 0;
      k.Number("memory_kb", 640, kb);
      f.memoryKb = kb;
    }
  }
  {
    Keys k(ini, "mouse", error);
    if (k.Present()) {
      MouseFacts m;
      k.Number("buttons", 0xFFFF, m.resetBx);
      if (auto v = k.Text("version")) {
        // "8.20": BH 8, BL 20h, as the driver gives its version.
        std::vector<std::string> parts = Split(*v, '.');
        uint64_t major = 0;
        uint32_t minor = 0;
        std::array<uint8_t, 4> info{};
        // The two halves use different bases: the major part is decimal and the minor part hex, so
        // "8.20" gives the bytes 8 and 20h, which is 32.
        if (parts.size() != 2 || !ParseDecimal(parts[0], 0xFF, major) || !ParseHex(parts[1], 0xFF, minor))
          k.Fail("version", "expected a version such as 8.20");
        info[0] = static_cast<uint8_t>(major);
        info[1] = static_cast<uint8_t>(minor);
        k.Number("type", 0xFF, info[2]);
        k.Number("irq", 0xFF, info[3]);
        // The version is checked even when version_call is off, but then m.info is not filled.
        // Type and irq count only along with a version, since they are bytes 2 and 3 of the same
        // array.
        if (k.Flag("version_call", true)) m.info = info;
      }
      f.mouse = m;
    }
  }
  {
    Keys k(ini, "netbios", error);
    if (k.Present()) {
      Bytes status;
      std::string hex;
      // Collects only the digits, so "00 1A", "00-1A" and "001A" mean the same. Separators are not
      // checked for position, only the total number of digits is.
      for (char c : k.Text("status").value_or("")) {
        if (IsHex(c)) hex += c;
        else if (c != ' ' && c != '-' && c != ':') k.Fail("status", "expected hex bytes");
      }
      if (hex.size() % 2 != 0 || hex.size() > 2 * 348) k.Fail("status", "expected whole bytes, at most 348");
      // Takes digits in pairs. The test on i + 1 keeps an odd last digit, already reported above,
      // from being read as half a byte. A section without status gives an empty block, which still
      // differs from no section at all.
      for (size_t i = 0; i + 1 < hex.size(); i += 2)
        status.push_back(static_cast<uint8_t>(std::strtoul(hex.substr(i, 2).c_str(), nullptr, 16)));
      f.netbiosStatus = status;
    }
  }
  {
    Keys k(ini, "ndis", error);
    if (k.Present()) {
      NdisFacts n;
      std::optional<Version> ver;
      k.VersionOf("version", ver);
      if (ver) n.version = *ver;
      k.Number("irq", 0xFFFF, n.irq);
      if (auto d = k.Text("description")) {
        if (d->size() > 511) k.Fail("description", "at most 511 characters");
        n.description = *d;
      }
      if (auto p = k.Text("protocol_ini")) {
        if (p->size() > 258) k.Fail("protocol_ini", "at most 258 characters");
        n.protocolIniDirectory = *p;
      }
      k.Pointer("chain", n.chain);
      if (!f.hasImage && k.Text("chain")) k.Fail("chain", "only a station with memory.bin gives it");
      f.ndis = n;
    }
  }
  {
    Keys k(ini, "netware", error);
    // The presence of the section is the default: an empty [netware] turns IPX on, and ipx= inside
    // it can turn it off.
    f.ipx = k.Flag("ipx", k.Present());
  }
  {
    // Opens [dos] a second time, because the stacker pointer belongs to f itself and not to f.dos.
    Keys k(ini, "dos", error);
    k.Pointer("stacker", f.stackerDriver);
    if (!f.hasImage && k.Text("stacker")) k.Fail("stacker", "only a station with memory.bin gives it");
  }
}

}  // namespace

// Returns true only when a version was stored. An absent key returns false without reporting an
// error, and out is unchanged in that case and for a malformed value.
bool ReadVersionKey(IniKeys& keys, const std::string& key, std::optional<Version>& out) {
  auto v = keys.Text(key);
  if (!v) return false;
  Version ver;
  if (!ParseVersion(*v, ver)) return keys.Fail(key, "expected a version such as 6.22");
  out = ver;
  return true;
}

// The minor part is kept in hundredths, so one digit is multiplied by ten: "6.2" and "6.20" both
// give 20, while "3.05" gives 5. The dot is required, so "6" is refused, and so is "6.2.1", whose
// remainder "2.1" is too long.
bool ParseVersion(const std::string& text, Version& out) {
  size_t dot = text.find('.');
  uint64_t major = 0, minor = 0;
  if (dot == std::string::npos || !ParseDecimal(text.substr(0, dot), 0xFF, major)) return false;
  std::string digits = text.substr(dot + 1);
  if (digits.empty() || digits.size() > 2 || !ParseDecimal(digits, 99, minor)) return false;
  if (digits.size() == 1) minor *= 10;
  out = {static_cast<uint8_t>(major), static_cast<uint8_t>(minor)};
  return true;
}

bool ParseFarPointer(const std::string& text, FarPointer& out) {
  size_t colon = text.find(':');
  uint32_t seg = 0, off = 0;
  if (colon == std::string::npos || !ParseHex(text.substr(0, colon), 0xFFFF, seg) ||
      !ParseHex(text.substr(colon + 1), 0xFFFF, off))
    return false;
  // The offset comes first in FarPointer, the reverse of the written order: "F000:E000" gives
  // offset E000h and segment F000h. Swapping these two would still compile.
  out = {static_cast<uint16_t>(off), static_cast<uint16_t>(seg)};
  return true;
}

// The caller passes an empty error: any text already in it makes the result false even when every
// value is good. When false is returned, facts may be partly filled and should not be used.
bool ReadMachineFacts(const IniFile& ini, const std::array<uint32_t, 26>& driveKinds,
                      bool hasImage, MachineFacts& facts, std::string& error) {
  facts = MachineFacts{};
  // Set after the reset and before the readers, because ReadDos, ReadBios and
  // ReadDevicesAndDrivers decide by it which keys are required or refused.
  facts.hasImage = hasImage;
  if (hasImage) {
    // The image is the memory: a description of it would not be what the programs see.
    for (const char* name : {"mcb", "devices", "vectors"}) {
      const IniSection* s = ini.Section(name);
      if (!s || s->entries.empty()) continue;
      error = ini.Where(name, s->entries.front().first) + ": [" + name +
              "] describes memory, but memory.bin is used as it is";
      return false;
    }
  }
  ReadDos(ini, facts, error);
  ReadWindows(ini, facts, error);
  ReadBios(ini, facts, error);
  ReadDisks(ini, facts, error);
  ReadCds(ini, driveKinds, facts, error);
  ReadDevicesAndDrivers(ini, facts, error);
  if (!error.empty()) return false;
  // Has to follow ReadCds, which fills the flags looked at here. With drives up to C in use the
  // result is 5 (E), and with H in use (i = 7) it is 8. A lastdrive given in the file is kept even
  // if a drive beyond it has flags.
  if (facts.dos.lastDrive == 0) {
    // DOS gives at least five letters, and every letter in use.
    facts.dos.lastDrive = 5;
    for (int i = 0; i < 26; ++i)
      if (facts.cds[i].flags != 0 && i + 1 > facts.dos.lastDrive) facts.dos.lastDrive = static_cast<uint8_t>(i + 1);
  }
  return true;
}

}  // namespace platform::dos
