/*
 * Copies files and trees, makes directories, replaces text and asks for a directory, all through
 * the Files service, with Ui for the questions. The classes hold references to those services,
 * which must outlive them. Failures come back as return values: false, -1 or IDCANCEL. Work done
 * before a failure is not undone, so a failed tree copy or directory creation can leave a part
 * behind; the text replacement instead prepares a second file before it touches the first.
 */
#include "platform/filekit/filekit.h"

#include <vector>

#include "platform/crt.h"
#include "platform/files.h"
#include "platform/ui.h"

namespace platform {
namespace {

// An empty folder leaves the name relative, and a root such as "C:\" does not get a second
// backslash.
std::string Join(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  return folder.back() == '\\' ? folder + name : folder + "\\" + name;
}

// ASCII alone counts here, so an accented letter acts as a word boundary.
bool WordByte(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
}

}  // namespace

bool COXDirSpec::Exists() const { return DirectoryExists(files_, path_); }

bool COXDirSpec::MakeDirectory() const {
  if (Exists()) return true;
  // Each level from the top, so that the missing ones above are made first.
  for (size_t cut = path_.find('\\', path_.rfind(':') == std::string::npos ? 0 : 3);
       cut != std::string::npos; cut = path_.find('\\', cut + 1)) {
    const std::string level = path_.substr(0, cut);
    if (level.size() > 2 && !DirectoryExists(files_, level)) files_.CreateDirectory(level);
  }
  // The results for the upper levels are not looked at, because a failure there shows up here. A
  // refused creation still counts as success if the directory exists.
  return files_.CreateDirectory(path_) || Exists();
}

bool COXFileSpec::CopyFile(const std::string& destination, bool overwrite) const {
  // The service's flag has the opposite sense: true means fail if the destination exists.
  return files_.CopyFile(path_, destination, !overwrite);
}

bool COXCopyTree::DoCopyTree(const COXDirSpec& source, const COXDirSpec& destination) {
  // The count is shared by all levels of one copy, so it is reset here and not in CopyLevel.
  entries_ = 0;
  return CopyLevel(source.GetDirectory(), destination.GetDirectory(), 0);
}

// Lists the whole level first and copies afterwards. The find handle is closed before the
// recursion, so deep trees do not hold one open per level, and what the copy creates cannot turn
// up in the listing being read.
bool COXCopyTree::CopyLevel(const std::string& source, const std::string& destination,
                            int depth) {
  if (depth > kMaxDepth) return false;
  std::unique_ptr<FindHandle> find = files_.FindFirstFile(Join(source, "*.*"));
  if (!find) return false;
  struct Item {
    std::string name;
    bool folder;
  };
  std::vector<Item> items;
  do {
    const std::string& name = find->Name();
    // In a do-while loop `continue` goes to the condition, so Next still runs.
    if (name == "." || name == "..") continue;
    if (++entries_ > kMaxEntries) return false;
    items.push_back(Item{name, (find->Attributes() & FILE_ATTRIBUTE_DIRECTORY) != 0});
  } while (find->Next());
  find.reset();
  bool ok = true;
  for (const Item& item : items) {
    const std::string from = Join(source, item.name), to = Join(destination, item.name);
    if (item.folder) {
      if (!DirectoryExists(files_, to) && !files_.CreateDirectory(to)) {
        ok = false;
        continue;
      }
      // The call stands before `&& ok` so that an earlier failure does not skip it; the remaining
      // items are still copied and the result stays false.
      ok = CopyLevel(from, to, depth + 1) && ok;
    } else {
      ok = files_.CopyFile(from, to, false) && ok;
    }
  }
  return ok;
}

int COXFileChanger::Replace(const std::string& search, const std::string& replacement, bool all,
                            bool matchCase, bool wholeWord) {
  if (search.empty()) return 0;
  // Binary mode keeps line endings as they are.
  std::unique_ptr<Stream> in = files_.Open(file_, "rb");
  if (!in) return -1;
  std::string text;
  char buffer[65536];
  size_t got;
  while ((got = in->Read(buffer, 1, sizeof buffer)) > 0) {
    text.append(buffer, got);
    if (text.size() > kMaxFileBytes) return -1;
  }
  const bool readFailed = in->Error();
  in.reset();
  if (readFailed) return -1;
  // Positions found in `haystack` are used to cut `text`, so ToUpper must keep the length
  // unchanged.
  const std::string haystack = matchCase ? text : crt::ToUpper(text);
  const std::string needle = matchCase ? search : crt::ToUpper(search);
  std::string out;
  int count = 0;
  size_t at = 0;
  for (size_t pos = haystack.find(needle); pos != std::string::npos;
       pos = haystack.find(needle, pos + 1)) {
    // The search moves on by one character, so a match refused by the whole-word test does not
    // hide one overlapping it. Matches inside text already replaced are dropped here: "aa" in
    // "aaa" matches at 0 and 1 but counts once.
    if (pos < at) continue;
    const size_t end = pos + needle.size();
    // An end fails when word characters stand on both sides of it: "cat" is refused in "concat"
    // but accepted in "cat-flap".
    if (wholeWord && ((pos > 0 && WordByte(text[pos - 1]) && WordByte(text[pos])) ||
                      (end < text.size() && WordByte(text[end]) && WordByte(text[end - 1])))) {
      continue;
    }
    out.append(text, at, pos - at);
    out += replacement;
    at = end;
    ++count;
    if (!all) break;
  }
  if (count == 0) return 0;
  out.append(text, at, std::string::npos);
  const std::string aside = file_ + ".~ch";
  std::unique_ptr<Stream> o = files_.Open(aside, "wb");
  if (!o) return -1;
  const bool written = o->Write(out.data(), 1, out.size()) == out.size() || out.empty();
  // Close comes first in the test so that the stream is closed whatever Write returned, before the
  // move or the delete. Its result matters, since buffered data may fail to be written just then.
  if (o->Close() != 0 || !written ||
      !files_.MoveFileEx(aside, file_, MOVEFILE_REPLACE_EXISTING)) {
    files_.DeleteFile(aside);
    return -1;
  }
  return count;
}

int COXDirChooser::DoModal() {
  std::optional<std::string> answer =
      ui_.Prompt(title + " (from " + startDirectory + "; empty to cancel):");
  if (!answer) return IDCANCEL;
  std::string typed = *answer;
  while (!typed.empty() && (typed.back() == ' ' || typed.back() == '\t')) typed.pop_back();
  while (!typed.empty() && (typed.front() == ' ' || typed.front() == '\t')) typed.erase(0, 1);
  if (typed.empty()) return IDCANCEL;
  const bool absolute = (typed.size() >= 2 && typed[1] == ':') ||
                        (typed.size() >= 2 && typed[0] == '\\' && typed[1] == '\\');
  // With startDirectory "C:\WIN", the answer "SUB" becomes "C:\WIN\SUB".
  std::string path = absolute ? typed : Join(startDirectory, typed);
  COXDirSpec dir(files_, path);
  if (!dir.Exists()) {
    if (!allowCreate) return IDCANCEL;
    if (ui_.MessageBox("The directory " + path + " does not exist.  Create it?", title,
                       MB_YESNO | MB_ICONQUESTION) != IDYES) {
      return IDCANCEL;
    }
    if (!dir.MakeDirectory()) {
      ui_.MessageBox("The directory " + path + " cannot be created.", title,
                     MB_OK | MB_ICONEXCLAMATION);
      return IDCANCEL;
    }
  }
  chosen = path;
  return IDOK;
}

}  // namespace platform
