// CDmiInv: the DMI inventory of one hardware collection. It owns the service-layer client and
// the DMI parts, one per kind of the group table, and runs them: detection, the report lines,
// the records of the DMI hardware data file.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "dmi/dmi_base.h"
#include "dmi/dmi_part.h"

namespace platform {
class Station;
}

namespace kvx {

class DmiInventory;

class CDmiInv {
 public:
  explicit CDmiInv(platform::Station& station, const DmiClientKind& kind = kDmiClient32);
  ~CDmiInv();
  CDmiInv(const CDmiInv&) = delete;
  CDmiInv& operator=(const CDmiInv&) = delete;

  // Creates the client and registers; with success, builds the parts.
  int Initialize(ReportSink& sink, uint32_t waitSeconds);
  int DetectAll();
  int DisplayAll(ReportSink& sink);
  // Appends the parts' records to `path`, which already holds its header. Fails when the
  // file cannot be opened or a record cannot be written.
  int WriteAll(const std::string& path);
  // Frees the parts, unregisters and destroys the client; nothing when there is none.
  void Shutdown();

  CDMIBase* Base() const { return base_.get(); }
  const std::vector<std::unique_ptr<CDMIPart>>* Parts() const { return parts_.get(); }

 private:
  platform::Station& station_;
  const DmiClientKind& kind_;
  std::unique_ptr<CDMIBase> base_;
  std::unique_ptr<std::vector<std::unique_ptr<CDMIPart>>> parts_;
};

// The DMI inventory as the run sequence takes it (SetDmiInventoryFactory), with the client
// of the 32-bit agent or the one of `kind`.
std::unique_ptr<DmiInventory> MakeDmiInventory(platform::Station& station);
std::unique_ptr<DmiInventory> MakeDmiInventory(platform::Station& station, const DmiClientKind& kind);

}  // namespace kvx
