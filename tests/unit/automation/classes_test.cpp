// The 16 classes made in this process: what their parts hold at creation, the value rules of
// their properties, and the application's count of live objects.
#include <gtest/gtest.h>

#include "automation/classes.h"
#include "detect/input_devices.h"
#include "detect/operating_system.h"
#include "detect/part_factory.h"
#include "detect/ports.h"
#include "detect/drives.h"
#include "detect/scsi.h"
#include "station_fixture.h"

namespace automation_test {
namespace {

using kvx::automation::AutomationClass;
using kvx::automation::AutomationClasses;
using kvx::automation::PartObject;
using platform::DispatchPtr;
using platform::Variant;

class ClassesTest : public StationFixture {
 protected:
  // Goes through the class factory, as an automation client would, instead of constructing the
  // object directly. A test can pass its own part factory to control what detection finds;
  // otherwise null is handed on. An unknown program id is reported as a failure and yields an
  // empty pointer.
  DispatchPtr Create(const char* progId, kvx::PartFactory factory = nullptr) {
    for (const AutomationClass& c : AutomationClasses()) {
      if (std::string(c.progId) != progId) continue;
      DispatchPtr object;
      EXPECT_EQ(kvx::automation::MakeClassFactory(c, *station_, factory)
                    ->CreateInstance(platform::IID_IDispatch, object.Out()),
                platform::S_OK);
      return object;
    }
    ADD_FAILURE() << "no class " << progId;
    return DispatchPtr();
  }
  // Reaches behind the automation interface to the part itself, which works because the objects
  // live in this process. The result is null for an object that has no part.
  static kvx::Part* PartOf(const DispatchPtr& object) {
    return dynamic_cast<PartObject*>(object.get())->part();
  }
  // Looks the name up first and then invokes by the id found, the same two steps a late-bound
  // script client takes.
  static Variant Get(const DispatchPtr& object, const char* name) {
    int32_t dispid = 0;
    Variant value;
    platform::ExcepInfo exception;
    EXPECT_EQ(object->GetIDsOfNames(name, dispid), platform::S_OK) << name;
    EXPECT_EQ(object->Invoke(dispid, platform::DISPATCH_PROPERTYGET, {}, value, exception),
              platform::S_OK);
    return value;
  }
};

// The sample station does have the things the first three parts describe, so their empty state
// shows that creation ran no detection. The port parts, created the same way, already hold a port
// number.
TEST_F(ClassesTest, PartsAreDetectedAtCreationExceptForEnvScsiAndDrive) {
  Load("win95");
  DispatchPtr env = Create("KESTA32.ENV"), scsi = Create("KESTA32.SCSI"),
              drive = Create("KESTA32.DRIVE"), serial = Create("KESTA32.SERPORT"),
              parallel = Create("KESTA32.PARPORT");
  // The sample has an environment, an ASPI adapter, drives and COM1, COM2 and LPT1.
  EXPECT_TRUE(static_cast<kvx::EnvironmentPart*>(PartOf(env))->strings.empty());
  EXPECT_EQ(static_cast<kvx::ScsiPart*>(PartOf(scsi))->adapterPresent, 0);
  EXPECT_TRUE(static_cast<kvx::DrivesPart*>(PartOf(drive))->logical.empty());
  EXPECT_NE(static_cast<kvx::PortPart*>(PartOf(serial))->Slot(0).portNumber, 0);
  EXPECT_NE(static_cast<kvx::PortPart*>(PartOf(parallel))->Slot(0).portNumber, 0);

  // This object has no hardware part behind it, yet its properties must still be readable and give
  // empty text rather than an error.
  DispatchPtr station = Create("KESTA32.STATION");
  EXPECT_EQ(PartOf(station), nullptr);
  for (const char* name : {"Location", "AssetTag", "Department"})
    EXPECT_EQ(Get(station, name), Variant::Text("")) << name;
}

// Checks the declaration against the type information and then against live values, so a property
// that is declared with one type but returns another is caught by name.
TEST_F(ClassesTest, EveryPropertyHasTheTypeItsClassDeclares) {
  Load("winnt");
  for (const AutomationClass& c : AutomationClasses()) {
    DispatchPtr object = Create(c.progId);
    platform::TypeInfo type;
    ASSERT_EQ(object->GetTypeInfo(type), platform::S_OK);
    EXPECT_EQ(type.className, c.className);
    ASSERT_EQ(type.properties.size(), c.properties.size()) << c.progId;
    for (const platform::PropertyInfo& p : type.properties)
      EXPECT_EQ(Get(object, p.name.c_str()).vt, p.vt) << c.progId << " " << p.name;
  }
}

// Parts whose detection leaves values that show the value rules.
class WideKeyboard : public kvx::KeyboardPart {
 public:
  using KeyboardPart::KeyboardPart;
  int Detect() override {
    // Does not fit in 16 bits: 0x10002 is 65538, and the property is expected to keep the low
    // word, 2.
    keyboardType = 0x10002;
    return 1;
  }
};
class OddGamePort : public kvx::GamePortPart {
 public:
  using GamePortPart::GamePortPart;
  int Detect() override {
    // Neither 0 nor 1, to show that any nonzero count reads as true and not as the number 5.
    gamePortPresent = 5;
    joystickPresent = 0;
    return 1;
  }
};
class LaterOs : public kvx::OperatingSystemPart {
 public:
  using OperatingSystemPart::OperatingSystemPart;
  int Detect() override {
    majorVersion = 4;
    // Two digits, so the text must be "4.10"; handling the version as a decimal number would lose
    // the final zero.
    minorVersion = 10;
    return 1;
  }
};
// Replaces three part ids with the prepared parts and leaves the rest to the real factory, so the
// objects are otherwise built as usual.
std::unique_ptr<kvx::Part> RuleParts(int partId, platform::Station& station) {
  if (partId == 13) return std::make_unique<WideKeyboard>(station);
  if (partId == 17) return std::make_unique<OddGamePort>(station);
  if (partId == 6) return std::make_unique<LaterOs>(station);
  return kvx::MakeHardwarePart(partId, station);
}

TEST_F(ClassesTest, ValueRulesOfIntegersBooleansAndTheVersion) {
  Load("win95");
  EXPECT_EQ(Get(Create("KESTA32.KEYBOARD", RuleParts), "KeyboardType"), Variant::I2(2));
  DispatchPtr gamePort = Create("KESTA32.GAMEPORT", RuleParts);
  EXPECT_EQ(Get(gamePort, "GameportExists"), Variant::Bool(true));
  EXPECT_EQ(Get(gamePort, "JoystickPresent"), Variant::Bool(false));
  EXPECT_EQ(Get(Create("KESTA32.OS", RuleParts), "Version"), Variant::Text("4.10"));
}

// The count follows objects, not references: a second reference to the processor object neither
// raises it nor lets it fall when the first is dropped.
TEST_F(ClassesTest, EachLiveObjectKeepsTheApplicationRunning) {
  platform::Station& station = Load("win95");
  DispatchPtr cpu = Create("KESTA32.CPU");
  DispatchPtr env = Create("KESTA32.ENV");
  EXPECT_EQ(station.objects().LiveObjects(), 2);
  // A raw pointer, so the reference that QueryInterface adds is not released automatically and
  // needs the explicit Release further down.
  platform::Dispatch* again = nullptr;
  ASSERT_EQ(cpu->QueryInterface(platform::IID_IDispatch, again), platform::S_OK);
  cpu.Reset();
  EXPECT_EQ(station.objects().LiveObjects(), 2) << "a reference is left";
  // Gives up the last reference to the processor object, leaving the environment object as the
  // only one counted until its own reset brings the total to 0.
  again->Release();
  env.Reset();
  EXPECT_EQ(station.objects().LiveObjects(), 0);
}

}  // namespace
}  // namespace automation_test
