// The file-system class kit of the migration wizard, over the station's Files service:
//   COXDirSpec     a directory: whether it exists, making it
//   COXFileSpec    a file: copying it
//   COXCopyTree    a directory tree copied under another directory
//   COXFileChanger text replaced in a file
//   COXDirChooser  the directory chooser, a prompt on the console
// Every path is a station path; walks are bounded in depth and in entries.
#pragma once
#include <cstddef>
#include <string>

namespace platform {

class Files;
class Ui;

class COXDirSpec {
 public:
  COXDirSpec(Files& files, std::string path) : files_(files), path_(std::move(path)) {}
  const std::string& GetDirectory() const { return path_; }
  bool Exists() const;
  // Makes the directory and the missing ones above it.
  bool MakeDirectory() const;

 private:
  Files& files_;
  std::string path_;
};

class COXFileSpec {
 public:
  COXFileSpec(Files& files, std::string path) : files_(files), path_(std::move(path)) {}
  const std::string& GetFullSpec() const { return path_; }
  // Copies the file to `destination`, replacing a file there when `overwrite`.
  bool CopyFile(const std::string& destination, bool overwrite) const;

 private:
  Files& files_;
  std::string path_;
};

class COXCopyTree {
 public:
  static constexpr int kMaxDepth = 32;
  static constexpr size_t kMaxEntries = 100000;
  explicit COXCopyTree(Files& files) : files_(files) {}
  // The files and subdirectories of `source` copied under `destination` (taken as given,
  // not checked or made first); existing files are replaced. False when anything failed.
  bool DoCopyTree(const COXDirSpec& source, const COXDirSpec& destination);

 private:
  bool CopyLevel(const std::string& source, const std::string& destination, int depth);
  Files& files_;
  size_t entries_ = 0;
};

class COXFileChanger {
 public:
  static constexpr size_t kMaxFileBytes = 16 << 20;
  COXFileChanger(Files& files, std::string file) : files_(files), file_(std::move(file)) {}
  // Replaces `search` by `replacement` (every occurrence, or the first), matching case or
  // not, whole words only or anywhere. The file is written beside itself and then replaces
  // itself. The number of replacements; -1 when the file cannot be read or written.
  int Replace(const std::string& search, const std::string& replacement, bool all,
              bool matchCase, bool wholeWord);

 private:
  Files& files_;
  std::string file_;
};

class COXDirChooser {
 public:
  COXDirChooser(Files& files, Ui& ui) : files_(files), ui_(ui) {}
  // Asks for a directory (relative to startDirectory); a missing one is made when
  // allowCreate and the user agrees. IDOK with `chosen` set, or IDCANCEL.
  int DoModal();

  std::string title;
  std::string startDirectory;
  bool allowCreate = false;
  std::string chosen;

 private:
  Files& files_;
  Ui& ui_;
};

}  // namespace platform
