/*
 * Works out how a station booted and keeps its identity record in a database file shared by
 * several stations. InitIdentity stores the drive count that BootStatus needs for its network
 * test. BootStatus then sets the boot state, the database path and the flags by which ReadDatabase
 * chooses where the identifier comes from. The lookup notes whether the database file exists, and
 * WriteDatabase relies on that to choose between appending and updating in place, so the calls
 * belong in this order.
 */
#include "win16/boot.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "framework/debug_log.h"
#include "platform/station.h"
#include "win16/lanman.h"
#include "win16/netware.h"
#include "win16/real_mode.h"

namespace kvx::win16 {

namespace {

constexpr const char* kDatabaseName = "kestaid.db";

char Letter(uint8_t drive) { return static_cast<char>('A' + drive); }

// The program path up to and including its last backslash.
std::string ProgramDirectory(const std::string& programPath) {
  const size_t slash = programPath.find_last_of('\\');
  return slash == std::string::npos ? std::string() : programPath.substr(0, slash + 1);
}

// Any drive reported as removable counts as a floppy; without the Windows 3.1 interface the answer
// is no.
int IsFloppy(platform::Station& station, uint8_t drive) {
  platform::Win16* w = Win16Of(station);
  const bool floppy = w && w->GetDriveType(drive) == platform::DRIVE_REMOVABLE;
  LogMessage("IsFloppy: drive %c: %s a floppy drive", Letter(drive), floppy ? "IS" : "IS NOT");
  return floppy ? 1 : 0;
}

bool IsRemote(platform::Station& station, int drive) {
  platform::Win16* w = Win16Of(station);
  return w && w->GetDriveType(drive) == platform::DRIVE_REMOTE;
}

}  // namespace

// DOS counts from 1 for A:, the identity from 0, so DL = 3 becomes 2 for C:. On failure bootDrive
// keeps its old value.
int GetBootDrive(platform::Station& station, uint8_t& bootDrive) {
  RegisterBlock r;
  r.ax(0x3305);
  // A DOS older than 4 does not answer and leaves DL at 0, which names no drive.
  if (!RealModeInterrupt(station, 0x21, r) || r.carry() || r.dl() == 0 || r.dl() > 26) {
    LogMessage("GetBootDrive: unable to determine boot drive");
    return 0;
  }
  bootDrive = static_cast<uint8_t>(r.dl() - 1);
  LogMessage("system reports boot drive is %c: (%d)", Letter(bootDrive), bootDrive);
  return 1;
}

uint8_t LastDriveCount(platform::Station& station) {
  RegisterBlock v;
  v.ah(0x30);
  RealModeInterrupt(station, 0x21, v);
  const uint8_t major = v.al(), minor = v.ah();
  if (major < 3) return 0;
  RegisterBlock r;
  r.ah(0x52);
  if (!RealModeInterrupt(station, 0x21, r)) return 0;
  // The LASTDRIVE byte stands at 1Bh in the list of lists of DOS 3.0 and at 21h from 3.1 on, so
  // the exact version has to be known first.
  const uint16_t offset = static_cast<uint16_t>(r.bx() + (major == 3 && minor == 0 ? 0x1B : 0x21));
  uint8_t count = 0;
  if (!ReadRealMemory(station, FarPointer{offset, r.es()}, &count, 1)) return 0;
  return count;
}

int IsNetworked(platform::Station& station, uint8_t lastDriveCount) {
  if (NovIsNetwork(station) || LanManWorkstationTest(station)) return 1;
  // The count comes from DOS memory, so the loop also stops at Z. A count of 0 leaves the decision
  // to the IPX and LAN Manager tests.
  for (int drive = 0; drive < lastDriveCount && drive < 26; ++drive)
    if (IsRemote(station, drive)) return 1;
  LogMessage("IsNetworked: not attached to a network");
  return 0;
}

void InitIdentity(StationIdentity& identity, platform::Station& station) {
  identity.lastDriveCount = LastDriveCount(station);
}

// Clears the path and record first, so nothing from an earlier call remains. When no boot drive is
// found it returns 0 and leaves the boot state as it was. Only the floppy-only and network states
// set useDatabase here; the local ones get their path from MakeOutputPath.
int BootStatus(StationIdentity& identity, platform::Station& station, const std::string& programPath) {
  identity.path.clear();
  identity.record = IdentityRecord{};
  const int result = identity.GetBootDrive();
  if (result) {
    const char boot = Letter(identity.bootDrive);
    const std::string directory = ProgramDirectory(programPath);
    if (IsFloppy(station, identity.bootDrive)) {
      RegisterBlock r;
      r.ah(0x15);
      r.dl(0x80);
      // Function 15h of interrupt 13h returns 3 in AH for a fixed disk; 80h is the first hard
      // disk.
      const bool hardDisk = RealModeInterrupt(station, 0x13, r) && !r.carry() && r.ah() == 3;
      LogMessage("system reports that a hard drive %s present", hardDisk ? "IS" : "IS NOT");
      if (hardDisk) {
        // With a hard disk present the station is treated as booted from C:, drive 2, and the
        // floppy plays no further part.
        identity.bootDrive = 2;
        identity.bootState = kBootLocal;
        identity.MakeOutputPath();
      } else {
        identity.bootState = kBootFloppyOnly;
        LogMessage("IsWriteProtected: drive %c %s write protected", boot, "IS");
        identity.writeProtected = 1;
        identity.useDatabase = 1;
        identity.floppyIdExists =
            platform::FileExists(station.files(), std::string(1, boot) + ":\\kesta.id") ? 1 : 0;
        // The path must be known to be non-empty before its first letter is read as the drive: F
        // gives 5. The network test comes first, so drives are asked about only on a networked
        // station.
        identity.programOnNetwork =
            IsNetworked(station, identity.lastDriveCount) && !programPath.empty() &&
                    IsRemote(station, std::toupper(static_cast<unsigned char>(programPath[0])) - 'A')
                ? 1
                : 0;
        // A program on a network drive has the database beside it, where other stations can share
        // it; otherwise it goes to the root of the boot floppy.
        identity.path = identity.programOnNetwork ? directory + kDatabaseName
                                                  : std::string(1, boot) + ":\\" + kDatabaseName;
        LogMessage("MakeOutputPath: %s", identity.path);
      }
    } else if (IsRemote(station, identity.bootDrive)) {
      identity.bootState = kBootNetwork;
      identity.useDatabase = 1;
      identity.path = directory + kDatabaseName;
      LogMessage("MakeOutputPath: %s", identity.path);
    } else {
      identity.bootState = kBootLocal;
      identity.MakeOutputPath();
    }
  }
  LogMessage("BootStatus: %d", identity.bootState);
  return result;
}

// Needs the path and the identifier in the record to be set. The existed flag speaks of the file,
// not of the station: a database without this station's record still sets it, and the identity's
// record then stays as it was. The first match ends the search, so a later duplicate is not seen.
void DatabaseLookup(StationIdentity& identity, platform::Station& station) {
  platform::Files& files = station.files();
  identity.existed = platform::FileExists(files, identity.path) ? 1 : 0;
  if (!identity.existed) return;
  std::unique_ptr<platform::Stream> db = files.Open(identity.path, "rb");
  if (!db) return;
  uint8_t bytes[kIdentityRecordSize];
  // Whole records only: a short piece at the end is not one.
  while (db->Read(bytes, kIdentityRecordSize, 1) == 1) {
    if (std::memcmp(bytes, identity.record.stationId, kStationIdLength) == 0) {
      identity.record = DecodeIdentityRecord(bytes, kIdentityRecordSize);
      break;
    }
  }
  db->Close();
}

// Returns 1 when the identifier came from the network card or the floppy's file, and 0 when that
// file could not be read.
int ReadDatabase(StationIdentity& identity, platform::Station& station) {
  if (identity.bootState == kBootNetwork || !identity.floppyIdExists) {
    identity.UseNicAddress();
    DatabaseLookup(identity, station);
    return 1;
  }
  // Booted from a floppy that carries an identity file: its record first.
  bool read = false;
  const std::string floppyId = std::string(1, Letter(identity.bootDrive)) + ":\\kesta.id";
  if (auto stream = station.files().Open(floppyId, "rb")) {
    uint8_t bytes[kIdentityRecordSize];
    read = stream->Read(bytes, kIdentityRecordSize, 1) == 1;
    if (read) identity.record = DecodeIdentityRecord(bytes, kIdentityRecordSize);
    stream->Close();
  }
  // With the program on the network the lookup still runs after a failed read, which sets the
  // existed flag, but the result stays 0.
  if (!read && !identity.programOnNetwork) return 0;
  DatabaseLookup(identity, station);
  return read ? 1 : 0;
}

int WriteDatabase(StationIdentity& identity, platform::Station& station) {
  uint8_t record[kIdentityRecordSize];
  EncodeIdentityRecord(identity.record, record);
  platform::Files& files = station.files();
  if (!identity.existed) {
    std::unique_ptr<platform::Stream> db = files.Open(identity.path, "ab");
    if (!db) return 0;
    const bool written = db->Write(record, kIdentityRecordSize, 1) == 1;
    // Close comes first in the test so that the file is closed even after a failed write. Its
    // result counts, because buffered data may fail to reach the disk only then.
    return db->Close() == 0 && written ? 1 : 0;
  }
  std::unique_ptr<platform::Stream> db = files.Open(identity.path, "r+b");
  if (!db) return 0;
  // The station's record is overwritten where it stands; a new one goes after the last
  // whole record, so the records of other stations are never touched.
  int64_t at = 0;
  bool written = false;
  for (;;) {
    uint8_t bytes[kIdentityRecordSize];
    // Reads in units of one byte, so that the count tells a whole record from a short piece at the
    // end. Take a file of 70 bytes with two records of other stations: 56 bytes are passed over,
    // 14 remain, and the new record is written at 56 over that piece.
    const size_t got = db->Read(bytes, 1, kIdentityRecordSize);
    if (got == kIdentityRecordSize) {
      if (std::memcmp(bytes, identity.record.stationId, kStationIdLength) != 0) {
        at += kIdentityRecordSize;
        continue;
      }
    } else if (db->Error()) {
      // After a read error the end of the records is unknown, so nothing is written and the result
      // is 0.
      break;
    }
    // The seek goes back over what was just read; a C stream open for update also needs one
    // between a read and a write.
    written = db->Seek(at, SEEK_SET) == 0 && db->Write(record, kIdentityRecordSize, 1) == 1;
    break;
  }
  return db->Close() == 0 && written ? 1 : 0;
}

}  // namespace kvx::win16
