// The 16-bit hardware parts over damaged real-mode memory: the first byte of the input picks
// the walk (the MCB chain and the device chain of the memory part, the current directory
// structure of the drives part, the ROM searches of the BIOS and system parts, the VESA block
// and its far pointers of the video part, the BIOS data area of the port parts); the rest
// patches bytes of a laid-out station's first megabyte (three bytes of linear address, a
// length, the bytes). The parts detect and show (and some write); every walk is bounded and every read
// stays inside what a selector maps.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

#include "framework/inventory_file.h"
#include "framework/report.h"
#include "fuzz_station.h"
#include "win16/bios_system.h"
#include "win16/drives.h"
#include "win16/input_devices.h"
#include "win16/memory.h"
#include "win16/ports.h"
#include "win16/video.h"

namespace {

// The list of lists at 0116:0026 (NUL at 11A8h, the directory structure after it), the first
// block at 0253h, EMMXXXX0 at 0290:0000, the VESA block at C000:7E00, the ROM at F000h.
platform::Station& TheStation() {
  static fuzz::StationFolder folder(
      "kvx_hardware_walks_fuzz",
      {{"station.ini",
        "[station]\nplatform=win31\nprogram=C:\\KESTA16.EXE\nwindows=C:\\WINDOWS\n"
        "[dos]\nversion=6.22\ntrue_version=6.22\nboot=C\nlastdrive=F\n"
        "[windows]\nmode=enhanced\n"
        "[drives]\nA=removable\nC=fixed\nD=cdrom\nF=remote\nC.total=10485760\nC.free=5242880\n"
        "[cds]\nC.doublespace=E\nE=physical\n"
        "[cmos]\n15=80\n16=02\n17=00\n18=1C\n12=2F\n19=2F\n"
        "[devices]\n0290:0000=EMMXXXX0,C000,0012,001D\n0070:0023=CON,8013,06A7,06B2\n"
        "[vectors]\n08=F000:FEA5\n74=0500:0010\n"
        "[bios]\nmodel=0xFC\nfeatures=0x70\ndate=06/15/96\ntext.E000=Award Modular BIOS v4.51PG\n"
        "text.C010=Tandy\npci=yes\n"
        "[disks]\n00=4\n80=820,6,17\n80.extensions=83640\n"
        "[ems]\nversion=4.0\ntotal_pages=64\nfree_pages=32\n"
        "[video]\nvesa=2.0\nvesa_memory=32\nvesa_oem=VESA board\nvesa_mode=0x0101\nvesa_block=C000:7E00\n"
        "[bda]\ncom=03F8,02F8\nlpt=0378,02BC,0278\n"
        "[mouse]\nbuttons=2\nversion=8.20\nirq=0\n"},
       {"drives/C/WINDOWS/SYSTEM.INI", "[boot.description]\ndisplay.drv=VGA\n"}});
  if (!folder.station().win16()) __builtin_trap();
  return folder.station();
}

// An input whose length is a multiple of 4 also writes the records (into a file of the
// station, removed after).
void Run(platform::Station& station, kvx::Part& part, bool write) {
  part.Detect();
  kvx::ReportSink sink(nullptr);
  part.Display(sink);
  if (!write) return;
  {
    kvx::InventoryFile file(station.files(), "C:\\FUZZ.DAT");
    if (file.Open()) part.Write(file);
  }
  station.files().DeleteFile("C:\\FUZZ.DAT");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  platform::Station& station = TheStation();
  platform::Win16& w = *station.win16();
  fuzz::MemoryPatches patches(w, data + 1, size - 1);

  const bool write = size % 4 == 0;
  switch (data[0] % 5) {
    case 0: {
      kvx::win16::MemoryPart memory(station);
      Run(station, memory, write);
      break;
    }
    case 1: {
      kvx::win16::DrivesPart drives(station);
      Run(station, drives, write);
      break;
    }
    case 2: {
      kvx::win16::BiosPart bios(station);
      Run(station, bios, write);
      kvx::win16::SystemPart system(station);
      Run(station, system, write);
      break;
    }
    case 3: {
      kvx::win16::VideoPart video(station);
      Run(station, video, write);
      break;
    }
    default: {
      kvx::win16::ParallelPortPart parallel(station);
      Run(station, parallel, write);
      kvx::win16::SerialPortPart serial(station);
      Run(station, serial, write);
      kvx::win16::MousePart mouse(station);
      Run(station, mouse, write);
      break;
    }
  }
  return 0;
}
