// The network path that registration writes as LocalServer32, and the check a client makes of
// a LocalServer32 before it starts the agent.
#include <gtest/gtest.h>

#include "automation/registration.h"
#include "station_fixture.h"

namespace automation_test {
namespace {

using kvx::automation::IsAgentServerPath;
using kvx::automation::MakeNetworkPath;

class NetworkPathTest : public StationFixture {};

TEST_F(NetworkPathTest, TheConnectedResourcesAreReadWithABufferThatGrows) {
  // An entry for E: that alone is larger than the first 1600-byte buffer, before F:.
  const std::string longName = "\\\\" + std::string(1700, 'E') + "\\SHARE";
  platform::Station& station =
      Load("win95", "", {{"resource.F=", "resource.E=" + longName + "\nresource.F="}});
  std::string path;
  ASSERT_EQ(MakeNetworkPath(station, "F:\\PUBLIC\\AGENT\\WIN32\\KESTA32.EXE", path, true), 1);
  EXPECT_EQ(path, "\\\\FS1\\SYS\\PUBLIC\\AGENT\\WIN32\\KESTA32.EXE");
  EXPECT_EQ(MakeNetworkPath(station, "e:\\X.EXE", path, true), 0) << "longer than 260";
  EXPECT_TRUE(ui_.boxes.empty());
}

TEST_F(NetworkPathTest, PathsOfEachShape) {
  platform::Station& station = Load("win95");
  std::string path;
  const struct {
    const char* path;
    int made;
    const char* result;
  } cases[] = {
      {"\\\\FS2\\APPS\\KESTA32.EXE", 1, "\\\\FS2\\APPS\\KESTA32.EXE"},  // taken as it is
      {"f:\\Agent\\Kesta32.exe", 1, "\\\\FS1\\SYS\\Agent\\Kesta32.exe"},
      {"C:\\KVX\\KESTA32.EXE", 0, ""},  // no connected resource for C:
      {"1:\\KESTA32.EXE", 0, ""},
      {"KESTA32.EXE", 0, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(MakeNetworkPath(station, c.path, path, true), c.made) << c.path;
    EXPECT_EQ(path, c.result) << c.path;
  }
}

TEST_F(NetworkPathTest, AClientAcceptsTheLocalPathAndTheNetworkFormOnly) {
  platform::Station& station = Load("win95");
  EXPECT_TRUE(IsAgentServerPath(station, "F:\\PUBLIC\\AGENT\\WIN32\\KESTA32.EXE"));
  EXPECT_TRUE(IsAgentServerPath(station, "f:\\public\\agent\\win32\\kesta32.exe"));
  EXPECT_TRUE(IsAgentServerPath(station, "\\\\FS1\\SYS\\PUBLIC\\AGENT\\WIN32\\KESTA32.EXE"));
  for (const char* other : {"C:\\WINDOWS\\CALC.EXE", "F:\\PUBLIC\\AGENT\\WIN32\\KESTA32.EXE /X",
                            "\"F:\\PUBLIC\\AGENT\\WIN32\\KESTA32.EXE\"", ""})
    EXPECT_FALSE(IsAgentServerPath(station, other)) << other;
}

}  // namespace
}  // namespace automation_test
