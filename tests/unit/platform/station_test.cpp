/*
 * Loads whole stations from directories and checks what they answer: the two samples, small
 * stations with one bad or absent fact, and the directory chosen when none is given. A typical
 * test writes a few files into a TempStation, loads it, and asks its system, registry, files or
 * profile service. Failures are judged by the message, which has to name the file and, where there
 * is one, the line. Some tests also change the environment or the open-file limit, which belong to
 * the whole process, so they set them up before the call they concern.
 */
#include "platform/station.h"
#include "platform/station/file_times.h"
#include "platform/station/ini.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "station_fixture.h"

using namespace platform;
using platform_test::TempStation;

namespace {

// KVX_SOURCE_DIR has to be a string naming the source tree that holds the stations folder.
std::string Sample(const char* name) { return std::string(KVX_SOURCE_DIR) + "/stations/" + name; }

TEST(SampleStations, BothLoadAndAnswerTheirBasicFacts) {
  for (const char* name : {"win95", "winnt"}) {
    SCOPED_TRACE(name);
    TempStation copy;
    // The station is loaded from a copy, because a loaded station saves registry changes into its
    // own directory and the samples belong to the source tree.
    std::filesystem::copy(Sample(name), copy.dir(), std::filesystem::copy_options::recursive);
    std::string error;
    auto station = LoadStation(copy.dir(), error);
    ASSERT_TRUE(station) << error;
    auto version = station->system().GetVersionEx();
    ASSERT_TRUE(version);
    bool nt = std::string(name) == "winnt";
    EXPECT_EQ(version->platformId, nt ? VER_PLATFORM_WIN32_NT : VER_PLATFORM_WIN32_WINDOWS);
    std::string computer;
    EXPECT_EQ(station->system().GetComputerName(computer, 16), ERROR_SUCCESS);
    // The agent's program, its configuration and the inbox beside the program directory.
    std::string program = station->system().GetModuleFileName();
    // Cuts at the last backslash: C:\AGENT\KESTA32.EXE gives C:\AGENT, without a trailing
    // separator, which is why the path below adds one.
    std::string programDir = program.substr(0, program.find_last_of('\\'));
    EXPECT_TRUE(FileExists(station->files(), program)) << program;
    EXPECT_TRUE(FileExists(station->files(), programDir + "\\CONFIG\\INVWS.CFG"));
    EXPECT_TRUE(DirectoryExists(station->files(), "F:\\PUBLIC\\AGENT\\INBOX"));
    for (const char* file : {"C:\\AUTOEXEC.BAT", "C:\\CONFIG.SYS"}) {
      EXPECT_TRUE(FileExists(station->files(), file)) << file;
    }
    std::string windows = station->system().GetWindowsDirectory();
    EXPECT_TRUE(FileExists(station->files(), windows + "\\WIN.INI"));
    EXPECT_TRUE(FileExists(station->files(), windows + "\\SYSTEM.INI"));
    // The boot drive comes from the registry.
    auto boot =
        nt ? QueryString(station->registry(), Hive::LocalMachine,
                         "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion", "SystemRoot", 32)
           : QueryString(station->registry(), Hive::LocalMachine,
                         "SOFTWARE\\Microsoft\\Windows\\CurrentVersion\\Setup", "BootDir", 32);
    // Both an absent value and one longer than 31 characters give nullopt, so this must hold
    // before the first letter is read as the drive.
    ASSERT_TRUE(boot);
    EXPECT_EQ((*boot)[0], 'C');
  }
}

TEST(SampleStations, Windows95ListsConfigurationManagerDevices) {
  std::string error;
  TempStation copy;
  std::filesystem::copy(Sample("win95"), copy.dir(), std::filesystem::copy_options::recursive);
  auto station = LoadStation(copy.dir(), error);
  ASSERT_TRUE(station) << error;
  Registry& reg = station->registry();
  RegKey list;
  ASSERT_EQ(reg.OpenKey(Hive::DynData, "Config Manager\\Enum", list), ERROR_SUCCESS);
  int devices = 0, described = 0;
  std::string name;
  // The loop ends at the first result other than success, so an error would also end it; the
  // minimum number of devices checked afterwards catches a list that breaks off early.
  for (uint32_t i = 0; reg.EnumKey(list, i, 64, name) == ERROR_SUCCESS; ++i) {
    ++devices;
    auto hardwareKey =
        QueryString(reg, Hive::DynData, "Config Manager\\Enum\\" + name, "HardwareKey", 1024);
    ASSERT_TRUE(hardwareKey) << name;
    RegKey dev;
    ASSERT_EQ(reg.OpenKey(Hive::DynData, "Config Manager\\Enum\\" + name, dev), ERROR_SUCCESS);
    RegData allocation;
    ASSERT_EQ(reg.QueryValue(dev, "Allocation", 1024, allocation), ERROR_SUCCESS);
    EXPECT_EQ(allocation.type, REG_BINARY);
    EXPECT_GE(allocation.data.size(), 16u);
    if (QueryString(reg, Hive::LocalMachine, "Enum\\" + *hardwareKey, "DeviceDesc", 1024)) {
      ++described;
    }
  }
  EXPECT_GE(devices, 12);
  // Equal counts mean that no listed device lacks its description in the other hive.
  EXPECT_EQ(described, devices);
}

TEST(StationLoader, MalformedFilesNameTheFileAndLine) {
  // A null reg or attributes means that this file is not written at all. Some rows sit just
  // outside a limit: 0x10000 is 65536, one more than 65535, and 1998 has no 29 February.
  struct Case {
    const char* ini;
    const char* reg;
    const char* error;
    const char* attributes = nullptr;
  } cases[] = {
      {"[station]\nplatform=win95\nthis is not a key\n", nullptr,
       "station.ini:3: expected key=value"},
      {"[station\nplatform=win95\n", nullptr, "station.ini:1: section name without ']'"},
      {"[station]\nplatform=os2\n", nullptr, "station.ini:2: platform must be win95, winnt or win31"},
      {"[station]\nplatform=win95\n[drives]\nC=floppy\n", nullptr,
       "station.ini:4: unknown drive type"},
      {"[station]\nplatform=win95\n[clock]\nnow=yesterday\n", nullptr, "station.ini:4: expected"},
      {"[station]\nplatform=win95\n[clock]\nnow=1998-02-29 10:00:00\n", nullptr,
       "station.ini:4: expected"},
      {"[station]\nplatform=win95\n[drives]\nC=fixed\nC.sectors_per_cluster=0\n", nullptr,
       "station.ini:5: expected a number from 1 to 65535"},
      {"[station]\nplatform=win95\n[drives]\nC.bytes_per_sector=0x10000\n", nullptr,
       "station.ini:4: expected a number from 1 to 65535"},
      {"[station]\nplatform=win95\n", nullptr, "attributes.lst:2: only read-only, hidden",
       "27 drives/C/kesta.id\n10 drives/C/WINDOWS\n"},
      {"[station]\nplatform=win95\n", "REGEDIT4\n\n[HKEY_LOCAL_MACHINE\\A]\n\"x\"=dword:xyz\n",
       "registry.reg:4: bad hex digit in dword"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ini);
    // A new directory for each row, so a registry.reg or attributes.lst from one row cannot affect
    // the next.
    TempStation s;
    s.Write("station.ini", c.ini);
    if (c.reg) s.Write("registry.reg", c.reg);
    if (c.attributes) s.Write("attributes.lst", c.attributes);
    EXPECT_FALSE(s.Load());
    // The text is searched anywhere in the message, so something may stand in front of the file
    // name.
    EXPECT_NE(s.last_error.find(c.error), std::string::npos) << s.last_error;
  }
  TempStation empty;
  // A directory without station.ini is refused too, with a message that names the file.
  EXPECT_FALSE(empty.Load());
  EXPECT_NE(empty.last_error.find("station.ini"), std::string::npos);
}

TEST(StationIni, CommentsBlanksAndRepeatedSections) {
  IniFile ini;
  std::string error;
  // The text opens with a UTF-8 byte order mark and mixes CR LF with LF. A semicolon after a blank
  // starts a comment, so "; the floppy" is dropped, while the one inside $p;$g belongs to the
  // value.
  ASSERT_TRUE(ParseIni("\xEF\xBB\xBF; head\r\n[Drives]\r\n  A = removable ; the floppy\r\n"
                       "# note\n[station]\nprompt=$p;$g\n[DRIVES]\nc=fixed\n",
                       "/x/station.ini", ini, error))
      << error;
  EXPECT_EQ(ini.Get("drives", "a"), "removable");
  EXPECT_EQ(ini.Get("drives", "C"), "fixed");  // the section continues
  EXPECT_EQ(ini.Get("station", "prompt"), "$p;$g");
  // Where() gives the file name without its directory, and the line of the key itself: c=fixed is
  // the eighth line of the text.
  EXPECT_EQ(ini.Where("drives", "c"), "station.ini:8");
  EXPECT_FALSE(ParseIni("[a]\nk=1\nK=2\n", "station.ini", ini, error));
  EXPECT_EQ(error, "station.ini:3: duplicate key 'K'");
  EXPECT_FALSE(ParseIni("[a]\nk=1\n[b]\nk=1\n[A]\nK=2\n", "station.ini", ini, error));
  EXPECT_EQ(error, "station.ini:6: duplicate key 'K'");  // also in the section continued
  EXPECT_FALSE(ParseIni("k=1\n", "station.ini", ini, error));
  EXPECT_EQ(error, "station.ini:1: key outside a section");
}

TEST(StationLoader, HostDebugVariableJoinsTheStationEnvironment) {
  TempStation s;
  s.Ini("[environment]\nPATH=C:\\WINDOWS\nKESTADBG=1\nEMPTY=\n");
  ::unsetenv("KESTADBG");
  auto station = s.Load();
  ASSERT_TRUE(station) << s.last_error;
  // The strings keep the order of the file, and a variable with an empty value is still listed.
  // KESTADBG was removed from the host's environment before the load, so the station's own value
  // of 1 shows.
  EXPECT_EQ(station->system().GetEnvironmentStrings(),
            (std::vector<std::string>{"PATH=C:\\WINDOWS", "KESTADBG=1", "EMPTY="}));
  EXPECT_EQ(station->system().GetEnvironmentVariable("path"), "C:\\WINDOWS");
  ::setenv("KESTADBG", "3", 1);
  station = s.Load();
  ::unsetenv("KESTADBG");
  // The host variable has already been removed again, so a failing assertion cannot leave it set
  // for later tests.
  ASSERT_TRUE(station);
  EXPECT_EQ(station->system().GetEnvironmentVariable("KESTADBG"), "3");
  // The host's value replaces the one from the file; a second KESTADBG entry would make four.
  EXPECT_EQ(station->system().GetEnvironmentStrings().size(), 3u);
}

TEST(StationLoader, AbsentFactsMakeTheirCallsFail) {
  TempStation s;
  s.Write("station.ini", "[station]\nplatform=winnt\n");
  // Gives the station a C drive with a file on it, though no Windows directory.
  s.Write("drives/C/AUTOEXEC.BAT", "");
  auto station = s.Load();
  ASSERT_TRUE(station) << s.last_error;
  std::string name, domain;
  // Naming the platform is not enough: the version is a fact of its own and is not made up from
  // it.
  EXPECT_FALSE(station->system().GetVersionEx());
  EXPECT_NE(station->system().GetComputerName(name, 64), ERROR_SUCCESS);
  EXPECT_NE(station->system().GetUserName(name, 64), ERROR_SUCCESS);
  EXPECT_NE(station->system().WNetGetUser(name, 64), ERROR_SUCCESS);
  EXPECT_NE(station->system().GetTokenAccount(name, domain), ERROR_SUCCESS);
  EXPECT_FALSE(station->system().GetUserCountry());
  EXPECT_EQ(station->system().GetWindowsDirectory(), "");
  // WIN.INI lives nowhere then: reads give the default, writes fail.
  std::string out;
  // The result is the length of the default without its NUL: "none" gives 4.
  EXPECT_EQ(station->profile().GetProfileString("windows", "run", "none", out, 64), 4u);
  EXPECT_FALSE(station->profile().WriteProfileString("windows", "run", "X.EXE"));
  // The refused write must not have left a WIN.INI in the root of C either.
  EXPECT_FALSE(station->files().GetFileAttributes("C:\\WIN.INI"));
}

TEST(StationLoader, NameCallsHonourTheBufferSize) {
  TempStation s;
  s.Ini("computer=WKS042\n[user]\nlogon=jsmith\naccount=SALES\\jsmith\n", "winnt");
  auto station = s.Load();
  ASSERT_TRUE(station) << s.last_error;
  std::string name, domain;
  EXPECT_NE(station->system().GetComputerName(name, 6), ERROR_SUCCESS);  // 6 letters + NUL
  EXPECT_EQ(station->system().GetComputerName(name, 7), ERROR_SUCCESS);
  EXPECT_EQ(name, "WKS042");
  // The account SALES\jsmith is split at the backslash, with the user name going to the first
  // argument and the domain to the second.
  EXPECT_EQ(station->system().GetTokenAccount(name, domain), ERROR_SUCCESS);
  EXPECT_EQ(domain, "SALES");
  EXPECT_EQ(name, "jsmith");
}

// Both stations live in one process and share one directory, so the lock must tell Station objects
// apart and not just processes. It goes by name: HOIST is free while KESTA32 is taken.
TEST(StationLoader, InstanceLockIsHeldUntilTheStationGoes) {
  TempStation s;
  s.Ini();
  auto first = s.Load();
  auto second = s.Load();
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(first->TryLockInstance("KESTA32"));
  EXPECT_FALSE(second->TryLockInstance("KESTA32"));
  EXPECT_TRUE(second->TryLockInstance("HOIST"));
  // Destroying the holder is what gives the lock back; the second station then gets it without
  // being loaded again.
  first.reset();
  EXPECT_TRUE(second->TryLockInstance("KESTA32"));
}

// The file-time check of a folder that holds more folders than a program may have open at
// once: each is still walked, in name order.
TEST(StationCheck, FileTimesOfAFolderWithManyFoldersAreAllChecked) {
  TempStation s;
  constexpr int kFolders = 300;
  // Counts down from 299 to 0, so that the folders are made in reverse and the order of creation
  // cannot pass for name order.
  for (int i = kFolders; i-- > 0;) {
    char name[32];
    std::snprintf(name, sizeof name, "drives/C/WIDE/D%03d/F.TXT", i);
    s.Write(name, "x");
  }
  s.Write("drives/C/A.TXT", "x");
  // Pins A.TXT alone. It is then missing from the unpinned count, and its line counts as used.
  s.Write("filetimes.lst", "1998-01-01 00:00:00 drives/C/A.TXT\n");
  std::string error;
  std::shared_ptr<const FileTimePins> pins;
  ASSERT_TRUE(FileTimePins::Load(s.dir(), 0, 0, pins, error)) << error;

  rlimit saved{};
  ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
  rlimit low = saved;
  // Only the soft limit is lowered, which lets the process raise it back afterwards.
  low.rlim_cur = 200;  // fewer than the folders, more than the walk's depth needs
  ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
  // The old limit is put back right after this call and before the checks, so that a failed check
  // cannot leave the rest of the program with few descriptors.
  const FileTimeReport report = CheckFileTimes(s.dir(), pins.get(), 0, 100000);
  setrlimit(RLIMIT_NOFILE, &saved);

  // One F.TXT in each of the 300 folders. A walk that held a descriptor for each folder at once
  // would run out at 200 and come up short.
  EXPECT_EQ(report.unpinned, size_t{kFolders});
  EXPECT_EQ(report.firstUnpinned, "drives/C/WIDE/D000/F.TXT");
  EXPECT_TRUE(report.unusedLines.empty());
  EXPECT_FALSE(report.cut);
}

TEST(ChooseStation, DefaultIsAWorkingCopyOfTheSampleMadeOnce) {
  TempStation state;
  const char* saved = std::getenv("KESTA_STATION");
  // Copied at once, because later changes to the environment may invalidate the pointer from
  // getenv. From here on the pointer serves just to tell whether the variable was set.
  std::string keep = saved ? saved : "";
  ::unsetenv("KESTA_STATION");
  ::setenv("XDG_STATE_HOME", state.dir().c_str(), 1);
  std::string error;
  std::string dir = ChooseStationDirectory(error);
  EXPECT_EQ(dir, state.dir() + "/kvx/station") << error;
  EXPECT_TRUE(state.Exists("kvx/station/station.ini"));
  // The marker would vanish if the second call made the copy anew, so its survival shows that a
  // station already there is kept along with its changes.
  state.Write("kvx/station/marker", "kept");
  EXPECT_EQ(ChooseStationDirectory(error), dir);
  EXPECT_TRUE(state.Exists("kvx/station/marker"));

  ::setenv("KESTA_STATION", state.dir().c_str(), 1);
  // A directory named by the variable is returned as it is, although this one has no station.ini
  // at its top.
  EXPECT_EQ(ChooseStationDirectory(error), state.dir());
  ::setenv("KESTA_STATION", (state.dir() + "/missing").c_str(), 1);
  // A named directory that does not exist is an error: the result is empty and the default copy
  // does not step in for it.
  EXPECT_EQ(ChooseStationDirectory(error), "");
  EXPECT_NE(error.find("KESTA_STATION"), std::string::npos);
  if (saved)
    ::setenv("KESTA_STATION", keep.c_str(), 1);
  else
    ::unsetenv("KESTA_STATION");
}

}  // namespace
