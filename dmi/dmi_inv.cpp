/*
 * Runs a set of DMI parts over one registered client. Initialize has to succeed before there are
 * parts, and DetectAll must come before DisplayAll and WriteAll, which pass over parts without
 * data. The parts are given a plain pointer to the client, so Shutdown destroys them before it.
 * AgentDmiInventory at the end offers the same steps through the DmiInventory interface.
 */
#include "dmi/dmi_inv.h"

#include "agent/cfg_coord.h"
#include "framework/debug_log.h"
#include "framework/inventory_file.h"
#include "framework/report.h"
#include "platform/station.h"

namespace kvx {

CDmiInv::CDmiInv(platform::Station& station, const DmiClientKind& kind)
    : station_(station), kind_(kind) {}

CDmiInv::~CDmiInv() { Shutdown(); }

int CDmiInv::Initialize(ReportSink& sink, uint32_t waitSeconds) {
  base_ = std::make_unique<CDMIBase>(station_, kind_);
  // On failure base_ stays set while parts_ is null. DetectAll and DisplayAll then do nothing and
  // return 1, and Shutdown still sends the unregister command.
  if (!base_->Register(sink, waitSeconds)) {
    LogMessage("DMI Register failed!!!!!");
    return 0;
  }
  LogMessage("DMI Registered OK!!!!!");
  parts_ = std::make_unique<std::vector<std::unique_ptr<CDMIPart>>>();
  // A null part is stored as well, which is why each loop over the list tests for it.
  for (int type = 0; type < kDmiPartTypes; ++type) parts_->push_back(CreateDmiPart(type, base_.get()));
  return 1;
}

int CDmiInv::DetectAll() {
  if (!base_ || !parts_) return 1;
  // DetectFRU: the motherboard part looks its FRU rows up in this part.
  base_->SetFruPart(CreateFruPart(base_.get()));
  // Must run before the loop so that the rows are there when the motherboard part looks for them.
  // Its result is not used: the other parts are detected either way.
  base_->FruPart()->Detect();
  for (const auto& part : *parts_) {
    if (!part) {
      LogMessage("DetectAll: NULL part in partlist");
      continue;
    }
    LogMessage("detecting DMI class: %s", part->ClassName());
    const int found = part->Detect();
    LogMessage("detection of DMI class '%s' was %s", part->ClassName(),
               found ? "SUCCESSFUL" : "UNSUCCESSFUL");
  }
  return 1;
}

int CDmiInv::DisplayAll(ReportSink& sink) {
  if (!parts_) return 1;
  for (const auto& part : *parts_) {
    if (!part) {
      LogMessage("DisplayAll: NULL part in partlist");
    } else if (part->HasData()) {
      LogMessage("writing %s to display", part->ClassName());
      part->Display(sink);
      sink.AddText(" ");
    } else {
      LogMessage("skipping display for %s - no data detected", part->ClassName());
    }
  }
  return 1;
}

// With no parts the file is still opened and closed, and the result is 1 if both succeed.
int CDmiInv::WriteAll(const std::string& path) {
  LogMessage("Entering CDmiInv::WriteAll\n");
  InventoryFile file(station_.files(), path);
  if (!file.Open()) {
    LogMessage("Failed to open %s for writing\n", path);
    return 0;  // the records are missing: the file is no good
  }
  int result = 1;
  if (parts_) {
    for (const auto& part : *parts_) {
      if (!part) {
        LogMessage("WriteAll: NULL part in partlist");
      } else if (part->HasData()) {
        LogMessage("writing data for %s to output file", part->ClassName());
        result = part->Write(file);
        if (!result) break;  // a lost record spoils the file; the caller removes it
      } else {
        LogMessage("skipping write to file for %s - no data detected", part->ClassName());
      }
    }
  }
  // A failed close makes the whole file a failure, even when each Write succeeded.
  if (!file.Close()) result = 0;
  LogMessage("Leaving CDmiInv::WriteAll\n");
  return result;
}

// Unregister needs the client's library and handle, so it comes before the reset of base_. That
// reset also makes a second call, such as the destructor's, do nothing.
void CDmiInv::Shutdown() {
  if (!base_) return;
  parts_.reset();
  if (base_->Unregister())
    LogMessage("DMI Unregistered OK!!!!!");
  else
    LogMessage("DMI Unregister failed!!!!!");
  base_.reset();
}

namespace {

class AgentDmiInventory : public DmiInventory {
 public:
  AgentDmiInventory(platform::Station& station, const DmiClientKind& kind) : inv_(station, kind) {}
  int Start(ReportSink& sink, uint32_t wait) override { return inv_.Initialize(sink, wait); }
  int DetectAll() override { return inv_.DetectAll(); }
  // The overloads differ in their target: a sink gets the report lines, a path gets the file
  // records.
  int WriteAll(ReportSink& sink) override { return inv_.DisplayAll(sink); }
  int WriteAll(const std::string& path) override { return inv_.WriteAll(path); }
  void Shutdown() override { inv_.Shutdown(); }

 private:
  CDmiInv inv_;
};

}  // namespace

std::unique_ptr<DmiInventory> MakeDmiInventory(platform::Station& station) {
  return MakeDmiInventory(station, kDmiClient32);
}

// `kind` is kept by reference down to CDMIBase, so it must outlive the returned inventory.
std::unique_ptr<DmiInventory> MakeDmiInventory(platform::Station& station, const DmiClientKind& kind) {
  return std::make_unique<AgentDmiInventory>(station, kind);
}

}  // namespace kvx
