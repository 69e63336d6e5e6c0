/*
 * Runs one kestactl command from argument list to exit status. RunClient sorts the arguments, sets
 * up the station's object services and hands the operands to List, Get or Set, which write to the
 * caller's two strings through a shared Output and answer -1 when the operands do not fit. Get and
 * Set obtain objects through CreateByProgId, which turns a failure into text kept next to an empty
 * object pointer. In Get a failure on one object or property is recorded and the rest still runs,
 * so output and exit status 1 can come together.
 */
#include "automation/client.h"

#include "automation/registration.h"
#include "framework/data_file_decoder.h"
#include "framework/format.h"
#include "platform/crt.h"
#include "platform/station.h"

namespace kvx::automation {

namespace {
// Kept apart from the full help because a usage error prints this part alone, followed by a
// pointer to --help.
constexpr const char* kSynopsis =
    "usage: kestactl [--json] list\n"
    "       kestactl [--json] get PROGID [PROPERTY ...] [PROGID [PROPERTY ...] ...]\n"
    "       kestactl [--json] set PROGID PROPERTY VALUE\n";
}  // namespace

const std::string kClientUsage = std::string(kSynopsis) +
    "Reads the agent's automation objects on the station named by KESTA_STATION (or the\n"
    "default station). The objects are served by the agent program started for automation\n"
    "(kesta32 /Automation) on the same station, which ends when the last object is released.\n"
    "  list   the ProgIDs registered for this station's agent, one a line\n"
    "  get    creates each object named (a ProgID has a dot in it), reads the properties\n"
    "         named after it or all of them in dispatch order, one line Name=value each\n"
    "         (with several objects a line [PROGID] before each), then releases them; all\n"
    "         objects of one call live in one server session\n"
    "  set    tries to write a property; every property of these objects is read-only,\n"
    "         so the write is refused with the object's exception text\n"
    "  --json the same as one JSON document: list an array of {progid, clsid, server}, get\n"
    "         and set an object per ProgID of its properties; what failed is {\"error\": ...}\n"
    "Waits are bounded: a server has 10 seconds to start, each answer 60 seconds.\n"
    "Exit status: 0 done, 1 refused or not found (a message on standard error), 2 usage.\n";

namespace {

using platform::Dispatch;
using platform::DispatchPtr;
using platform::HRESULT;
using platform::Variant;

// Upper bound for the enumeration in List. Entries that fail to read are skipped rather than
// ending the loop, so without the bound a registry that kept answering with some other error would
// never let it finish.
constexpr uint32_t kMaxClassesRootKeys = 65536;

// Carries the output form and the exit status through one command. The strings are references to
// the caller's, so text written before a failure stays there. Fail raises status to 1, and later
// successes do not reset it.
struct Output {
  bool json = false;
  std::string& out;
  std::string& err;
  int status = 0;
  void Fail(const std::string& message) {
    err += "kestactl: " + message + "\n";
    status = 1;
  }
};

std::string JsonText(std::string_view text) {
  std::string s;
  AppendJsonString(s, text);
  return s;
}

// A value as kestactl prints it: plain (text with \xHH for unprintable bytes) or as JSON.
std::string ValueText(const Variant& v, bool json) {
  switch (v.vt) {
    case platform::VT_BSTR:
      return json ? JsonText(v.text) : EscapeBytes(v.text, false);
    case platform::VT_BOOL:
      return v.number ? "true" : "false";
    case platform::VT_I2:
    case platform::VT_I4:
      return std::to_string(v.number);
    // An empty or unexpected type must still leave a valid JSON document, hence null rather than
    // nothing.
    default:
      return json ? "null" : "";
  }
}

std::string JsonError(const std::string& message) { return "{\"error\":" + JsonText(message) + "}"; }

// Text for a failed call that brought no message of its own. The cast lets an unlisted code print
// as its bit pattern in hex.
std::string Describe(HRESULT hr) {
  switch (hr) {
    case platform::DISP_E_UNKNOWNNAME:
    case platform::DISP_E_MEMBERNOTFOUND:
      return "no such property";
    case platform::E_NOINTERFACE:
      return "the object has no dispatch interface";
    case platform::RPC_E_TIMEOUT:
      return "the automation server did not answer in time";
    case platform::RPC_E_SERVER_DIED:
    case platform::RPC_E_DISCONNECTED:
      return "the automation server went away";
    case platform::RPC_E_INVALID_DATAPACKET:
      return "the automation server refused the request";
    default:
      return Format("error 0x%08X", static_cast<uint32_t>(hr));
  }
}

// An object created by ProgID, or why it could not be.
struct Created {
  std::string progId;
  DispatchPtr object;
  std::string error;
};

// A failure leaves the object empty and the error filled; callers depend on this because they test
// only the pointer.
Created CreateByProgId(platform::ObjectServices& objects, const std::string& progId) {
  Created c{progId, {}, {}};
  platform::Guid clsid;
  if (!platform::Succeeded(objects.ClsidFromProgId(progId, clsid))) {
    c.error = "no class is registered for the ProgID " + progId;
    return c;
  }
  const HRESULT hr = objects.CreateInstance(clsid, platform::IID_IDispatch, c.object.Out());
  if (!platform::Succeeded(hr)) {
    c.object.Reset();
    // Text left by the object services is preferred, and the result code is described only when
    // there is none.
    const std::string why = objects.LastError();
    c.error = progId + ": " + (why.empty() ? Describe(hr) : why);
  }
  return c;
}

// Reads one property: its name as the object spells it and its value, or the error.
bool ReadProperty(Dispatch& object, const std::string& name, std::string& canonical, Variant& value,
                  std::string& error) {
  // Set first, so that a name the object does not know can still serve as the JSON key of its
  // error.
  canonical = name;
  int32_t dispid = 0;
  HRESULT hr = object.GetIDsOfNames(name, dispid);
  if (platform::Succeeded(hr)) {
    // Dispatch ids count from 1 in property order, so id 3 takes its spelling from properties[2].
    // The range test keeps an id outside the list from indexing past it; in that case, or without
    // type information, the caller's spelling stays.
    platform::TypeInfo type;
    if (platform::Succeeded(object.GetTypeInfo(type)) && dispid >= 1 &&
        static_cast<size_t>(dispid) <= type.properties.size())
      canonical = type.properties[static_cast<size_t>(dispid) - 1].name;
    platform::ExcepInfo exception;
    hr = object.Invoke(dispid, platform::DISPATCH_PROPERTYGET, {}, value, exception);
    // The object's own exception text goes out unchanged; other failures fall through to Describe.
    if (hr == platform::DISP_E_EXCEPTION) {
      error = exception.description;
      return false;
    }
  }
  if (!platform::Succeeded(hr)) {
    error = Describe(hr);
    return false;
  }
  return true;
}

int List(platform::Station& station, Output& o) {
  platform::Registry& reg = station.registry();
  platform::RegKey root;
  std::string json = "[";
  int found = 0;
  // If the root cannot be opened, found stays 0 and the command ends with the same message as an
  // empty list.
  if (reg.OpenKey(platform::Hive::ClassesRoot, "", root) == platform::ERROR_SUCCESS) {
    std::string name;
    for (uint32_t i = 0; i < kMaxClassesRootKeys; ++i) {
      const long r = reg.EnumKey(root, i, 261, name);
      if (r == platform::ERROR_NO_MORE_ITEMS) break;
      // Names beginning with a dot are file extensions, and CLSID is the parent of the class ids,
      // so they are not looked up as ProgIDs.
      if (r != platform::ERROR_SUCCESS || name.empty() || name[0] == '.' ||
          platform::crt::EqualNoCase(name, "CLSID"))
        continue;
      platform::Guid clsid;
      if (!platform::Succeeded(station.objects().ClsidFromProgId(name, clsid))) continue;
      std::optional<std::string> server = platform::QueryString(
          reg, platform::Hive::ClassesRoot, "CLSID\\" + clsid.ToString() + "\\LocalServer32", "", 261);
      // Other programs' classes share the same root; a class counts only when its server path
      // names this agent.
      if (!server || !IsAgentServerPath(station, *server)) continue;
      if (o.json) {
        // found still holds the number of earlier entries here, so the comma goes before the
        // second and later ones.
        json += std::string(found ? "," : "") + "{\"progid\":" + JsonText(name) +
                ",\"clsid\":" + JsonText(clsid.ToString()) + ",\"server\":" + JsonText(*server) +
                "}";
      } else {
        o.out += EscapeBytes(name, false) + "\n";
      }
      ++found;
    }
  }
  if (o.json) o.out += json + "]\n";
  if (!found)
    o.Fail("no automation class of this station's agent is registered (the agent registers "
           "them on every start, and with /RegServer)");
  return o.status;
}

int Get(platform::Station& station, const std::vector<std::string>& operands, Output& o) {
  struct Group {
    std::string progId;
    std::vector<std::string> names;
  };
  // A dot decides the role of an operand: "A.B x y C.D" makes group A.B with the names x and y,
  // and group C.D with none, which stands for all its properties. A name before the first ProgID
  // has no group to join and makes the command a usage error.
  std::vector<Group> groups;
  for (const std::string& a : operands) {
    if (a.find('.') != std::string::npos)
      groups.push_back({a, {}});
    else if (groups.empty())
      return -1;
    else
      groups.back().names.push_back(a);
  }
  if (groups.empty()) return -1;

  // Every object first, so that they all live in one server session.
  std::vector<Created> created;
  // A failed creation takes its slot too, so index i means the same object in created and groups.
  for (const Group& g : groups) created.push_back(CreateByProgId(station.objects(), g.progId));

  std::string json = "{";
  for (size_t i = 0; i < groups.size(); ++i) {
    Created& c = created[i];
    if (i) json += ",";
    json += JsonText(c.progId) + ":";
    if (!c.object) {
      o.Fail(c.error);
      json += JsonError(c.error);
      continue;
    }
    // A copy, because an empty list is filled from the type information below.
    std::vector<std::string> names = groups[i].names;
    if (names.empty()) {
      platform::TypeInfo type;
      const HRESULT hr = c.object->GetTypeInfo(type);
      if (!platform::Succeeded(hr)) {
        o.Fail(c.progId + ": " + Describe(hr));
        // The key is already written, so the error object has to follow it before the loop goes
        // on.
        json += JsonError(Describe(hr));
        continue;
      }
      for (const platform::PropertyInfo& p : type.properties) names.push_back(p.name);
    }
    if (groups.size() > 1 && !o.json) o.out += "[" + EscapeBytes(c.progId, false) + "]\n";
    json += "{";
    for (size_t k = 0; k < names.size(); ++k) {
      std::string canonical, error;
      Variant value;
      if (k) json += ",";
      if (ReadProperty(*c.object.get(), names[k], canonical, value, error)) {
        // Plain lines go out at once, while the JSON text is gathered in either mode and written
        // only at the end.
        o.out += o.json ? "" : canonical + "=" + ValueText(value, false) + "\n";
        json += JsonText(canonical) + ":" + ValueText(value, true);
      } else {
        o.Fail(c.progId + " " + names[k] + ": " + error);
        json += JsonText(canonical) + ":" + JsonError(error);
      }
    }
    json += "}";
  }
  if (o.json) o.out += json + "}\n";
  return o.status;
}

int Set(platform::Station& station, const std::vector<std::string>& operands, Output& o) {
  // The ProgID must have its dot here too, so misplaced operands are caught before an object is
  // created.
  if (operands.size() != 3 || operands[0].find('.') == std::string::npos) return -1;
  const std::string& progId = operands[0];
  const std::string& name = operands[1];
  Created c = CreateByProgId(station.objects(), progId);
  std::string error;
  if (!c.object) {
    error = c.error;
  } else {
    int32_t dispid = 0;
    HRESULT hr = c.object->GetIDsOfNames(name, dispid);
    if (platform::Succeeded(hr)) {
      // The value is sent as text whatever the property's type; no conversion is made on this
      // side.
      const Variant value[] = {Variant::Text(operands[2])};
      Variant result;
      platform::ExcepInfo exception;
      hr = c.object->Invoke(dispid, platform::DISPATCH_PROPERTYPUT, value, result, exception);
      if (hr == platform::DISP_E_EXCEPTION) error = progId + " " + name + ": " + exception.description;
    }
    // An exception has already filled error, so the general text is used only for other failures,
    // among them an unknown name.
    if (error.empty() && !platform::Succeeded(hr)) error = progId + " " + name + ": " + Describe(hr);
  }
  if (!error.empty()) o.Fail(error);
  if (o.json) {
    // The JSON form keeps only what follows the last ": ", so "A.B Size: no such property" becomes
    // "no such property". detail is used only when the object exists; otherwise the creation error
    // is written for the ProgID itself.
    const std::string detail = error.empty() ? JsonText(operands[2]) : JsonError(error.substr(error.rfind(": ") + 2));
    o.out += "{" + JsonText(progId) + ":" +
             (c.object ? "{" + JsonText(name) + ":" + detail + "}" : JsonError(c.error)) + "}\n";
  }
  return o.status;
}

}  // namespace

int RunClient(platform::Station& station, const std::vector<std::string>& args, std::string& out,
              std::string& err) {
  Output o{false, out, err};
  std::string command;
  std::vector<std::string> operands;
  for (const std::string& a : args) {
    // Help is honoured at any position and ends the run before the command is checked or the
    // station is used.
    if (a == "--help" || a == "-h") {
      out += kClientUsage;
      return 0;
    }
    // May stand before or after the command. Other words with dashes are not special and count as
    // command or operand.
    if (a == "--json") {
      o.json = true;
    } else if (command.empty()) {
      command = a;
    } else {
      operands.push_back(a);
    }
  }
  auto usage = [&](const std::string& problem) {
    err += "kestactl: " + problem + "\n" + kSynopsis + "kestactl --help tells more.\n";
    return 2;
  };
  if (command != "list" && command != "get" && command != "set")
    return usage(command.empty() ? "no command" : "unknown command " + command);
  if (command == "list" && !operands.empty()) return usage("list takes no operands");

  platform::ObjectServices& objects = station.objects();
  if (!objects.Initialize()) {
    o.Fail("OLE initialization failed.  Make sure that the OLE libraries are the correct version.");
    return o.status;
  }
  // Installed before the first object is created. The predicate holds the station by reference, so
  // the station must outlive its use by the object services.
  objects.SetServerCheck(
      [&station](std::string_view path) { return IsAgentServerPath(station, path); });
  int status = command == "list" ? List(station, o)
               : command == "get" ? Get(station, operands, o)
                                  : Set(station, operands, o);
  // A negative status comes from the operand checks, which run before an object is created or
  // output is written, so the usage text stands alone.
  if (status < 0) return usage(command == "get" ? "get needs a PROGID first"
                                                : "set needs PROGID PROPERTY VALUE");
  return status;
}

}  // namespace kvx::automation
