// DMIAPI32.DLL (and DMIAPI.DLL of a win31 station) of a simulated station: the DMI service
// layer over a MIF database, from [libraries] DMIAPI32 (DMIAPI) and [dmi]
// (docs/station-format.md). DmiInvoke checks the command
// block, writes its answer into the caller's confirm buffer (never past the length the block
// gives), writes the confirm count and the status into the block and returns; the response
// callback then comes from another thread (Clock::Deliver).
#include <algorithm>
#include <cctype>
#include <map>
#include <optional>

#include "platform/address_space.h"
#include "platform/clock.h"
#include "platform/crt.h"
#include "platform/dmi.h"
#include "platform/files.h"
#include "platform/station/confined_open.h"
#include "platform/station/mif.h"
#include "platform/station/sim_core.h"
#include "platform/station/sim_services.h"
#include "platform/station/station_file.h"

namespace platform {
namespace {

constexpr size_t kMaxDatabase = 16 << 20;  // a MIF larger than this is not read

using namespace dmi;

// What the layer answers besides success (documented with the station format).
enum : uint32_t {
  kErrComponentNotFound = 0x0100,
  kErrGroupNotFound = 0x0101,
  kErrUnknownCommand = 0x0200,
  kErrCommandLength = 0x0201,
  kErrHandle = 0x0202,
  kErrConfirmBuffer = 0x0203,
  kErrCallback = 0x0204,
  kErrIllegalLevel = 0x0208,
  kErrBufferTooSmall = 0x0209,
};

// Lays out one answer in the confirm buffer: fixed records from the start, the data that
// they point at behind them. Nothing is written unless the whole answer fits.
class Answer {
 public:
  Answer(uint8_t* buffer, uint32_t length) : buffer_(buffer), length_(length) {}
  uint32_t length() const { return length_; }
  // Reserves `size` bytes of data; their offset, or nullopt when they do not fit.
  std::optional<uint32_t> Take(uint64_t size) {
    if (used_ + size > length_) return std::nullopt;
    const uint32_t at = static_cast<uint32_t>(used_);
    used_ += size;
    return at;
  }
  void Word(uint32_t offset, uint32_t value) { Put32(buffer_ + offset, value); }
  // A counted string: its offset, or 0 when it does not fit (the caller checked the size).
  uint32_t Counted(const std::string& text) {
    auto at = Take(4 + text.size());
    if (!at) return 0;
    Word(*at, static_cast<uint32_t>(text.size()));
    std::copy(text.begin(), text.end(), buffer_ + *at + 4);
    return *at;
  }
  void Bytes(uint32_t offset, const uint8_t* data, size_t size) {
    std::copy(data, data + size, buffer_ + offset);
  }

 private:
  uint8_t* buffer_;
  uint32_t length_;
  uint64_t used_ = 0;
};

uint64_t CountedSize(const std::string& s) { return 4 + s.size(); }

// The bytes of a value in a "get first row" answer.
uint64_t ValueSize(const MifAttribute& a, const MifValue& v) {
  switch (a.type) {
    case kMifCounter64:
    case kMifInteger64:
      return 8;
    case kMifOctetString:
    case kMifDisplayString:
      return CountedSize(v.text);
    case kMifDate:
      return 28;
    default:
      return 4;
  }
}

struct DmiSettings {
  std::string level = "1.1";
  std::string implementation = "Station DMI Service Layer V1.1";
  bool answers = true;
  std::map<uint32_t, bool> answersFor;
  std::map<uint32_t, uint32_t> status, refuse;
  std::vector<std::string> missing;  // exports the library lacks
  uint32_t levelCheck = 0;           // what every command block begins with
};

class SimDmi : public DmiLibrary {
 public:
  SimDmi(Clock& clock, DmiSettings settings, MifDatabase db)
      : clock_(clock), settings_(std::move(settings)) {
    // Component 1 is the layer itself; the database's components follow.
    MifComponent self;
    self.name = "DMI Service Layer";
    MifGroup id;
    id.name = "ComponentID";
    id.className = "DMTF|ComponentID|001";
    id.id = 1;
    const char* names[] = {"Manufacturer", "Product", "Version"};
    const std::string values[] = {"KVX", settings_.implementation, settings_.level};
    std::vector<MifValue> row;
    for (uint32_t i = 0; i < 3; ++i) {
      MifAttribute a;
      a.id = i + 1;
      a.name = names[i];
      a.type = kMifDisplayString;
      a.maxSize = 64;
      a.value.present = true;
      a.value.text = values[i].substr(0, 64);
      row.push_back(a.value);
      id.attributes.push_back(std::move(a));
    }
    id.rows.push_back(std::move(row));
    self.groups.push_back(std::move(id));
    components_.push_back(std::move(self));
    for (auto& c : db.components) components_.push_back(std::move(c));
  }

  bool HasExport(std::string_view name) override {
    return name == "DmiInvoke" &&
           std::find(settings_.missing.begin(), settings_.missing.end(), name) ==
               settings_.missing.end();
  }

  uint32_t DmiInvoke(std::span<uint8_t, kDmiCommandBlockSize> span) override {
    uint8_t* block = span.data();
    if (Get32(block + kLevelCheckAt) != settings_.levelCheck) return kErrIllegalLevel;
    const uint32_t command = Get32(block + kCommandAt);
    if (auto r = settings_.refuse.find(command); r != settings_.refuse.end()) return r->second;
    const uint32_t needed = NeededLength(command);
    if (needed == 0) return kErrUnknownCommand;
    const uint32_t length = Get32(block + kLengthAt);
    if (length < needed || length > kDmiCommandBlockSize) return kErrCommandLength;

    Callback32 callback = nullptr;
    const uint32_t handle = Get32(block + kHandleAt);
    if (command == kDmiRegister) {
      callback = AddressSpace::FindCallback(Get32(block + kArgument1At));
      if (!callback) return kErrCallback;
    } else {
      auto it = handles_.find(handle);
      if (it == handles_.end()) return kErrHandle;
      callback = it->second;
    }

    uint32_t count = 0, status = 0;
    if (command == kDmiUnregister) {
      handles_.erase(handle);
    } else {
      const uint32_t confirmLength = Get32(block + kConfirmLengthAt);
      uint8_t* confirm = AddressSpace::Find(Get32(block + kConfirmAt), confirmLength);
      if (!confirm || confirmLength == 0) return kErrConfirmBuffer;
      Answer answer(confirm, confirmLength);
      status = Run(command, block, answer, count);
      if (command == kDmiRegister && status == 0) {
        handles_[nextHandle_] = callback;
        Put32(confirm + 8, nextHandle_++);
      }
    }
    if (auto s = settings_.status.find(command); s != settings_.status.end()) status = s->second;
    Put32(block + kConfirmCountAt, count);
    Put32(block + kStatusAt, status);

    bool answers = settings_.answers;
    if (auto a = settings_.answersFor.find(command); a != settings_.answersFor.end())
      answers = a->second;
    if (answers) {
      const uint32_t commandHandle = Get32(block + kCommandHandleAt);
      clock_.Deliver([callback, commandHandle] { callback(commandHandle); });
    }
    return 0;
  }

 private:
  // The block must reach past the command's last argument.
  static uint32_t NeededLength(uint32_t command) {
    switch (command) {
      case kDmiRegister:
        return 68;
      case kDmiUnregister:
        return 64;
      case kDmiListComponents:
        return 68;
      case kDmiListGroup:
        return 72;
      case kDmiListAttributes:
        return 76;
      case kDmiGetFirstRow:
        return 84;
      default:
        return 0;
    }
  }

  uint32_t Run(uint32_t command, const uint8_t* block, Answer& answer, uint32_t& count) {
    const uint32_t componentId = Get32(block + kArgument1At);
    if (command == kDmiRegister) return Register(answer, count);
    if (command == kDmiListComponents) return ListComponents(componentId, answer, count);
    if (componentId == 0 || componentId > components_.size()) return kErrComponentNotFound;
    const MifComponent& c = components_[componentId - 1];
    const uint32_t groupId = Get32(block + kArgument2At);
    const MifGroup* group = nullptr;
    for (const auto& g : c.groups)
      if (g.id == groupId) group = &g;
    if (!group) return kErrGroupNotFound;
    if (command == kDmiListGroup) return ListGroup(*group, answer, count);
    if (command == kDmiListAttributes) return ListAttributes(*group, Get32(block + kArgument3At), answer, count);
    return GetFirstRow(componentId, *group, answer, count);
  }

  // 0: level offset, 4: implementation offset, 8: management handle (written on success).
  uint32_t Register(Answer& a, uint32_t& count) {
    if (16 + CountedSize(settings_.level) + CountedSize(settings_.implementation) > a.length())
      return kErrBufferTooSmall;
    a.Take(16);
    a.Word(0, a.Counted(settings_.level));
    a.Word(4, a.Counted(settings_.implementation));
    count = 1;
    return 0;
  }

  // 28-byte records: +0 id, +8 name offset, +12 class count, +16 class list offset; the list
  // holds 8-byte entries (group id, class offset). As many whole components as fit.
  uint32_t ListComponents(uint32_t from, Answer& a, uint32_t& count) {
    std::vector<uint32_t> ids;
    uint64_t total = 0;
    for (uint32_t id = std::max<uint32_t>(from, 1); id <= components_.size(); ++id) {
      const MifComponent& c = components_[id - 1];
      uint64_t size = 28 + CountedSize(c.name) + 8 * c.groups.size();
      for (const auto& g : c.groups) size += CountedSize(g.className);
      if (total + size > a.length()) break;
      total += size;
      ids.push_back(id);
    }
    if (ids.empty() && from <= components_.size()) return kErrBufferTooSmall;
    a.Take(28 * ids.size());
    for (size_t i = 0; i < ids.size(); ++i) {
      const MifComponent& c = components_[ids[i] - 1];
      const uint32_t record = static_cast<uint32_t>(28 * i);
      a.Word(record, ids[i]);
      a.Word(record + 8, a.Counted(c.name));
      a.Word(record + 12, static_cast<uint32_t>(c.groups.size()));
      const uint32_t list = *a.Take(8 * c.groups.size());
      a.Word(record + 16, list);
      for (size_t g = 0; g < c.groups.size(); ++g) {
        a.Word(list + static_cast<uint32_t>(8 * g), c.groups[g].id);
        a.Word(list + static_cast<uint32_t>(8 * g) + 4, a.Counted(c.groups[g].className));
      }
    }
    count = static_cast<uint32_t>(ids.size());
    return 0;
  }

  // One 28-byte record: +0 id, +4 name offset, +8 class offset, +12 description offset,
  // +16 attribute count, +20 key count, +24 key list offset (4-byte attribute ids).
  uint32_t ListGroup(const MifGroup& g, Answer& a, uint32_t& count) {
    const uint64_t size = 28 + CountedSize(g.name) + CountedSize(g.className) +
                          CountedSize(g.description) + 4 * g.keys.size();
    if (size > a.length()) return kErrBufferTooSmall;
    a.Take(28);
    a.Word(0, g.id);
    a.Word(4, a.Counted(g.name));
    a.Word(8, a.Counted(g.className));
    a.Word(12, a.Counted(g.description));
    a.Word(16, static_cast<uint32_t>(g.attributes.size()));
    a.Word(20, static_cast<uint32_t>(g.keys.size()));
    const uint32_t keys = *a.Take(4 * g.keys.size());
    a.Word(24, keys);
    for (size_t i = 0; i < g.keys.size(); ++i) a.Word(keys + static_cast<uint32_t>(4 * i), g.keys[i]);
    count = 1;
    return 0;
  }

  // 28-byte records from the attribute `from` on (0: the first): +0 id, +4 name offset,
  // +8 description offset, +12 string size, +16 type, +20 enumeration count, +24 enumeration
  // list offset; the list holds 8-byte entries (value, text offset). As many as fit.
  uint32_t ListAttributes(const MifGroup& g, uint32_t from, Answer& a, uint32_t& count) {
    std::vector<const MifAttribute*> shown;
    uint64_t total = 0;
    for (const auto& attr : g.attributes) {
      if (attr.id < from) continue;
      uint64_t size = 28 + CountedSize(attr.name) + CountedSize(attr.description) +
                      8 * attr.enumeration.size();
      for (const auto& e : attr.enumeration) size += CountedSize(e.second);
      if (total + size > a.length()) break;
      total += size;
      shown.push_back(&attr);
    }
    a.Take(28 * shown.size());
    for (size_t i = 0; i < shown.size(); ++i) {
      const MifAttribute& attr = *shown[i];
      const uint32_t record = static_cast<uint32_t>(28 * i);
      a.Word(record, attr.id);
      a.Word(record + 4, a.Counted(attr.name));
      a.Word(record + 8, a.Counted(attr.description));
      a.Word(record + 12, attr.maxSize);
      a.Word(record + 16, attr.type);
      a.Word(record + 20, static_cast<uint32_t>(attr.enumeration.size()));
      const uint32_t list = *a.Take(8 * attr.enumeration.size());
      a.Word(record + 24, list);
      for (size_t e = 0; e < attr.enumeration.size(); ++e) {
        const uint32_t entry = list + static_cast<uint32_t>(8 * e);
        a.Word(entry, static_cast<uint32_t>(attr.enumeration[e].first));
        a.Word(entry + 4, a.Counted(attr.enumeration[e].second));
      }
    }
    count = static_cast<uint32_t>(shown.size());
    return 0;
  }

  // Every row of the group, row after row, as many whole rows as fit. 0: component id,
  // 4: group id, 8: rows answered, 12: attribute records; from 16, 16-byte records: +0 row
  // number, +4 attribute id, +8 type, +12 value offset. An attribute without a value in a row
  // is left out of it.
  uint32_t GetFirstRow(uint32_t componentId, const MifGroup& g, Answer& a, uint32_t& count) {
    if (a.length() < 16) return kErrBufferTooSmall;
    size_t rows = 0, records = 0;
    uint64_t recordBytes = 0, valueBytes = 0;
    for (const auto& row : g.rows) {
      uint64_t r = 0, v = 0;
      size_t n = 0;
      for (size_t i = 0; i < row.size() && i < g.attributes.size(); ++i) {
        if (!row[i].present) continue;
        r += 16;
        v += ValueSize(g.attributes[i], row[i]);
        ++n;
      }
      if (16 + recordBytes + r + valueBytes + v > a.length()) break;
      recordBytes += r;
      valueBytes += v;
      records += n;
      ++rows;
    }
    a.Take(16 + recordBytes);
    a.Word(0, componentId);
    a.Word(4, g.id);
    a.Word(8, static_cast<uint32_t>(rows));
    a.Word(12, static_cast<uint32_t>(records));
    uint32_t record = 16;
    for (size_t r = 0; r < rows; ++r) {
      const auto& row = g.rows[r];
      for (size_t i = 0; i < row.size() && i < g.attributes.size(); ++i) {
        if (!row[i].present) continue;
        const MifAttribute& attr = g.attributes[i];
        a.Word(record, static_cast<uint32_t>(r + 1));
        a.Word(record + 4, attr.id);
        a.Word(record + 8, attr.type);
        a.Word(record + 12, PutValue(a, attr, row[i]));
        record += 16;
      }
    }
    count = static_cast<uint32_t>(records);
    return 0;
  }

  static uint32_t PutValue(Answer& a, const MifAttribute& attr, const MifValue& v) {
    uint8_t bytes[28] = {};
    switch (attr.type) {
      case kMifOctetString:
      case kMifDisplayString:
        return a.Counted(v.text);
      case kMifCounter64:
      case kMifInteger64: {
        const uint64_t n = static_cast<uint64_t>(v.number);
        Put32(bytes, static_cast<uint32_t>(n));
        Put32(bytes + 4, static_cast<uint32_t>(n >> 32));
        break;
      }
      case kMifDate:
        std::copy_n(v.text.begin(), std::min<size_t>(v.text.size(), 28), bytes);
        break;
      default:
        Put32(bytes, static_cast<uint32_t>(v.number));
        break;
    }
    const uint64_t size = ValueSize(attr, v);
    const uint32_t at = *a.Take(size);
    a.Bytes(at, bytes, size);
    return at;
  }

  Clock& clock_;
  DmiSettings settings_;
  std::vector<MifComponent> components_;  // id n at n - 1
  std::map<uint32_t, Callback32> handles_;  // registered management applications
  uint32_t nextHandle_ = 1;
};

// A database named by its station path, through the station's files.
bool ReadDatabase(Files& files, const std::string& path, std::string& text, std::string& error) {
  auto stream = files.Open(path, "rb");
  if (!stream) {
    error = path + ": the DMI database cannot be opened";
    return false;
  }
  char chunk[65536];
  for (;;) {
    const size_t n = stream->Read(chunk, 1, sizeof chunk);
    text.append(chunk, n);
    if (text.size() > kMaxDatabase) {
      error = path + ": the DMI database is larger than 16 MB";
      return false;
    }
    if (n < sizeof chunk) break;
  }
  if (stream->Error()) {
    error = path + ": the DMI database cannot be read";
    return false;
  }
  return true;
}

// "0x305" or "773" after a key's prefix.
bool CommandCode(const std::string& key, size_t prefix, uint32_t& code) {
  int64_t v = 0;
  if (!ParseIniNumber(key.substr(prefix), v) || v < 0 || v > 0xFFFFFFFFll) return false;
  code = static_cast<uint32_t>(v);
  return true;
}

bool ReadSettings(const IniFile& ini, DmiSettings& s, std::string& error) {
  const IniSection* section = ini.Section("dmi");
  if (!section) return true;
  section->AcceptAll();  // each key is one of [dmi], or the station does not load
  for (const auto& entry : section->entries) {
    const std::string& key = entry.first;
    const std::string& value = entry.second;
    const std::string where = ini.Where("dmi", key) + ": " + key;
    std::string lower;
    for (char c : key) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    auto answersWord = [&](bool& out) {
      if (crt::EqualNoCase(value, "thread")) out = true;
      else if (crt::EqualNoCase(value, "never")) out = false;
      else return false;
      return true;
    };
    uint32_t code = 0;
    if (lower == "database") {
      continue;
    } else if (lower == "level") {
      s.level = value;
    } else if (lower == "implementation") {
      s.implementation = value;
    } else if (lower == "callback") {
      if (!answersWord(s.answers)) {
        error = where + ": expected thread or never";
        return false;
      }
    } else if (lower.rfind("callback.", 0) == 0 && CommandCode(lower, 9, code)) {
      bool answers = true;
      if (!answersWord(answers)) {
        error = where + ": expected thread or never";
        return false;
      }
      s.answersFor[code] = answers;
    } else if ((lower.rfind("status.", 0) == 0 && CommandCode(lower, 7, code)) ||
               (lower.rfind("refuse.", 0) == 0 && CommandCode(lower, 7, code))) {
      int64_t v = 0;
      if (!ParseIniNumber(value, v) || v < 0 || v > 0xFFFFFFFFll) {
        error = where + ": expected a 32-bit number";
        return false;
      }
      (lower[0] == 's' ? s.status : s.refuse)[code] = static_cast<uint32_t>(v);
    } else if (lower == "missing") {
      size_t start = 0;
      while (start <= value.size()) {
        size_t comma = value.find(',', start);
        if (comma == std::string::npos) comma = value.size();
        std::string name(TrimBlanks(std::string_view(value).substr(start, comma - start)));
        if (!name.empty()) s.missing.push_back(name);
        start = comma + 1;
      }
    } else {
      error = where + ": unknown key of [dmi]";
      return false;
    }
  }
  return true;
}

}  // namespace

bool CheckSimDmiSettings(const IniFile& ini, std::string& error) {
  DmiSettings settings;
  ini.Get("dmi", "database");
  return ReadSettings(ini, settings, error);
}

std::shared_ptr<Library> MakeSimDmi(const SimContext& ctx, uint32_t levelCheck, std::string& error) {
  DmiSettings settings;
  settings.levelCheck = levelCheck;
  if (!ReadSettings(ctx.ini, settings, error)) return nullptr;
  std::string text, file;
  if (std::optional<std::string> path = ctx.ini.Get("dmi", "database")) {
    file = *path;
    if (!ReadDatabase(ctx.files, file, text, error)) {
      error = ctx.ini.Where("dmi", "database") + ": " + error;
      return nullptr;
    }
  } else {
    // The station's own database beside station.ini.
    bool exists = false;
    const UniqueFd station = OpenStationFolder(ctx.directory);
    if (ReadStationFile(station.get(), "dmi.mif", text, exists, error, kMaxDatabase,
                        " (a file of at most 16 MB)")) {
      file = "dmi.mif";
    } else if (exists) {
      return nullptr;
    }
  }
  MifDatabase db;
  if (!file.empty() && !ParseMif(text, file, db, error)) return nullptr;
  return std::make_shared<SimDmi>(ctx.clock, std::move(settings), std::move(db));
}

}  // namespace platform
