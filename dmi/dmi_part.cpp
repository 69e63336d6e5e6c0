/*
 * Reads one DMI group into a flat buffer, cuts it into rows of typed attribute values, and turns
 * those values into report lines and inventory records. Detect fetches the group through CDMIBase
 * and hands the buffer to Parse, which rebuilds rows_. Display and Write later walk rows_, so
 * Detect or Parse has to run first. The label table decides what Display shows and the target
 * table what Write stores, and an attribute missing from a table is passed over there. The free
 * functions hold the text rules that the other part kinds use as well.
 */
#include "dmi/dmi_part.h"

#include <new>

#include "dmi/dmi_base.h"
#include "framework/debug_log.h"
#include "framework/format.h"
#include "framework/inventory_file.h"
#include "framework/report.h"

namespace kvx {

namespace {
// Parse gets this full size, not the number of bytes filled, so the zeroed tail of the buffer is
// what ends a short group.
constexpr size_t kGroupBufferSize = 4096;
constexpr int kMaxInstance = 255;  // a record's instance is one byte
}  // namespace

// The extra zero byte lets Text() stop at the end of the value. size() leaves it out, so Word and
// At do not count it as data.
DmiValue::DmiValue(const uint8_t* data, size_t size, uint32_t type)
    : bytes_(data, data + size), type_(type) {
  bytes_.push_back(0);
}

// Puts the bytes together lowest first, whatever the host byte order. Bytes 2C 01 with nothing
// behind them give 0x012C, which is 300.
uint32_t DmiValue::Word(size_t at) const {
  uint32_t v = 0;
  for (size_t i = 0; i < 4; ++i)
    if (at + i < size()) v |= static_cast<uint32_t>(bytes_[at + i]) << (8 * i);
  return v;
}

std::string DmiValue::Text() const { return std::string(reinterpret_cast<const char*>(bytes_.data())); }

// A linear search is enough: Parse starts a new row when an id repeats, so a parsed row holds an
// id at most once.
const DmiValue* DmiRow::Find(uint16_t id) const {
  for (const auto& [key, value] : entries_)
    if (key == id) return &value;
  return nullptr;
}

std::string FormatDmiLabel(const std::string& label, int row, const DmiLabelValue& value) {
  // The second conversion of the label takes the value; find where it is and what it wants.
  size_t start = std::string::npos, end = std::string::npos;
  int seen = 0;
  for (size_t i = 0; i < label.size(); ++i) {
    if (label[i] != '%') continue;
    // "%%" prints a percent sign and takes no argument, so it must not count as a conversion.
    if (i + 1 < label.size() && label[i + 1] == '%') {
      ++i;
      continue;
    }
    size_t j = i + 1;
    // Skips flags, width, precision and length letters, which leaves j on the conversion letter.
    // For "%ld" that is the 'd'.
    while (j < label.size() && std::string_view("-+ #0123456789.lhI").find(label[j]) != std::string_view::npos)
      ++j;
    if (++seen == 2) {
      start = i;
      end = j;
      break;
    }
    i = j;
  }
  // With fewer than two complete conversions there is no place for the value, so the row number is
  // the sole argument.
  if (start == std::string::npos || end >= label.size()) return Format(label, row);
  if (label[end] == 's') {
    if (value.isText) return Format(label, row, value.text);
    return Format(label, row, Format("%ld", value.number));
  }
  if (value.isText) {
    // Swaps the whole number conversion for "%s", since a text passed to "%ld" would not match.
    // "BIOS %d Size... %ld KB" becomes "BIOS %d Size... %s KB", and the unit stays.
    std::string asText = label.substr(0, start) + "%s" + label.substr(end + 1);
    return Format(asText, row, value.text);
  }
  return Format(label, row, value.number);
}

// decimalLow matters when the high half is 0: a low half of 255 gives "FF" without it and "255"
// with it.
std::string DmiSixtyFourText(const DmiValue& v, bool decimalLow) {
  if (v.High() != 0) return Format("%ld%8.8ld", v.High(), v.Low());
  return Format(decimalLow ? "%ld" : "%lX", v.Low());
}

// Characters 0 to 3 are the year, 4 and 5 the month, 6 and 7 the day. "19970315" gives "03/15/97",
// or "03/15/1997" with the four-digit year. "199703" has no day, so the text is cut to "03/".
std::string DmiDateText(const DmiValue& v, bool fourDigitYear) {
  std::string text{v.At(4), v.At(5), '/', v.At(6), v.At(7), '/'};
  if (fourDigitYear) text += {v.At(0), v.At(1)};
  text += {v.At(2), v.At(3)};
  return text.substr(0, text.find('\0'));  // a short date ends at its end, as a C text would
}

CDMIPart::CDMIPart(CDMIBase* base, std::string className, uint32_t groupId, int componentKind)
    : base_(base), class_(std::move(className)), groupId_(groupId), componentKind_(componentKind) {}

CDMIPart::~CDMIPart() = default;

const std::string* CDMIPart::Label(uint16_t id) const {
  auto it = labelTable_.find(id);
  return it == labelTable_.end() ? nullptr : &it->second;
}

const DmiTarget* CDMIPart::Target(uint16_t id) const {
  auto it = targetTable_.find(id);
  return it == targetTable_.end() ? nullptr : &it->second;
}

// The row goes into one byte, so callers must keep it at 255 or below; 256 would wrap to 0. The
// length passed along is capped at 65535.
int CDMIPart::Put(InventoryFile& file, const DmiTarget& target, int row, const std::string& text) {
  return file.PutValue(target.partId, static_cast<uint8_t>(row), target.attribute, text,
                       static_cast<uint16_t>(std::min<size_t>(text.size(), 0xFFFF)));
}

int CDMIPart::Detect() {
  LogMessage("Entering CDMIPart::Detect\n");
  // Zeroed because Parse relies on a zero length to stop. If memory runs out, rows_ and hasData_
  // keep what an earlier call left.
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[kGroupBufferSize]());
  if (!buffer) {
    LogMessage("*** OUT of memory in Detect for %s", class_);
    return 0;
  }
  int result = 0;
  uint32_t component = 0;
  if (base_ && base_->GetComponent(&component, componentKind_) == DMI_NO_ERROR) {
    if (base_->DoesGroupExist(component, groupId_, class_)) {
      result = 1;
      if (!base_->GetGroup(component, groupId_, buffer.get(), kGroupBufferSize)) {
        LogMessage("\tGetGroup Failed!! Group %ld\n", groupId_);
        result = 0;
      }
    } else {
      LogMessage("\tGroup %ld (%s) does not exist in component %ld\n", groupId_, class_, component);
    }
  }
  // Runs after a failure too, so rows from an earlier Detect do not survive. An untouched buffer
  // parses to a single empty row.
  Parse(buffer.get(), kGroupBufferSize);
  buffer.reset();
  hasData_ = result;
  LogMessage("Leaving CDMIPart::Detect\n");
  return result;
}

// A record is an id, a type, a length and then that many value bytes. 01 05 04 03 00 00 00 is
// attribute 1, an integer of 4 bytes with value 3, and moves pos on by 7.
void CDMIPart::Parse(const uint8_t* buffer, size_t length) {
  rows_.clear();
  DmiRow current;
  if (length > 3) {
    size_t pos = 0;
    // A record whose value would start at or past the end, or run past it, ends the parse.
    while (pos + 3 < length) {
      const uint8_t id = buffer[pos], type = buffer[pos + 1], n = buffer[pos + 2];
      if (EndsParse(id, n) || pos + 3 + n > length) break;
      // The data carries no row marker; a repeated id is the sign of the next row. Ids 1, 2, 1, 2
      // give two rows.
      if (current.Has(id)) {
        rows_.push_back(std::move(current));
        current = DmiRow();
      }
      current.Add(id, DmiValue(buffer + pos + 3, n, type));
      pos += 3 + n;
    }
  }
  // The last row has no repeated id behind it to push it. This also means rows_ holds at least one
  // row after a parse, possibly an empty one.
  rows_.push_back(std::move(current));
}

int CDMIPart::Display(ReportSink& sink) {
  LogMessage("Entering CDMIPart::Display (%s)\n", class_);
  int row = 1;
  for (const DmiRow& r : rows_) {
    r.Walk([&](uint16_t id, const DmiValue& v) {
      const std::string* label = Label(id);
      if (!label) return;
      DmiLabelValue value;
      switch (v.type()) {
        case kDmiCounter:
        case kDmiGauge:
        case kDmiInteger:
          value = DmiLabelValue::Number(v.Int32());
          break;
        case kDmiCounter64:
        case kDmiInteger64:
          value = DmiLabelValue::Text(DmiSixtyFourText(v, false));
          break;
        case kDmiOctetString:
        case kDmiDisplayString:
          value = DmiLabelValue::Text(v.Text());
          break;
        case kDmiDate:
          value = DmiLabelValue::Text(DmiDateText(v, false));
          break;
        default:
          LogMessage("\tType %ld NOT HANDLED!!!!\n", v.type());
          return;
      }
      sink.AddText(FormatDmiLabel(*label, row, value));
    });
    // Rows are counted even when nothing in them was shown, so a number in the report matches the
    // row's place in the group.
    ++row;
  }
  LogMessage("Leaving CDMIPart::Display\n");
  return 1;
}

int CDMIPart::Write(InventoryFile& file) {
  LogMessage("Entering CDMIPart::Write\n");
  int row = 1, ok = 1;
  for (const DmiRow& r : rows_) {
    if (row > kMaxInstance || !ok) break;
    r.Walk([&](uint16_t id, const DmiValue& v) {
      const DmiTarget* target = Target(id);
      // Walk cannot be stopped early, so after a failed Put the remaining calls return here and
      // leave ok at 0.
      if (!target || !ok) return;
      std::string text;
      switch (v.type()) {
        case kDmiCounter:
        case kDmiGauge:
          text = Format("%lu", v.Low());
          break;
        case kDmiCounter64:
        case kDmiInteger64:
          text = DmiSixtyFourText(v, false);
          break;
        case kDmiInteger:
          text = Format("%ld", v.Int32());
          break;
        case kDmiOctetString:
        case kDmiDisplayString:
          text = v.Text();
          break;
        case kDmiDate:
          text = DmiDateText(v, false);
          break;
        default:
          LogMessage("\tType %ld NOT HANDLED!!!!\n", v.type());
          // A type with no text form is logged and skipped; it does not make Write fail.
          return;
      }
      ok = Put(file, *target, row, text);
    });
    ++row;
  }
  if (!ok) {
    LogMessage("*** error writing the DMI data of %s\n", class_);
    return 0;
  }
  LogMessage("Leaving CDMIPart::Write\n");
  return 1;
}

// The first row with a matching key decides. If that row lacks the attribute the answer is 0, with
// no search of later rows, and value is changed on success alone.
int CDMIPart::LookupFru(DmiValue& value, int32_t index, uint16_t id) const {
  for (const DmiRow& r : rows_) {
    const DmiValue* key = r.Find(1);
    if (!key) continue;
    if (key->Int32() != index) continue;
    const DmiValue* found = r.Find(id);
    if (!found) return 0;
    value = *found;
    return 1;
  }
  return 0;
}

}  // namespace kvx
