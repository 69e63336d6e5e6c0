// The station identity: the 12-character station identifier and the last collection times,
// kept in kesta.id (28 bytes, read-only, hidden, system, archive) in the boot drive's root.
#pragma once
#include <cstdint>
#include <string>

#include "detect/nic_address.h"
#include "platform/files.h"

namespace platform {
class Station;
}

namespace kvx {

constexpr size_t kStationIdLength = 12;
constexpr size_t kIdentityRecordSize = 28;
constexpr uint8_t kBootDriveUnknown = 255;

// The attributes of the agent's state files (kesta.id, kesta.cus) after writing.
constexpr uint32_t kStateFileAttributes =
    platform::FILE_ATTRIBUTE_READONLY | platform::FILE_ATTRIBUTE_HIDDEN |
    platform::FILE_ATTRIBUTE_SYSTEM | platform::FILE_ATTRIBUTE_ARCHIVE;

// A state file in the root of the boot drive (0 for A:), e.g. C:\kesta.id.
std::string StateFilePath(uint8_t bootDrive, const char* name);

// 32-bit little-endian fields of the state files.
inline uint32_t GetLe32(const uint8_t* in) {
  return in[0] | (in[1] << 8) | (in[2] << 16) | (static_cast<uint32_t>(in[3]) << 24);
}
inline void PutLe32(uint8_t* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<uint8_t>(v >> (8 * i));
}

// The adapter address lookup (12 upper-case hex digits, empty when none); replaceable so
// tests need no network.
using NicLookup = void (*)(platform::Station& station, std::string& address,
                           std::string* segment);

struct IdentityRecord {
  char stationId[kStationIdLength] = {};  // no terminator
  uint32_t lastHardware = 0;  // seconds since 1970 UTC; 0 never
  uint32_t lastSoftware = 0;
  uint32_t lastSysFiles = 0;
  uint32_t lastCategories = 0;
};

// The 28-byte little-endian layout of the file.
void EncodeIdentityRecord(const IdentityRecord& record, uint8_t out[kIdentityRecordSize]);
// Decodes `size` bytes (at most 28 used); missing bytes leave the record zero.
IdentityRecord DecodeIdentityRecord(const uint8_t* data, size_t size);

// Finds the boot drive (0 for A:) from the registry: BootDir on Windows 95, SystemRoot on
// Windows NT. Non-zero on success; logs either way.
int GetBootDrive(platform::Station& station, uint8_t& bootDrive);

// Makes a new identifier from `source` (the adapter address, or the current identifier when
// there is none) and the time: three draws of the run-time generator as "%04X".
std::string MakeStationId(const std::string& source, int64_t now);

class StationIdentity {
 public:
  // `nic` null: the lookup of detect/nic_address.h; tests give their own.
  explicit StationIdentity(platform::Station& station, NicLookup nic = nullptr);

  IdentityRecord record;
  uint8_t bootDrive = kBootDriveUnknown;
  int bootState = 0;  // 2 once the boot drive is known
  int existed = 0;    // an identity file existed when it was read
  std::string path;   // the identity file, e.g. C:\kesta.id
  // Where a station that boots from a floppy disk or from the network keeps its records
  // (set by a build whose boot status knows such stations).
  uint16_t useDatabase = 0;       // the records live in the identity database
  uint16_t writeProtected = 0;    // the boot floppy counts as write-protected
  uint16_t floppyIdExists = 0;    // an identity file exists on the boot floppy
  uint16_t programOnNetwork = 0;  // networked, and the agent runs from a network drive
  uint8_t lastDriveCount = 0;     // drive letters DOS provides

  int GetBootDrive();
  // Clears the record, finds the boot drive and builds the path; logs "BootStatus: %d".
  int BootStatus(const std::string& programPath);
  void MakeOutputPath();
  // BootStatus, then reads the file or makes a new identifier (a missing file whose complete
  // record a killed run left beside it, kesta.$id, takes that record). 0 is error code 3 of
  // Start.
  int Read(const std::string& programPath);
  // The reading of the identity file at `path` alone.
  int ReadIdentityFile();
  // Replaces the identifier with the adapter address when one is found; with a target,
  // copies the address (or the current identifier) there instead. Returns 1.
  int UseNicAddress(std::string* target = nullptr);
  // Each set flag puts the current time into its field.
  void SetTimes(int hardware, int software, int sysFiles, int categories);
  // Writes the file: the record to kesta.$id beside it, then renamed over it (clearing and
  // setting its attributes); non-zero on success.
  int WriteFixed();

  // The identifier as 12 characters (NULs kept as they stand in the record).
  std::string StationId() const { return std::string(record.stationId, kStationIdLength); }

 private:
  void MakeNewId();
  std::string AsidePath() const;  // kesta.$id beside kesta.id
  void TakeCompleteAside();
  platform::Station& station_;
  NicLookup nic_;
};

}  // namespace kvx
