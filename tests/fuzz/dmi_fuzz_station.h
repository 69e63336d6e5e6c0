// A station for the DMI fuzz targets: loaded once from a temporary folder, with the DMI
// library of the target's choice in place of the station's own.
#pragma once
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/station.h"
#include "tests/unit/forwarding_station.h"

namespace dmi_fuzz {

class FuzzLibraries : public platform::Libraries {
 public:
  std::shared_ptr<platform::Library> layer;
  std::shared_ptr<platform::Library> LoadLibrary(std::string_view name) override {
    return name == "DMIAPI32.DLL" ? layer : nullptr;
  }
};

class FuzzStation : public kvx_test::ForwardingStation {
 public:
  explicit FuzzStation(std::unique_ptr<platform::Station> base)
      : ForwardingStation(*base), owned_(std::move(base)) {
    base_.SetUi(&ui_);
  }
  platform::Libraries& libraries() override { return libraries_; }
  platform::Ui& ui() override { return ui_; }
  void SetUi(platform::Ui*) override {}
  FuzzLibraries libraries_;

 private:
  std::unique_ptr<platform::Station> owned_;
  platform::RecordingUi ui_;
};

// The station, made on first use and removed with its folder at exit: a fixed clock, a drive
// C: for the data file.
inline FuzzStation& Station() {
  struct Made {
    std::filesystem::path dir;
    std::unique_ptr<FuzzStation> station;
    Made() {
      char templ[] = "/tmp/dmi_fuzz.XXXXXX";
      if (!mkdtemp(templ)) abort();
      dir = templ;
      std::filesystem::create_directories(dir / "drives" / "C");
      std::ofstream(dir / "station.ini")
          << "[station]\nplatform=win95\nprogram=C:\\KESTA32.EXE\n"
             "[clock]\nnow=1998-03-15 10:30:00\n[drives]\nC=fixed\n";
      std::string error;
      auto base = platform::LoadStation(dir.string(), error);
      if (!base) abort();
      station = std::make_unique<FuzzStation>(std::move(base));
    }
    ~Made() {
      station.reset();
      std::error_code ec;
      std::filesystem::remove_all(dir, ec);
    }
  };
  static Made made;
  return *made.station;
}

}  // namespace dmi_fuzz
