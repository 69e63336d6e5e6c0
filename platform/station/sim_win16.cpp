// The DOS machine of a win31 station (built from station.ini, or memory.bin as it is) and
// the Windows 3.1 calls over it.
#include <algorithm>

#include "platform/dos/builder.h"
#include "platform/files.h"
#include "platform/station/sim_services.h"
#include "platform/station/station_file.h"
#include "platform/system.h"

namespace platform {
namespace {

// Builds the DOS machine of a win31 station and lays two thin layers over it, one for the Windows
// 3.1 calls and one for the ports. MakeSimWin16 first collects the drive types, then reads the
// machine's facts, creates the machine and fills its memory from memory.bin or through the
// builder. Both layers refer to that one machine, so a change made through either shows in the
// other, and the machine must outlive them.
constexpr size_t kMaxImage = 0x110000;        // the first megabyte and the high memory area
constexpr uint32_t kMaxEnvironment = 0x8000;  // the largest environment block DOS keeps

// Converts results for the environment, drive types and device handles; the other calls go
// straight to the machine.
class SimWin16 : public Win16 {
 public:
  SimWin16(dos::Machine& machine, Files& files, std::vector<std::string> environment)
      : m_(machine), files_(files), environment_(std::move(environment)) {}

  uint16_t MapRealMode(uint32_t linear, uint32_t length) override {
    return m_.AllocSelector(linear, length);
  }
  bool FreeSelector(uint16_t selector) override { return m_.FreeSelector(selector); }
  // The segment half of the pointer holds a selector here, not a real-mode segment.
  bool Read(dos::FarPointer at, void* out, size_t n) override {
    return m_.ReadSelector(at.segment, at.offset, out, n);
  }
  bool Write(dos::FarPointer at, const void* in, size_t n) override {
    return m_.WriteSelector(at.segment, at.offset, in, n);
  }
  uint32_t GlobalDosAlloc(uint32_t bytes) override { return m_.GlobalDosAlloc(bytes); }
  uint16_t GlobalDosFree(uint16_t selector) override { return m_.GlobalDosFree(selector); }
  uint16_t GlobalAlloc(uint32_t bytes) override { return m_.GlobalAlloc(bytes); }
  void GlobalFree(uint16_t selector) override { m_.FreeSelector(selector); }
  bool SimulateRealModeInterrupt(uint8_t interrupt, dos::RegisterBlock& regs) override {
    m_.RealModeInterrupt(interrupt, regs);
    return true;
  }
  void Interrupt(uint8_t interrupt, dos::RegisterBlock& regs) override {
    m_.ProtectedModeInterrupt(interrupt, regs);
  }

  // Windows keeps its own copy of the environment it started with.
  dos::FarPointer GetDOSEnvironment() override {
    if (!m_.Facts().windows.environment) return {};
    // The block is built at the first call and the same selector returned from then on. If the
    // allocation fails the selector stays 0, so the next call tries again.
    if (!environmentSelector_) {
      std::string block;
      for (const std::string& s : environment_) {
        // An empty string would end the block early, so it is left out. The 2 stands for the
        // string's own zero and the one that closes the block. A string that does not fit is
        // skipped, but shorter ones after it may still go in; A=1 and B=2 take 4 + 4 + 1 = 9
        // bytes.
        if (s.empty() || block.size() + s.size() + 2 > kMaxEnvironment) continue;
        block += s;
        block += '\0';
      }
      block += '\0';
      environmentSelector_ = m_.GlobalAlloc(static_cast<uint32_t>(block.size()));
      if (!environmentSelector_) return {};
      m_.WriteSelector(environmentSelector_, 0, block.data(), block.size());
    }
    return {0, environmentSelector_};
  }

  // Drive 0 is A. The 16-bit call knows only removable, fixed and remote drives, so a RAM disk
  // counts as fixed and a CD-ROM as remote; anything else gives 0.
  uint16_t GetDriveType(int drive) override {
    if (drive < 0 || drive >= 26) return 0;
    const std::string root = std::string(1, static_cast<char>('A' + drive)) + ":\\";
    switch (files_.GetDriveType(root)) {
      case DRIVE_REMOVABLE:
        return DRIVE_REMOVABLE;
      case DRIVE_FIXED:
      case DRIVE_RAMDISK:
        return DRIVE_FIXED;
      case DRIVE_REMOTE:
      case DRIVE_CDROM:
        return DRIVE_REMOTE;
      default:
        return 0;
    }
  }

  int16_t OpenDevice(std::string_view name) override {
    const int handle = m_.OpenDevice(name);
    // The machine reports failure with a negative handle, the Windows call with HFILE_ERROR.
    return handle < 0 ? HFILE_ERROR : static_cast<int16_t>(handle);
  }
  int16_t CloseDevice(int16_t handle) override { return m_.CloseHandle(handle) ? 0 : HFILE_ERROR; }

 private:
  dos::Machine& m_;
  Files& files_;
  std::vector<std::string> environment_;
  uint16_t environmentSelector_ = 0;
};

// The station's ports: the machine's (CMOS and the IDE controller).
class MachinePorts : public Ports {
 public:
  explicit MachinePorts(dos::Machine& m) : m_(m) {}
  uint8_t In(uint16_t port) override { return m_.In(port); }
  uint16_t InWord(uint16_t port) override { return m_.InWord(port); }
  void Out(uint16_t port, uint8_t value) override { m_.Out(port, value); }

 private:
  dos::Machine& m_;
};

}  // namespace

bool MakeSimWin16(const SimContext& ctx, System& system, Ports& cmos, SimWin16Parts& out,
                  std::string& error) {
  std::array<uint32_t, 26> kinds{};
  for (int i = 0; i < 26; ++i) {
    const uint32_t type = ctx.files.GetDriveType(std::string(1, static_cast<char>('A' + i)) + ":\\");
    // Both "no such root" and "unknown" become 0, so the machine's facts see a single value for a
    // drive that is not there.
    kinds[i] = type == DRIVE_NO_ROOT_DIR || type == DRIVE_UNKNOWN ? 0 : type;
  }
  Bytes image;
  bool imageExists = false;
  const bool imageRead = ReadStationFile(ctx.directory, "memory.bin", image, imageExists, kMaxImage);
  // A station without memory.bin is normal and goes to the builder. One that is there but cannot
  // be read, or is over the limit, stops the load and is not replaced by built memory.
  if (imageExists && !imageRead) {
    error = "memory.bin: cannot be read (a memory image holds at most 1088 KB)";
    return false;
  }
  dos::MachineFacts facts;
  if (!dos::ReadMachineFacts(ctx.ini, kinds, imageExists, facts, error)) return false;
  out.machine = std::make_unique<dos::Machine>(std::move(facts), cmos, ctx.files);
  // The same list goes to the builder and to SimWin16, so the DOS memory and the Windows copy
  // start from the same variables.
  const std::vector<std::string> environment = system.GetEnvironmentStrings();
  if (imageExists) {
    dos::LoadMemoryImage(*out.machine, image);
  } else {
    // Lets the builder read files by name from the station directory, each up to 64 KB.
    auto reader = [&](const std::string& name, Bytes& contents) {
      bool exists = false;
      return ReadStationFile(ctx.directory, name, contents, exists, 0x10000);
    };
    if (!dos::BuildMemory(*out.machine, ctx.ini, environment, reader, error)) return false;
  }
  // `machine` is declared before the other two in SimWin16Parts and so is destroyed after them,
  // which keeps their references valid.
  out.win16 = std::make_unique<SimWin16>(*out.machine, ctx.files, environment);
  out.ports = std::make_unique<MachinePorts>(*out.machine);
  return true;
}

}  // namespace platform
