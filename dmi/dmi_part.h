// A DMI part: one DMI group of one kind of component. It reads the group's first row through
// CDMIBase, keeps the attribute values row by row, and turns each value it knows into a
// report line (through its label) and a value record (through its target part id and
// attribute number). Five kinds change how their rows are shown and written.
#pragma once
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kvx {

class CDMIBase;
class InventoryFile;
class ReportSink;

// DMI data types.
enum : uint32_t {
  kDmiCounter = 1,
  kDmiCounter64 = 2,
  kDmiGauge = 3,
  kDmiInteger = 5,
  kDmiInteger64 = 6,
  kDmiOctetString = 7,
  kDmiDisplayString = 8,
  kDmiDate = 11,
};

// One attribute value: the bytes as the service layer gave them, with a zero byte behind.
class DmiValue {
 public:
  DmiValue() : bytes_(1, 0) {}
  DmiValue(const uint8_t* data, size_t size, uint32_t type);
  uint32_t type() const { return type_; }
  size_t size() const { return bytes_.size() - 1; }
  // The first 4 bytes as a 32-bit integer (missing bytes read as zero).
  int32_t Int32() const { return static_cast<int32_t>(Word(0)); }
  uint32_t Low() const { return Word(0); }
  uint32_t High() const { return Word(4); }
  // The bytes as a C text: up to the first zero byte.
  std::string Text() const;
  // Character `i` of the value; zero past its end.
  char At(size_t i) const { return i < size() ? static_cast<char>(bytes_[i]) : '\0'; }

 private:
  uint32_t Word(size_t at) const;
  std::vector<uint8_t> bytes_;
  uint32_t type_ = 0;
};

// A row: attribute id to value. Walk yields the attributes in the reverse of the order in
// which they were added.
class DmiRow {
 public:
  bool Has(uint16_t id) const { return Find(id) != nullptr; }
  const DmiValue* Find(uint16_t id) const;
  void Add(uint16_t id, DmiValue value) { entries_.emplace_back(id, std::move(value)); }
  template <typename F>
  void Walk(F&& f) const {
    for (auto it = entries_.rbegin(); it != entries_.rend(); ++it) f(it->first, it->second);
  }
  bool Empty() const { return entries_.empty(); }

 private:
  std::vector<std::pair<uint16_t, DmiValue>> entries_;
};

struct DmiTarget {
  uint8_t partId = 0;
  uint8_t attribute = 0;
};

// A label's second value: a number or a text. A label that asks for the other kind gets it
// converted: a number for "%s" is shown in decimal, a text for "%ld" is shown as it is.
struct DmiLabelValue {
  bool isText = false;
  int64_t number = 0;
  std::string text;
  static DmiLabelValue Number(int64_t n) { return {false, n, {}}; }
  static DmiLabelValue Text(std::string t) { return {true, 0, std::move(t)}; }
};

// The label formatted with the row number and the value.
std::string FormatDmiLabel(const std::string& label, int row, const DmiLabelValue& value);

// The texts of the values (Display and Write of the generic part and its kinds).
// 64-bit: "%ld%8.8ld" of the halves when the high one is not 0, else the low half in hex,
// or in decimal with `decimalLow`.
std::string DmiSixtyFourText(const DmiValue& v, bool decimalLow);
// Dates: month/day/two-digit year, or with the four-digit year.
std::string DmiDateText(const DmiValue& v, bool fourDigitYear);

class CDMIPart {
 public:
  CDMIPart(CDMIBase* base, std::string className, uint32_t groupId, int componentKind);
  virtual ~CDMIPart();
  CDMIPart(const CDMIPart&) = delete;
  CDMIPart& operator=(const CDMIPart&) = delete;

  virtual int Detect();
  virtual int Display(ReportSink& sink);
  virtual int Write(InventoryFile& file);
  // Rebuilds the rows from the PackedRecords in `buffer`.
  virtual void Parse(const uint8_t* buffer, size_t length);

  // The FRU lookup part's answer: attribute `id` of the first row whose attribute 1 is `index`.
  int LookupFru(DmiValue& value, int32_t index, uint16_t id) const;

  void AddLabel(uint16_t id, std::string label) { labelTable_[id] = std::move(label); }
  void AddTarget(uint16_t id, DmiTarget target) { targetTable_[id] = target; }
  const std::string& ClassName() const { return class_; }
  uint32_t GroupId() const { return groupId_; }
  int ComponentKind() const { return componentKind_; }
  int HasData() const { return hasData_; }
  const std::vector<DmiRow>& Rows() const { return rows_; }
  const std::string* Label(uint16_t id) const;  // null when the attribute is not shown
  const DmiTarget* Target(uint16_t id) const;   // null when it is not written

 protected:
  // The stop rule of Parse: the generic part stops at a record of length 0.
  virtual bool EndsParse(uint8_t id, uint8_t length) const { return (void)id, length == 0; }
  // Writes one record; the text's own length keeps its trailing blanks.
  static int Put(InventoryFile& file, const DmiTarget& target, int row, const std::string& text);

  std::vector<DmiRow> rows_;
  CDMIBase* base_;
  std::string class_;
  uint32_t groupId_;
  int componentKind_;
  std::map<uint16_t, std::string> labelTable_;
  std::map<uint16_t, DmiTarget> targetTable_;
  int hasData_ = 0;
};

// The part of type number 0 to 17 bound to `base`; null for any other number.
std::unique_ptr<CDMIPart> CreateDmiPart(int type, CDMIBase* base);
// The part for the group "DMTF|FRU|", which the motherboard part looks its rows up in.
std::unique_ptr<CDMIPart> CreateFruPart(CDMIBase* base);
constexpr int kDmiPartTypes = 18;

}  // namespace kvx
