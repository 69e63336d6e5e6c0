/*
 * Asks the network software about itself by three routes: LAN Manager calls through NETAPI.DLL,
 * NetBIOS through interrupt 5Ch, and the NDIS protocol manager through the device PROTMAN$.
 * Library calls use global memory, while interrupt requests use DOS memory that real-mode code can
 * reach. What NDIS initialization finds is kept in one state shared by the whole program; the
 * other answers go straight back to the caller.
 */
#include "win16/lanman.h"

#include <cstring>

#include "framework/debug_log.h"
#include "platform/station.h"
#include "platform/win16_libraries.h"
#include "win16/real_mode.h"

namespace kvx::win16 {

namespace {

constexpr uint16_t kInfoBuffer = 16384;
constexpr int kMaxModules = 64;  // a longer module chain is damaged

// Null when the library is missing or of another type; callers test it before use.
std::shared_ptr<platform::LanManLibrary16> LanMan(platform::Station& station) {
  return std::dynamic_pointer_cast<platform::LanManLibrary16>(station.libraries().LoadLibrary("NETAPI.DLL"));
}

// One NetBIOS request: the 64-byte control block in DOS memory, interrupt 5Ch with ES:BX
// pointing at it. The block as it reads right after the interrupt; empty when there is no
// DOS memory for it.
std::optional<std::array<uint8_t, 64>> NetBiosRequest(platform::Station& station,
                                                      const std::array<uint8_t, 64>& ncb) {
  DosBuffer block(station, 64);
  if (!block || !block.Write(0, ncb.data(), ncb.size())) return std::nullopt;
  RegisterBlock r;
  r.es(block.Segment());
  r.bx(0);
  RealModeInterrupt(station, 0x5C, r);
  std::array<uint8_t, 64> out{};
  if (!block.Read(0, out.data(), out.size())) return std::nullopt;
  return out;
}

// A request to the protocol manager: PROTMAN$ opened, the 14-byte request block read as
// control data, PROTMAN$ closed. The block as the manager left it when its status is 0.
std::optional<std::array<uint8_t, 14>> ProtocolManagerRequest(platform::Station& station,
                                                              DosBuffer& block) {
  platform::Win16* w = Win16Of(station);
  if (!w || !block) return std::nullopt;
  const int16_t handle = w->OpenDevice("PROTMAN$");
  if (handle == platform::HFILE_ERROR) return std::nullopt;
  RegisterBlock r;
  r.ax(0x4402);
  r.bx(static_cast<uint16_t>(handle));
  r.cx(14);
  r.ds(block.Segment());
  r.dx(0);
  // The result is only noted here, so that the device is closed on failure too.
  const bool called = RealModeInterrupt(station, 0x21, r);
  w->CloseDevice(handle);
  std::array<uint8_t, 14> answer{};
  // A request that DOS refused (carry) left the block as it was: no answer at all.
  if (!called || r.carry() || !block.Read(0, answer.data(), answer.size())) return std::nullopt;
  // Bytes 2 and 3 hold the manager's status, and anything but 0 discards the answer.
  if ((answer[2] | answer[3] << 8) != 0) return std::nullopt;
  return answer;
}

// Offset first, then segment, each low byte first: 34 12 00 C0 gives C000:1234.
FarPointer PointerIn(const uint8_t* bytes) {
  return FarPointer{static_cast<uint16_t>(bytes[0] | bytes[1] << 8),
                    static_cast<uint16_t>(bytes[2] | bytes[3] << 8)};
}

}  // namespace

int LanManWorkstationTest(platform::Station& station) {
  auto lm = LanMan(station);
  GlobalBuffer buffer(station, kInfoBuffer);
  uint16_t available = 0;
  // The order of the tests matters: the library and the buffer must both be there before the call
  // uses them.
  return lm && buffer &&
                 lm->NetWkstaGetInfo("", 1, buffer.Pointer(), buffer.Size(), available) ==
                     platform::NERR_Success
             ? 1
             : 0;
}

// `offset` is the place of the wanted field in the structure of the given level, so the two must
// be chosen together. An empty optional means the query failed, which differs from an empty text.
std::optional<std::string> LanManText(platform::Station& station, int16_t level, uint16_t offset,
                                      size_t max) {
  auto lm = LanMan(station);
  GlobalBuffer buffer(station, kInfoBuffer);
  uint16_t available = 0;
  if (!lm || !buffer ||
      lm->NetWkstaGetInfo("", level, buffer.Pointer(), buffer.Size(), available) != platform::NERR_Success)
    return std::nullopt;
  return ReadFarText(station, buffer.PointerAt(offset), max);
}

std::string LanManUserName(platform::Station& station) {
  return LanManText(station, 0, 14, 255).value_or("");
}

std::string LanManDomainController(platform::Station& station) {
  auto lm = LanMan(station);
  GlobalBuffer buffer(station, kInfoBuffer);
  if (!lm || !buffer || lm->NetGetDCName("", "", buffer.Pointer(), buffer.Size()) != platform::NERR_Success)
    return {};
  // This call puts the name itself at the start of the buffer, so no field offset is needed.
  return ReadFarText(station, buffer.Pointer(), 255);
}

int NetBiosPresent(platform::Station& station) {
  std::array<uint8_t, 64> ncb{};
  ncb[0] = 0x7F;   // an invalid command
  ncb[49] = 0xFF;  // completion: pending
  std::optional<std::array<uint8_t, 64>> out = NetBiosRequest(station, ncb);
  // The return code in byte 1 was sent as 0, so a 3, "invalid command", can come only from a
  // NetBIOS that examined the request.
  const bool present = out && (*out)[1] == 0x03;
  LogMessage("NETBIOS %s loaded\n", present ? "IS" : "IS NOT");
  return present ? 1 : 0;
}

std::optional<std::array<uint8_t, 60>> NetBiosAdapterStatus(platform::Station& station) {
  DosBuffer status(station, 348);
  if (!status) return std::nullopt;
  std::array<uint8_t, 64> ncb{};
  ncb[0] = 0xB3;  // adapter status, without waiting
  ncb[49] = 0xFF;
  ncb[4] = 0;
  ncb[5] = 0;
  // Bytes 4 to 7 give the answer buffer as offset 0 and its segment, and bytes 8 and 9 its length:
  // 348 is 15Ch, stored as 5C 01.
  ncb[6] = static_cast<uint8_t>(status.Segment());
  ncb[7] = static_cast<uint8_t>(status.Segment() >> 8);
  ncb[8] = static_cast<uint8_t>(348 & 0xFF);
  ncb[9] = static_cast<uint8_t>(348 >> 8);
  // The name field is filled with blanks first and then gets its "*"; the other order would wipe
  // the star out.
  std::memset(ncb.data() + 10, ' ', 16);
  ncb[10] = '*';
  std::optional<std::array<uint8_t, 64>> out = NetBiosRequest(station, ncb);
  // The completion byte was sent as FFh and must read 0 right after the interrupt. A request still
  // pending counts as no answer, like one that failed.
  if (!out || (*out)[49] != 0) return std::nullopt;
  std::array<uint8_t, 60> head{};
  if (!status.Read(0, head.data(), head.size())) return std::nullopt;
  return head;
}

// The one instance is made on first use and lives until the program ends. ResetNdis puts it back
// to its defaults.
NdisState& Ndis() {
  static NdisState state;
  return state;
}

void ResetNdis() { Ndis() = NdisState{}; }

int NdisPresent(platform::Station& station) {
  platform::Win16* w = Win16Of(station);
  // Without a Win16 layer the handle is the error value, which also keeps `w` from being used
  // below.
  const int16_t handle = w ? w->OpenDevice("PROTMAN$") : platform::HFILE_ERROR;
  if (handle != platform::HFILE_ERROR) w->CloseDevice(handle);
  const bool present = handle != platform::HFILE_ERROR;
  LogMessage("NDIS %s loaded\n", present ? "IS" : "IS NOT");
  return present ? 1 : 0;
}

// Walks the manager's chain of modules and records the first media access control module. When
// none is found, the shared state keeps what it held before.
int NdisInitialize(platform::Station& station) {
  LogMessage("starting NDIS initialization");
  DosBuffer block(station, 14);
  const uint8_t opcode[2] = {9, 0};
  block.Write(0, opcode, 2);
  bool found = false;
  if (std::optional<std::array<uint8_t, 14>> answer = ProtocolManagerRequest(station, block)) {
    FarPointer record = PointerIn(answer->data() + 4);
    for (int n = 0; n < kMaxModules && !record.IsNull() && !found; ++n) {
      uint8_t rec[12] = {};
      uint8_t common[64] = {};
      // An unreadable record ends the walk, because the link to the next one is lost with it.
      if (!ReadRealMemory(station, record, rec, sizeof rec)) break;
      const FarPointer table = PointerIn(rec);
      // The link is followed before the module's table is examined, so that each `continue` below
      // moves on to the next module.
      record = PointerIn(rec + 4);
      if (!ReadRealMemory(station, table, common, sizeof common)) continue;
      // The protocol level at the upper boundary is one byte; 1 is a media access control
      // module, whatever type of interface follows it.
      if (common[28] != 1) continue;
      uint8_t specific[96] = {};
      NdisState& s = Ndis();
      s.major = common[2];
      s.minor = common[3];
      // If this table cannot be read, the module still counts as found, with its version set but
      // the IRQ and description left as they were.
      if (ReadRealMemory(station, PointerIn(common + 40), specific, sizeof specific)) {
        s.irq = static_cast<uint16_t>(specific[90] | specific[91] << 8);
        s.description = ReadRealText(station, PointerIn(specific + 86), 511);
      }
      found = true;
    }
  }
  LogMessage("NDIS initialization was %s", found ? "Successful" : "UNSuccessful");
  return found ? 1 : 0;
}

std::string ProtocolIniPath(platform::Station& station) {
  LogMessage("NDIS: getting protocol.ini path");
  DosBuffer path(station, 260);
  DosBuffer block(station, 14);
  uint8_t request[14] = {5, 0};
  // Bytes 4 and 5 stay 0 as the offset, and these two give the segment of the path buffer. Its
  // length 260 is 104h, stored as 04 01.
  request[6] = static_cast<uint8_t>(path.Segment());
  request[7] = static_cast<uint8_t>(path.Segment() >> 8);
  request[12] = 260 & 0xFF;
  request[13] = 260 >> 8;
  std::string text;
  if (path && block.Write(0, request, sizeof request) && ProtocolManagerRequest(station, block)) {
    // The extra byte stays 0, so a path that fills all 260 bytes is still terminated.
    char buffer[261] = {};
    path.Read(0, buffer, 260);
    // The manager's answer is taken as a directory, so a backslash is added for the file name to
    // follow. On failure the result is empty, without a backslash.
    text = std::string(buffer) + "\\";
    LogMessage("NDIS: path for protcol.ini is %s", text);
  } else {
    LogMessage("NDIS: unable to get path for protocol.ini");
  }
  return text;
}

}  // namespace kvx::win16
