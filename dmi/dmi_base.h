// CDMIBase: the agent's connection to the DMI service layer. It loads the layer's library at
// run time, registers as a management application and then speaks to it only through a
// 512-byte command block handed to DmiInvoke and the 8192-byte confirm buffer the layer fills,
// waiting for the layer's response callback after each command. The DMI parts ask it which
// component of a kind exists, whether a group exists and what a group's first row holds.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace platform {
class DmiLibrary;
class Library;
class Station;
}  // namespace platform

namespace kvx {

class CDMIPart;
class ReportSink;

constexpr size_t kDmiCommandBlockBytes = 512;
constexpr size_t kDmiConfirmBufferBytes = 8192;

// What sets the clients of the 32-bit and the 16-bit agent apart.
struct DmiClientKind {
  const char* library;     // the service layer's library
  uint32_t levelCheck;     // the first word of every command block
  bool alternatePath;      // look in WIN32DMIPATH / DMISVAPATH when the default search fails
  int32_t noEntryStatus;   // what SyncExec returns without an entry point
  // Keeps the program alive while SyncExec waits for the layer (one round of it).
  void (*idle)(platform::Station& station);
};
extern const DmiClientKind kDmiClient32;

enum DmiComponentKind : int {
  kDmiUnknownComponent = 0,
  kDmiServiceLayer = 1,
  kDmiPcSystem = 2,
  kDmiMonitor = 3,
  kDmiLanCard = 4,
};

enum : int32_t { DMI_NO_ERROR = 0, DMI_ERROR = 2 };

struct DmiComponent {
  std::string name;  // at most 255 characters
  uint32_t id = 0;
  int kind = kDmiUnknownComponent;
};

class CDMIBase {
 public:
  explicit CDMIBase(platform::Station& station, const DmiClientKind& kind = kDmiClient32);
  ~CDMIBase();
  CDMIBase(const CDMIBase&) = delete;
  CDMIBase& operator=(const CDMIBase&) = delete;

  int Register(ReportSink& sink, uint32_t waitSeconds);
  int Unregister();
  int ListComponents();
  int ListAttributes(uint32_t componentId, uint32_t groupId);
  int TestSL(uint32_t seconds);
  // DMI_NO_ERROR with the first component of `kind` in `componentId`, else DMI_ERROR.
  int32_t GetComponent(uint32_t* componentId, int kind);
  // Whether a group class of the component at `index` of the last listing contains `name`.
  int IsClassInComponent(size_t index, const std::string& name);
  int DoesGroupExist(uint32_t componentId, uint32_t groupId, const std::string& className);
  // The group's first row as PackedRecords from the start of `buffer` (zeroed first); a
  // record that does not fit is left out, with those after it.
  int GetGroup(uint32_t componentId, uint32_t groupId, uint8_t* buffer, size_t size);
  // Hands the block to DmiInvoke and waits for the answer; the status (0 = success).
  int32_t SyncExec(uint8_t* block);

  void SetFruPart(std::unique_ptr<CDMIPart> part);
  CDMIPart* FruPart() const { return fruPart_.get(); }
  const std::vector<DmiComponent>& Components() const { return components_; }
  int32_t LastStatus() const { return lastStatus_; }

 private:
  int AllocateBuffers();
  void FreeBuffers();
  // Zeroes both buffers and fills the block's header for `command`.
  void StartCommand(uint32_t command, uint32_t length, bool withConfirm);
  void SetArgument(size_t offset, uint32_t value);
  uint32_t BlockWord(size_t offset) const;
  // Reads of the confirm buffer: false (logged, and noted in answerOutside_) for anything
  // outside it.
  bool ConfirmWord(uint64_t offset, uint32_t& value);
  bool ConfirmText(uint64_t offset, size_t max, std::string& text);
  bool ConfirmFits(uint64_t offset, uint64_t size);
  bool LoadLibrary();
  // Waits `seconds` on the station clock, running `idle` each round to keep the program
  // alive; ends early on `done`.
  void Wait(uint32_t seconds, bool untilDone, void (*idle)(platform::Station& station));

  platform::Station& station_;
  const DmiClientKind& kind_;
  std::unique_ptr<CDMIPart> fruPart_;
  uint32_t callback_ = 0;  // the response callback's address, as the layer is handed it
  std::unique_ptr<uint8_t[]> commandBlock_;
  std::unique_ptr<uint8_t[]> confirmBuffer_;
  uint32_t confirmAddress_ = 0;
  bool answerOutside_ = false;  // a read of the current answer fell outside the buffer
  uint32_t managementHandle_ = 0;
  std::vector<DmiComponent> components_;
  int32_t lastStatus_ = 0;
  std::shared_ptr<platform::Library> library_;
  std::shared_ptr<platform::DmiLibrary> entryPoint_;
};

}  // namespace kvx
