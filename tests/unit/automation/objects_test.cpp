// The object layer without sockets: the messages, the framework's dispatch base and one
// client's session with the server.
#include <gtest/gtest.h>

#include "platform/objects.h"
#include "platform/objects/server_session.h"
#include "platform/objects/wire.h"
#include "sample_object.h"

namespace automation_test {
namespace {

using namespace platform;
using namespace platform::objects;

// Besides naming the class the session knows, this id stands in below for an interface that the
// sample does not implement, so a query for it must fail.
const Guid kClass = *Guid::Parse("{8F4D1208-292A-4CBB-B65C-287D44DA16E3}");
const Guid& kInterface = kSampleInterface;

// Braces are optional but must match: the sample's own interface id is parsed without them. The
// bad forms are an empty text, a missing closing brace, a letter that is not hexadecimal, a plus
// where a hyphen belongs and a doubled brace.
TEST(GuidTest, TextFormReadsBackAndJunkDoesNot) {
  EXPECT_EQ(kClass.ToString(), "{8F4D1208-292A-4CBB-B65C-287D44DA16E3}");
  EXPECT_EQ(Guid::Parse("{8f4d1208-292a-4cbb-b65c-287d44da16e3}"), kClass);
  for (const char* bad : {"", "{8F4D1208-292A-4CBB-B65C-287D44DA16E3", "8F4D1208-292A-4CBB-B65C-287D44DA16EX",
                          "8F4D1208+292A-4CBB-B65C-287D44DA16E3", "{8F4D1208-292A-4CBB-B65C-287D44DA16E3}}"})
    EXPECT_FALSE(Guid::Parse(bad)) << bad;
}

// Dispatch ids are positions in the property list counted from 1, so Name is 1 and Speed is 2,
// while 0 and 3 find no member. The object begins with the one reference that new gives it, and
// the last Release destroys it.
TEST(DispatchTest, PropertiesByNameAndIdAndTheRefusedWrite) {
  Dispatch* object = new Sample;
  int32_t dispid = 0;
  EXPECT_EQ(object->GetIDsOfNames("speed", dispid), S_OK);
  EXPECT_EQ(dispid, 2);
  EXPECT_EQ(object->GetIDsOfNames("Vendor", dispid), DISP_E_UNKNOWNNAME);

  Variant value;
  ExcepInfo exception;
  EXPECT_EQ(object->Invoke(2, DISPATCH_PROPERTYGET, {}, value, exception), S_OK);
  EXPECT_EQ(value, Variant::I2(166));
  const Variant arg[] = {Variant::I2(300)};
  EXPECT_EQ(object->Invoke(2, DISPATCH_PROPERTYPUT, arg, value, exception), DISP_E_EXCEPTION);
  EXPECT_EQ(exception.description, "Unable to write read-only property.");
  EXPECT_EQ(object->Invoke(3, DISPATCH_PROPERTYGET, {}, value, exception), DISP_E_MEMBERNOTFOUND);
  EXPECT_EQ(object->Invoke(0, DISPATCH_PROPERTYGET, {}, value, exception), DISP_E_MEMBERNOTFOUND);
  // A plain property takes no arguments when it is read, so passing one fails on the count even
  // though the id is good.
  EXPECT_EQ(object->Invoke(1, DISPATCH_PROPERTYGET, arg, value, exception), DISP_E_BADPARAMCOUNT);

  Dispatch* other = nullptr;
  // Each successful query adds a reference that has to be given back here, or the final Release
  // would leave the live count at 1.
  for (const Guid& iid : {IID_IUnknown, IID_IDispatch, kInterface}) {
    ASSERT_EQ(object->QueryInterface(iid, other), S_OK);
    other->Release();
  }
  // The pointer still holds the value from the loop above, so this also shows that a failed query
  // sets it to null.
  EXPECT_EQ(object->QueryInterface(kClass, other), E_NOINTERFACE);
  EXPECT_EQ(other, nullptr);
  EXPECT_EQ(g_liveSamples, 1);
  object->Release();
  EXPECT_EQ(g_liveSamples, 0);
}

// The text argument holds a null byte in the middle, so it survives only if texts travel with
// their length. The empty Variant checks that a value without content keeps its place among the
// arguments.
TEST(WireTest, EveryRequestAndReplyReadsBackAsWritten) {
  Request q;
  q.op = Op::Invoke;
  q.object = 7;
  q.dispid = 2;
  q.flags = DISPATCH_PROPERTYPUT;
  q.args = {Variant::Text(std::string("a\0b", 3)), Variant::Bool(true), Variant::I4(-5), Variant{}};
  Request back;
  std::string error;
  ASSERT_TRUE(DecodeRequest(EncodeRequest(q), back, error)) << error;
  EXPECT_EQ(back.args, q.args);
  EXPECT_EQ(back.dispid, 2);

  Reply a;
  a.status = DISP_E_EXCEPTION;
  a.result = Variant::Text("x");
  a.exception.description = "Unable to write read-only property.";
  Reply readBack;
  // The reader of a reply must name the operation it asked for, because the body differs: an
  // Invoke carries a result and an exception, a TypeInfo the class name and its properties.
  ASSERT_TRUE(DecodeReply(Op::Invoke, EncodeReply(Op::Invoke, a), readBack, error)) << error;
  EXPECT_EQ(readBack.exception.description, a.exception.description);
  a.type = {"CPUInt", {{"ProcType", VT_BSTR}, {"Speed", VT_I2}}};
  ASSERT_TRUE(DecodeReply(Op::TypeInfo, EncodeReply(Op::TypeInfo, a), readBack, error));
  EXPECT_EQ(readBack.type.properties[1].name, "Speed");
  // A refusal is encoded without naming an operation, yet it must read back as the reply to
  // whatever was asked, here a Create.
  ASSERT_TRUE(DecodeReply(Op::Create, EncodeRefusal("why"), readBack, error));
  EXPECT_EQ(readBack.status, RPC_E_INVALID_DATAPACKET);
  EXPECT_EQ(readBack.error, "why");
}

// Each body is broken in one place, and the fault text must name that place. Numbers are
// little-endian; in the Invoke bodies the operation byte is followed by four bytes of object, four
// of dispatch id, two of flags and two of argument count.
TEST(WireTest, MalformedRequestsAreRefusedWithTheirFault) {
  const Bytes hello = EncodeRequest(Request{});
  Bytes leftOver = hello;
  leftOver.push_back(0);
  Bytes cut(hello.begin(), hello.end() - 1);
  const Bytes unknownOp = {99};
  // Invoke of object 1, dispatch id 1, with one argument of an unknown type or a bad value.
  const Bytes badType = {5, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 1, 0, 77, 0};
  const Bytes badBool = {5, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 1, 0, 11, 0, 5, 0, 0, 0};
  // The text claims 0xFFFFFFFF bytes and one follows, so the length has to be compared with what
  // is left in the body before it is used.
  const Bytes longText = {4, 1, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 'a'};
  // The count says 200 and no argument follows. The fault is the count and not a short body, which
  // shows that the limit is applied before the first argument is read.
  const Bytes manyArgs = {5, 1, 0, 0, 0, 1, 0, 0, 0, 2, 0, 200, 0};
  const struct {
    const char* name;
    Bytes body;
    const char* fault;
  } cases[] = {
      {"empty", {}, "cut short"},       {"left over", leftOver, "1 bytes left over"},
      {"cut", cut, "cut short"},        {"operation", unknownOp, "unknown operation 99"},
      {"type", badType, "unknown variant type 77"},
      {"boolean", badBool, "boolean neither"},
      {"text", longText, "cut short"},  {"arguments", manyArgs, "too many arguments"},
  };
  for (const auto& c : cases) {
    Request q;
    std::string error;
    EXPECT_FALSE(DecodeRequest(c.body, q, error)) << c.name;
    EXPECT_NE(error.find(c.fault), std::string::npos) << c.name << ": " << error;
  }
}

TEST(WireTest, FramesArriveInPiecesAndAnOversizedOneStopsTheStream) {
  FrameReader reader;
  const Bytes frame = Frame(Bytes{1, 2, 3});
  Bytes body;
  // Next is asked before each byte is fed, so it must answer incomplete after 0 to 6 bytes. The
  // frame is four bytes of length and three of body, and is whole only after the seventh.
  for (uint8_t b : frame) {
    EXPECT_EQ(reader.Next(body), FrameReader::kIncomplete);
    reader.Feed(std::span<const uint8_t>(&b, 1));
  }
  EXPECT_EQ(reader.Next(body), FrameReader::kFrame);
  EXPECT_EQ(body, (Bytes{1, 2, 3}));
  EXPECT_FALSE(reader.Pending());
  const Bytes huge = {0x01, 0x00, 0x01, 0x00};  // 65537 bytes
  // Only the length is fed. One byte over the limit of 65536 is refused at once, without waiting
  // for a body that would have to be stored.
  reader.Feed(huge);
  EXPECT_EQ(reader.Next(body), FrameReader::kTooLarge);
}

// Drives a session through encoded bytes, as a connection would, but in the test's own process, so
// that the live count of samples can be checked after each request.
class SessionTest : public ::testing::Test {
 protected:
  // Fails the test only if the reply cannot be decoded. A refused or failed request is an ordinary
  // result here, which the caller reads from the status.
  Reply Ask(Request q, std::string* refused = nullptr) {
    Reply a;
    std::string error;
    EXPECT_TRUE(DecodeReply(q.op, session_.Handle(EncodeRequest(q), refused), a, error)) << error;
    return a;
  }
  Request Hello() {
    Request q;
    q.magic = kProtocolMagic;
    q.version = kProtocolVersion;
    return q;
  }
  Request Create(const Guid& clsid, const Guid& iid = IID_IDispatch) {
    Request q;
    q.op = Op::Create;
    q.clsid = clsid;
    q.iid = iid;
    return q;
  }
  Request On(Op op, uint32_t object) {
    Request q;
    q.op = op;
    q.object = object;
    return q;
  }
  // Declared before the session so that it is destroyed after it: the session's lookup reads this
  // member through the captured this. The lookup answers null for any class but kClass.
  std::shared_ptr<ClassFactory> factory_ = std::make_shared<SampleFactory>();
  ServerSession session_{[this](const Guid& g) { return g == kClass ? factory_ : nullptr; }, 4242};
};

TEST_F(SessionTest, GreetingFirstThenObjectsUntilTheyAreReleased) {
  std::string refused;
  EXPECT_EQ(Ask(Create(kClass), &refused).status, RPC_E_INVALID_DATAPACKET);
  EXPECT_EQ(refused, "no greeting");
  Request wrong = Hello();
  // A greeting with the wrong version is refused but does not end the session, since the correct
  // one after it is accepted and returns the number the session was built with.
  wrong.version = 9;
  EXPECT_EQ(Ask(wrong).status, RPC_E_INVALID_DATAPACKET);
  EXPECT_EQ(Ask(Hello()).value, 4242u);

  EXPECT_EQ(Ask(Create(kInterface)).status, REGDB_E_CLASSNOTREG);
  // The factory creates the sample first and queries it afterwards, so a failed query must still
  // drop the creation reference. The live count on the next line proves it.
  EXPECT_EQ(Ask(Create(kClass, kClass)).status, E_NOINTERFACE);
  EXPECT_EQ(g_liveSamples, 0) << "an object without the interface asked for is gone again";
  const uint32_t id = Ask(Create(kClass, kInterface)).value;
  ASSERT_NE(id, 0u);

  Request names = On(Op::GetIds, id);
  names.name = "NAME";
  EXPECT_EQ(Ask(names).value, 1u);
  Request get = On(Op::Invoke, id);
  get.dispid = 1;
  get.flags = DISPATCH_PROPERTYGET;
  EXPECT_EQ(Ask(get).result, Variant::Text("Pentium"));
  get.flags = DISPATCH_PROPERTYPUT;
  get.args = {Variant::Text("486")};
  Reply put = Ask(get);
  EXPECT_EQ(put.status, DISP_E_EXCEPTION);
  EXPECT_EQ(put.exception.description, "Unable to write read-only property.");
  EXPECT_EQ(Ask(On(Op::TypeInfo, id)).type.className, "Sample");

  EXPECT_EQ(Ask(On(Op::Release, id)).value, 0u);
  EXPECT_EQ(g_liveSamples, 0);
  // A released id is treated like one that was never given out, such as 99, so a client that
  // releases twice cannot touch another object.
  EXPECT_EQ(Ask(On(Op::Release, id)).status, RPC_E_DISCONNECTED) << "released twice";
  EXPECT_EQ(Ask(On(Op::TypeInfo, 99)).status, RPC_E_DISCONNECTED);
}

TEST_F(SessionTest, AJunkRequestIsRefusedAndTheSessionGoesOn) {
  Ask(Hello());
  const uint32_t id = Ask(Create(kClass)).value;
  const Bytes junk = {0xDE, 0xAD, 0xBE, 0xEF};
  Reply a;
  std::string error, refused;
  // The first byte, 0xDE, is read as the operation, which gives 222. Junk has no operation of its
  // own to answer, so the refusal is decoded as the reply to a greeting.
  ASSERT_TRUE(DecodeReply(Op::Hello, session_.Handle(junk, &refused), a, error));
  EXPECT_EQ(a.status, RPC_E_INVALID_DATAPACKET);
  EXPECT_EQ(a.error, "malformed request: unknown operation 222");
  EXPECT_EQ(Ask(On(Op::TypeInfo, id)).status, S_OK);
}

TEST_F(SessionTest, AnEndedSessionReleasesWhatItsClientHeld) {
  {
    ServerSession session([this](const Guid&) { return factory_; }, 1);
    session.Handle(EncodeRequest(Hello()));
    // The replies are dropped, so nobody knows the three ids and the session's destructor at the
    // end of the block is all that can release the objects.
    for (int i = 0; i < 3; ++i) session.Handle(EncodeRequest(Create(kClass)));
    EXPECT_EQ(g_liveSamples, 3);
  }
  EXPECT_EQ(g_liveSamples, 0);
}

}  // namespace
}  // namespace automation_test
