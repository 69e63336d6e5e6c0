// The facts of a Windows 3.1 station's DOS machine, read from station.ini: what DOS, the
// BIOS and the drivers answer, and the description the builder lays out in memory. A fact
// that is absent makes its function answer as it does when no such driver is there.
#pragma once
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/dos/registers.h"
#include "platform/station/ini.h"
#include "platform/station/ini_keys.h"
#include "platform/types.h"

namespace platform::dos {

struct Version {
  uint8_t major = 0;
  uint8_t minor = 0;
};

struct DosFacts {
  Version version{6, 22};             // AH=30h: AL, AH
  std::optional<Version> trueVersion;  // AX=3306h: BL, BH; absent below DOS 5
  uint8_t revision = 0;               // AX=3306h: DL
  uint8_t oem = 0xFF;                 // AH=30h: BH
  bool high = false;                  // DOS in the high memory area
  std::optional<uint16_t> drdos;      // AX=4452h/4451h: the DR-DOS family's version code
  uint8_t bootDrive = 0;              // AX=3305h: DL, 1 for A:; 0 when not known
  uint8_t lastDrive = 0;              // drive letters DOS provides (LASTDRIVE)
  FarPointer listOfLists{0x0026, 0x0116};
  std::optional<uint16_t> psp;        // AH=62h; absent: the last program below A000h
  uint16_t poolSegment = 0;           // GlobalDosAlloc's memory; 0 paragraphs: none
  uint16_t poolParagraphs = 0;
};

enum class WindowsMode { Enhanced, Standard, Real, Old, None };

struct WindowsFacts {
  WindowsMode mode = WindowsMode::Enhanced;
  Version version{3, 10};
  bool environment = true;  // GetDOSEnvironment gives the block (no: a null pointer)
};

struct ConfigTable {
  uint8_t model = 0xFC, submodel = 0x01, revision = 0;
  std::array<uint8_t, 5> features{};
};

struct BiosFacts {
  std::optional<ConfigTable> configTable;  // interrupt 15h, AH=C0h; absent: unsupported
  FarPointer configTableAddress{0xE6F5, 0xF000};
  std::string date;                        // at F000:FFF5
  std::map<uint16_t, std::string> texts;   // ROM offset -> text
  std::string romFile;                     // a 64 KB image of segment F000h (station file)
  std::optional<std::array<uint16_t, 4>> e801;  // AX, BX, CX, DX
  bool pci = false;
};

struct HardDisk {
  uint16_t cylinders = 0, heads = 0, sectors = 0;
  std::optional<uint64_t> totalSectors;  // interrupt 13h extensions
  uint16_t bytesPerSector = 512;
  std::string serial, model;             // IDE identification
};

struct DiskFacts {
  std::array<uint8_t, 2> floppyType{};     // BIOS drive type of A: and B:, 0 when absent
  std::array<std::optional<HardDisk>, 2> hard;
  bool ide = true;                         // the primary IDE controller answers
  uint32_t ideBusyReads = 0;               // status reads of BSY before it is ready
};

enum : uint16_t {
  kCdsNetwork = 0x8000, kCdsPhysical = 0x4000, kCdsJoin = 0x2000, kCdsSubst = 0x1000,
  kCdsCdrom = 0x0080,
};

struct CdsDrive {
  uint16_t flags = 0;
  std::string path;                    // the current directory text
  bool cdrom = false;                  // the CD-ROM extension serves it
  std::optional<std::array<uint16_t, 3>> device;  // device type, attributes, cylinders
  char doublespaceHost = 0;            // host drive letter of a compressed drive
  char stackerHost = 0;
};

struct EmsFacts {
  uint8_t versionBcd = 0x40;
  uint16_t totalPages = 0, freePages = 0;
  bool versionFails = false, pagesFail = false;
};

struct VideoFacts {
  bool vesa = false;
  Version vesaVersion;
  uint16_t vesaMemory = 0;   // 64 KB blocks
  std::string vesaOem;
  std::optional<uint16_t> vesaMode;  // AX=4F03h; absent: the call fails
  // Where the video BIOS keeps its information block, which AX=4F00h copies as it stands;
  // absent: the block is made in the caller's buffer.
  std::optional<FarPointer> vesaBlock;
  std::optional<uint8_t> egaMemory;  // AH=12h BL=10h: BL; absent: no EGA answer
  uint8_t mode = 3;                  // AH=0Fh: AL
};

struct MouseFacts {
  uint16_t resetBx = 2;  // buttons, as AX=0021h answers
  std::optional<std::array<uint8_t, 4>> info;  // AX=0024h: BH, BL, CH, CL
};

struct NdisFacts {
  Version version{2, 1};
  uint16_t irq = 0;
  std::string description;
  std::string protocolIniDirectory;   // the answer to opcode 5
  FarPointer chain;                   // the answer to opcode 9 (a memory image's)
};

struct MachineFacts {
  DosFacts dos;
  WindowsFacts windows;
  BiosFacts bios;
  DiskFacts disks;
  std::array<CdsDrive, 26> cds{};
  std::optional<EmsFacts> ems;
  VideoFacts video;
  std::array<uint16_t, 4> com{};
  std::array<uint16_t, 4> lpt{};
  std::optional<uint16_t> memoryKb;  // the BIOS data area's conventional memory size
  std::optional<MouseFacts> mouse;
  std::optional<Bytes> netbiosStatus;  // the adapter status answer
  std::optional<NdisFacts> ndis;
  bool ipx = false;                    // interrupt 2Fh, AX=7A00h answers FFh
  FarPointer stackerDriver;            // a memory image's Stacker driver
  bool hasImage = false;               // memory.bin is used as it is
};

// Reads the facts of `ini`; the [drives] kinds give the drive letters (`driveKinds`, 'A'..'Z',
// each a platform drive type or 0). False with `error` naming the file and the line.
bool ReadMachineFacts(const IniFile& ini, const std::array<uint32_t, 26>& driveKinds,
                      bool hasImage, MachineFacts& facts, std::string& error);

// A version key of `keys` into `out`; false when absent or malformed (which fails).
bool ReadVersionKey(IniKeys& keys, const std::string& key, std::optional<Version>& out);

// "6.22" -> 6, 22; "3.3" -> 3, 30. "0116:0026" -> a far pointer. False when malformed.
bool ParseVersion(const std::string& text, Version& out);
bool ParseFarPointer(const std::string& text, FarPointer& out);

}  // namespace platform::dos
