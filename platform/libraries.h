// Libraries loaded by name (LoadLibrary / GetProcAddress). A station has or lacks each one.
// A library that the agent calls through derives from Library and adds typed calls; the
// caller looks each export up by its exported name before it calls it.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/types.h"

namespace platform {

class Library {
 public:
  virtual ~Library() = default;
  virtual bool HasExport(std::string_view exportName) = 0;
};

// A kernel event (CreateEvent, SetEvent, ResetEvent, WaitForSingleObject).
enum : uint32_t { WAIT_OBJECT_0 = 0, WAIT_TIMEOUT = 258 };

class Event {
 public:
  virtual ~Event() = default;
  virtual void Set() = 0;
  virtual void Reset() = 0;
  // WAIT_OBJECT_0 or WAIT_TIMEOUT; an auto-reset event is reset by a successful wait. The
  // time passes on the station's clock.
  virtual uint32_t Wait(uint32_t milliseconds) = 0;
};

// KSTHK32.DLL, the Compaq machine queries. Texts come back whole; the caller keeps what fits.
class CompaqLibrary : public Library {
 public:
  virtual int32_t cpqIsCompaq() = 0;                            // _cpqIsCompaq@0
  virtual uint16_t cpqGetAssetTag(std::string& tag) = 0;        // _cpqGetAssetTag@4
  virtual uint16_t cpqGetSerialNum(std::string& serial) = 0;    // _cpqGetSerialNum@4
  virtual uint16_t cpqGetBoardRev(std::string& revision) = 0;   // _cpqGetBoardRev@4
  virtual int32_t cpqGetMachineName(std::string& name) = 0;     // _cpqGetMachineName@4
  virtual int32_t cpqWriteAssetTag(std::string_view tag) = 0;   // _cpqWriteAssetTag@4
  virtual int32_t cpqGetMonitorInfo(std::string& serial,
                                    std::string& description) = 0;  // _cpqGetMonitorInfo@8
};

// An ASPI request: the block as the layer reads and writes it, with the data buffer and the
// event that the block's pointer fields (offsets 16 and 24) stand for. The layer keeps the
// request alive until it completes, so the buffer and event stay valid after a caller's
// time-out.
struct AspiRequest {
  std::array<uint8_t, 80> block{};
  Bytes data;
  std::shared_ptr<Event> event;
};

enum : uint8_t {
  SC_HA_INQUIRY = 0x00,
  SC_EXEC_SCSI_CMD = 0x02,
  SS_PENDING = 0x00,
  SS_COMP = 0x01,
  SS_ERR = 0x04,
  SS_INVALID_HA = 0x81,
  SS_NO_ADAPTERS = 0xE8,
  SRB_DIR_IN = 0x08,
  SRB_EVENT_NOTIFY = 0x40,
};

// WNASPI32, imported by ordinal.
class AspiLibrary : public Library {
 public:
  virtual uint32_t GetASPI32SupportInfo() = 0;  // ordinal 1: status << 8 | adapter count
  // Ordinal 2: sets block[1]; a pending request later completes, setting it and the event.
  virtual uint32_t SendASPI32Command(std::shared_ptr<AspiRequest> request) = 0;
};

// CALWIN32.DLL, the NetWare client calls. Each returns 0 on success.
class NetWareLibrary : public Library {
 public:
  virtual int32_t NWCallsInit(void* in, void* out) = 0;
  virtual int32_t NWGetPrimaryConnectionID(uint32_t& connection) = 0;
  virtual int32_t NWGetFileServerName(uint32_t connection, std::string& serverName) = 0;
};

class Libraries {
 public:
  virtual ~Libraries() = default;
  // Null (ERROR_MOD_NOT_FOUND) when the station lacks the library. Names compare without
  // regard to case and with or without ".DLL".
  virtual std::shared_ptr<Library> LoadLibrary(std::string_view name) = 0;
  // CreateEvent without a name; null when the station cannot make one.
  virtual std::shared_ptr<Event> CreateEvent(bool manualReset, bool initialState) {
    (void)manualReset;
    (void)initialState;
    return nullptr;
  }
};

}  // namespace platform
