// An in-memory station for the framework tests: files kept in a map, a fixed clock, an
// environment, and a recording window that counts message-pump rounds. Services the
// framework never calls abort.
#pragma once
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/crt.h"
#include "platform/station.h"

namespace fake {

struct FileData {
  // Holds what a disk would: text-mode writes have already had their line feeds expanded.
  std::string bytes;
};

// Faults a test can set up; a budget of -1 is unlimited.
struct Faults {
  std::set<std::string> failOpen;  // upper-case full paths
  long writeBudget = -1;           // bytes that writes may still add, across all streams
  // This and failClose change only the returned code; the bytes are already stored by then.
  bool failFlush = false;
  bool failClose = false;
};

// Keeps references to the file's data and to the shared faults, so the MemFiles behind it must
// outlive the stream, and the file must not be deleted while it is open. Writes go straight into
// the file's bytes without a buffer.
class MemStream : public platform::Stream {
 public:
  MemStream(FileData& file, Faults& faults, bool text, bool append, bool canRead)
      : file_(file), faults_(faults), text_(text), append_(append), canRead_(canRead) {}

  // Works item by item like fwrite and returns the number of complete items, not bytes.
  size_t Write(const void* data, size_t size, size_t count) override {
    if (size == 0 || count == 0) return 0;
    const char* bytes = static_cast<const char*>(data);
    size_t items = 0;
    for (; items < count; ++items) {
      std::string item(bytes + items * size, size);
      if (text_) {
        std::string crlf;
        for (char c : item) {
          // Each line feed gets a CR, even one that already follows a CR, so "\r\n" is stored as
          // "\r\r\n".
          if (c == '\n') crlf += '\r';
          crlf += c;
        }
        item = crlf;
      }
      // The budget is charged after line feeds are expanded. With 3 bytes left, the item "ab\n"
      // needs 4: "ab\r" is stored, the budget drops to 0, the error flag is set and the item isn't
      // counted. An item that fits exactly succeeds.
      if (faults_.writeBudget >= 0) {
        size_t room = static_cast<size_t>(faults_.writeBudget);
        if (item.size() > room) {
          Put(item.substr(0, room));
          faults_.writeBudget = 0;
          error_ = true;
          return items;
        }
        faults_.writeBudget -= static_cast<long>(item.size());
      }
      Put(item);
    }
    return items;
  }
  // Copies whole items only and does not convert line ends, even in text mode. With 10 bytes left,
  // asking for 3 items of 4 returns 2, leaves the last 2 bytes unread and sets end of file. A read
  // that ends exactly at the last byte does not set it.
  size_t Read(void* data, size_t size, size_t count) override {
    if (!canRead_ || size == 0) return 0;
    size_t avail = pos_ < file_.bytes.size() ? file_.bytes.size() - pos_ : 0;
    size_t items = std::min(count, avail / size);
    std::memcpy(data, file_.bytes.data() + pos_, items * size);
    pos_ += items * size;
    if (items < count) eof_ = true;
    return items;
  }
  bool Gets(std::string&, size_t) override { return false; }
  int Flush() override { return faults_.failFlush ? -1 : 0; }
  int Close() override { return faults_.failClose ? -1 : 0; }
  bool Error() const override { return error_; }
  bool Eof() const override { return eof_; }
  // A target before the start returns -1 and leaves the position alone; one past the end is
  // accepted. In a file of 10 bytes, -4 from SEEK_END lands on 6.
  int Seek(int64_t offset, int whence) override {
    int64_t base = whence == SEEK_CUR   ? static_cast<int64_t>(pos_)
                   : whence == SEEK_END ? static_cast<int64_t>(file_.bytes.size())
                                        : 0;
    if (base + offset < 0) return -1;
    pos_ = static_cast<size_t>(base + offset);
    return 0;
  }
  int64_t Tell() override { return static_cast<int64_t>(pos_); }
  void SetUnbuffered() override { unbuffered = true; }
  bool unbuffered = false;

 private:
  // Overwrites from the position and grows the file as needed: 4 bytes at position 3 of a 5-byte
  // file make it 7 long. A gap left by seeking past the end is filled with zeros. In append mode
  // the position first jumps to the end, so an earlier Seek doesn't affect where writes land.
  void Put(const std::string& bytes) {
    if (append_) pos_ = file_.bytes.size();
    if (file_.bytes.size() < pos_ + bytes.size()) file_.bytes.resize(pos_ + bytes.size());
    file_.bytes.replace(pos_, bytes.size(), bytes);
    pos_ += bytes.size();
  }
  FileData& file_;
  Faults& faults_;
  bool text_, append_, canRead_;
  size_t pos_ = 0;
  bool error_ = false, eof_ = false;
};

class MemFiles : public platform::Files {
 public:
  // A test that adds an entry itself must use the upper-case full path, because lookups go through
  // Full and would miss another spelling.
  std::map<std::string, FileData> files;  // upper-case full path -> bytes
  std::string current = "C:\\WORK";
  Faults faults;
  std::vector<std::string> opened;  // "PATH mode" of every successful Open

  // A path with a colon as its second character is taken as complete; anything else is put under
  // the current directory. "kesta.dbg" becomes "C:\WORK\KESTA.DBG". Dot segments are not resolved.
  std::string Full(std::string_view path) const {
    std::string p(path);
    if (!(p.size() >= 2 && p[1] == ':')) p = current + "\\" + p;
    return platform::crt::ToUpper(p);
  }
  // Returns nullptr for a file that doesn't exist. Otherwise the pointer refers to the live bytes,
  // so it shows later writes and ends with the file's deletion.
  const std::string* Bytes(std::string_view path) const {
    auto it = files.find(Full(path));
    return it == files.end() ? nullptr : &it->second.bytes;
  }

  std::vector<std::string> GetLogicalDriveStrings() override { return {"C:\\"}; }
  uint32_t GetDriveType(std::string_view) override { return platform::DRIVE_FIXED; }
  std::optional<platform::DiskFreeSpaceEx> GetDiskFreeSpaceEx(std::string_view) override {
    return std::nullopt;
  }
  std::optional<platform::DiskFreeSpace> GetDiskFreeSpace(std::string_view) override {
    return std::nullopt;
  }
  std::unique_ptr<platform::FindHandle> FindFirstFile(std::string_view, long* error) override {
    if (error) *error = platform::ERROR_FILE_NOT_FOUND;
    return nullptr;
  }
  // Only files in the map have attributes; a directory path gives an empty result.
  std::optional<uint32_t> GetFileAttributes(std::string_view path) override {
    if (files.count(Full(path))) return platform::FILE_ATTRIBUTE_ARCHIVE;
    return std::nullopt;
  }
  bool SetFileAttributes(std::string_view, uint32_t) override { return true; }
  std::unique_ptr<platform::Stream> Open(std::string_view path, std::string_view mode,
                                         long* error) override {
    std::string full = Full(path);
    bool exists = files.count(full) != 0;
    // Checked before files[full] below, which would create the entry, so a failed open leaves no
    // empty file behind. An injected fault reports the same error as a missing file.
    if (faults.failOpen.count(full) || mode.empty() || (mode[0] == 'r' && !exists)) {
      if (error) *error = platform::ERROR_FILE_NOT_FOUND;
      return nullptr;
    }
    // Creates the file for the modes that don't start with r; an existing one keeps its bytes
    // unless the mode starts with w.
    FileData& file = files[full];
    if (mode[0] == 'w') file.bytes.clear();
    opened.push_back(full + " " + std::string(mode));
    bool text = mode.find('b') == std::string_view::npos;
    bool plus = mode.find('+') != std::string_view::npos;
    // Reading is allowed for "r" modes and for those with a plus, so "a+" can read and plain "a"
    // cannot.
    return std::make_unique<MemStream>(file, faults, text, mode[0] == 'a', mode[0] == 'r' || plus);
  }
  bool DeleteFile(std::string_view path) override { return files.erase(Full(path)) != 0; }
  bool MoveFile(std::string_view, std::string_view) override { return false; }
  bool CreateDirectory(std::string_view) override { return true; }
  bool RemoveDirectory(std::string_view) override { return true; }
  std::string GetCurrentDirectory() override { return current; }
  bool SetCurrentDirectory(std::string_view path) override {
    current = std::string(path);
    return true;
  }
  long GetLastError() override { return 0; }
};

class FakeSystem : public platform::System {
 public:
  std::map<std::string, std::string> environment;

  std::optional<platform::OsVersionInfo> GetVersionEx() override { return std::nullopt; }
  long GetComputerName(std::string&, uint32_t) override { return 1; }
  long GetUserName(std::string&, uint32_t) override { return 1; }
  long WNetGetUser(std::string&, uint32_t) override { return 1; }
  long GetTokenAccount(std::string&, std::string&) override { return 1; }
  std::optional<std::string> GetUserCountry() override { return std::nullopt; }
  std::string GetWindowsDirectory() override { return "C:\\WINDOWS"; }
  std::string GetSystemDirectory() override { return "C:\\WINDOWS\\SYSTEM"; }
  platform::MemoryStatus GlobalMemoryStatus() override { return {}; }
  platform::SystemInfo GetSystemInfo() override { return {}; }
  int GetKeyboardType(int) override { return 0; }
  int GetSystemMetrics(int) override { return 0; }
  uint32_t JoyGetNumDevs() override { return 0; }
  uint32_t JoyGetPos(uint32_t) override { return 167; }
  std::string GetModuleFileName() override { return "C:\\WORK\\KESTA32.EXE"; }
  std::vector<std::string> GetEnvironmentStrings() override { return {}; }
  // Names must match exactly, case included. A variable set to an empty string is returned as
  // such, distinct from an unset one.
  std::optional<std::string> GetEnvironmentVariable(std::string_view name) override {
    auto it = environment.find(std::string(name));
    if (it == environment.end()) return std::nullopt;
    return it->second;
  }
};

class FixedClock : public platform::Clock {
 public:
  int64_t now = 889957800;  // 1998-03-15 10:30:00 UTC
  int64_t Time() override { return now; }
  // With no offset, local time equals UTC, so expected texts don't depend on the machine's time
  // zone.
  int32_t UtcOffsetMinutes() override { return 0; }
  // Ticks never advance and Sleep returns at once, so code that loops until time has passed would
  // not finish here.
  uint32_t GetTickCount() override { return 0; }
  void Sleep(uint32_t) override {}
};

// Counts the message-pump rounds and notes how many lines had arrived at each.
class PumpUi : public platform::RecordingUi {
 public:
  std::vector<size_t> pumpedAfter;
  bool DispatchPending() override {
    // Noted before forwarding, so each element is the line count at the start of that round.
    pumpedAfter.push_back(lines.size());
    return RecordingUi::DispatchPending();
  }
};

class FakeStation : public platform::Station {
 public:
  MemFiles memFiles;
  FakeSystem fakeSystem;
  FixedClock fixedClock;
  PumpUi recordingUi;
  platform::Ui* ui_ = &recordingUi;

  platform::Registry& registry() override { std::abort(); }
  platform::Files& files() override { return memFiles; }
  platform::Profile& profile() override { std::abort(); }
  platform::System& system() override { return fakeSystem; }
  platform::Clock& clock() override { return fixedClock; }
  platform::Processor& processor() override { std::abort(); }
  platform::Ports& ports() override { std::abort(); }
  platform::DeviceIo& devices() override { std::abort(); }
  platform::Network& network() override { std::abort(); }
  platform::Libraries& libraries() override { std::abort(); }
  platform::Ui& ui() override { return *ui_; }
  // The station does not own the window it is given, which must stay alive while in use. From then
  // on ui() no longer leads to recordingUi.
  void SetUi(platform::Ui* ui) override { ui_ = ui; }
};

}  // namespace fake
