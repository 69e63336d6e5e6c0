// The DMI part kinds: the DMTF group table (group class, group id, component kind, and each
// attribute's label and target), and the five kinds that show and write their rows their own
// way.
#include <optional>
#include <span>

#include "dmi/dmi_base.h"
#include "dmi/dmi_part.h"
#include "framework/format.h"
#include "framework/inventory_file.h"
#include "framework/report.h"

namespace kvx {

namespace {

// One entry feeds both tables of a part: the label for Display, and the part id and attribute
// number for Write.
struct AttributeDef {
  uint16_t id;
  const char* label;  // null: never shown
  uint8_t partId, attribute;
};

// ---- the group table ----------------------------------------------------------------------

constexpr AttributeDef kComponentId[] = {
    {1, "Component ID Manufacturer %d....... %s", 4, 7},
    {2, "Component ID Product Name %d....... %s", 4, 8},
    {3, "Component ID Version %d............ %s", 4, 9},
    {4, "Component ID Serial Number %d...... %s", 4, 10},
};
// Attribute 1 is not listed, so it is parsed into the row but neither shown nor written. The same
// goes for other ids left out of these tables.
constexpr AttributeDef kGeneralInformation[] = {
    {2, "System Location %d................. %s", 0, 1},
    {3, "System User Name %d................ %s", 0, 2},
    {4, "User Phone Number %d............... %s", 0, 8},
};
constexpr AttributeDef kOperatingSystem[] = {
    {2, "Operating System %d Name........... %s", 6, 1},
    {3, "Operating System %d Version........ %s", 6, 2},
};
// The "KB" belongs to the report line alone. Write stores the bare value, so a size of 128 is
// shown as "128 KB" and recorded as "128".
constexpr AttributeDef kSystemBios[] = {
    {2, "BIOS %d Manufacturer............... %s", 5, 1},
    {3, "BIOS %d Revision................... %s", 5, 3},
    {4, "BIOS %d Size....................... %ld KB", 5, 4},
    {5, "BIOS %d Start Address.............. %s", 5, 5},
    {6, "BIOS %d End Address................ %s", 5, 6},
    {7, "BIOS %d Loader Version............. %s", 5, 7},
    {8, "BIOS %d Date....................... %s", 5, 2},
};
// Attributes 2 and 3 arrive as numbers but have "%s" labels, because CDMIProcessorPart replaces
// them with their enumeration texts.
constexpr AttributeDef kProcessor[] = {
    {2, "Processor %d Type.................. %s", 1, 1},
    {3, "Processor %d Family................ %s", 1, 5},
    {4, "Processor %d Version............... %s", 1, 6},
    {6, "Processor %d Speed................. %ld", 1, 2},
};
// Part 25 is shared by four tables: attribute 1 here, 2 to 4 from physical memory, 5 to 8 from the
// configuration group and 9 to 12 from the FRU values. A new entry needs a number outside these.
// The target for id 2 is not used, since the motherboard walk takes that attribute as an index.
constexpr AttributeDef kMotherboard[] = {
    {1, "Motherboard %d Expansion Slots..... %ld", 25, 1},
    {2, nullptr, 25, 255},  // the FRU index
};
// These ids are attributes of the FRU row, not of the motherboard row, and must agree with
// kFruAttributes. An id listed there but not here would be looked up and then dropped for want of
// a label and target.
constexpr AttributeDef kMotherboardFru[] = {
    {4, "Motherboard %d Manufacturer........ %s", 25, 9},
    {5, "Motherboard %d Model............... %s", 25, 10},
    {7, "Motherboard %d Serial Number....... %s", 25, 11},
    {8, "Motherboard %d Revision............ %s", 25, 12},
};
// The walk of this kind hands out attributes 6, 8 and 7, so the target given for attribute 5 is
// never written.
constexpr AttributeDef kPhysicalMemory[] = {
    {5, nullptr, 25, 255},  // the row filter
    {6, "Memory %d Maximum Capacity......... %ld", 25, 2},
    {7, "Memory %d Max. Number of SIMM Slots %ld", 25, 3},
    {8, "Memory %d Number of SIMM Slots Used %ld", 25, 4},
};
// One group feeds three inventory parts: conventional memory goes to part 10, expanded to 11 and
// extended to 12.
constexpr AttributeDef kLogicalMemory[] = {
    {1, "Total Conventional Memory %d....... %ld", 10, 1},
    {2, "Free Conventional Memory %d........ %ld", 10, 2},
    {3, "Total Extended Memory %d........... %ld", 12, 7},
    {4, "Free Extended Memory %d............ %ld", 12, 1},
    {6, "XMS Driver Version %d.............. %s", 12, 2},
    {7, "Total Expanded Memory %d........... %ld", 11, 1},
    {8, "Free Expanded Memory %d............ %ld", 11, 2},
    {10, "EMS Driver Version %d.............. %s", 11, 3},
};
constexpr AttributeDef kSystemEnclosure[] = {
    {2, "System Enclosure Asset Tag %d...... %s", 26, 1},
};
// Part 7 also collects the video BIOS, VESA and monitor tables below, so attribute numbers must
// stay distinct across all of them.
constexpr AttributeDef kVideo[] = {
    {2, "Video %d Type...................... %s", 7, 1},
    {3, "Video %d Mode...................... %ld", 7, 7},
    {6, "Video %d Memory Type............... %s", 7, 12},
    {7, "Video %d Memory.................... %ld KB", 7, 6},
};
constexpr AttributeDef kVideoBios[] = {
    {2, "Video %d Vendor.................... %s", 7, 5},
    {3, "Video %d BIOS Version.............. %s", 7, 13},
};
// CDMIVideoBiosCharPart names ids 3 and 4 directly in its walk and supplies "Yes", "No" or the
// version text. Changing an id here means changing it there.
constexpr AttributeDef kVideoBiosCharacteristic[] = {
    {3, "Video %d VESA Support.............. %s", 7, 8},
    {4, "Video %d VESA Version.............. %s", 7, 9},
};
constexpr AttributeDef kMouse[] = {
    {2, "Mouse %d IRQ....................... %ld", 18, 3},
    {3, "Mouse %d Number of Buttons......... %ld", 18, 4},
    {6, "Mouse %d Driver Version............ %s", 18, 2},
};
constexpr AttributeDef kKeyboard[] = {
    {2, "Keyboard %d Type................... %s", 13, 1},
};
constexpr AttributeDef kConfiguration[] = {
    {1, "Number of serial ports %d.......... %ld", 25, 5},
    {2, "Number of parallel ports %d........ %ld", 25, 6},
    {3, "Number of floppies Supported %d.... %ld", 25, 7},
    {4, "Number of hard drives supported %d. %ld", 25, 8},
};
constexpr AttributeDef kMonitorComponentId[] = {
    {1, "Monitor %d Manufacturer............ %s", 7, 14},
    {2, "Monitor %d Version................. %s", 7, 15},
    {3, "Monitor %d Serial Number........... %s", 7, 10},
};
constexpr AttributeDef kMonitorInformation[] = {
    {1, "Monitor %d Asset Tag............... %s", 7, 17},
    {2, "Monitor %d Location................ %s", 7, 16},
};
constexpr AttributeDef kLanCardComponentId[] = {
    {1, "LAN Card %d Manufacturer........... %s", 2, 5},
    {3, "LAN Card %d Version................ %s", 2, 6},
    {4, "LAN Card %d Serial Number.......... %s", 2, 7},
};
// Placeholders: the FRU lookup part is neither shown nor written.
constexpr AttributeDef kFru[] = {
    {1, "", 255, 1}, {2, "", 255, 2}, {3, "", 255, 3},
    {4, "", 255, 4}, {5, "", 255, 5}, {6, "", 255, 6},
};

// The attributes are a view of one of the tables above. Those have static storage, so the view
// stays valid for the whole run.
struct KindDef {
  const char* className;
  uint32_t groupId;
  int componentKind;
  std::span<const AttributeDef> attributes;
};

// The position is the type number that CreateDmiPart takes, and its switch picks the special kinds
// by that number, so entries cannot be moved without changing the switch. Group id 1 appears four
// times: the component kind tells most of these apart, while entries 15 and 16 share the monitor
// kind and differ by class name.
const KindDef kKinds[kDmiPartTypes] = {
    {"DMTF|ComponentID|", 1, kDmiPcSystem, kComponentId},
    {"DMTF|General Information|", 2, kDmiPcSystem, kGeneralInformation},
    {"DMTF|Operating System|", 3, kDmiPcSystem, kOperatingSystem},
    {"DMTF|System BIOS|", 4, kDmiPcSystem, kSystemBios},
    {"DMTF|Processor|", 6, kDmiPcSystem, kProcessor},
    {"DMTF|Motherboard|", 7, kDmiPcSystem, kMotherboard},
    {"DMTF|Physical Memory|", 8, kDmiPcSystem, kPhysicalMemory},
    {"DMTF|Logical Memory|", 9, kDmiPcSystem, kLogicalMemory},
    {"DMTF|System Enclosure|", 16, kDmiPcSystem, kSystemEnclosure},
    {"DMTF|Video|", 20, kDmiPcSystem, kVideo},
    {"DMTF|Video BIOS|", 21, kDmiPcSystem, kVideoBios},
    {"DMTF|Video BIOS Characteristic|", 22, kDmiPcSystem, kVideoBiosCharacteristic},
    {"DMTF|Mouse|", 28, kDmiPcSystem, kMouse},
    {"DMTF|Keyboard|", 29, kDmiPcSystem, kKeyboard},
    {"HP|Configuration|", 35, kDmiPcSystem, kConfiguration},
    {"DMTF|ComponentID|", 1, kDmiMonitor, kMonitorComponentId},
    {"|Additional Informations|", 1, kDmiMonitor, kMonitorInformation},
    {"DMTF|ComponentID|", 1, kDmiLanCard, kLanCardComponentId},
};

// An entry with a null label still gets a target. The generic Write would therefore store an
// attribute that Display skips, unless the kind's own walk holds it back.
void Fill(CDMIPart& part, std::span<const AttributeDef> attributes) {
  for (const AttributeDef& a : attributes) {
    if (a.label) part.AddLabel(a.id, a.label);
    part.AddTarget(a.id, {a.partId, a.attribute});
  }
}

// ---- the kinds of their own ---------------------------------------------------------------

struct EnumText {
  int32_t value;
  const char* text;
};

// The result is never null, so an enumerated attribute always has a text. The value 2 is in none
// of the four lists below and comes out as "Unknown".
const char* Lookup(std::span<const EnumText> texts, int32_t value) {
  for (const EnumText& t : texts)
    if (t.value == value) return t.text;
  return "Unknown";
}

constexpr EnumText kProcessorTypes[] = {
    {1, "Other"}, {3, "Central Processor"}, {4, "Math Processor"}, {5, "DSP Processor"},
    {6, "Video Processor"}};
constexpr EnumText kProcessorFamilies[] = {
    {1, "Other"}, {3, "8086"},  {4, "80286"},  {5, "80386"},  {6, "80486"},
    {7, "8087"},  {8, "80287"}, {9, "80387"}, {10, "80487"}, {11, "Pentium Family"}};
constexpr EnumText kVideoTypes[] = {
    {1, "Other"}, {3, "CGA"}, {4, "EGA"},  {5, "VGA"},   {6, "SVGA"}, {7, "MDA"},
    {8, "HGC"},   {9, "MCGA"}, {10, "8514A"}, {11, "XGA"}, {12, "Linear Frame Buffer"}};
constexpr EnumText kVideoMemoryTypes[] = {{1, "Other"}, {3, "VRAM"}, {4, "DRAM"}, {5, "SRAM"}};

// How the processor, video and motherboard kinds show and write a value that is not
// enumerated: dates with four digits of the year (or two, where `writeTwoDigitYear` says so
// for Write), 64-bit values as their low half in Display, in decimal when the high half is 0
// in Write. Other types give nothing.
std::optional<DmiLabelValue> ShownValue(const DmiValue& v) {
  switch (v.type()) {
    case kDmiCounter:
    case kDmiGauge:
    case kDmiInteger:
      return DmiLabelValue::Number(v.Int32());
    case kDmiCounter64:
    case kDmiInteger64:
      return DmiLabelValue::Number(static_cast<int32_t>(v.Low()));
    case kDmiOctetString:
    case kDmiDisplayString:
      return DmiLabelValue::Text(v.Text());
    case kDmiDate:
      return DmiLabelValue::Text(DmiDateText(v, true));
    default:
      // No value, rather than an empty text, tells the caller to leave the line out altogether.
      return std::nullopt;
  }
}

// The motherboard passes true for twoDigitYear and the enumerated kinds pass false. The date
// "19970315" is thus written as "03/15/97" for a motherboard and "03/15/1997" for a processor or
// video row.
std::optional<std::string> WrittenValue(const DmiValue& v, bool twoDigitYear) {
  switch (v.type()) {
    case kDmiCounter:
    case kDmiGauge:
      return Format("%lu", v.Low());
    case kDmiInteger:
      return Format("%ld", v.Int32());
    case kDmiCounter64:
    case kDmiInteger64:
      return DmiSixtyFourText(v, true);
    case kDmiOctetString:
    case kDmiDisplayString:
      return v.Text();
    case kDmiDate:
      return DmiDateText(v, !twoDigitYear);
    default:
      return std::nullopt;
  }
}

// The text of a value that is shown as a text whatever its type (the VESA version).
std::string TextOf(const DmiValue& v) {
  // A text of length 0 gives an empty result, which the VESA walk tests for. The number branch
  // always yields at least one digit.
  if (v.type() == kDmiOctetString || v.type() == kDmiDisplayString) return v.Text();
  return Format("%ld", v.Int32());
}

// The processor and video kinds: two attributes are enumerations, shown and written as text.
class EnumeratedPart : public CDMIPart {
 public:
  // Ties an attribute id to its list of texts. The lists are static tables, so holding a view of
  // them is enough.
  struct Enumerated {
    uint16_t id;
    std::span<const EnumText> texts;
  };
  // The two ids must also be in def.attributes: without a label or target there, the attribute is
  // skipped before its text is looked up.
  EnumeratedPart(CDMIBase* base, const KindDef& def, Enumerated first, Enumerated second)
      : CDMIPart(base, def.className, def.groupId, def.componentKind), enums_{first, second} {
    Fill(*this, def.attributes);
  }

  int Display(ReportSink& sink) override {
    int row = 1;
    for (const DmiRow& r : rows_) {
      r.Walk([&](uint16_t id, const DmiValue& v) {
        const std::string* label = Label(id);
        if (!label) return;
        std::optional<DmiLabelValue> value;
        // The id alone selects the enumeration; the value's type is not checked, and its first 4
        // bytes are taken as the number. A processor attribute 2 of value 3 in row 1 gives the
        // "Processor 1 Type" line with "Central Processor".
        if (const Enumerated* e = Find(id))
          value = DmiLabelValue::Text(Lookup(e->texts, v.Int32()));
        else
          value = ShownValue(v);
        if (value) sink.AddText(FormatDmiLabel(*label, row, *value));
      });
      ++row;
    }
    return 1;
  }

  int Write(InventoryFile& file) override {
    int row = 1, ok = 1;
    for (const DmiRow& r : rows_) {
      // The instance is a single byte in the record, so rows past 255 are left out without
      // counting as an error.
      if (row > 255 || !ok) break;
      r.Walk([&](uint16_t id, const DmiValue& v) {
        const DmiTarget* target = Target(id);
        // Walk runs through the whole row regardless, so this check keeps a later Put from hiding
        // an earlier failure.
        if (!target || !ok) return;
        std::optional<std::string> text;
        if (const Enumerated* e = Find(id))
          text = Lookup(e->texts, v.Int32());
        else
          text = WrittenValue(v, false);
        // A type without a text leaves ok as it was, so it cannot fail the write.
        if (text) ok = Put(file, *target, row, *text);
      });
      ++row;
    }
    return ok;
  }

 private:
  const Enumerated* Find(uint16_t id) const {
    for (const Enumerated& e : enums_)
      if (e.id == id) return &e;
    return nullptr;
  }
  Enumerated enums_[2];
};

// Ids 2 and 3 are the Type and Family entries of kProcessor.
class CDMIProcessorPart : public EnumeratedPart {
 public:
  CDMIProcessorPart(CDMIBase* base, const KindDef& def)
      : EnumeratedPart(base, def, {2, kProcessorTypes}, {3, kProcessorFamilies}) {}
};

// Ids 2 and 6 are the Type and Memory Type entries of kVideo. Mode and memory size go through
// ShownValue and WrittenValue as plain values.
class CDMIVideoPart : public EnumeratedPart {
 public:
  CDMIVideoPart(CDMIBase* base, const KindDef& def)
      : EnumeratedPart(base, def, {2, kVideoTypes}, {6, kVideoMemoryTypes}) {}
};

// The motherboard: attribute 2 of a row names the FRU row whose manufacturer, model, serial
// number and revision follow the row's own lines.
class CDMIMotherboardPart : public CDMIPart {
 public:
  // fru_ never detects or parses anything here. It lends its tables, while the FRU rows themselves
  // come from the part that base_ returns.
  CDMIMotherboardPart(CDMIBase* base, const KindDef& def)
      : CDMIPart(base, def.className, def.groupId, def.componentKind), fru_(base, "", 0, 0) {
    Fill(*this, def.attributes);
    Fill(fru_, kMotherboardFru);
  }

  // The callback gets the part whose tables apply: this one for the row's own attributes, fru_ for
  // the values looked up. The id alone would be ambiguous, as the two sets number their attributes
  // separately.
  int Display(ReportSink& sink) override {
    return Walk([&](const CDMIPart& tables, uint16_t id, int row, const DmiValue& v) {
      const std::string* label = tables.Label(id);
      std::optional<DmiLabelValue> value = ShownValue(v);
      if (label && value) sink.AddText(FormatDmiLabel(*label, row, *value));
      return 1;
    });
  }

  int Write(InventoryFile& file) override {
    return Walk([&](const CDMIPart& tables, uint16_t id, int row, const DmiValue& v) {
      const DmiTarget* target = tables.Target(id);
      std::optional<std::string> text = WrittenValue(v, true);
      // Returning 1 means skipped, not failed, so the walk goes on. Rows above 255 also end here
      // because the instance is one byte.
      if (!target || !text || row > 255) return 1;
      return Put(file, *target, row, *text);
    });
  }

 private:
  static constexpr uint16_t kFruIndex = 2;
  // The order here is the order of the FRU lines in the report: manufacturer, model, serial
  // number, revision.
  static constexpr uint16_t kFruAttributes[] = {4, 5, 7, 8};

  // Each row's own attributes with the main tables, then its FRU values with the second ones.
  template <typename F>
  int Walk(F&& each) {
    // A row without attribute 2 uses the index of the row before it. Until some row supplies one,
    // the index is 0.
    int32_t fruIndex = 0;  // kept from row to row
    int row = 1, ok = 1;
    // LookupFru searches rows that are already parsed, so the FRU part must have been detected
    // before Display or Write is called. Without a base or a FRU part, the board's own attributes
    // are still handled.
    const CDMIPart* fru = base_ ? base_->FruPart() : nullptr;
    for (const DmiRow& r : rows_) {
      // The index is stored and used only after the whole row has been walked, so it does not
      // matter where attribute 2 stands in the row.
      r.Walk([&](uint16_t id, const DmiValue& v) {
        if (id == kFruIndex) {
          fruIndex = v.Int32();
        } else if (ok) {
          ok = each(static_cast<const CDMIPart&>(*this), id, row, v);
        }
      });
      for (uint16_t id : kFruAttributes) {
        DmiValue value;
        // With index 4, this asks for attributes of the FRU row whose attribute 1 is 4, and its
        // attribute 5 becomes the "Motherboard 1 Model" line of row 1. An attribute that is not
        // found is passed over.
        if (ok && fru && fru->LookupFru(value, fruIndex, id)) ok = each(fru_, id, row, value);
      }
      ++row;
    }
    return ok;
  }

  CDMIPart fru_;  // holds the second label and target tables
};

// Physical memory: the rows of memory arrays used for system memory (attribute 5 is 3), each
// shown and written as instance 1.
class CDMIPhysicalMemoryPart : public CDMIPart {
 public:
  CDMIPhysicalMemoryPart(CDMIBase* base, const KindDef& def)
      : CDMIPart(base, def.className, def.groupId, def.componentKind) {
    Fill(*this, def.attributes);
  }

  int Display(ReportSink& sink) override {
    return Walk([&](uint16_t id, const DmiValue& v) {
      if (const std::string* label = Label(id)) sink.AddText(FormatDmiLabel(*label, 1, Value(v)));
      return 1;
    });
  }

  int Write(InventoryFile& file) override {
    return Walk([&](uint16_t id, const DmiValue& v) {
      const DmiTarget* target = Target(id);
      if (!target) return 1;
      DmiLabelValue value = Value(v);
      std::string text = value.isText ? value.text : Format("%ld", value.number);
      // The record carries the unit while the report line does not: a capacity of 64 is written as
      // "64 MB" and shown as "64".
      if (id == 6) text += " MB";
      return Put(file, *target, 1, text);
    });
  }

 private:
  // Whatever is not one of the two text types is read as a number from its first 4 bytes, so this
  // kind has no unhandled type to report.
  static DmiLabelValue Value(const DmiValue& v) {
    if (v.type() == kDmiOctetString || v.type() == kDmiDisplayString) return DmiLabelValue::Text(v.Text());
    return DmiLabelValue::Number(v.Int32());
  }

  template <typename F>
  int Walk(F&& each) {
    for (const DmiRow& r : rows_) {
      const DmiValue* use = r.Find(5);
      // A row with no attribute 5 ends the whole walk, whereas a row with another use is merely
      // skipped. The single empty row left by an empty parse stops here, and the result is still
      // 1.
      if (!use) break;
      if (use->type() != kDmiInteger || use->Int32() != 3) continue;
      // The order is fixed and does not follow the row: capacity, then slots used, then the
      // maximum number of slots.
      for (uint16_t id : {6, 8, 7}) {
        const DmiValue* v = r.Find(id);
        if (v && !each(id, *v)) return 0;
      }
    }
    return 1;
  }
};

// Video BIOS characteristics: VESA support is "Yes" at the first row whose attribute 3 is 5,
// with that row's VESA version; "No" when there is none.
class CDMIVideoBiosCharPart : public CDMIPart {
 public:
  CDMIVideoBiosCharPart(CDMIBase* base, const KindDef& def)
      : CDMIPart(base, def.className, def.groupId, def.componentKind) {
    Fill(*this, def.attributes);
  }

  int Display(ReportSink& sink) override {
    return Walk([&](uint16_t id, const std::string& text) {
      if (const std::string* label = Label(id))
        sink.AddText(FormatDmiLabel(*label, 1, DmiLabelValue::Text(text)));
      return 1;
    });
  }

  int Write(InventoryFile& file) override {
    return Walk([&](uint16_t id, const std::string& text) {
      const DmiTarget* target = Target(id);
      // With no target there is nothing to store, which counts as success so that the walk carries
      // on.
      return target ? Put(file, *target, 1, text) : 1;
    });
  }

 protected:
  // A value of length 0 does not end this kind's parse; an attribute id of 0 does.
  bool EndsParse(uint8_t id, uint8_t length) const override { return (void)length, id == 0; }

 private:
  // Reports attribute 3 once per call, as "Yes" or "No", and attribute 4 at most once. Display and
  // Write share this, so both give the same answer.
  template <typename F>
  int Walk(F&& each) {
    for (const DmiRow& r : rows_) {
      const DmiValue* vesa = r.Find(3);
      // A row without attribute 3 ends the search, and the answer is then "No" even if later rows
      // exist.
      if (!vesa) break;
      // Rows whose attribute 3 is another value are passed over: values 4 and then 5 make the
      // second row the one that counts.
      if (vesa->type() != kDmiInteger || vesa->Int32() != 5) continue;
      if (!each(3, "Yes")) return 0;
      const DmiValue* version = r.Find(4);
      if (version) {
        const std::string text = TextOf(*version);
        // This kind's parse accepts values of length 0, so the version may be present but empty.
        // "Yes" is then reported without a version.
        if (!text.empty() && !each(4, text)) return 0;
      }
      // Leaves at the first match, so later rows cannot add a second answer and the "No" below is
      // not reached.
      return 1;
    }
    return each(3, "No");
  }
};

}  // namespace

// The caller owns the part, but the part merely keeps the base pointer and uses it in Detect, so
// base has to outlive it.
std::unique_ptr<CDMIPart> CreateDmiPart(int type, CDMIBase* base) {
  if (type < 0 || type >= kDmiPartTypes) return nullptr;
  const KindDef& def = kKinds[type];
  // These numbers are positions in kKinds: 4 processor, 5 motherboard, 6 physical memory, 9 video,
  // 11 video BIOS characteristics. The others need no behaviour of their own beyond their tables.
  switch (type) {
    case 4:
      return std::make_unique<CDMIProcessorPart>(base, def);
    case 5:
      return std::make_unique<CDMIMotherboardPart>(base, def);
    case 6:
      return std::make_unique<CDMIPhysicalMemoryPart>(base, def);
    case 9:
      return std::make_unique<CDMIVideoPart>(base, def);
    case 11:
      return std::make_unique<CDMIVideoBiosCharPart>(base, def);
    default: {
      auto part = std::make_unique<CDMIPart>(base, def.className, def.groupId, def.componentKind);
      Fill(*part, def.attributes);
      return part;
    }
  }
}

// This group has no entry in kKinds, so CreateDmiPart cannot produce it. After its Detect, its
// rows are what LookupFru searches by attribute 1.
std::unique_ptr<CDMIPart> CreateFruPart(CDMIBase* base) {
  auto part = std::make_unique<CDMIPart>(base, "DMTF|FRU|", 30, kDmiPcSystem);
  Fill(*part, kFru);
  return part;
}

}  // namespace kvx
