/*
 * Keeps the station's identifier and collection times in one record and carries it between memory
 * and disk. Read finds the boot drive, which fixes the path, then loads the record or makes a new
 * identifier from the adapter address and the clock. SetTimes changes only the record in memory;
 * WriteFixed has to follow for the change to reach the disk. A build can replace the boot status
 * and the database access with functions of its own.
 */
#include "agent/station_identity.h"

#include <cstring>

#include "agent/build.h"
#include "framework/debug_log.h"
#include "framework/format.h"
#include "platform/crt.h"
#include "platform/station.h"

namespace kvx {

std::string StateFilePath(uint8_t bootDrive, const char* name) {
  return std::string(1, static_cast<char>('A' + bootDrive)) + ":\\" + name;
}

// The identifier takes bytes 0 to 11 and the four times start at 12, 16, 20 and 24, ending at 28.
// DecodeIdentityRecord uses the same offsets; changing one side alone would misread existing
// files.
void EncodeIdentityRecord(const IdentityRecord& record, uint8_t out[kIdentityRecordSize]) {
  std::memcpy(out, record.stationId, kStationIdLength);
  PutLe32(out + 12, record.lastHardware);
  PutLe32(out + 16, record.lastSoftware);
  PutLe32(out + 20, record.lastSysFiles);
  PutLe32(out + 24, record.lastCategories);
}

// Works on a zeroed copy, so short input needs no special case: 18 bytes give the identifier,
// lastHardware and the low two bytes of lastSoftware, with the rest zero.
IdentityRecord DecodeIdentityRecord(const uint8_t* data, size_t size) {
  uint8_t bytes[kIdentityRecordSize] = {};
  if (size > 0) std::memcpy(bytes, data, size < kIdentityRecordSize ? size : kIdentityRecordSize);
  IdentityRecord record;
  std::memcpy(record.stationId, bytes, kStationIdLength);
  record.lastHardware = GetLe32(bytes + 12);
  record.lastSoftware = GetLe32(bytes + 16);
  record.lastSysFiles = GetLe32(bytes + 20);
  record.lastCategories = GetLe32(bytes + 24);
  return record;
}

int GetBootDrive(platform::Station& station, uint8_t& bootDrive) {
  std::optional<std::string> dir;
  if (std::optional<platform::OsVersionInfo> version = station.system().GetVersionEx()) {
    if (version->platformId == platform::VER_PLATFORM_WIN32_NT)
      dir = platform::QueryString(station.registry(), platform::Hive::LocalMachine,
                                  "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion",
                                  "SystemRoot", 32);
    else
      dir = platform::QueryString(station.registry(), platform::Hive::LocalMachine,
                                  "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup",
                                  "BootDir", 32);
  }
  // A value that does not start with a drive letter names no drive.
  const char letter = dir && !dir->empty() ? platform::crt::ToUpper(dir->substr(0, 1))[0] : 0;
  // The letter is 0 when the version call failed or the value is missing or empty, so this one
  // range test covers those cases too. bootDrive is left unchanged on failure.
  if (letter < 'A' || letter > 'Z') {
    LogMessage("GetBootDrive: unable to determine boot drive");
    return 0;
  }
  bootDrive = static_cast<uint8_t>(letter - 'A');
  LogMessage("system reports boot drive is %c: (%d)", letter, bootDrive);
  return 1;
}

// The same source and the same second give the same identifier, since the two together form the
// whole seed.
std::string MakeStationId(const std::string& source, int64_t now) {
  // Zero filling lets the sum below read 12 bytes even from a shorter source. Twelve '0'
  // characters add up to 12 * 48 = 576, so at time 1000 the seed is 1576.
  char text[32] = {};
  std::memcpy(text, source.data(), source.size() < 31 ? source.size() : 31);
  uint16_t sum = 0;
  for (size_t i = 0; i < kStationIdLength; ++i)
    sum = static_cast<uint16_t>(sum + static_cast<int8_t>(text[i]));
  platform::crt::srand(static_cast<uint32_t>(sum + static_cast<uint32_t>(now)));
  // Separate statements fix the order of the draws; as arguments of one call they could be
  // evaluated in any order.
  const int a = platform::crt::rand();
  const int b = platform::crt::rand();
  const int c = platform::crt::rand();
  return Format("%04X%04X%04X", a, b, c);
}

StationIdentity::StationIdentity(platform::Station& station, NicLookup nic)
    : station_(station),
      nic_(nic ? nic : Build().nicLookup ? Build().nicLookup : &GetNicAddress) {
  if (Build().initIdentity) Build().initIdentity(*this, station_);
}

int StationIdentity::GetBootDrive() { return FindBootDrive(station_, bootDrive); }

int StationIdentity::BootStatus(const std::string& programPath) {
  if (Build().bootStatus) return Build().bootStatus(*this, station_, programPath);
  // Cleared before the search, so a failed search leaves an empty record and not the one of an
  // earlier read.
  record = IdentityRecord{};
  const int result = GetBootDrive();
  if (result) {
    bootState = 2;
    MakeOutputPath();
  }
  LogMessage("BootStatus: %d", bootState);
  return result;
}

void StationIdentity::MakeOutputPath() {
  path = StateFilePath(bootDrive, "kesta.id");
  LogMessage("MakeOutputPath: %s", path);
}

int StationIdentity::Read(const std::string& programPath) {
  // Has to come first: it sets the path, and a build's own boot status may set useDatabase, which
  // is tested next.
  if (!BootStatus(programPath)) return 0;
  if (useDatabase && Build().readDatabase) return Build().readDatabase(*this, station_);
  return ReadIdentityFile();
}

int StationIdentity::ReadIdentityFile() {
  platform::Files& files = station_.files();
  if (!platform::FileExists(files, path)) TakeCompleteAside();
  // Asked again because TakeCompleteAside may just have put the file in place.
  if (!platform::FileExists(files, path)) {
    MakeNewId();
    existed = 0;
    return 1;
  }
  existed = 1;
  std::unique_ptr<platform::Stream> stream = files.Open(path, "rb");
  // A file that exists but cannot be opened is an error; no new identifier is made for it.
  if (!stream) return 0;
  uint8_t bytes[kIdentityRecordSize] = {};
  const size_t got = stream->Read(bytes, 1, kIdentityRecordSize);
  stream->Close();
  // A short file is accepted: 12 bytes keep the identifier and leave the times at 0. Only when
  // nothing could be read is the file deleted and a new identifier made.
  if (got > 0) {
    record = DecodeIdentityRecord(bytes, got);
    return 1;
  }
  files.SetFileAttributes(path, platform::FILE_ATTRIBUTE_NORMAL);
  if (!files.DeleteFile(path)) return 0;
  MakeNewId();
  existed = 0;
  return 1;
}

// Cuts "id" and appends "$id", so "C:\kesta.id" becomes "C:\kesta.$id" in the same directory,
// where a rename can replace the file.
std::string StationIdentity::AsidePath() const {
  return path.substr(0, path.size() - 2) + "$id";
}

// A run that died after writing the record beside the file and before renaming it left the
// whole record there: it is the station's identity, not a reason for a new one.
void StationIdentity::TakeCompleteAside() {
  platform::Files& files = station_.files();
  const std::string aside = AsidePath();
  // Only a file of exactly 28 bytes counts as complete; another size is left alone and a new
  // identifier follows.
  auto find = files.FindFirstFile(aside);
  if (!find || (find->Attributes() & platform::FILE_ATTRIBUTE_DIRECTORY) ||
      find->Size() != kIdentityRecordSize) {
    return;
  }
  find.reset();
  LogMessage("taking the complete '%s' as '%s'", aside, path);
  files.SetFileAttributes(aside, platform::FILE_ATTRIBUTE_NORMAL);
  // Flags of 0 do not allow replacing, so this move cannot overwrite an identity file.
  if (files.MoveFileEx(aside, path, 0)) files.SetFileAttributes(path, kStateFileAttributes);
}

// The new identifier is in memory only until WriteFixed. Without an adapter address the source is
// the current identifier; once BootStatus has cleared it, that is 12 NULs, which add 0 and leave
// the time alone as the seed.
void StationIdentity::MakeNewId() {
  std::string source;
  UseNicAddress(&source);
  const std::string id = MakeStationId(source, station_.clock().Time());
  std::memcpy(record.stationId, id.data(), kStationIdLength);
}

int StationIdentity::UseNicAddress(std::string* target) {
  std::string address;
  nic_(station_, address, nullptr);
  if (target) {
    *target = address.empty() ? StationId() : address;
    return 1;
  }
  if (!address.empty()) {
    // Clears the old identifier first, so a shorter address does not keep its last characters.
    std::memset(record.stationId, 0, kStationIdLength);
    std::memcpy(record.stationId, address.data(),
                address.size() < kStationIdLength ? address.size() : kStationIdLength);
  }
  return 1;
}

void StationIdentity::SetTimes(int hardware, int software, int sysFiles, int categories) {
  // One clock reading serves all four fields, so kinds collected together carry the same time.
  const uint32_t now = static_cast<uint32_t>(station_.clock().Time());
  if (hardware) record.lastHardware = now;
  if (software) record.lastSoftware = now;
  if (sysFiles) record.lastSysFiles = now;
  if (categories) record.lastCategories = now;
}

int StationIdentity::WriteFixed() {
  if (existed)
    LogMessage("writing kesta.id file: '%s'", path);
  else
    LogMessage("creating new kesta.id file: '%s'", path);
  if (useDatabase && Build().writeDatabase) return Build().writeDatabase(*this, station_);
  // The record goes to a file beside the old one first and replaces it in one rename once
  // it is complete: at every moment the station has its identifier and times in one file.
  platform::Files& files = station_.files();
  const std::string aside = AsidePath();
  // The file is opened for appending, so a leftover record must go first, or the result would be
  // 56 bytes long. Its attributes are cleared because a read-only file cannot be deleted.
  files.SetFileAttributes(aside, platform::FILE_ATTRIBUTE_NORMAL);
  files.DeleteFile(aside);
  std::unique_ptr<platform::Stream> stream = files.Open(aside, "ab");
  if (!stream) {
    LogMessage("WriteFixed: fopen failed for '%s'", path);
    return 0;
  }
  uint8_t bytes[kIdentityRecordSize];
  EncodeIdentityRecord(record, bytes);
  bool written = stream->Write(bytes, kIdentityRecordSize, 1) == 1;
  if (!written) LogMessage("WriteFixed: fwrite failed for '%s'", path);
  // Buffered bytes may reach the disk only on closing, so a failed close counts as a failed write.
  if (stream->Close() != 0) written = false;
  // Only a complete record counts: a short file would cost the station its identifier.
  if (!written) {
    files.DeleteFile(aside);
    return 0;
  }
  // Read-only would refuse the replacement; the old file stays whole until the rename.
  if (platform::FileExists(files, path)) {
    files.SetFileAttributes(path, platform::FILE_ATTRIBUTE_NORMAL);
  }
  if (!files.MoveFileEx(aside, path, platform::MOVEFILE_REPLACE_EXISTING)) {
    // The old file is still in place after a failed rename and gets back the attributes cleared
    // above.
    files.SetFileAttributes(path, kStateFileAttributes);
    files.DeleteFile(aside);
    return 0;
  }
  files.SetFileAttributes(path, kStateFileAttributes);
  return 1;
}

}  // namespace kvx
