// The libraries of a simulated station, from [libraries] and the sections of each library:
//   KERNEL32.DLL  always; exports GetDiskFreeSpaceExA when [libraries] GetDiskFreeSpaceEx=yes
//                 (default: yes on Windows NT, no on Windows 95)
//   MPR.DLL       always, unless MPR=no
//   OLE32.DLL     always, unless OLE32=no (the object services cannot start without it)
//   KSTHK32.DLL   KSTHK32=yes; answers from [compaq]
//   WNASPI32.DLL  WNASPI32=yes (default); adapters and devices from [aspi]
//   CALWIN32.DLL  CALWIN32=yes, or [network] netware_server given
//   DMIAPI32.DLL  DMIAPI32=yes, or DMIAPI32=<folder> to have it only there (loaded by its
//                 full path); its service layer from [dmi] (sim_dmi.cpp)
// and on a win31 station instead:
//   KSDLL16.DLL   KSDLL16=yes (default); Compaq answers from [compaq]
//   DMIAPI.DLL    DMIAPI=yes: the 16-bit DMI service layer, from [dmi] as DMIAPI32's
//   NWCALLS.DLL, NWIPXSPX.DLL, NETAPI.DLL  always; answers from [netware] and [lanman]
// Every other name is missing.
#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <vector>

#include "platform/clock.h"
#include "platform/dmi.h"
#include "platform/station/sim_paths.h"
#include "platform/station/sim_services.h"
#include "platform/win16_libraries.h"

namespace platform {
namespace {

// Folds case for ASCII letters. The sizes are compared first because std::equal reads as many
// characters from `b` as `a` has. The casts matter since tolower is undefined for a negative char.
bool SameText(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

// Strips blanks and tabs only; text made of nothing else gives an empty string.
std::string Trim(std::string_view s) {
  size_t b = s.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  size_t e = s.find_last_not_of(" \t");
  return std::string(s.substr(b, e - b + 1));
}

// Keeps empty fields so that positions hold: "0,,X" gives "0", "" and "X". The result has at least
// one part, even for empty text, and ReadAspi relies on that when it looks at f[0].
std::vector<std::string> SplitList(std::string_view s) {
  std::vector<std::string> parts;
  size_t start = 0;
  // The test is <= so that a trailing comma yields its empty last field: for "a," the second round
  // starts at 2, equal to the size, and adds "".
  while (start <= s.size()) {
    size_t comma = s.find(',', start);
    if (comma == std::string_view::npos) comma = s.size();
    parts.push_back(Trim(s.substr(start, comma - start)));
    start = comma + 1;
  }
  return parts;
}

// yes/no keys; absent gives `fallback`.
bool ReadFlag(const IniFile& ini, std::string_view section, std::string_view key, bool fallback,
              bool& out, std::string& error) {
  // Set before the lookup, so `out` holds the fallback for an absent key and also after an error.
  out = fallback;
  std::optional<std::string> v = ini.Get(section, key);
  if (!v) return true;
  if (SameText(*v, "yes")) {
    out = true;
  } else if (SameText(*v, "no")) {
    out = false;
  } else {
    error = ini.Where(section, key) + ": " + std::string(key) + ": expected yes or no";
    return false;
  }
  return true;
}

bool ReadNumber(const IniFile& ini, std::string_view section, std::string_view key,
                uint32_t maxValue, uint32_t& out, std::string& error) {
  // An absent key leaves `out` as the caller set it, so the caller's initial value is the default.
  std::optional<std::string> v = ini.Get(section, key);
  if (!v) return true;
  std::string t = Trim(*v);
  uint32_t value = 0;
  // Nine digits at most keeps the value at 999999999 or below, which fits 32 bits and cannot make
  // stoul throw. Signs and inner blanks are refused; leading zeros count towards the nine.
  bool ok = !t.empty() && t.size() <= 9 &&
            std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; });
  if (ok) value = static_cast<uint32_t>(std::stoul(t));
  if (!ok || value > maxValue) {
    error = ini.Where(section, key) + ": " + std::string(key) + ": expected a number up to " +
            std::to_string(maxValue);
    return false;
  }
  out = value;
  return true;
}

class ExportTable {
 public:
  void Add(std::string name) { names_.push_back(std::move(name)); }
  bool Has(std::string_view name) const {
    return std::find(names_.begin(), names_.end(), name) != names_.end();
  }

 private:
  std::vector<std::string> names_;  // exported names compare with case, as GetProcAddress
};

// Answers only whether a name is exported; it carries no calls of its own. KERNEL32, MPR and OLE32
// are made of it.
class PlainLibrary : public Library {
 public:
  explicit PlainLibrary(ExportTable exports) : exports_(std::move(exports)) {}
  bool HasExport(std::string_view name) override { return exports_.Has(name); }

 private:
  ExportTable exports_;
};

// Events whose time passes on the station clock; a pending request attaches its completion
// to the event it will signal, and a wait runs the completions that fall due.
class SimEvent : public Event {
 public:
  // The clock is held by reference and must outlive the event.
  SimEvent(Clock& clock, bool manualReset, bool initialState)
      : clock_(clock), manual_(manualReset), signalled_(initialState) {}
  void Set() override { signalled_ = true; }
  void Reset() override { signalled_ = false; }
  // Each round runs what is due, tests the signal, tests the timeout, then sleeps to the nearer of
  // the timeout and the next completion. With a timeout of 1000 and a completion due in 300, it
  // sleeps 300, runs it and returns WAIT_OBJECT_0 if that set the event. A timeout of 0 still runs
  // due completions and tests the signal once.
  uint32_t Wait(uint32_t milliseconds) override {
    const uint32_t start = clock_.GetTickCount();
    for (;;) {
      RunDue();
      if (signalled_) {
        // An auto-reset event is used up by the wait that sees it; a manual one stays signalled
        // until Reset.
        if (!manual_) signalled_ = false;
        return WAIT_OBJECT_0;
      }
      // Unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFFF0 and a
      // present tick of 0x10 give 32.
      const uint32_t elapsed = clock_.GetTickCount() - start;
      if (elapsed >= milliseconds) return WAIT_TIMEOUT;
      uint32_t step = milliseconds - elapsed;
      for (const auto& c : completions_) {
        // Read as signed, the distance is positive only for a completion still ahead. One that
        // lies in the past would otherwise look like a huge delay.
        uint32_t due = c.due - clock_.GetTickCount();
        if (static_cast<int32_t>(due) > 0) step = std::min(step, due);
      }
      clock_.Sleep(std::max<uint32_t>(step, 1));
    }
  }
  // The delay counts from now and must stay below 2^31 ms for the signed comparisons to hold. The
  // action runs only inside a Wait on this event; the clock passing the due time elsewhere does
  // not trigger it.
  void AddCompletion(uint32_t delay, std::function<void()> action) {
    completions_.push_back({clock_.GetTickCount() + delay, std::move(action)});
  }

 private:
  void RunDue() {
    // One reading of the clock serves the whole pass, so all entries are judged against the same
    // moment.
    const uint32_t now = clock_.GetTickCount();
    for (size_t i = 0; i < completions_.size();) {
      if (static_cast<int32_t>(now - completions_[i].due) >= 0) {
        // The action is moved out and its entry erased before it runs, so it may add completions
        // to this event without upsetting the loop. The index stays put because the next entry has
        // moved into this place.
        auto action = std::move(completions_[i].action);
        completions_.erase(completions_.begin() + static_cast<long>(i));
        action();
      } else {
        ++i;
      }
    }
  }
  struct Completion {
    uint32_t due;
    std::function<void()> action;
  };
  Clock& clock_;
  bool manual_;
  bool signalled_;
  std::vector<Completion> completions_;
};

// ---- KSTHK32 ----------------------------------------------------------------------------

struct CompaqData {
  // Gates all the other answers: when false, reads give empty text and 0, and a write is refused,
  // whatever the fields below hold.
  bool isCompaq = false;
  std::string assetTag, serial, boardRev, machineName, monitorSerial, monitorDescription;
  bool writeFails = false;
  std::vector<std::string> missing;  // decorated export names the library lacks
};

// Works on shared CompaqData, so an asset tag written through the library is what the next read
// returns, for all who hold the same data.
class SimCompaq : public CompaqLibrary {
 public:
  explicit SimCompaq(std::shared_ptr<CompaqData> data) : data_(std::move(data)) {}
  bool HasExport(std::string_view name) override {
    static const char* const kExports[] = {
        "_cpqIsCompaq@0",       "_cpqGetAssetTag@4",    "_cpqGetSerialNum@4",
        "_cpqGetBoardRev@4",    "_cpqGetMachineName@4", "_cpqWriteAssetTag@4",
        "_cpqGetMonitorInfo@8"};
    // Tested before the fixed list, so a name in `missing` wins. It only hides the export from
    // this query; the method itself would still answer.
    if (std::find(data_->missing.begin(), data_->missing.end(), name) != data_->missing.end())
      return false;
    return std::find(std::begin(kExports), std::end(kExports), name) != std::end(kExports);
  }
  int32_t cpqIsCompaq() override { return data_->isCompaq ? 1 : 0; }
  uint16_t cpqGetAssetTag(std::string& tag) override { return Answer(data_->assetTag, tag); }
  uint16_t cpqGetSerialNum(std::string& s) override { return Answer(data_->serial, s); }
  uint16_t cpqGetBoardRev(std::string& r) override { return Answer(data_->boardRev, r); }
  int32_t cpqGetMachineName(std::string& n) override { return Answer(data_->machineName, n); }
  // A successful write replaces the tag in memory only, with no limit on its length here; the
  // settings it was read from stay as they are.
  int32_t cpqWriteAssetTag(std::string_view tag) override {
    if (!data_->isCompaq || data_->writeFails) return 0;
    data_->assetTag = std::string(tag);
    return 1;
  }
  int32_t cpqGetMonitorInfo(std::string& serial, std::string& description) override {
    // Cleared before the check, so a failed call leaves no earlier text with the caller.
    serial.clear();
    description.clear();
    if (!data_->isCompaq) return 0;
    serial = data_->monitorSerial;
    description = data_->monitorDescription;
    return 1;
  }

 private:
  // A Compaq with no value configured answers 1 with empty text, whereas a station that is not a
  // Compaq answers 0 with empty text. Callers can tell the two apart only by the return value.
  uint16_t Answer(const std::string& value, std::string& out) {
    out.clear();
    if (!data_->isCompaq) return 0;
    out = value;
    return 1;
  }
  std::shared_ptr<CompaqData> data_;
};

// KSDLL16: the same Compaq answers through the 16-bit calls.
class SimKsdll16 : public Ksdll16Library {
 public:
  // Wraps its own SimCompaq around the given data, so the isCompaq gate and the write refusal
  // apply here unchanged.
  explicit SimKsdll16(std::shared_ptr<CompaqData> data) : compaq_(data) {}
  bool HasExport(std::string_view name) override {
    static const char* const kExports[] = {
        "CPQ16ISCOMPAQ",   "CPQ16GETASSETTAG",    "CPQ16GETSERIALNUM", "CPQ16GETBOARDREV",
        "CPQ16GETMACHINENAME", "CPQ16GETMONITORINFO", "CPQ16WRITEASSETTAG", "WINCPUIDSUPPORT",
        "WINCPUID",        "WINCPUIDEXT",         "WINCPUFEATURES",    "WINCPUVENDOR",
        "WIN_GET_CPUID_INFO", "CPUSPEED"};
    // Only this fixed list counts; `missing` holds decorated names and is not consulted.
    return std::find(std::begin(kExports), std::end(kExports), name) != std::end(kExports);
  }
  // The narrowing here and in the calls below loses nothing, since SimCompaq returns only 0 or 1.
  int16_t CPQ16ISCOMPAQ() override { return static_cast<int16_t>(compaq_.cpqIsCompaq()); }
  int16_t CPQ16GETASSETTAG(std::string& t) override { return static_cast<int16_t>(compaq_.cpqGetAssetTag(t)); }
  int16_t CPQ16GETSERIALNUM(std::string& s) override { return static_cast<int16_t>(compaq_.cpqGetSerialNum(s)); }
  int16_t CPQ16GETBOARDREV(std::string& r) override { return static_cast<int16_t>(compaq_.cpqGetBoardRev(r)); }
  int16_t CPQ16GETMACHINENAME(std::string& n) override {
    return static_cast<int16_t>(compaq_.cpqGetMachineName(n));
  }
  int16_t CPQ16GETMONITORINFO(std::string& serial, std::string& description) override {
    return static_cast<int16_t>(compaq_.cpqGetMonitorInfo(serial, description));
  }
  int16_t CPQ16WRITEASSETTAG(std::string_view tag) override {
    return static_cast<int16_t>(compaq_.cpqWriteAssetTag(tag));
  }

 private:
  SimCompaq compaq_;
};

bool ReadCompaq(const IniFile& ini, CompaqData& data, std::string& error) {
  // The mere presence of a [compaq] section makes the station a Compaq; compaq=no turns that off
  // while the other keys may stay.
  if (!ReadFlag(ini, "compaq", "compaq", ini.Section("compaq") != nullptr, data.isCompaq, error))
    return false;
  data.assetTag = ini.Get("compaq", "asset_tag").value_or("");
  data.serial = ini.Get("compaq", "serial_number").value_or("");
  data.boardRev = ini.Get("compaq", "board_revision").value_or("");
  data.machineName = ini.Get("compaq", "product_name").value_or("");
  data.monitorSerial = ini.Get("compaq", "monitor_serial").value_or("");
  data.monitorDescription = ini.Get("compaq", "monitor_description").value_or("");
  bool canWrite = true;
  if (!ReadFlag(ini, "compaq", "write_asset_tag", true, canWrite, error)) return false;
  // The key says whether writing works, the field whether it fails, hence the inversion.
  data.writeFails = !canWrite;
  if (std::optional<std::string> m = ini.Get("compaq", "missing"))
    for (std::string& name : SplitList(*m))
      if (!name.empty()) data.missing.push_back(name);
  return true;
}

// ---- WNASPI32 ---------------------------------------------------------------------------

struct AspiAdapter {
  // The adapter's own id on the bus; a device inquiry sent to this id gets an error even if a
  // target with that number is configured.
  uint8_t scsiId = 7;
  std::string manager = "ASPI for WIN32";
  std::string model;
  bool inquiryFails = false;
};

struct AspiDevice {
  uint8_t type = 0;
  std::string vendor, product, revision;
  bool removable = false;
  uint8_t width = 0;           // bits 5 and 6 of inquiry byte 7
  // Zero completes the command within the send call.
  int32_t delay = 0;           // milliseconds until a pending request completes
  bool neverCompletes = false;
};

class SimAspi : public AspiLibrary {
 public:
  std::vector<AspiAdapter> adapters;
  // A target missing from the map is an empty place on the bus and answers with an error.
  std::map<int, AspiDevice> devices;  // by target id, on every adapter

  bool HasExport(std::string_view name) override {
    return name == "GetASPI32SupportInfo" || name == "SendASPI32Command";
  }
  // Status goes in bits 8 to 15 and the adapter count in the low byte, so one adapter with SS_COMP
  // (1) gives 0x0101. ReadAspi allows at most 8 adapters, so the count cannot spill into the
  // status.
  uint32_t GetASPI32SupportInfo() override {
    if (adapters.empty()) return static_cast<uint32_t>(SS_NO_ADAPTERS) << 8;
    return static_cast<uint32_t>(SS_COMP) << 8 | static_cast<uint32_t>(adapters.size());
  }
  // Works on the raw request block: byte 0 is the command, byte 1 the status, byte 2 the adapter.
  // The status returned is also stored in byte 1, except for a null request, which has no block. A
  // pending command later changes byte 1 through its completion.
  uint32_t SendASPI32Command(std::shared_ptr<AspiRequest> request) override {
    if (!request) return SS_ERR;
    // Finished requests are released at the next send and not by the completion itself, because
    // that runs inside the Wait of an event which the request may be the last to own.
    std::erase_if(pending_, [](const auto& r) { return r->block[1] != SS_PENDING; });
    auto& b = request->block;
    const uint8_t adapter = b[2];
    if (adapter >= adapters.size()) return b[1] = SS_INVALID_HA;
    if (b[0] == SC_HA_INQUIRY) {
      const AspiAdapter& a = adapters[adapter];
      if (a.inquiryFails) return b[1] = SS_ERR;
      b[3] = static_cast<uint8_t>(adapters.size());
      b[9] = a.scsiId;
      // Both texts are cut at 16 bytes and filled with zeros: "ASPI for WIN32" has 14 characters
      // and gets two. A text of 16 or more ends without a terminator.
      PutText(b.data() + 10, 16, a.manager, 0);
      PutText(b.data() + 26, 16, a.model, 0);
      std::fill(b.begin() + 42, b.begin() + 58, 0);
      return b[1] = SS_COMP;
    }
    if (b[0] != SC_EXEC_SCSI_CMD) return b[1] = SS_ERR;
    const uint8_t target = b[8];
    // The buffer length is little-endian in bytes 12 to 15: 0x24, 0, 0, 0 is 36.
    const uint32_t length = static_cast<uint32_t>(b[12]) | static_cast<uint32_t>(b[13]) << 8 |
                            static_cast<uint32_t>(b[14]) << 16 |
                            static_cast<uint32_t>(b[15]) << 24;
    const uint8_t cdbLength = b[21];
    auto it = devices.find(target);
    // Only a 6-byte SCSI INQUIRY (0x12, the first command byte, at 48) is answered. Any other
    // command gets the same error as an absent target or the adapter's own id.
    if (cdbLength != 6 || b[48] != 0x12 || target == adapters[adapter].scsiId ||
        it == devices.end())
      return b[1] = SS_ERR;

    const AspiDevice& dev = it->second;
    // The completion holds the request weakly: the request holds the event that holds the
    // completion, and pending_ keeps the request alive.
    std::weak_ptr<AspiRequest> weak = request;
    // Takes a copy of the device, so a late completion does not depend on the map entry.
    auto complete = [weak, dev, length]() {
      std::shared_ptr<AspiRequest> r = weak.lock();
      if (!r) return;
      // The smaller of the buffer length and the allocation length in the command (byte 52)
      // applies: a buffer of 96 with an allocation of 36 gets 36 bytes. Inquiry then limits this
      // to the real size of the data.
      Inquiry(dev, r->data, std::min<size_t>(length, r->block[52]));
      // The status is written before the event is set, so a woken waiter finds the final status
      // and data.
      r->block[1] = SS_COMP;
      if (r->event && (r->block[3] & SRB_EVENT_NOTIFY)) r->event->Set();
    };
    // Tested before the delay, so `never` wins when a target has both options. No event is needed
    // for this case.
    if (dev.neverCompletes) {
      pending_.push_back(request);  // held until the library goes away
      return b[1] = SS_PENDING;
    }
    if (dev.delay > 0) {
      // A delay needs an event made by SimLibraries::CreateEvent to carry it. Without one, the
      // cast gives null and the command completes at once below.
      if (auto* ev = dynamic_cast<SimEvent*>(request->event.get())) {
        // The completion runs only when the caller waits on this event, so a caller that merely
        // polls the status byte keeps seeing SS_PENDING.
        ev->AddCompletion(static_cast<uint32_t>(dev.delay), complete);
        pending_.push_back(request);
        return b[1] = SS_PENDING;
      }
    }
    // Completing at once still sets the event if notification was asked for, so a caller that
    // waits regardless returns immediately.
    complete();
    return SS_COMP;
  }

 private:
  // Writes exactly `size` bytes, cutting longer text and padding shorter; no terminator is added.
  static void PutText(uint8_t* out, size_t size, const std::string& text, uint8_t pad) {
    for (size_t i = 0; i < size; ++i)
      out[i] = i < text.size() ? static_cast<uint8_t>(text[i]) : pad;
  }
  // Standard inquiry data, at most `size` bytes of it into the caller's buffer.
  static void Inquiry(const AspiDevice& dev, Bytes& data, size_t size) {
    uint8_t inq[56] = {};
    inq[0] = dev.type & 0x1F;
    inq[1] = dev.removable ? 0x80 : 0;
    inq[2] = 2;
    // The additional length counts the bytes after this one: 56 - 5 = 51.
    inq[4] = sizeof inq - 5;
    // A width of 1 gives 0x20 and a width of 3 gives 0x60.
    inq[7] = static_cast<uint8_t>((dev.width & 3) << 5);
    PutText(inq + 8, 8, dev.vendor, ' ');
    // An empty product is filled with zeros, unlike vendor and revision, which become blanks.
    PutText(inq + 16, 16, dev.product, dev.product.empty() ? 0 : ' ');
    PutText(inq + 32, 4, dev.revision, ' ');
    // Three limits: what was asked for, what the buffer holds, and the 56 bytes there are.
    size = std::min({size, data.size(), sizeof inq});
    std::copy_n(inq, size, data.begin());
  }
  std::vector<std::shared_ptr<AspiRequest>> pending_;
};

// [aspi]
//   adapters=1                      host adapters
//   adapter0=7,AHA-2940             SCSI id, identification[, manager id][, fail]
//   target0=0,SEAGATE,ST32550N,0021[,removable][,wide16|wide32][,delay=MS][,never]
bool ReadAspi(const IniFile& ini, SimAspi& aspi, std::string& error) {
  const IniSection* section = ini.Section("aspi");
  // Without the section there are no adapters, and GetASPI32SupportInfo reports SS_NO_ADAPTERS.
  if (!section) return true;
  uint32_t count = 0;
  if (!ReadNumber(ini, "aspi", "adapters", 8, count, error)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    AspiAdapter a;
    const std::string key = "adapter" + std::to_string(i);
    // An adapter within the count but without its own key is still added, with the defaults of
    // AspiAdapter.
    if (std::optional<std::string> v = section->Get(key)) {
      std::vector<std::string> f = SplitList(*v);
      int id = -1;
      // Exactly one digit from 0 to 7 is accepted; "07" or an empty field is an error.
      if (!f[0].empty() && f[0].size() == 1 && f[0][0] >= '0' && f[0][0] <= '7') id = f[0][0] - '0';
      if (id < 0) {
        error = ini.Where("aspi", key) + ": " + key + ": expected a SCSI id 0 to 7 first";
        return false;
      }
      a.scsiId = static_cast<uint8_t>(id);
      if (f.size() > 1) a.model = f[1];
      // From the third field on, "fail" sets the flag and other text becomes the manager id, in
      // any order, the last one winning. An empty field counts as text: "7,AHA-2940,,fail" leaves
      // the manager id empty.
      for (size_t k = 2; k < f.size(); ++k) {
        if (SameText(f[k], "fail"))
          a.inquiryFails = true;
        else
          a.manager = f[k];
      }
    }
    aspi.adapters.push_back(a);
  }
  // Goes through the entries themselves and not the names target0 to target7, so that a key such
  // as target9 is reported instead of passed over.
  for (size_t i = 0; i < section->entries.size(); ++i) {
    const auto& [key, value] = section->entries[i];
    if (key.size() != 7 || !SameText(key.substr(0, 6), "target")) continue;
    section->Accept(i);
    if (key[6] < '0' || key[6] > '7') {
      error = ini.Where("aspi", key) + ": " + key + ": targets are target0 to target7";
      return false;
    }
    std::vector<std::string> f = SplitList(value);
    AspiDevice d;
    uint32_t type = 0;
    // All four fields must be there, though vendor, product and revision may be empty. The type is
    // one or two digits up to 31, since the inquiry data has five bits for it.
    bool ok = f.size() >= 4 && !f[0].empty() && f[0].size() <= 2 &&
              std::all_of(f[0].begin(), f[0].end(), [](char c) { return c >= '0' && c <= '9'; });
    if (ok) type = static_cast<uint32_t>(std::stoul(f[0]));
    if (!ok || type > 31) {
      error = ini.Where("aspi", key) + ": " + key +
              ": expected TYPE,VENDOR,PRODUCT,REVISION with a type 0 to 31";
      return false;
    }
    d.type = static_cast<uint8_t>(type);
    d.vendor = f[1];
    d.product = f[2];
    d.revision = f[3];
    for (size_t k = 4; k < f.size(); ++k) {
      const std::string& o = f[k];
      if (SameText(o, "removable")) {
        d.removable = true;
      } else if (SameText(o, "wide16")) {
        d.width = 1;
      } else if (SameText(o, "wide32")) {
        d.width = 3;
      } else if (SameText(o, "never")) {
        d.neverCompletes = true;
      } else if (o.size() > 6 && SameText(o.substr(0, 6), "delay=") && o.size() <= 12 &&
                 std::all_of(o.begin() + 6, o.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // One to six digits have been checked, so the value is at most 999999: it fits an int and
        // stays far below the limit of AddCompletion.
        d.delay = std::stoi(o.substr(6));
      } else {
        error = ini.Where("aspi", key) + ": " + key + ": unknown option " + o;
        return false;
      }
    }
    // The last character of the key is the target id. If two entries name the same target, the
    // later replaces the earlier.
    aspi.devices[key[6] - '0'] = d;
  }
  return true;
}

// ---- CALWIN32 ---------------------------------------------------------------------------

class SimNetWare : public NetWareLibrary {
 public:
  // Without a server, which happens with CALWIN32=yes and no netware_server, initialisation still
  // succeeds but asking for the primary connection fails.
  explicit SimNetWare(std::optional<std::string> server) : server_(std::move(server)) {}
  bool HasExport(std::string_view name) override {
    return name == "NWCallsInit" || name == "NWGetPrimaryConnectionID" ||
           name == "NWGetFileServerName";
  }
  int32_t NWCallsInit(void*, void*) override { return 0; }
  int32_t NWGetPrimaryConnectionID(uint32_t& connection) override {
    connection = 0;
    if (!server_) return 0x880F;  // no connection to a server
    // The one connection has number 1, and NWGetFileServerName accepts no other.
    connection = 1;
    return 0;
  }
  int32_t NWGetFileServerName(uint32_t connection, std::string& serverName) override {
    serverName.clear();
    if (!server_ || connection != 1) return 0x8801;  // invalid connection
    serverName = *server_;
    return 0;
  }

 private:
  std::optional<std::string> server_;
};

// ---- the station's libraries ------------------------------------------------------------

class SimLibraries : public Libraries {
 public:
  explicit SimLibraries(Clock& clock) : clock_(clock) {}
  std::map<std::string, std::shared_ptr<Library>> byName;  // upper case, without ".DLL"
  std::map<std::string, std::shared_ptr<Library>> byPath;  // upper-case full path

  // A name with a backslash, slash or colon is looked up only by path, and a bare name only in
  // byName, so a library placed in a folder is not found by its bare name. Repeated loads return
  // the same object, with whatever state earlier calls left in it.
  std::shared_ptr<Library> LoadLibrary(std::string_view name) override {
    if (name.find_first_of("\\/:") != std::string_view::npos) return LoadByPath(name);
    std::string key;
    for (char c : name) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Makes "kernel32" and "Kernel32.dll" the same key, KERNEL32. A name that is nothing but
    // ".dll" is left whole.
    if (key.size() > 4 && key.compare(key.size() - 4, 4, ".DLL") == 0) key.resize(key.size() - 4);
    auto it = byName.find(key);
    return it == byName.end() ? nullptr : it->second;
  }
  // SimAspi can delay a completion only on events of this type.
  std::shared_ptr<Event> CreateEvent(bool manualReset, bool initialState) override {
    return std::make_shared<SimEvent>(clock_, manualReset, initialState);
  }
  // The key of a library file: its full path in upper case, ".DLL" added to a bare name.
  static std::string PathKey(std::string_view path) {
    WinPath parsed;
    // A path that cannot be parsed, or names just a root, gives an empty key. AddDmi never stores
    // an empty key, so such a load returns null.
    if (!ParseWinPath(path, "", parsed) || parsed.IsRoot()) return {};
    std::string key;
    for (char c : parsed.Text()) key += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    // Only a last part without a dot gets the extension: DMIAPI32 becomes DMIAPI32.DLL, while a
    // name with another extension keeps it.
    if (parsed.parts.back().find('.') == std::string::npos) key += ".DLL";
    return key;
  }

 private:
  std::shared_ptr<Library> LoadByPath(std::string_view path) {
    auto it = byPath.find(PathKey(path));
    return it == byPath.end() ? nullptr : it->second;
  }
  Clock& clock_;
};

// DMIAPI32=yes puts the service layer on the default search path; a folder puts it there
// only.
bool AddDmi(const SimContext& ctx, SimLibraries& libs, std::string& error) {
  std::optional<std::string> where = ctx.ini.Get("libraries", "DMIAPI32");
  // The DMI settings are checked even when the library is absent, so an error in them still stops
  // the station from being built.
  if (!where || SameText(*where, "no")) return CheckSimDmiSettings(ctx.ini, error);
  std::string key;
  if (!SameText(*where, "yes")) {
    key = SimLibraries::PathKey(*where + "\\DMIAPI32.DLL");
    // The folder needs a colon as its second character and something after it: "C:\DMI\BIN"
    // passes, "C:" and "\DMI" do not. The size is tested first so that the index is valid.
    if (where->size() < 3 || (*where)[1] != ':' || key.empty()) {
      error = ctx.ini.Where("libraries", "DMIAPI32") +
              ": DMIAPI32: expected yes, no or the folder of the library (C:\\DMI\\BIN)";
      return false;
    }
  }
  std::shared_ptr<Library> dmi = MakeSimDmi(ctx, kDmiLevelCheck32, error);
  if (!dmi) return false;
  if (key.empty()) {
    libs.byName["DMIAPI32"] = dmi;
  } else {
    libs.byPath[key] = dmi;
  }
  return true;
}

}  // namespace

// Stops at the first bad setting and returns null with `error` set; the libraries built so far are
// dropped. The platform decides between two separate sets, 16-bit for win31 and 32-bit for any
// other value or none.
std::unique_ptr<Libraries> MakeSimLibraries(const SimContext& ctx, std::string& error) {
  const IniFile& ini = ctx.ini;
  auto libs = std::make_unique<SimLibraries>(ctx.clock);
  const bool nt = SameText(ini.Get("station", "platform").value_or(""), "winnt");
  if (SameText(ini.Get("station", "platform").value_or(""), "win31")) {
    bool ksdll = true;
    if (!ReadFlag(ini, "libraries", "KSDLL16", true, ksdll, error)) return nullptr;
    // On this branch [compaq] is read only when KSDLL16 is wanted, unlike the 32-bit branch below.
    if (ksdll) {
      auto data = std::make_shared<CompaqData>();
      if (!ReadCompaq(ini, *data, error)) return nullptr;
      libs->byName["KSDLL16"] = std::make_shared<SimKsdll16>(data);
    }
    if (!AddWin16NetworkLibraries(ctx, libs->byName, error)) return nullptr;
    bool dmi = false;
    // A plain yes or no; the 16-bit layer cannot be placed in a folder as DMIAPI32 can.
    if (!ReadFlag(ini, "libraries", "DMIAPI", false, dmi, error)) return nullptr;
    if (dmi) {
      std::shared_ptr<Library> layer = MakeSimDmi(ctx, kDmiLevelCheck16, error);
      if (!layer) return nullptr;
      libs->byName["DMIAPI"] = layer;
    }
    return libs;
  }

  // ReadFlag overwrites each of these with the fallback passed to it, so the defaults that count
  // are those in the calls below.
  bool freeSpaceEx = false, mpr = true, ole = true, ksthk = false, aspi = true, calwin = false;
  if (!ReadFlag(ini, "libraries", "GetDiskFreeSpaceEx", nt, freeSpaceEx, error) ||
      !ReadFlag(ini, "libraries", "MPR", true, mpr, error) ||
      !ReadFlag(ini, "libraries", "OLE32", true, ole, error) ||
      !ReadFlag(ini, "libraries", "KSTHK32", false, ksthk, error) ||
      !ReadFlag(ini, "libraries", "WNASPI32", true, aspi, error) ||
      !ReadFlag(ini, "libraries", "CALWIN32", ini.Get("network", "netware_server").has_value(),
                calwin, error))
    return nullptr;

  ExportTable kernel;
  for (const char* n : {"GetDiskFreeSpaceA", "GetVersionExA", "GetDriveTypeA",
                        "GetLogicalDriveStringsA", "GlobalMemoryStatus", "GetSystemInfo"})
    kernel.Add(n);
  // Left out of the table, the name makes HasExport answer false, which is how a caller learns
  // that it must do without the call.
  if (freeSpaceEx) kernel.Add("GetDiskFreeSpaceExA");
  libs->byName["KERNEL32"] = std::make_shared<PlainLibrary>(kernel);

  if (mpr) {
    ExportTable t;
    for (const char* n : {"WNetGetUserA", "WNetGetConnectionA", "WNetOpenEnumA",
                          "WNetEnumResourceA", "WNetCloseEnum", "WNetGetResourceInformationA"})
      t.Add(n);
    libs->byName["MPR"] = std::make_shared<PlainLibrary>(t);
  }
  if (ole) {
    ExportTable t;
    for (const char* n : {"OleInitialize", "CoRegisterClassObject", "CoCreateInstance"}) t.Add(n);
    libs->byName["OLE32"] = std::make_shared<PlainLibrary>(t);
  }
  // Each library's section is read also when the library is absent, so that it is checked.
  auto compaq = std::make_shared<CompaqData>();
  // A bad value here fails the whole station even with KSTHK32=no.
  if (!ReadCompaq(ini, *compaq, error)) return nullptr;
  if (ksthk) libs->byName["KSTHK32"] = std::make_shared<SimCompaq>(compaq);
  auto aspiLayer = std::make_shared<SimAspi>();
  if (!ReadAspi(ini, *aspiLayer, error)) return nullptr;
  if (aspi) libs->byName["WNASPI32"] = aspiLayer;
  // The server is passed on as it is, possibly absent, and SimNetWare then reports no connection.
  if (calwin) libs->byName["CALWIN32"] = std::make_shared<SimNetWare>(ini.Get("network", "netware_server"));
  if (!AddDmi(ctx, *libs, error)) return nullptr;
  return libs;
}

}  // namespace platform
