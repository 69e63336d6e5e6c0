/*
 * Publishes detected hardware parts as automation objects whose properties are read through a
 * table. A row of kClasses ties the ids of a class to a part id, a flag for running detection, a
 * property list and a Create function. A client's request reaches PartClassFactory, which calls
 * that function; the PartObject then makes its part, detects if the flag says so, and answers
 * GetProperty through the getter at the same index. Objects hold a lock on the application while
 * they live, and the station must outlive them.
 */
#include "automation/classes.h"

#include "detect/bios_system.h"
#include "detect/cpu.h"
#include "detect/input_devices.h"
#include "detect/memory.h"
#include "detect/network.h"
#include "detect/operating_system.h"
#include "detect/part_factory.h"
#include "detect/video.h"
#include "framework/format.h"
#include "platform/station.h"

namespace kvx::automation {
namespace {

using platform::Variant;
using platform::VT_BOOL;
using platform::VT_BSTR;
using platform::VT_I2;
using platform::VT_I4;

// The cast is unchecked. The part id in a class's row must produce the type its getters name, and
// a PartFactory passed in from outside has to keep to the same types.
template <typename P>
const P& As(const Part* part) {
  return *static_cast<const P*>(part);
}

// Ignores its argument, so it also works for the Station class, which has part id 0 and therefore
// passes a null part.
Variant Empty(const Part*) { return Variant::Text(""); }

constexpr PropertyDef kBios[] = {
    {"Version", VT_BSTR, [](const Part* p) { return Variant::Text(As<BiosPart>(p).biosVersion); }},
    {"Date", VT_BSTR, [](const Part* p) { return Variant::Text(As<BiosPart>(p).biosDate); }},
    {"Manufacturer", VT_BSTR,
     [](const Part* p) { return Variant::Text(As<BiosPart>(p).biosManufacturer); }},
};
constexpr PropertyDef kGamePort[] = {
    {"GameportExists", VT_BOOL,
     [](const Part* p) { return Variant::Bool(As<GamePortPart>(p).gamePortPresent != 0); }},
    {"JoystickPresent", VT_BOOL,
     [](const Part* p) { return Variant::Bool(As<GamePortPart>(p).joystickPresent != 0); }},
};
constexpr PropertyDef kMouse[] = {
    {"MousePresent", VT_BOOL,
     [](const Part* p) { return Variant::Bool(As<MousePart>(p).mousePresent != 0); }},
};
constexpr PropertyDef kKeyboard[] = {
    {"KeyboardType", VT_I2,
     [](const Part* p) {
       // VT_I2 holds 16 bits, so only the low half is kept: 0x10004 is reported as 4. A low half
       // of 0x8000 or more comes out negative.
       return Variant::I2(static_cast<int16_t>(As<KeyboardPart>(p).keyboardType & 0xFFFF));
     }},
    {"KeyboardDriver", VT_BSTR,
     [](const Part* p) { return Variant::Text(As<KeyboardPart>(p).keyboardDriver); }},
};
constexpr PropertyDef kMem[] = {
    {"PhysTotal", VT_I4,
     [](const Part* p) {
       return Variant::I4(static_cast<int32_t>(As<MemoryPart>(p).totalPhysicalKb));
     }},
};
constexpr PropertyDef kSystem[] = {
    {"PCType", VT_BSTR, [](const Part* p) { return Variant::Text(As<SystemPart>(p).pcType); }},
    {"BusType", VT_BSTR, [](const Part* p) { return Variant::Text(As<SystemPart>(p).busType); }},
    {"CMOSStatus", VT_BSTR,
     [](const Part* p) { return Variant::Text(As<SystemPart>(p).cmosStatus); }},
    {"AssetTag", VT_BSTR, [](const Part* p) { return Variant::Text(As<SystemPart>(p).assetTag); }},
    {"SerialNumber", VT_BSTR,
     [](const Part* p) { return Variant::Text(As<SystemPart>(p).serialNumber); }},
    {"BoardRev", VT_BSTR,
     [](const Part* p) { return Variant::Text(As<SystemPart>(p).boardRevision); }},
};
constexpr PropertyDef kNet[] = {
    {"NICAddress", VT_BSTR, [](const Part* p) { return Variant::Text(As<CNet>(p).nicAddress); }},
    {"IPAddress", VT_BSTR, [](const Part* p) { return Variant::Text(As<CNet>(p).ipAddress); }},
};
// FPU and CoProc come from two separate fields, a text and a number; CoProc is true for any
// non-zero number.
constexpr PropertyDef kCpu[] = {
    {"ProcType", VT_BSTR, [](const Part* p) { return Variant::Text(As<CpuPart>(p).type); }},
    {"Speed", VT_I2,
     [](const Part* p) { return Variant::I2(static_cast<int16_t>(As<CpuPart>(p).speedMhz)); }},
    {"FPU", VT_BSTR, [](const Part* p) { return Variant::Text(As<CpuPart>(p).fpuText); }},
    {"Vendor", VT_BSTR, [](const Part* p) { return Variant::Text(As<CpuPart>(p).vendor); }},
    {"CoProc", VT_BOOL, [](const Part* p) { return Variant::Bool(As<CpuPart>(p).fpuPresent != 0); }},
};
constexpr PropertyDef kStation[] = {
    {"Location", VT_BSTR, Empty},
    {"AssetTag", VT_BSTR, Empty},
    {"Department", VT_BSTR, Empty},
};
constexpr PropertyDef kVideo[] = {
    {"AdapterType", VT_BSTR, [](const Part* p) { return Variant::Text(As<VideoPart>(p).boardType); }},
    {"MonitorType", VT_BSTR,
     [](const Part* p) { return Variant::Text(As<VideoPart>(p).monitorType); }},
};
constexpr PropertyDef kOs[] = {
    {"Name", VT_BSTR,
     [](const Part* p) { return Variant::Text(As<OperatingSystemPart>(p).osName); }},
    {"Version", VT_BSTR,
     [](const Part* p) {
       // The minor version is printed as a plain number without padding: 4 and 10 give "4.10", 4
       // and 0 give "4.0".
       const auto& os = As<OperatingSystemPart>(p);
       return Variant::Text(Format("%d.%d", os.majorVersion, os.minorVersion));
     }},
    {"Vendor", VT_BSTR,
     [](const Part* p) { return Variant::Text(As<OperatingSystemPart>(p).vendor); }},
};

// Gives every class a creating function of one signature, so that the table can hold it. The new
// object carries a reference that the caller must release.
template <typename C>
PartObject* Create(const AutomationClass& cls, platform::Station& station, PartFactory factory) {
  return new C(cls, station, factory);
}

// Class ids and interface ids are written down in docs/automation.md.
const AutomationClass kClasses[] = {
    {"KESTA32.BIOS", "BIOSpart", "{2BEC2664-38E1-42DC-BA58-FF825EA31F86}",
     "{14B8CFE8-4269-49E6-A359-ACCE64EB9DDE}", 5, true, kBios, Create<BIOSpart>},
    {"KESTA32.GAMEPORT", "GamePort", "{F1080B10-67F5-40EB-9C96-79DEC0606D2E}",
     "{CC1CAB53-8C40-4FB9-AA45-70CC4B6EA944}", 17, true, kGamePort, Create<GamePort>},
    {"KESTA32.MOUSE", "Mouse", "{1826AD87-4144-4662-9FD7-338052743B6C}",
     "{8BB3BFA0-17B6-49F9-BF3B-BD7852D15137}", 18, true, kMouse, Create<Mouse>},
    {"KESTA32.ENV", "Env", "{CE97F122-1E97-4B52-A95C-C805DF449CE7}",
     "{E9686481-C75A-4DF7-AA8C-8682597EC0E0}", 15, false, {}, Create<Env>},
    {"KESTA32.KEYBOARD", "Keyboard", "{24E41DA2-A46F-4A93-9B00-4591012DC1A5}",
     "{3A039F7B-B95C-4CE7-94FF-959B59E856A6}", 13, true, kKeyboard, Create<Keyboard>},
    {"KESTA32.SCSI", "SCSI", "{F99F8741-2400-46FC-B2FB-B141133119A1}",
     "{4B298E61-8EB9-4C1D-AA94-6568B2DAB9E4}", 23, false, {}, Create<SCSI>},
    {"KESTA32.MEM", "mem", "{342CB402-BEF6-45C9-9E82-F860E074CE2C}",
     "{9CE09382-127F-4C6D-895F-4F22244C1113}", 10, true, kMem, Create<mem>},
    {"KESTA32.SYSTEM", "System", "{C99A1F51-BE88-44AB-9F2D-242DD8A02BE5}",
     "{455C43CC-2483-4376-92D2-424AB1634EE2}", 4, true, kSystem, Create<System>},
    {"KESTA32.NET", "Net", "{01DA583A-7AB1-4122-9177-32CBF8E891A5}",
     "{02BF95D7-865C-4144-A6EF-21435CF79E53}", 3, true, kNet, Create<Net>},
    {"KESTA32.CPU", "CPUInt", "{8F4D1208-292A-4CBB-B65C-287D44DA16E3}",
     "{CD0EBD23-0494-477A-93AC-6444E9E89392}", 1, true, kCpu, Create<CPUInt>},
    {"KESTA32.SERPORT", "SerPort", "{BADEBDBB-FB17-422D-8067-C89EA9603B5D}",
     "{D0DD7CE2-51B8-4127-BB91-B3EE624D198C}", 20, true, {}, Create<SerPort>},
    {"KESTA32.STATION", "Station", "{CAF86FFE-093C-4CCA-8190-9C66A500710B}",
     "{EE37AD7E-D9A8-4DA1-9FD0-AE4BA255E52C}", 0, false, kStation, Create<Station>},
    {"KESTA32.PARPORT", "ParPort", "{A5821CBB-FB13-4215-B0C7-375266D10575}",
     "{26B4B4FF-6E09-4D7C-8938-C88869640CDC}", 19, true, {}, Create<ParPort>},
    {"KESTA32.VIDEO", "Video", "{D1AA7FC7-F518-4AD0-B370-29BC3CDF8926}",
     "{11609D84-C9A9-46D3-8018-239B998DE290}", 7, true, kVideo, Create<Video>},
    {"KESTA32.OS", "OS", "{8AE2477A-3FC1-4557-A248-B01D1D174A44}",
     "{A1BC6154-4DFC-42DD-A1D5-98830E68F248}", 6, true, kOs, Create<OS>},
    {"KESTA32.DRIVE", "Drive", "{9C9C61B7-3AF0-413D-88F9-AC3380DC2B22}",
     "{738A7C4C-864F-4575-9A33-8C76362F7EC9}", 21, false, {}, Create<Drive>},
};

// Keeps the order of the table. GetProperty uses its index on that same table, so sorting or
// filtering here would pair names with the wrong getters.
std::vector<platform::PropertyInfo> Describe(std::span<const PropertyDef> properties) {
  std::vector<platform::PropertyInfo> out;
  for (const PropertyDef& p : properties) out.push_back({p.name, p.vt});
  return out;
}

// Keeps references to the class row and the station, not copies. The rows are static and last as
// long as the program; the station has to outlive the factory. A null factory_ is passed on as it
// is, and PartObject chooses the default.
class PartClassFactory : public platform::ClassFactory {
 public:
  PartClassFactory(const AutomationClass& cls, platform::Station& station, PartFactory factory)
      : cls_(cls), station_(station), factory_(factory) {}
  platform::HRESULT CreateInstance(const platform::Guid& iid,
                                   platform::Dispatch*& object) override {
    // Cleared first, so that a caller finds null and not an old pointer if the interface is
    // refused.
    object = nullptr;
    PartObject* created = cls_.create(cls_, station_, factory_);
    // The object starts with the creator's reference. If the interface is granted, the count goes
    // to 2 and the Release below leaves 1 for the client. If it is refused, that Release drops the
    // last one and destroys the object, which also gives back its application lock.
    const platform::HRESULT hr = created->QueryInterface(iid, object);
    created->Release();  // the interface asked for holds it now, or nothing does
    return hr;
  }

 private:
  const AutomationClass& cls_;
  platform::Station& station_;
  PartFactory factory_;
};

}  // namespace

std::span<const AutomationClass> AutomationClasses() { return kClasses; }

// An id text that does not parse gives a default Guid instead of an error, so a typing mistake in
// the table shows up only when the class is registered or asked for.
platform::Guid ClassId(const AutomationClass& cls) {
  return platform::Guid::Parse(cls.clsid).value_or(platform::Guid{});
}

platform::Guid InterfaceId(const AutomationClass& cls) {
  return platform::Guid::Parse(cls.iid).value_or(platform::Guid{});
}

PartObject::PartObject(const AutomationClass& cls, platform::Station& station,
                       PartFactory factory)
    : AutomationObject(InterfaceId(cls), cls.className, Describe(cls.properties)),
      cls_(cls),
      station_(station) {
  // Part id 0, used by Station, means there is no part and part_ stays null. Otherwise the given
  // factory makes it, or MakeHardwarePart if none was given.
  if (cls.partId) part_ = (factory ? factory : MakeHardwarePart)(cls.partId, station);
  // Env, SCSI and Drive have the flag off, so their part is made but not detected here. For the
  // others detection runs inside the client's create call, and the properties show the state at
  // that moment.
  if (part_ && cls.detect) part_->Detect();
  // Comes last in the constructor: if making or detecting the part throws, the destructor does not
  // run, and a lock taken earlier would not be given back.
  station_.objects().LockApp();
}

PartObject::~PartObject() {
  // Members are destroyed only after the destructor's body. Without this reset the part would
  // still be alive when the lock is given up, and the server might already be ending.
  part_.reset();
  station_.objects().UnlockApp();
}

// The index is not checked here; it must be a position in the list that Describe passed to the
// base class.
platform::Variant PartObject::GetProperty(size_t index) {
  const PropertyDef& p = cls_.properties[index];
  // A class that should have a part but got none from its factory returns an empty variant, since
  // its getters would read through null. Station passes this test because its part id is 0.
  if (cls_.partId && !part_) return platform::Variant{};
  return p.get(part_.get());
}

std::shared_ptr<platform::ClassFactory> MakeClassFactory(const AutomationClass& cls,
                                                         platform::Station& station,
                                                         PartFactory factory) {
  return std::make_shared<PartClassFactory>(cls, station, factory);
}

}  // namespace kvx::automation
