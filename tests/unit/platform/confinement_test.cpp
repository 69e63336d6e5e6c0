// Nothing outside the station folder is ever read, written, created or deleted through the
// station: not through a link at one of its own folders or files, not through a folder that
// is swapped for a link while a program runs, not through a name no Windows path can spell.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "platform/station/sim_paths.h"
#include "station_fixture.h"

using namespace platform;
using platform_test::ReadAll;
using platform_test::TempStation;
using platform_test::WriteAll;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Names(Files& files, const std::string& pattern) {
  std::vector<std::string> names;
  auto find = files.FindFirstFile(pattern);
  if (!find) return names;
  do names.push_back(find->Name());
  while (find->Next());
  return names;
}

// A folder beside the station, with a canary file the station must never reach.
class Outside {
 public:
  explicit Outside(const TempStation& s) : dir_(s.dir() + "-outside") {
    fs::remove_all(dir_);
    fs::create_directories(dir_ + "/etc");
    Put("etc/canary.txt", "CANARY");
  }
  ~Outside() {
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }
  void Put(const std::string& relative, const std::string& text) const {
    std::ofstream(dir_ + "/" + relative, std::ios::binary) << text;
  }
  std::string dir() const { return dir_; }
  // Every file below the folder with its contents: what a test compares before and after.
  std::string State() const {
    std::string out;
    for (const auto& e : fs::recursive_directory_iterator(dir_)) {
      out += e.path().string().substr(dir_.size()) + "\n";
      if (e.is_regular_file()) {
        std::ifstream in(e.path(), std::ios::binary);
        out += std::string(std::istreambuf_iterator<char>(in), {}) + "\n";
      }
    }
    return out;
  }

 private:
  std::string dir_;
};

TEST(Confinement, LinksAtTheStationsFoldersLeadNowhere) {
  TempStation s;
  s.Ini("[drives]\nC=fixed\nD=fixed\n");
  s.Write("drives/C/AUTOEXEC.BAT", "rem\r\n");
  Outside out(s);
  fs::create_directories(out.dir() + "/C");
  out.Put("C/AUTOEXEC.BAT", "CANARY");
  const std::string before = out.State();
  fs::create_directory_symlink(out.dir(), s.dir() + "/drives/D");         // a drive
  fs::create_directories(s.dir() + "/servers/FS1");
  fs::create_directory_symlink(out.dir(), s.dir() + "/servers/EVIL");     // a server
  fs::create_directory_symlink(out.dir() + "/etc", s.dir() + "/servers/FS1/SYS");  // a share
  auto station = s.Load();
  ASSERT_TRUE(station) << s.last_error;
  Files& files = station->files();
  for (const char* path : {"D:\\etc\\canary.txt", "\\\\EVIL\\etc\\canary.txt",
                           "\\\\evil\\ETC\\canary.txt", "\\\\FS1\\SYS\\canary.txt"}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(ReadAll(files, path), "(missing)");
    EXPECT_FALSE(files.DeleteFile(path));
    EXPECT_FALSE(WriteAll(files, path, "x"));
    EXPECT_FALSE(files.GetFileAttributes(path));
    EXPECT_TRUE(Names(files, std::string(path).substr(0, std::string(path).rfind('\\')) + "\\*.*")
                    .empty());
  }
  EXPECT_FALSE(WriteAll(files, "\\\\EVIL\\etc\\new.txt", "x"));
  EXPECT_FALSE(files.CreateDirectory("\\\\EVIL\\etc\\NEW"));
  EXPECT_FALSE(files.MoveFile("C:\\AUTOEXEC.BAT", "\\\\EVIL\\etc\\moved.txt"));
  EXPECT_FALSE(files.MoveFile("\\\\EVIL\\etc\\canary.txt", "C:\\stolen.txt"));
  EXPECT_EQ(files.GetDriveType("\\\\EVIL\\etc"), DRIVE_NO_ROOT_DIR);
  EXPECT_EQ(StationHostPath(s.dir(), "\\\\EVIL\\etc\\canary.txt"),
            s.dir() + "/servers/EVIL/etc/canary.txt");  // named, never reached
  EXPECT_EQ(out.State(), before);

  // The drives folder itself as a link: the station has no drive files at all.
  fs::rename(s.dir() + "/drives", out.dir() + "/drives");
  fs::create_directory_symlink(out.dir() + "/drives", s.dir() + "/drives");
  const std::string moved = out.State();
  station = s.Load();
  ASSERT_TRUE(station) << s.last_error;
  EXPECT_EQ(ReadAll(station->files(), "C:\\AUTOEXEC.BAT"), "(missing)");
  EXPECT_FALSE(WriteAll(station->files(), "C:\\NEW.TXT", "x"));
  EXPECT_FALSE(station->files().CreateDirectory("C:\\NEW"));
  EXPECT_EQ(out.State(), moved);
}

TEST(Confinement, TheStationsOwnFilesAreNeverOpenedThroughLinks) {
  TempStation s;
  s.Ini("[drives]\nC=fixed\n");
  s.Write("drives/C/kesta.id", "id");
  s.Write("registry.reg", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\Software]\n");
  Outside out(s);
  out.Put("registry.txt", "CANARY");
  out.Put("attributes.txt", "CANARY");
  out.Put("lock.txt", "CANARY");
  fs::create_symlink(out.dir() + "/registry.txt", s.dir() + "/registry.reg.new");
  fs::create_symlink(out.dir() + "/attributes.txt", s.dir() + "/attributes.lst.new");
  fs::create_symlink(out.dir() + "/lock.txt", s.dir() + "/.instance-KESTA32.lock");
  fs::create_symlink(out.dir() + "/made.txt", s.dir() + "/.instance-HOIST.lock");  // dangling
  const std::string before = out.State();
  {
    auto station = s.Load();
    ASSERT_TRUE(station) << s.last_error;
    RegKey key;
    ASSERT_EQ(station->registry().CreateKey(Hive::LocalMachine, "Software\\New", key),
              ERROR_SUCCESS);
    ASSERT_TRUE(station->files().SetFileAttributes("C:\\kesta.id", FILE_ATTRIBUTE_HIDDEN));
    EXPECT_TRUE(station->TryLockInstance("KESTA32"));
    EXPECT_TRUE(station->TryLockInstance("HOIST"));
  }
  EXPECT_EQ(out.State(), before);
  for (const char* own : {"registry.reg", "attributes.lst", ".instance-KESTA32.lock"}) {
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(s.dir() + "/" + own))) << own;
  }
  EXPECT_NE(s.Read("registry.reg").find("Software\\New"), std::string::npos);

  // The files a station is loaded from are not read through a link either.
  for (const char* own :
       {"registry.reg", "attributes.lst", "station.ini", "filetimes.lst", "dmi.mif"}) {
    TempStation t;
    t.Ini("[libraries]\nDMIAPI32=yes\n");
    fs::remove(t.dir() + "/" + std::string(own));
    fs::create_symlink(out.dir() + "/registry.txt", t.dir() + "/" + own);
    EXPECT_FALSE(t.Load()) << own;
    EXPECT_EQ(t.last_error, std::string(own) + ": a symbolic link, not read");
  }
}

// A folder that matches only without regard to case is found by a listing and then opened; a
// program that swaps it for a link in between must not get the link's target.
TEST(Confinement, AFolderSwappedForALinkIsNeverOpenedThrough) {
  TempStation s;
  s.Ini("[drives]\nC=fixed\n");
  s.Write("drives/C/Data/secret.txt", "inside");
  Outside out(s);
  out.Put("etc/secret.txt", "CANARY");
  out.Put("etc/only-outside.txt", "CANARY");
  fs::create_directory_symlink(out.dir() + "/etc", s.dir() + "/drives/C/Data.swap");
  auto station = s.Load();
  ASSERT_TRUE(station) << s.last_error;
  Files& files = station->files();

  std::atomic<bool> stop{false};
  const std::string a = s.dir() + "/drives/C/Data", b = s.dir() + "/drives/C/Data.swap";
  std::thread swapper([&] {
    while (!stop) renameat2(AT_FDCWD, a.c_str(), AT_FDCWD, b.c_str(), RENAME_EXCHANGE);
  });
  int inside = 0, leaked = 0;
  for (int i = 0; i < 3000; ++i) {
    std::string text = ReadAll(files, "C:\\DATA\\SECRET.TXT");
    if (text == "inside") ++inside;
    if (text == "CANARY") ++leaked;
    for (const std::string& name : Names(files, "C:\\data\\*.*")) {
      if (name == "only-outside.txt") ++leaked;
    }
  }
  stop = true;
  swapper.join();
  EXPECT_EQ(leaked, 0);
  EXPECT_GT(inside, 0);
}

TEST(Confinement, NamesNoWindowsPathCanSpellAreNoPartOfTheStation) {
  TempStation s;
  s.Ini("[drives]\nC=fixed\n");
  s.Write("drives/C/x.txt", "root");
  s.Write("drives/C/a\\../y.txt", "below a folder named a\\..");
  s.Write("drives/C/\\/z.txt", "below a folder named \\");
  s.Write("drives/C/.../w.txt", "three dots are a name");
  auto station = s.Load();
  ASSERT_TRUE(station) << s.last_error;
  Files& files = station->files();
  EXPECT_EQ(Names(files, "C:\\*.*"), (std::vector<std::string>{"...", "x.txt"}));
  EXPECT_EQ(ReadAll(files, "C:\\a\\..\\x.txt"), "root");  // the path's own ".." only
  EXPECT_EQ(ReadAll(files, "C:\\a\\..\\y.txt"), "(missing)");
  EXPECT_EQ(ReadAll(files, "C:\\...\\w.txt"), "three dots are a name");
}

}  // namespace
