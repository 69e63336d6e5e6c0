#include "agent/relaunch.h"

#include <optional>

#include "agent/build.h"
#include "framework/debug_log.h"
#include "framework/format.h"
#include "platform/crt.h"
#include "platform/station.h"

namespace kvx {

namespace {

constexpr uint32_t kUserNameSize = 256;
constexpr int kMaxSavedArgs = 128;  // guards against a damaged NumArgs
constexpr const char* kLoaderFile = "KESTALDR.INI";

std::string WithBackslash(std::string dir) {
  if (dir.empty() || dir.back() != '\\') dir += '\\';
  return dir;
}

std::string LoaderPath(platform::Station& station, const char* name) {
  return WithBackslash(station.system().GetWindowsDirectory()) + name;
}

// Whether a piece of the run entry is this program's.
bool NamesAgent(const std::string& text) {
  return platform::crt::ToUpper(text).find(Build().programMarker) != std::string::npos;
}

// GetUserDomain with the platform's error number: 0 on success.
long TokenAccount(platform::Station& station, std::string* account, std::string* domain) {
  std::string name, dom;
  long rc = station.system().GetTokenAccount(name, dom);
  if (rc != platform::ERROR_SUCCESS) {
    // Windows 95 has no process tokens at all.
    if (rc == platform::ERROR_NO_TOKEN || rc == platform::ERROR_CALL_NOT_IMPLEMENTED) {
      LogMessage("GetUserDomain: OpenProcessToken failed");
    } else {
      LogMessage("GetUserDomain: GetTokenInformation failed");
    }
    return rc;
  }
  if (name.size() > 255) name.resize(255);
  if (dom.size() > 63) dom.resize(63);
  LogMessage("GetUserDomain:  %s\\%s", dom, name);
  if (account) *account = name;
  if (domain) *domain = dom;
  return platform::ERROR_SUCCESS;
}

// The WIN.INI run entry, whole: it is written back, so a cut entry would lose programs.
// Nothing when it cannot be had whole.
std::optional<std::string> ReadRunEntry(platform::Profile& profile, uint32_t size) {
  constexpr uint32_t kLargest = 0x80000000u;
  std::string entry;
  while (profile.GetProfileString("windows", "run", "", entry, size) + 1 >= size) {
    if (size >= kLargest) {
      LogMessage("the run entry of WIN.INI is too long to be rewritten");
      return std::nullopt;
    }
    size *= 2;
  }
  return entry;
}

// Writes the run entry back so that it reads back as it is: reading a profile value drops
// the quotes around it when it begins and ends with the same quote, so such an entry (another
// program's, quoted) is written inside one more pair, its blanks around it left outside.
void WriteRunEntry(platform::Profile& profile, const std::string& entry) {
  const size_t first = entry.find_first_not_of(" \t");
  const size_t last = entry.find_last_not_of(" \t\r");
  if (first == std::string::npos || last == first ||
      (entry[first] != '"' && entry[first] != '\'') || entry[last] != entry[first]) {
    profile.WriteProfileString("windows", "run", entry);
    return;
  }
  profile.WriteProfileString("windows", "run",
                             entry.substr(0, first) + "\"" + entry.substr(first, last + 1 - first) +
                                 "\"" + entry.substr(last + 1));
}

// One saved argument of the loader file, whole: an argument may be as long as its option
// allows (/SA= takes 256 characters), so the read grows until the value fits.
std::string ReadSavedArgument(platform::Profile& profile, int index, const std::string& loader) {
  constexpr uint32_t kArgumentMax = 65536;
  const std::string key = Format("arg%d", index);
  std::string value;
  uint32_t size = 272;
  while (profile.GetPrivateProfileString("kesta32", key, "", value, size, loader) + 1 >= size &&
         size < kArgumentMax) {
    size *= 2;
  }
  return value;
}

}  // namespace

int& Relaunched() {
  static int relaunched = 0;
  return relaunched;
}

int GetUserDomain(platform::Station& station, std::string* account, std::string* domain) {
  return TokenAccount(station, account, domain) == platform::ERROR_SUCCESS ? 1 : 0;
}

int xGetUserName(platform::Station& station, std::string& buffer, const std::string& priority) {
  (void)priority;  // the 32-bit agent asks its sources in a fixed order
  platform::System& sys = station.system();
  buffer.clear();
  long error = sys.WNetGetUser(buffer, kUserNameSize);
  if (error != platform::ERROR_SUCCESS) {
    LogMessage("xGetUserName: error %d from WNetGetUser()", error);
    buffer.clear();
  }
  if (error != platform::ERROR_SUCCESS || buffer.empty()) {
    error = sys.GetUserName(buffer, kUserNameSize);
    if (error != platform::ERROR_SUCCESS) {
      LogMessage("xGetUserName: error %d from GetUserName()", error);
      buffer.clear();
    }
    if (error != platform::ERROR_SUCCESS || buffer.empty()) {
      std::string account;
      error = TokenAccount(station, &account, nullptr);
      if (error == platform::ERROR_SUCCESS) buffer = account;
    }
  }
  if (buffer.size() >= kUserNameSize) buffer.resize(kUserNameSize - 1);
  if (buffer.empty()) buffer = "unknown";
  LogMessage("xGetUserName: returning user %s (error %d)", buffer, error);
  return error == platform::ERROR_SUCCESS ? 1 : 0;
}

void ArrangeRelaunch(platform::Station& station, const std::vector<std::string>& args) {
  const std::string program = args.empty() ? std::string() : args[0];
  std::string path = LoaderPath(station, kLoaderFile);
  if (auto stream = station.files().Open(path, "w")) {
    std::string text = "[Kesta32]\nRelaunched=1\n";
    text += Format("NumArgs=%d\n", args.empty() ? 0 : static_cast<int>(args.size() - 1));
    for (size_t i = 1; i < args.size(); ++i) {
      text += Format("arg%d=%s\n", static_cast<int>(i - 1), args[i]);
    }
    text += "\n";
    stream->Write(text.data(), 1, text.size());
    stream->Close();
  } else {
    LogMessage("unable to create KESTALDR.INI\n");
  }

  platform::Profile& profile = station.profile();
  std::optional<std::string> entry = ReadRunEntry(profile, 256);
  if (!entry) return;
  if (entry->empty()) {
    *entry = program;
  } else if (!NamesAgent(*entry)) {
    *entry += " " + program;
  }
  WriteRunEntry(profile, *entry);
}

int RelaunchedStart(platform::Station& station, std::vector<std::string>& args) {
  platform::Profile& profile = station.profile();
  const std::string loader = LoaderPath(station, "kestaldr.ini");
  Relaunched() = static_cast<int32_t>(profile.GetPrivateProfileInt("kesta32", "Relaunched", 0, loader));
  int numArgs = static_cast<int32_t>(profile.GetPrivateProfileInt("kesta32", "NumArgs", 0, loader));
  int rebuilt = 0;
  if (numArgs > 0) {
    if (numArgs > kMaxSavedArgs) numArgs = kMaxSavedArgs;
    std::vector<std::string> saved;
    saved.push_back(args.empty() ? station.system().GetModuleFileName() : args[0]);
    for (int i = 0; i < numArgs; ++i) saved.push_back(ReadSavedArgument(profile, i, loader));
    args = std::move(saved);
    rebuilt = 1;
  }

  // Keep every other program of the run entry, in its order.
  if (const std::optional<std::string> entry = ReadRunEntry(profile, 512)) {
    std::string cleaned;
    size_t pos = 0;
    while (pos < entry->size()) {
      size_t end = entry->find(' ', pos);
      if (end == std::string::npos) end = entry->size();
      std::string piece = entry->substr(pos, end - pos);
      if (!piece.empty() && !NamesAgent(piece)) cleaned += piece + " ";
      pos = end + 1;
    }
    WriteRunEntry(profile, cleaned);
  }
  station.files().DeleteFile(loader);
  return rebuilt;
}

}  // namespace kvx
