/*
 * Looks up one key in an INI-style file and finds SYSTEM.INI by trying directories in turn. A
 * lookup reads the file in chunks, cuts it into lines, tidies each line and compares it first with
 * the section header and then with the key. Nothing is cached, so each lookup opens and reads the
 * file again.
 */
#include "win16/ini_file.h"

#include "framework/debug_log.h"
#include "platform/crt.h"
#include "platform/station.h"

namespace kvx::win16 {

namespace {

// The longest line kept; the rest of a longer line is read and dropped.
constexpr size_t kLineMax = 4096;
constexpr size_t kChunk = 4096;

// Reads the file line by line: a line ends at a line feed, and the byte FFh ends the file as
// the end of the file does.
class LineReader {
 public:
  // Keeps only a reference, so the stream must stay open for as long as lines are read.
  explicit LineReader(platform::Stream& stream) : stream_(stream) {}

  bool Next(std::string& line) {
    line.clear();
    if (ended_) return false;
    // `any` tells a last line without a line feed, which is returned, from the plain end of the
    // file, which is not a line.
    bool any = false;
    for (;;) {
      if (pos_ == size_) {
        size_ = stream_.Read(buffer_, 1, kChunk);
        pos_ = 0;
        if (size_ == 0) {
          ended_ = true;
          return any;
        }
      }
      const char c = buffer_[pos_++];
      if (static_cast<unsigned char>(c) == 0xFF) {
        ended_ = true;
        return any;
      }
      any = true;
      if (c == '\n') return true;
      // A carriage return is kept here, and Tidy removes it later.
      if (line.size() < kLineMax) line += c;
    }
  }

 private:
  platform::Stream& stream_;
  char buffer_[kChunk];
  size_t pos_ = 0, size_ = 0;
  bool ended_ = false;
};

// Characters up to 32 off both ends, and the blanks around the first "=".
std::string Tidy(const std::string& line) {
  // Turns "  Shell = a.exe " into "Shell=a.exe". Only the first "=" is treated, so a value may
  // contain others.
  size_t b = 0, e = line.size();
  while (b < e && static_cast<unsigned char>(line[b]) <= 32) ++b;
  while (e > b && static_cast<unsigned char>(line[e - 1]) <= 32) --e;
  std::string t = line.substr(b, e - b);
  const size_t eq = t.find('=');
  if (eq == std::string::npos) return t;
  size_t keyEnd = eq, valueStart = eq + 1;
  while (keyEnd > 0 && (t[keyEnd - 1] == ' ' || t[keyEnd - 1] == '\t')) --keyEnd;
  while (valueStart < t.size() && (t[valueStart] == ' ' || t[valueStart] == '\t')) ++valueStart;
  return t.substr(0, keyEnd) + "=" + t.substr(valueStart);
}

int Store(std::string& buffer, const std::string& text, size_t size) {
  // One place is kept for a terminator: with size 5, "abcdef" is stored as "abcd" and 4 is
  // returned. Size 0 is handled apart because size - 1 would wrap to a huge length.
  buffer = size == 0 ? std::string() : text.substr(0, size - 1);
  return static_cast<int>(buffer.size());
}

}  // namespace

int ReadIniValue(platform::Station& station, const std::string& section, const std::string& key,
                 const std::string& defaultValue, std::string& buffer, size_t size,
                 const std::string& path) {
  std::unique_ptr<platform::Stream> stream = station.files().Open(path, "rb");
  if (!stream) return 0;
  LineReader reader(*stream);
  std::string line;
  const std::string header = "[" + section + "]";
  bool inSection = false;
  while (reader.Next(line)) {
    const std::string t = Tidy(line);
    if (!inSection) {
      inSection = platform::crt::EqualNoCase(t, header);
      continue;
    }
    // A line of blanks alone also ends the section, since Tidy has already emptied it.
    if (t.empty()) break;
    const size_t eq = t.find('=');
    // The first match wins. Lines without "=" are passed over, and ";key=x" does not match because
    // the semicolon belongs to the name compared.
    if (eq != std::string::npos && platform::crt::EqualNoCase(t.substr(0, eq), key)) {
      stream->Close();
      return Store(buffer, t.substr(eq + 1), size);
    }
  }
  stream->Close();
  return Store(buffer, defaultValue, size);
}

int FindSystemIni(platform::Station& station, std::string& path) {
  static const char kName[] = "SYSTEM.INI";
  std::optional<std::string> search = station.system().GetEnvironmentVariable("PATH");
  if (!search) LogMessage("unable to get PATH env var");
  // Without a PATH the loop below has nothing to do, and only C:\WINDOWS is tried.
  std::string directories = search.value_or("");
  auto tryDirectory = [&](const std::string& dir) {
    LogMessage("looking for %s in %s", kName, dir);
    const std::string candidate = Format("%s\\%s", dir, kName);
    if (!platform::FileExists(station.files(), candidate)) return false;
    path = candidate;
    return true;
  };
  size_t pos = 0;
  while (pos < directories.size()) {
    size_t end = directories.find(';', pos);
    if (end == std::string::npos) end = directories.size();
    const std::string dir = directories.substr(pos, end - pos);
    pos = end + 1;
    // Empty entries are skipped: "C:\DOS;;D:\WIN" tries two directories. `path` is set only on
    // success.
    if (!dir.empty() && tryDirectory(dir)) return 0;
  }
  return tryDirectory("C:\\WINDOWS") ? 0 : 1;
}

}  // namespace kvx::win16
