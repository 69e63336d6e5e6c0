// A station whose files service forwards to a real station and lets a test watch or break
// streams and listings: which streams are open, what each read and write moved, and faults.
#pragma once
#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/station.h"

namespace softscan_test {

// HookedStream adds one of these after each Read or Write. The byte count is what the wrapped
// stream reported as moved, not what the caller asked for, so a short or failed transfer shows up
// as a smaller number or zero.
struct StreamEvent {
  std::string path, mode;
  char op;  // 'r' read, 'w' write
  size_t bytes;
};

// Passes each call to the wrapped service; only FindFirstFile and Open can answer differently.
// Nothing is owned here: the wrapped service must outlive this object, and the streams and
// listings it hands out keep a reference back to it, so they must be destroyed first.
class HookedFiles : public platform::Files {
 public:
  explicit HookedFiles(platform::Files& inner) : inner_(inner) {}

  // The constructor and release of HookedStream keep both numbers. The first falls again when a
  // stream closes; the second only rises, so two files opened one after the other leave it at 1,
  // and two open together leave it at 2.
  int open = 0, maxOpen = 0;
  std::vector<StreamEvent> events;
  // An attempt is entered before allowOpen is asked, so refused and failed opens are in the list
  // too, and the hook already sees its own attempt as the last entry.
  std::vector<std::string> opens;  // every Open asked for, as "path mode"
  // Returning false makes Open fail.
  std::function<bool(const std::string& path, const std::string& mode)> allowOpen;
  // Called after each read of a stream opened for reading.
  std::function<void(const std::string& path, size_t bytes)> afterRead;
  // Returning true makes FindFirstFile fail for the pattern (an unreadable directory).
  std::function<bool(const std::string& pattern)> failFind;
  // Called when the size of a listed entry is asked for, before it is fetched.
  std::function<void(const std::string& name)> beforeSize;

  std::vector<std::string> GetLogicalDriveStrings() override {
    return inner_.GetLogicalDriveStrings();
  }
  uint32_t GetDriveType(std::string_view root) override { return inner_.GetDriveType(root); }
  std::optional<platform::DiskFreeSpaceEx> GetDiskFreeSpaceEx(std::string_view r) override {
    return inner_.GetDiskFreeSpaceEx(r);
  }
  std::optional<platform::DiskFreeSpace> GetDiskFreeSpace(std::string_view r) override {
    return inner_.GetDiskFreeSpace(r);
  }
  std::unique_ptr<platform::FindHandle> FindFirstFile(std::string_view pattern,
                                                      long* error) override;
  std::optional<uint32_t> GetFileAttributes(std::string_view path) override {
    return inner_.GetFileAttributes(path);
  }
  bool SetFileAttributes(std::string_view path, uint32_t a) override {
    return inner_.SetFileAttributes(path, a);
  }
  std::unique_ptr<platform::Stream> Open(std::string_view path, std::string_view mode,
                                         long* error) override;
  bool DeleteFile(std::string_view path) override { return inner_.DeleteFile(path); }
  bool MoveFile(std::string_view a, std::string_view b) override { return inner_.MoveFile(a, b); }
  bool CreateDirectory(std::string_view path) override { return inner_.CreateDirectory(path); }
  bool RemoveDirectory(std::string_view path) override { return inner_.RemoveDirectory(path); }
  std::string GetCurrentDirectory() override { return inner_.GetCurrentDirectory(); }
  bool SetCurrentDirectory(std::string_view path) override {
    return inner_.SetCurrentDirectory(path);
  }
  // Asks the wrapped service, which knows nothing of a failure made by a hook. Such a failure is
  // reported only through the error argument of the call that failed.
  long GetLastError() override { return inner_.GetLastError(); }

  platform::Files& inner() { return inner_; }

 private:
  platform::Files& inner_;
};

// Wraps one opened stream and reports its traffic to the owner. It counts as open from
// construction until Close or destruction, whichever comes first.
class HookedStream : public platform::Stream {
 public:
  HookedStream(HookedFiles& owner, std::unique_ptr<platform::Stream> inner, std::string path,
               std::string mode)
      : owner_(owner), inner_(std::move(inner)), path_(std::move(path)), mode_(std::move(mode)) {
    // The increment happens before the comparison, so the new stream is part of the peak: with one
    // stream already open, the second makes both numbers 2.
    owner_.maxOpen = std::max(owner_.maxOpen, ++owner_.open);
  }
  ~HookedStream() override { Release(); }
  size_t Write(const void* data, size_t size, size_t count) override {
    size_t n = inner_->Write(data, size, count);
    // The wrapped call returns whole items, so the count is multiplied by the item size to get
    // bytes.
    owner_.events.push_back({path_, mode_, 'w', n * size});
    return n;
  }
  size_t Read(void* data, size_t size, size_t count) override {
    size_t n = inner_->Read(data, size, count);
    owner_.events.push_back({path_, mode_, 'r', n * size});
    // Runs when the data is already in the caller's buffer and the event is recorded, so a test
    // can change the file between two chunks without touching the chunk just read.
    if (owner_.afterRead) owner_.afterRead(path_, n * size);
    return n;
  }
  // Lines read this way leave no event and do not call afterRead; a test that watches reads sees
  // only those made through Read.
  bool Gets(std::string& line, size_t max) override { return inner_->Gets(line, max); }
  int Flush() override { return inner_->Flush(); }
  int Close() override {
    // The stream stops counting as open whatever the wrapped Close returns.
    Release();
    return inner_->Close();
  }
  bool Error() const override { return inner_->Error(); }
  bool Eof() const override { return inner_->Eof(); }
  int Seek(int64_t offset, int whence) override { return inner_->Seek(offset, whence); }
  int64_t Tell() override { return inner_->Tell(); }
  void SetUnbuffered() override { inner_->SetUnbuffered(); }

 private:
  void Release() {
    // Close is normally followed by the destructor, and both come here. Without the flag one
    // stream would be subtracted twice and the count would go to -1.
    if (!released_) --owner_.open;
    released_ = true;
  }
  HookedFiles& owner_;
  std::unique_ptr<platform::Stream> inner_;
  std::string path_, mode_;
  bool released_ = false;
};

// Wraps a listing so that a test can act between the moment an entry is listed and the moment its
// size is fetched. The other calls go straight through.
class HookedFind : public platform::FindHandle {
 public:
  HookedFind(HookedFiles& owner, std::unique_ptr<platform::FindHandle> inner)
      : owner_(owner), inner_(std::move(inner)) {}
  const std::string& Name() const override { return inner_->Name(); }
  uint32_t Attributes() const override { return inner_->Attributes(); }
  uint64_t Size() override {
    // The hook must come first: it may delete or replace the file, and the size fetched next then
    // has to cope with that.
    if (owner_.beforeSize) owner_.beforeSize(inner_->Name());
    return inner_->Size();
  }
  platform::FileTime LastWriteTime() override { return inner_->LastWriteTime(); }
  bool Next() override { return inner_->Next(); }

 private:
  HookedFiles& owner_;
  std::unique_ptr<platform::FindHandle> inner_;
};

inline std::unique_ptr<platform::FindHandle> HookedFiles::FindFirstFile(std::string_view pattern,
                                                                        long* error) {
  // A pattern refused here does not reach the wrapped service. The error pointer may be null, so
  // it is tested before the code is stored.
  if (failFind && failFind(std::string(pattern))) {
    if (error) *error = platform::ERROR_ACCESS_DENIED;
    return nullptr;
  }
  auto inner = inner_.FindFirstFile(pattern, error);
  // A failure of the real service is passed on as it is, with whatever error that service stored;
  // only a real listing gets a wrapper.
  if (!inner) return nullptr;
  return std::make_unique<HookedFind>(*this, std::move(inner));
}

inline std::unique_ptr<platform::Stream> HookedFiles::Open(std::string_view path,
                                                           std::string_view mode, long* error) {
  std::string p(path), m(mode);
  // Must stay ahead of the allowOpen check: a hook that counts earlier opens of a path relies on
  // finding the current one already included.
  opens.push_back(p + " " + m);
  if (allowOpen && !allowOpen(p, m)) {
    if (error) *error = platform::ERROR_ACCESS_DENIED;
    return nullptr;
  }
  auto inner = inner_.Open(path, mode, error);
  if (!inner) return nullptr;
  // The path and mode are stored as the caller spelled them, so events and hooks compare against
  // that spelling, upper or lower case.
  return std::make_unique<HookedStream>(*this, std::move(inner), p, m);
}

// Every service of `inner` but the files.
class HookedStation : public platform::Station {
 public:
  // The files wrapper is built on the service of the station passed in, so that station must
  // outlive this one.
  explicit HookedStation(platform::Station& inner) : inner_(inner), files_(inner.files()) {}
  HookedFiles& hooked() { return files_; }

  platform::Registry& registry() override { return inner_.registry(); }
  platform::Files& files() override { return files_; }
  platform::Profile& profile() override { return inner_.profile(); }
  platform::System& system() override { return inner_.system(); }
  platform::Clock& clock() override { return inner_.clock(); }
  platform::Processor& processor() override { return inner_.processor(); }
  platform::Ports& ports() override { return inner_.ports(); }
  platform::DeviceIo& devices() override { return inner_.devices(); }
  platform::Network& network() override { return inner_.network(); }
  platform::Libraries& libraries() override { return inner_.libraries(); }
  platform::Ui& ui() override { return inner_.ui(); }
  // Changes the wrapped station itself, so the new interface stays in place after this wrapper is
  // gone.
  void SetUi(platform::Ui* ui) override { inner_.SetUi(ui); }

 private:
  platform::Station& inner_;
  HookedFiles files_;
};

}  // namespace softscan_test
