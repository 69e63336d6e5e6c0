// The libraries a 16-bit agent links: the NetWare client calls (NWCALLS.DLL), IPX with the
// IPX diagnostic services (NWIPXSPX.DLL), the LAN Manager network programming library
// (NETAPI.DLL) and the maker's support library KSDLL16.DLL. Each answers from the station
// as the real library does when its network or driver is not there. They are loaded with
// Libraries::LoadLibrary like the 32-bit ones.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/dos/registers.h"
#include "platform/libraries.h"

namespace platform {

// NetWare client return codes.
enum : uint16_t {
  NW_SUCCESS = 0,
  NW_INVALID_CONNECTION = 0x8801,
  NW_NO_CONNECTION_TO_SERVER = 0x880F,
  NW_SHELL_NOT_LOADED = 0x8847,  // no NetWare shell or requester
  NW_NO_SUCH_CONNECTION = 0x89FD,
};

// The internetwork address: 4-byte network number, 6-byte node address, 2-byte socket.
using InternetAddress = std::array<uint8_t, 12>;

// NWCALLS.DLL. Every call returns 0 on success.
class NetWareClient16 : public Library {
 public:
  virtual uint16_t NWCallsInit() = 0;
  virtual uint16_t NWGetDefaultConnectionID(uint16_t& connection) = 0;
  virtual uint16_t NWGetPrimaryConnectionID(uint16_t& connection) = 0;
  virtual uint16_t NWGetConnectionNumber(uint16_t connection, uint16_t& number) = 0;
  // The connection's information: its object name (the user logged in on it).
  virtual uint16_t NWGetConnectionInformation(uint16_t connection, uint16_t number,
                                              std::string& objectName) = 0;
  virtual uint16_t NWGetInternetAddress(uint16_t connection, uint16_t number,
                                        InternetAddress& address) = 0;
  virtual uint16_t NWGetFileServerName(uint16_t connection, std::string& serverName) = 0;
};

// The answer buffer of a diagnostics query: its first byte is the completion code.
using DiagnosticsAnswer = std::array<uint8_t, 256>;
// The component list of a diagnostics connection: a count, then the component ids.
using ComponentList = std::array<uint8_t, 64>;

// NWIPXSPX.DLL with the IPX diagnostic services. Calls return 0 on success.
class IpxLibrary16 : public Library {
 public:
  virtual int16_t IPXInitialize(uint32_t& taskId, uint16_t maxEcbs, uint16_t maxPacketSize) = 0;
  // The station's own network number (4 bytes) and node address (6 bytes).
  virtual void IPXGetInternetworkAddress(uint32_t taskId, std::array<uint8_t, 10>& address) = 0;
  // Opens a diagnostics connection to `destination` and lists the components that answer.
  virtual int16_t BeginDiagnostics(const InternetAddress& destination, uint16_t& connection,
                                   ComponentList& components) = 0;
  // The place of a component in the list; 255 when it is not there.
  virtual uint8_t FindComponentOffset(const ComponentList& components, uint8_t componentId) = 0;
  // Queries, each to the component at `offset` of the list.
  virtual int16_t GetIPXSPXVersion(uint16_t connection, uint8_t offset, DiagnosticsAnswer& answer) = 0;
  virtual int16_t GetLSLVersion(uint16_t connection, uint8_t offset, DiagnosticsAnswer& answer) = 0;
  virtual int16_t GetShellVersionInfo(uint16_t connection, uint8_t offset, DiagnosticsAnswer& answer) = 0;
  virtual int16_t GetShellDriverConfig(uint16_t connection, uint8_t offset, DiagnosticsAnswer& answer) = 0;
  virtual int16_t EndDiagnostics(uint16_t connection) = 0;
};

// LAN Manager errors.
enum : uint16_t {
  NERR_Success = 0,
  ERROR_MORE_DATA_16 = 234,
  NERR_BufTooSmall = 2123,
  NERR_WkstaNotStarted = 2138,
  NERR_DCNotFound = 2453,
};

// NETAPI.DLL. The answers go into the caller's buffer (a selector of the global heap, at
// `buffer`): the record first, then the texts its far pointers point at.
class LanManLibrary16 : public Library {
 public:
  // Levels 0, 1 and 10 of the workstation information; `server` empty for this station.
  virtual uint16_t NetWkstaGetInfo(std::string_view server, int16_t level, dos::FarPointer buffer,
                                   uint16_t size, uint16_t& available) = 0;
  // The name of the domain controller of `domain` (empty: the primary domain).
  virtual uint16_t NetGetDCName(std::string_view server, std::string_view domain,
                                dos::FarPointer buffer, uint16_t size) = 0;
};

// KSDLL16.DLL: the Compaq queries, with the contract of KSTHK32's (texts come back whole).
// It also exports the processor routines WINCPUIDSUPPORT, WINCPUID, WINCPUIDEXT,
// WINCPUFEATURES, WINCPUVENDOR, WIN_GET_CPUID_INFO and CPUSPEED, which run on the station's
// processor: the agent's processor routines are the same code, so a caller that finds the
// export runs those on Station::processor().
class Ksdll16Library : public Library {
 public:
  virtual int16_t CPQ16ISCOMPAQ() = 0;
  virtual int16_t CPQ16GETASSETTAG(std::string& tag) = 0;
  virtual int16_t CPQ16GETSERIALNUM(std::string& serial) = 0;
  virtual int16_t CPQ16GETBOARDREV(std::string& revision) = 0;
  virtual int16_t CPQ16GETMACHINENAME(std::string& name) = 0;
  virtual int16_t CPQ16GETMONITORINFO(std::string& serial, std::string& description) = 0;
  virtual int16_t CPQ16WRITEASSETTAG(std::string_view tag) = 0;
};

}  // namespace platform
