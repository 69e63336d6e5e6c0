// The description of a Windows 3.1 station's DOS machine: whatever station.ini says, the
// builder either lays the memory out or refuses with an error naming station.ini, and the
// interrupt handlers answer from what was read without reaching outside the machine.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/dos/builder.h"
#include "platform/dos/machine.h"
#include "platform/station/ini.h"
#include "platform/station/sim_core.h"

namespace {

class NoCmos : public platform::Ports {
 public:
  uint8_t In(uint16_t) override { return 0; }
  void Out(uint16_t, uint8_t) override {}
};

void Check(const std::string& error) {
  if (error.rfind("station.ini", 0) != 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text = "[station]\nplatform=win31\nprogram=C:\\KESTA16.EXE\n" +
                           std::string(reinterpret_cast<const char*>(data), size);
  platform::IniFile ini;
  std::string error;
  if (!platform::ParseIni(text, "/nonexistent/station.ini", ini, error)) return 0;
  auto files = platform::MakeSimFiles(ini, "/nonexistent", error);
  if (!files) return 0;
  std::array<uint32_t, 26> kinds{};
  for (int i = 0; i < 26; ++i) {
    const uint32_t t = files->GetDriveType(std::string(1, static_cast<char>('A' + i)) + ":\\");
    kinds[i] = t <= platform::DRIVE_NO_ROOT_DIR ? 0 : t;
  }
  platform::dos::MachineFacts facts;
  const bool image = size > 0 && data[0] == 'I';  // read the facts as a memory image's
  if (!platform::dos::ReadMachineFacts(ini, kinds, image, facts, error)) {
    Check(error);
    return 0;
  }
  NoCmos cmos;
  platform::dos::Machine machine(facts, cmos, *files);
  if (!image) {
    auto reader = [](const std::string&, platform::Bytes&) { return false; };
    if (!platform::dos::BuildMemory(machine, ini, {"PATH=C:\\", "A=B"}, reader, error)) {
      Check(error);
      return 0;
    }
  }
  // Every function the agents call, with buffers in the DOS memory pool when there is one.
  const uint32_t block = machine.GlobalDosAlloc(512);
  const uint16_t seg = static_cast<uint16_t>(block >> 16);
  static const uint16_t kCalls[][2] = {
      {0x21, 0x3000}, {0x21, 0x3001}, {0x21, 0x3305}, {0x21, 0x3306}, {0x21, 0x4451},
      {0x21, 0x4452}, {0x21, 0x5200}, {0x21, 0x3600}, {0x21, 0x440D}, {0x21, 0x4404},
      {0x21, 0x4402}, {0x21, 0x6200}, {0x2F, 0x1600}, {0x2F, 0x150B}, {0x2F, 0x4A11},
      {0x2F, 0x7A00}, {0x10, 0x4F00}, {0x10, 0x4F03}, {0x10, 0x1200}, {0x10, 0x0F00},
      {0x13, 0x0800}, {0x13, 0x1500}, {0x13, 0x4100}, {0x13, 0x4800}, {0x15, 0xC000},
      {0x15, 0xE801}, {0x1A, 0xB101}, {0x33, 0x0021}, {0x33, 0x0024}, {0x5C, 0x0000},
      {0x67, 0x4600}, {0x67, 0x4200}, {0x25, 0xCDCD}};
  const int protman = machine.OpenDevice("PROTMAN$");
  for (const auto& call : kCalls) {
    for (uint8_t dl : {uint8_t{0}, uint8_t{3}, uint8_t{0x80}, uint8_t{0x81}}) {
      platform::dos::RegisterBlock r;
      r.ax(call[1]);
      r.bx(call[1] == 0x4402 ? static_cast<uint16_t>(protman) : 1);
      r.cx(call[1] == 0x440D ? 0x0860 : 14);
      r.dl(dl);
      r.es(seg);
      r.ds(seg);
      machine.WriteWord(seg, 0, dl);  // an opcode or a command
      machine.RealModeInterrupt(static_cast<uint8_t>(call[0]), r);
    }
  }
  for (int i = 0; i < 8; ++i) machine.In(0x1F7);
  machine.Out(0x1F6, 0xA0);
  machine.Out(0x1F7, 0xEC);
  for (int i = 0; i < 300; ++i) machine.InWord(0x1F0);
  return 0;
}
