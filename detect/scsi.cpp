// SCSI. Windows 95 asks the ASPI manager for its adapters and sends an INQUIRY to each target
// of the last adapter, waiting up to 30 seconds for a pending request. Windows NT reads the
// first bus of the first SCSI port from the device map.
#include "detect/scsi.h"

#include <cctype>
#include <new>

#include "detect/hardware_registry.h"
#include "framework/debug_log.h"
#include "framework/inventory_file.h"
#include "framework/report.h"
#include "platform/station.h"

namespace kvx {
namespace {

constexpr const char* kAspiLibrary = "WNASPI32";
constexpr const char* kScsiPort0 = "HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 0";
constexpr uint32_t kInquiryBufferSize = 326;
constexpr uint32_t kAspiWaitMs = 30000;

// A text field of fixed width: the bytes up to the first zero.
std::string FixedText(std::span<const uint8_t> bytes, size_t offset, size_t size) {
  std::string text;
  for (size_t i = offset; i < offset + size && i < bytes.size() && bytes[i] != 0; ++i)
    text += static_cast<char>(bytes[i]);
  return text;
}

// std::string::substr throws when the start lies past the end, so a short registry text yields an
// empty field here instead.
std::string Substr(const std::string& s, size_t from, size_t count) {
  return from < s.size() ? s.substr(from, count) : std::string();
}

// Gives null both when the library does not load and when the loaded object is not an ASPI
// library; callers test for that one result.
std::shared_ptr<platform::AspiLibrary> Aspi(platform::Station& station) {
  return std::dynamic_pointer_cast<platform::AspiLibrary>(
      station.libraries().LoadLibrary(kAspiLibrary));
}

}  // namespace

const char* ScsiDeviceTypeName(uint8_t peripheralType) {
  static const char* const kNames[] = {"Disk Drive",     "Tape Drive",    "Printer",
                                       "Processor Device", "WORM Device", "CD-ROM Device",
                                       "Scanner",        "Optical Disk",  "Media Changer",
                                       "Communications Device"};
  // The low five bits hold the device type and the upper three a qualifier, which is masked off.
  // Type 5 gives "CD-ROM Device"; 31 lies past the table and gives "Unknown Device".
  const uint8_t t = peripheralType & 0x1F;
  return t < std::size(kNames) ? kNames[t] : "Unknown Device";
}

// The text fields sit at fixed offsets and end at a zero byte or at their full width, so padding
// spaces are kept. Short data is no error: missing text comes out empty and missing bytes count as
// zero.
void FillFromInquiry(std::span<const uint8_t> inquiry, ScsiDevice& device) {
  auto byte = [&](size_t i) -> uint8_t { return i < inquiry.size() ? inquiry[i] : 0; };
  device.vendor = FixedText(inquiry, 8, 8);
  device.product = FixedText(inquiry, 16, 16);
  device.revision = FixedText(inquiry, 32, 4);
  for (size_t i = 0; i < device.vendorSpecific.size(); ++i) device.vendorSpecific[i] = byte(36 + i);
  // Bits 5 and 6 of byte 7 announce 16-bit and 32-bit transfers. 0x20 gives 1 and a width of 16,
  // 0x60 gives 3 and a width of 32, and 0x40 alone gives 2, which is stored as width 0.
  switch ((byte(7) >> 5) & 3) {
    case 0: device.busWidth = 8; break;
    case 1: device.busWidth = 16; break;
    case 3: device.busWidth = 32; break;
    default: device.busWidth = 0; break;
  }
  // Stores 128 or 0, so test this field for nonzero rather than for 1.
  device.removable = byte(1) & 0x80;
  device.deviceType = ScsiDeviceTypeName(byte(0));
}

ScsiPart::ScsiPart(platform::Station& station) : Part(23, "SCSI"), station_(station) {}

// The adapter inquiry must come first, since DeviceInquiry95 addresses its requests with the
// adapterIndex set there. Having no adapter counts as success; 0 is returned only when a device
// record cannot be allocated.
int ScsiPart::Detect() {
  const bool nt = Hardware().IsWindowsNT;
  adapterPresent = nt ? AdapterInquiryNT() : AdapterInquiry95();
  if (!adapterPresent) return 1;
  for (int t = 0; t < kTargets; ++t) {
    auto device = std::unique_ptr<ScsiDevice>(new (std::nothrow) ScsiDevice());
    if (!device) return 0;
    // A record is kept only if its inquiry succeeded, so a null entry in devices means nothing was
    // identified at that id.
    if (nt ? DeviceInquiryNT(t, *device) : DeviceInquiry95(t, *device))
      devices[t] = std::move(device);
  }
  return 1;
}

int ScsiPart::AdapterInquiry95() {
  auto aspi = Aspi(station_);
  if (!aspi) return 0;
  const uint32_t support = aspi->GetASPI32SupportInfo();
  // The support word packs the adapter count in its low byte and the status in the next: 0x0102
  // splits into status 1 and count 2.
  const uint8_t status = static_cast<uint8_t>(support >> 8);
  const uint8_t count = static_cast<uint8_t>(support);
  if (status != platform::SS_COMP || count == 0) return 0;

  // Each pass overwrites the adapter fields, so they end up describing the last adapter, the same
  // one that adapterIndex names after the loop. One failed inquiry ends the search with no
  // adapter.
  for (uint8_t a = 0; a < count; ++a) {
    auto request = std::make_shared<platform::AspiRequest>();
    auto& b = request->block;
    b[0] = platform::SC_HA_INQUIRY;
    b[2] = a;
    aspi->SendASPI32Command(request);
    if (b[1] != platform::SS_COMP) {
      LogMessage("HA Inquiry failed\n");
      return 0;
    }
    adapterScsiId = b[9];
    managerId = FixedText(b, 10, 16);
    adapterModel = FixedText(b, 26, 16);
    // The model text is cut at its first unprintable character, so that control bytes do not reach
    // the report or the inventory.
    for (size_t i = 0; i < adapterModel.size(); ++i) {
      if (!std::isprint(static_cast<unsigned char>(adapterModel[i]))) {
        adapterModel.resize(i);
        break;
      }
    }
    std::copy(b.begin() + 42, b.begin() + 58, adapterUnique.begin());
  }
  adapterIndex = count - 1;
  return 1;
}

int ScsiPart::DeviceInquiry95(int target, ScsiDevice& device) {
  auto aspi = Aspi(station_);
  if (!aspi) return 0;
  std::shared_ptr<platform::Event> event = station_.libraries().CreateEvent(false, false);
  if (!event) return 0;

  // The request owns the data buffer and shares the event with the ASPI layer, so both stay
  // valid if the layer completes the request after a time-out here.
  auto request = std::make_shared<platform::AspiRequest>();
  request->data.assign(kInquiryBufferSize, 0);
  request->event = event;
  // b refers to the block inside the request, so reading b[1] later shows the status as the ASPI
  // layer has updated it.
  auto& b = request->block;
  b[0] = platform::SC_EXEC_SCSI_CMD;
  b[2] = static_cast<uint8_t>(adapterIndex);
  b[3] = platform::SRB_DIR_IN | platform::SRB_EVENT_NOTIFY;
  b[8] = static_cast<uint8_t>(target);
  // The buffer length goes in low byte first: 326 is 0x0146, stored as 0x46 and 0x01.
  b[12] = kInquiryBufferSize & 0xFF;
  b[13] = (kInquiryBufferSize >> 8) & 0xFF;
  b[20] = 14;
  b[21] = 6;
  // An INQUIRY command asking for up to 70 bytes, enough for FillFromInquiry, which reads no
  // further than byte 55. Its six bytes match the length set in b[21].
  const uint8_t cdb[6] = {0x12, 0, 0, 0, 70, 0};
  std::copy(std::begin(cdb), std::end(cdb), b.begin() + 48);

  aspi->SendASPI32Command(request);
  // A request can finish before the call returns, in which case there is nothing to wait for.
  if (b[1] == platform::SS_PENDING) {
    LogMessage("waiting for response from ASPI");
    if (event->Wait(kAspiWaitMs) == platform::WAIT_TIMEOUT) {
      LogMessage("  timed out waiting for response");
    } else {
      LogMessage("  received response");
      event->Reset();
    }
  }
  // The status is read again after the wait and decides alone, so a request still pending after a
  // time-out counts as no device.
  if (b[1] != platform::SS_COMP) return 0;
  FillFromInquiry(request->data, device);
  return device.product.empty() ? 0 : 1;
}

int ScsiPart::AdapterInquiryNT() {
  platform::Registry& reg = station_.registry();
  auto driver = platform::QueryString(reg, platform::Hive::LocalMachine, kScsiPort0, "Driver", 128);
  if (!driver) return 0;
  adapterModel = Substr(*driver, 0, 17);
  int found = 0;
  // The adapter's own id is found by probing for an Initiator Id key. The loop does not stop at a
  // match, so the highest id present is kept.
  for (int id = 0; id < kTargets; ++id) {
    platform::RegKey key;
    if (reg.OpenKey(platform::Hive::LocalMachine,
                    Format("HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 0\\Scsi Bus 0\\Initiator Id %d", id),
                    key) == platform::ERROR_SUCCESS) {
      adapterScsiId = static_cast<uint8_t>(id);
      found = 1;
    }
  }
  return found;
}

// The identifier is split by position: characters 0 to 7 are the vendor, 8 to 23 the product and
// 24 to 27 the revision. Bus width and the removable flag are not set on this path.
int ScsiPart::DeviceInquiryNT(int target, ScsiDevice& device) {
  platform::Registry& reg = station_.registry();
  platform::RegKey key;
  if (reg.OpenKey(platform::Hive::LocalMachine,
                  Format("HARDWARE\\DEVICEMAP\\Scsi\\Scsi Port 0\\Scsi Bus 0\\Target Id "
                         "%d\\Logical Unit Id 0",
                         target),
                  key) != platform::ERROR_SUCCESS)
    return 0;
  auto id = platform::QueryString(reg, key, "Identifier", 128);
  if (id) {
    device.vendor = Substr(*id, 0, 8);
    device.product = Substr(*id, 8, 16);
    device.revision = Substr(*id, 24, 4);
  }
  auto type = platform::QueryString(reg, key, "Type", 128);
  if (type) device.deviceType = Substr(*type, 0, 30);
  // Either value alone is enough for the device to count as present.
  return id || type ? 1 : 0;
}

int ScsiPart::Display(ReportSink& sink) {
  if (!adapterPresent) return 1;
  const bool nt = Hardware().IsWindowsNT;
  sink.AddLine(" ");
  sink.AddLine("SCSI Information:");
  sink.AddLine("Host Adapter ID......................%d", adapterScsiId);
  if (!managerId.empty()) sink.AddLine("Host Manager ID......................%s", managerId);
  if (!adapterModel.empty()) sink.AddLine("Host Model...........................%s", adapterModel);
  for (int i = 0; i < kTargets; ++i) {
    const ScsiDevice* d = devices[i].get();
    // The adapter occupies an id on its own bus; it was reported above and is not listed again as
    // a device.
    if (!d || i == adapterScsiId) continue;
    sink.AddLine("Device SCSI ID.......................%d", i);
    if (!nt) sink.AddLine("Device Bus Width.....................%d", d->busWidth);
    if (!d->deviceType.empty()) sink.AddLine("Device Media Type....................%s", d->deviceType);
    if (!d->product.empty()) sink.AddLine("Device Name..........................%s", d->product);
    if (!nt) sink.AddLine("Device Removeable....................%s", d->removable ? "YES" : "NO");
    if (!d->revision.empty()) sink.AddLine("Device Revision......................%s", d->revision);
    if (!d->vendor.empty()) sink.AddLine("Device Manufacturer..................%s", d->vendor);
  }
  return 1;
}

// A machine without an adapter writes nothing and still succeeds.
int ScsiPart::Write(InventoryFile& file) {
  if (!file.IsOpen()) return 0;
  if (!adapterPresent) return 1;
  if (!file.PutValue(23, 1, 1, Format("%d", adapterScsiId)) ||
      !file.PutValue(23, 1, 2, managerId) || !file.PutValue(23, 1, 3, adapterModel))
    return 0;
  for (int i = 0; i < kTargets; ++i) {
    const ScsiDevice* d = devices[i].get();
    if (!d || i == adapterScsiId) continue;
    // Instances start at 1, so the device at SCSI id 3 becomes instance 4, with the id itself in
    // field 5. Id 0 shares instance 1 with the adapter, but the adapter uses fields 1 to 3 and
    // devices 5 to 11, so they do not collide.
    const auto inst = static_cast<uint8_t>(i + 1);
    if (!file.PutValue(23, inst, 5, Format("%d", i)) ||
        !file.PutValue(23, inst, 6, Format("%d", d->busWidth)) ||
        !file.PutValue(23, inst, 7, d->deviceType) || !file.PutValue(23, inst, 8, d->product) ||
        !file.PutValue(23, inst, 9, d->removable ? "YES" : "NO") ||
        !file.PutValue(23, inst, 10, d->revision) || !file.PutValue(23, inst, 11, d->vendor))
      return 0;
  }
  return 1;
}

}  // namespace kvx
