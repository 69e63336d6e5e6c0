/*
 * Every command takes the same path: StartCommand clears both buffers and writes the header,
 * SetArgument adds the command's own words, SyncExec hands the block over and waits, and the
 * caller then decodes the answer. Offsets found in an answer count from the start of the confirm
 * buffer, and nearly all reads go through ConfirmFits. Since all commands share the two buffers,
 * an answer must be used up before the next StartCommand. Register comes first, because it loads
 * the library and obtains the management handle that later headers carry.
 */
#include "dmi/dmi_base.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <new>
#include <span>

#include "dmi/dmi_part.h"
#include "framework/debug_log.h"
#include "framework/report.h"
#include "platform/address_space.h"
#include "platform/dmi.h"
#include "platform/station.h"

namespace kvx {

namespace {

using namespace platform::dmi;

constexpr int32_t kIllegalLevel = 0x208;
constexpr uint32_t kCommandTimeout = 30;  // seconds
constexpr uint32_t kWaitStep = 10;        // milliseconds between rounds of the message pump
constexpr size_t kMaxText = 255;
constexpr size_t kMaxRegistrationText = 63;
constexpr size_t kMaxPath = 259;  // a path of 260 bytes, its NUL included
constexpr size_t kTestBufferSize = 4096;

// The completion flag: set by the response callback, possibly from another thread; cleared
// before each command.
std::atomic<int> g_complete{0};

// Only raises the flag. The answer itself is read later by the caller of SyncExec, so no other
// state is shared with the thread this runs on.
void ResponseCallback(uint32_t) { g_complete.store(1); }

void DispatchMessages(platform::Station& station) { station.ui().DispatchPending(); }

const char* Bool(int value) { return value ? "TRUE" : "FALSE"; }

// A decimal number at `text[pos]`, as far as its digits go (kept below a million).
int DecimalAt(const std::string& text, size_t pos) {
  int value = 0;
  // The limit is tested before the multiplication, so 999999 followed by 9 still gives 9999999.
  // Further digits are stepped over without being added, which keeps the int from overflowing.
  // With no digit at `pos` the result is 0.
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos)
    if (value < 1000000) value = value * 10 + (text[pos] - '0');
  return value;
}

const char* KindWord(int kind) {
  switch (kind) {
    case kDmiServiceLayer:
      return "Service Layer";
    case kDmiPcSystem:
      return "PC Systems";
    case kDmiMonitor:
      return "Monitor";
    case kDmiLanCard:
      return "Lan Card";
    default:
      return "Unknown";
  }
}

}  // namespace

// CDMIBase keeps a reference to its kind, so a kind must outlive the clients made with it; this
// one has static lifetime.
const DmiClientKind kDmiClient32 = {"DMIAPI32.DLL", platform::kDmiLevelCheck32, true, 0x6000,
                                    DispatchMessages};

// Loads nothing and allocates no buffers: Register does the first, and AllocateBuffers is called
// by each command method. The completion flag is one for the whole process, not one per client, so
// two clients must not have commands under way together.
CDMIBase::CDMIBase(platform::Station& station, const DmiClientKind& kind)
    : station_(station), kind_(kind) {
  LogMessage("***Entering CDMIBase constructor\n");
  callback_ = platform::AddressSpace::MapCallback(ResponseCallback);
  g_complete.store(0);
  LogMessage("###Leaving CDMIBase constructor\n");
}

// Sends no unregister command; the owner has to call Unregister first, while the entry point still
// exists. entryPoint_ and library_ share ownership of one object, so both are reset to let go of
// it. The callback address is unmapped only after that.
CDMIBase::~CDMIBase() {
  LogMessage("***Entering CDMIBase destructor\n");
  FreeBuffers();
  components_.clear();
  fruPart_.reset();
  entryPoint_.reset();
  library_.reset();
  platform::AddressSpace::Unmap(callback_);
  LogMessage("###Leaving CDMIBase destructor\n");
}

void CDMIBase::SetFruPart(std::unique_ptr<CDMIPart> part) { fruPart_ = std::move(part); }

// Can be called before every command: what already exists is kept. A result of 1 means that both
// buffers and the mapped address are there. If one of them is lacking, all are released, so no
// half-built set stays behind.
int CDMIBase::AllocateBuffers() {
  if (!commandBlock_) commandBlock_.reset(new (std::nothrow) uint8_t[kDmiCommandBlockBytes]);
  if (!confirmBuffer_) {
    confirmBuffer_.reset(new (std::nothrow) uint8_t[kDmiConfirmBufferBytes]);
    if (confirmBuffer_)
      confirmAddress_ = platform::AddressSpace::Map(confirmBuffer_.get(), kDmiConfirmBufferBytes);
  }
  if (commandBlock_ && confirmBuffer_ && confirmAddress_) return 1;
  FreeBuffers();
  return 0;
}

// The address is unmapped while the confirm buffer still exists, so the mapping never refers to
// freed memory.
void CDMIBase::FreeBuffers() {
  platform::AddressSpace::Unmap(confirmAddress_);
  confirmAddress_ = 0;
  commandBlock_.reset();
  confirmBuffer_.reset();
}

// Stores the low byte first: 0x208 becomes 08 02 00 00. The offset is not checked, so it must
// leave four bytes inside the command block, and the block must be allocated.
void CDMIBase::SetArgument(size_t offset, uint32_t value) {
  for (int i = 0; i < 4; ++i) commandBlock_[offset + i] = static_cast<uint8_t>(value >> (8 * i));
}

uint32_t CDMIBase::BlockWord(size_t offset) const { return Get32(commandBlock_.get() + offset); }

// Needs a successful AllocateBuffers. It must run before the command's own SetArgument calls,
// since clearing the block would wipe them out. The handle it writes is 0 until Register has read
// one from the layer.
void CDMIBase::StartCommand(uint32_t command, uint32_t length, bool withConfirm) {
  std::memset(commandBlock_.get(), 0, kDmiCommandBlockBytes);
  // Clearing the confirm buffer keeps text and counts of the previous answer from being taken for
  // part of the new one.
  std::memset(confirmBuffer_.get(), 0, kDmiConfirmBufferBytes);
  SetArgument(kLevelCheckAt, kind_.levelCheck);
  SetArgument(kCommandAt, command);
  SetArgument(kLengthAt, length);
  SetArgument(kHandleAt, managementHandle_);
  SetArgument(kCommandHandleAt, 1);
  if (withConfirm) {
    SetArgument(kConfirmLengthAt, kDmiConfirmBufferBytes);
    SetArgument(kConfirmAt, confirmAddress_);
    SetArgument(kRequestCountAt, 1);
  }
}

// The sum is made in 64 bits, so a 32-bit offset from the layer cannot wrap around: 0xFFFFFFFC + 4
// is 0x100000000 and is refused. A range ending exactly at the end fits, such as offset 8188 with
// size 4. answerOutside_ is only set here; ListComponents clears it.
bool CDMIBase::ConfirmFits(uint64_t offset, uint64_t size) {
  if (offset + size <= kDmiConfirmBufferBytes) return true;
  answerOutside_ = true;
  LogMessage("*** DMI answer outside the confirm buffer (command 0x%lx, offset %lu)\n",
             BlockWord(kCommandAt), static_cast<uint32_t>(offset));
  return false;
}

bool CDMIBase::ConfirmWord(uint64_t offset, uint32_t& value) {
  if (!ConfirmFits(offset, 4)) return false;
  value = Get32(confirmBuffer_.get() + offset);
  return true;
}

// A counted string, cut to `max` characters and at its first NUL, as a C text.
bool CDMIBase::ConfirmText(uint64_t offset, size_t max, std::string& text) {
  uint32_t length = 0;
  // The full counted length has to lie in the buffer, even when `max` will cut it. A count of 300
  // with a `max` of 255 needs 304 bytes, its count word included, although 255 characters are
  // taken.
  if (!ConfirmWord(offset, length) || !ConfirmFits(offset + 4, length)) return false;
  const char* start = reinterpret_cast<const char*>(confirmBuffer_.get() + offset + 4);
  text.assign(start, std::min<size_t>(length, max));
  text.resize(std::strlen(text.c_str()));
  return true;
}

void CDMIBase::Wait(uint32_t seconds, bool untilDone, void (*idle)(platform::Station& station)) {
  platform::Clock& clock = station_.clock();
  const int64_t start = clock.Time();
  // The rounds are counted too, so a clock that stands still cannot hold the wait forever.
  const uint64_t rounds = uint64_t{seconds} * 1000 / kWaitStep + 1;
  // Thirty seconds make 3001 rounds. With zero seconds there is one round, and the elapsed-time
  // test ends it before `idle` runs. The wait does not report why it ended, so SyncExec looks at
  // the flag again afterwards.
  for (uint64_t n = 0; n < rounds; ++n) {
    if (untilDone && g_complete.load()) return;
    if (clock.Time() - start >= static_cast<int64_t>(seconds)) return;
    idle(station_);
    clock.Sleep(kWaitStep);
  }
}

bool CDMIBase::LoadLibrary() {
  platform::Libraries& libraries = station_.libraries();
  library_ = libraries.LoadLibrary(kind_.library);
  if (library_) return true;
  LogMessage("unable to load service layer DLL from default\n");
  if (!kind_.alternatePath) return false;
  // The second variable is consulted only when the first is not set, not when loading from the
  // first one's path fails. A root of C:\DMI leads to C:\DMI\BIN\DMIAPI32.DLL for the 32-bit
  // client.
  std::optional<std::string> root = station_.system().GetEnvironmentVariable("WIN32DMIPATH");
  if (!root) {
    LogMessage("unable to find env. var WIN32DMIPATH\n");
    root = station_.system().GetEnvironmentVariable("DMISVAPATH");
    if (!root) LogMessage("unable to find env. var DMISVAPATH\n");
  }
  if (!root) return false;
  std::string path = *root;
  if (path.empty() || path.back() != '\\') path += '\\';
  path += "BIN\\";
  path += kind_.library;
  if (path.size() > kMaxPath) {
    LogMessage("alternate path for %s is too long\n", kind_.library);
    return false;
  }
  LogMessage("attempting to load %s from alternate path %s\n", kind_.library, path);
  library_ = libraries.LoadLibrary(path);
  return library_ != nullptr;
}

// Succeeds only when each stage does: library and entry point, buffers, the register command, a
// level with major version 1, the component listing, the attributes of group 1 in component 1, and
// the trial read in TestSL. A failure after the register command does not undo the registration;
// that is left to Unregister.
int CDMIBase::Register(ReportSink& sink, uint32_t waitSeconds) {
  LogMessage("***Entering CDMIBase::Register\n");
  if (!LoadLibrary()) return 0;
  // The cast shares ownership with library_ and gives null when the loaded object is not a
  // DmiLibrary. SyncExec takes a null entryPoint_ as having no way to reach the layer, hence the
  // reset when the export is lacking.
  entryPoint_ = std::dynamic_pointer_cast<platform::DmiLibrary>(library_);
  if (!entryPoint_ || !library_->HasExport("DmiInvoke")) {
    entryPoint_.reset();
    LogMessage("unable to get proc address for DmiInvoke\n");
    return 0;
  }
  if (!AllocateBuffers()) {
    LogMessage("unable to allocate memory for DMI communications buffers\n");
    return 0;
  }

  StartCommand(kDmiRegister, 72, true);
  SetArgument(kArgument1At, callback_);
  LogMessage("invoking DmiRegister\n");
  int32_t status = lastStatus_ = SyncExec(commandBlock_.get());
  int result = 0;
  if (status != 0) {
    LogMessage("unable to register with service layer (rc: %ld)\n", status);
    if (status == kIllegalLevel) LogMessage("*** Illegal DMI LEVEL\n");
  } else {
    uint32_t levelAt = 0, implementationAt = 0;
    std::string level, implementation;
    // The handle is read before the texts, so it is kept for Unregister even if the level or the
    // implementation text turns out to be unreadable or unsuitable.
    if (ConfirmWord(8, managementHandle_) && ConfirmWord(0, levelAt) &&
        ConfirmText(levelAt, kMaxRegistrationText, level)) {
      LogMessage(" DMI Specification Level: %s\n", level);
      // The major version starts at the first digit; the minor one follows the last point.
      const size_t digit = level.find_first_of("0123456789");
      const int major = digit == std::string::npos ? 0 : DecimalAt(level, digit);
      const size_t point = level.rfind('.');
      const int minor = point == std::string::npos ? 0 : DecimalAt(level, point + 1);
      LogMessage(" DMI Service Layer version: %d.%d\n\n", major, minor);
      if (ConfirmWord(4, implementationAt) &&
          ConfirmText(implementationAt, kMaxRegistrationText, implementation)) {
        LogMessage(" DMI Implementation: %s\n", implementation);
        // Only the major version decides; the minor one is just logged. "Version 1.10" gives 1 and
        // 10 and is accepted, while "2.0" gives major 2 and is refused.
        result = major == 1;
      }
    }
  }

  // This listing also fills components_, which GetComponent searches. The attribute listing after
  // it stores nothing and serves here as a check that the layer answers.
  if (result && !ListComponents()) result = 0;
  if (result && !ListAttributes(1, 1)) result = 0;
  if (result) {
    if (waitSeconds != 0) {
      sink.AddText(" ");
      sink.AddLine("waiting %d seconds for DMI Service Layer to initialize...", waitSeconds);
      sink.AddText(" ");
    }
    result = TestSL(waitSeconds);
  }
  LogMessage("###Leaving CDMIBase::Register - %s\n", Bool(result));
  return result;
}

// Asks for no confirm buffer in the block, as only the status matters. It can also be called after
// a failed Register: without an entry point SyncExec returns the kind's noEntryStatus, which is
// nonzero for the 32-bit client, so the result is 0.
int CDMIBase::Unregister() {
  LogMessage("***Entering CDMIBase::Unregister\n");
  if (!AllocateBuffers()) {
    LogMessage("unable to allocate memory for dmi communications buffers\n");
    return 0;
  }
  StartCommand(kDmiUnregister, 64, false);
  const int32_t status = lastStatus_ = SyncExec(commandBlock_.get());
  LogMessage("###Leaving CDMIBase::Unregister- %s\n", Bool(status == 0));
  return status == 0;
}

int32_t CDMIBase::SyncExec(uint8_t* block) {
  LogMessage("***Entering CDMIBase::SyncExec\n");
  // Cleared before the call, not after it: the callback may run before DmiInvoke returns, and a
  // later clear would erase its signal and make the wait last its full 30 seconds.
  g_complete.store(0);
  if (!entryPoint_) return kind_.noEntryStatus;
  const uint32_t refused =
      entryPoint_->DmiInvoke(std::span<uint8_t, kDmiCommandBlockBytes>(block, kDmiCommandBlockBytes));
  // A nonzero return means that the command was not taken, so there is no point in waiting for the
  // callback. The status of a command that was taken is read from the block instead.
  if (refused != 0) {
    LogMessage("### SyncExec returning error: %ld\n", refused);
    return static_cast<int32_t>(refused);
  }
  Wait(kCommandTimeout, true, kind_.idle);
  if (!g_complete.load())
    LogMessage("*** SyncExec: service layer timed out on command 0x%lx\n", Get32(block + kCommandAt));
  const int32_t status = static_cast<int32_t>(Get32(block + kStatusAt));
  LogMessage("###Leaving CDMIBase::SyncExec - %ld\n", status);
  return status;
}

// Rebuilds components_ from 28-byte records: the id at 0, the offset of the name at 8, the count
// of classes at 12 and the offset of the class list at 16. When a record cannot be read the result
// is 0, but the components before it remain in the list.
int CDMIBase::ListComponents() {
  components_.clear();
  if (!AllocateBuffers()) return 0;
  StartCommand(kDmiListComponents, 512, true);
  SetArgument(kArgument1At, 0);
  const int32_t status = lastStatus_ = SyncExec(commandBlock_.get());
  if (status != 0) {
    if (status != 1) LogMessage("error %ld getting component list\n", status);
    return 0;
  }
  const uint32_t count = BlockWord(kConfirmCountAt);
  // IsClassInComponent returns 0 both for a class that is absent and for a list it cannot read.
  // This flag tells the two apart, so a mark left by an earlier command must be cleared first.
  answerOutside_ = false;
  // Up to 292 records fit (8176 bytes); a count of 293 needs 8204 and is refused. This check is
  // what lets the loop read the id directly.
  if (!ConfirmFits(0, uint64_t{28} * count)) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    DmiComponent component;
    uint32_t nameAt = 0;
    component.id = Get32(confirmBuffer_.get() + 28 * i);
    if (!ConfirmWord(28 * i + 8, nameAt) || !ConfirmText(nameAt, kMaxText, component.name))
      return 0;
    LogMessage("\tFound Component %lu: %s\n", component.id, component.name);
    // The first match wins. Component 1 is the service layer whatever its classes are, and a
    // component matching none of the names stays kDmiUnknownComponent.
    if (component.id == 1)
      component.kind = kDmiServiceLayer;
    else if (IsClassInComponent(i, "System BIOS"))
      component.kind = kDmiPcSystem;
    else if (IsClassInComponent(i, "Network Adapter 802 Port"))
      component.kind = kDmiLanCard;
    else if (IsClassInComponent(i, "Additional Informations"))
      component.kind = kDmiMonitor;
    if (answerOutside_) return 0;  // a class list outside the buffer spoils the listing
    LogMessage("identified component %lu as %s\n\n", component.id, KindWord(component.kind));
    components_.push_back(std::move(component));
  }
  return 1;
}

// Reads the listing still in the confirm buffer, so it is valid only until the next command
// overwrites it. Each class entry has 8 bytes, a group id and the offset of the class text: with
// the list at 400, entry 2 is at 416 and its text offset at 420. The match is on part of the text
// and respects case.
int CDMIBase::IsClassInComponent(size_t index, const std::string& name) {
  LogMessage("IsClassInComponent: looking for group with class name '%s'\n", name);
  if (!confirmBuffer_) return 0;
  const uint64_t record = uint64_t{28} * index;
  uint32_t count = 0, list = 0;
  if (!ConfirmWord(record + 12, count) || !ConfirmWord(record + 16, list)) return 0;
  // The count comes from the layer and is not checked beforehand. A count too large ends at the
  // first entry outside the buffer, where ConfirmWord fails.
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t entry = uint64_t{list} + uint64_t{8} * i;
    uint32_t groupId = 0, classAt = 0;
    std::string className;
    if (!ConfirmWord(entry, groupId) || !ConfirmWord(entry + 4, classAt) ||
        !ConfirmText(classAt, kMaxText, className))
      return 0;
    LogMessage("   group: %lu, class: '%s'\n", groupId, className);
    if (className.find(name) != std::string::npos) {
      LogMessage("IsClassInComponent: found '%s' in class '%s' in group %lu\n", name, className,
                 groupId);
      return 1;
    }
  }
  return 0;
}

// Only logs what it finds; the result tells whether the whole answer could be read. Each 28-byte
// record has the id at 0, the name's offset at 4, and the count and offset of a list of named
// values at 20 and 24.
int CDMIBase::ListAttributes(uint32_t componentId, uint32_t groupId) {
  if (!AllocateBuffers()) return 0;
  StartCommand(kDmiListAttributes, 512, true);
  SetArgument(kArgument1At, componentId);
  SetArgument(kArgument2At, groupId);
  SetArgument(kArgument3At, 0);
  const int32_t status = lastStatus_ = SyncExec(commandBlock_.get());
  if (status != 0) {
    LogMessage("error %ld getting attributes for Component %ld, Group %ld\n", status, componentId,
               groupId);
    return 0;
  }
  LogMessage("enumerating attributes for group %lu in component %lu\n", groupId, componentId);
  const uint32_t count = BlockWord(kConfirmCountAt);
  if (!ConfirmFits(0, uint64_t{28} * count)) return 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t record = uint64_t{28} * i;
    uint32_t id = 0, nameAt = 0, entries = 0, list = 0;
    std::string name;
    if (!ConfirmWord(record, id) || !ConfirmWord(record + 4, nameAt) ||
        !ConfirmText(nameAt, kMaxText, name) || !ConfirmWord(record + 20, entries) ||
        !ConfirmWord(record + 24, list))
      return 0;
    LogMessage(" %lu: %s\n", id, name);
    for (uint32_t e = 0; e < entries; ++e) {
      const uint64_t entry = uint64_t{list} + uint64_t{8} * e;
      uint32_t value = 0, textAt = 0;
      std::string text;
      if (!ConfirmWord(entry, value) || !ConfirmWord(entry + 4, textAt) ||
          !ConfirmText(textAt, kMaxText, text))
        return 0;
      LogMessage("\t%ld = %s\n", value, text);
    }
  }
  return 1;
}

// Waits the full time, since the completion flag is not looked at, and then tries to read the
// first row of group 1 in component 2. The row is thrown away: only the success of the read
// counts. With zero seconds the read is still made.
int CDMIBase::TestSL(uint32_t seconds) {
  LogMessage("TestSL: entering\n");
  // Both builds pump the window messages here; only SyncExec waits the build's own way.
  Wait(seconds, false, DispatchMessages);
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kTestBufferSize]);
  if (!buffer) {
    LogMessage("*** OUT of memory in TestSL\n");
    return 0;
  }
  const int result = GetGroup(2, 1, buffer.get(), kTestBufferSize);
  buffer.reset();
  LogMessage("TestSL: returning %s\n", Bool(result));
  return result;
}

// Sends no command but searches the last listing, in its order. `componentId` may be null when
// only the existence matters, and it is left unchanged when nothing is found.
int32_t CDMIBase::GetComponent(uint32_t* componentId, int kind) {
  LogMessage("***Entering CDMIBase::GetComponent\n");
  int32_t status = DMI_ERROR;
  for (const DmiComponent& c : components_) {
    if (c.kind != kind) continue;
    if (componentId) *componentId = c.id;
    status = DMI_NO_ERROR;
    break;
  }
  LogMessage("###Leaving CDMIBase::GetComponent - %s\n\n",
             status == DMI_NO_ERROR ? "DMI_NO_ERROR" : "DMI_ERROR");
  return status;
}

// The group id alone is not enough: the class text must also contain `className`. A failed
// command, an unreadable answer and a different class all give 0.
int CDMIBase::DoesGroupExist(uint32_t componentId, uint32_t groupId, const std::string& className) {
  LogMessage("***Entering CDMIBase::DoesGroupExist (%lu - %s)\n", groupId, className);
  int result = 0;
  if (!AllocateBuffers()) {
    LogMessage("unable to allocate memory for DMI communications buffers\n");
  } else {
    StartCommand(kDmiListGroup, 512, true);
    SetArgument(kArgument1At, componentId);
    SetArgument(kArgument2At, groupId);
    const int32_t status = lastStatus_ = SyncExec(commandBlock_.get());
    uint32_t classAt = 0;
    std::string found;
    if (status != 0) {
      LogMessage("DoesGroupExist: not found (error %ld)\n", status);
    } else if (ConfirmWord(8, classAt) && ConfirmText(classAt, kMaxText, found)) {
      LogMessage("DoesGroupExist: found group %lu with class '%s'\n", groupId, found);
      if (found.find(className) != std::string::npos) {
        LogMessage("DoesGroupExist: matched class name '%s'\n", className);
        result = 1;
      }
    }
  }
  LogMessage("###Leaving CDMIBase::DoesGroupExist - %s\n\n", Bool(result));
  return result;
}

// Repacks the layer's row, whose records point to data elsewhere in the confirm buffer, into
// consecutive records of id, type, length and data. The result therefore stays usable after later
// commands. If the command itself fails, the caller's buffer is not touched.
int CDMIBase::GetGroup(uint32_t componentId, uint32_t groupId, uint8_t* buffer, size_t size) {
  LogMessage("***Entering CDMIBase::GetGroup\n");
  if (!AllocateBuffers()) {
    LogMessage("unable to allocate memory for DMI communications buffers\n");
    return 0;
  }
  StartCommand(kDmiGetFirstRow, 512, true);
  SetArgument(kArgument1At, componentId);
  SetArgument(kArgument2At, groupId);
  SetArgument(kArgument5At, 0);
  const int32_t status = lastStatus_ = SyncExec(commandBlock_.get());
  if (status != 0) {
    LogMessage("GetGroup: Error %ld from DmiGetFirstRowCmd\n", status);
    return 0;
  }
  std::memset(buffer, 0, size);
  const uint32_t count = Get32(confirmBuffer_.get() + 12);
  LogMessage("GetGroup(getFirstRows): processing %lu attributes for group %lu in component %lu\n",
             count, groupId, componentId);
  // The records start at 16 and take 16 bytes each, so at most 511 fit. Each holds the id at 4,
  // the type at 8 and the offset of its data at 12.
  if (!ConfirmFits(16, uint64_t{16} * count)) return 0;
  size_t position = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* record = confirmBuffer_.get() + 16 + 16 * i;
    const uint32_t id = Get32(record + 4), type = Get32(record + 8), at = Get32(record + 12);
    uint64_t from = at;
    uint64_t length = 4;
    // The type decides how much is copied: 8 bytes for 2 and 6, 28 for 11, a counted length for 7
    // and 8, and 4 for the rest. For type 8 at offset 600 with a count of 5, the data is the 5
    // bytes from 604.
    if (type == 2 || type == 6) {
      length = 8;
    } else if (type == 11) {
      length = 28;
    } else if (type == 7 || type == 8) {
      uint32_t counted = 0;
      if (!ConfirmWord(at, counted)) return 0;
      from = uint64_t{at} + 4;
      length = counted;
    }
    if (!ConfirmFits(from, length)) return 0;
    // One byte holds the length: a longer string is cut.
    const size_t n = static_cast<size_t>(std::min<uint64_t>(length, 255));
    // Three header bytes come before the data. In a buffer of 4096, a 4-byte value at position
    // 4090 would end at 4097 and is dropped. The result is still 1, so a caller cannot tell a
    // shortened row from a whole one.
    if (position + 3 + n > size) {
      LogMessage("\tno room for attribute %lu: the rest of the row is left out\n", id);
      break;
    }
    LogMessage("\tsaving data for attribute %lu\n", id);
    // Only the low byte of the id and of the type is kept: an id of 300 would be stored as 44.
    buffer[position] = static_cast<uint8_t>(id);
    buffer[position + 1] = static_cast<uint8_t>(type);
    buffer[position + 2] = static_cast<uint8_t>(n);
    std::memcpy(buffer + position + 3, confirmBuffer_.get() + from, n);
    position += 3 + n;
  }
  LogMessage("\tGetGroup is cool\n");
  LogMessage("###Leaving CDMIBase::GetGroup - %s\n\n", "TRUE");
  return 1;
}

}  // namespace kvx
