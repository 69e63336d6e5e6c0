/*
 * Checks which source GetNicAddress takes a network card's address from, and what it leaves behind
 * on the station. Each row of a table builds a Windows 95 or NT station offering some of the IPX,
 * NDIS and NetBIOS answers, then compares the address, the segment and the log with the expected
 * ones. Two further tests use the same fixture for a DOS device name that already exists and for
 * addresses the station loader rejects.
 */
#include "detect/nic_address.h"

#include "detect2_fixture.h"

namespace detect2_test {
namespace {

// ServiceName is also the DOS device name that the tests look up after the NDIS query. Windows 95
// rows load no registry text.
const char* kCardKey =
    "[HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\NetworkCards\\1]\n"
    "\"ServiceName\"=\"E100B1\"\n";

struct NicCase {
  // Becomes part of the test's name, so it must be unique and made of letters and digits.
  const char* name;
  bool nt;
  const char* network;  // [network] keys
  const char* address;
  const char* segment;
  // True when the log must hold the NetBIOS line and nothing else.
  bool netbiosLogged;
};

// The TEST_F cases share this fixture but must not call GetParam, which has a value only inside a
// TEST_P.
class NicAddressTest : public Detect2Test, public ::testing::WithParamInterface<NicCase> {};

TEST_P(NicAddressTest, SourcesInOrder) {
  const NicCase& c = GetParam();
  Load(std::string(c.nt ? kWinNT : kWin95) + "[environment]\nKESTADBG=1\n[network]\n" +
           c.network,
       c.nt ? kCardKey : "");
  StartLog();
  // The stale address shows in the NoSource row that the output is cleared when nothing answers.
  std::string address = "stale", segment;
  kvx::GetNicAddress(*station_, address, &segment);
  EXPECT_EQ(address, c.address);
  EXPECT_EQ(segment, c.segment);
  const std::string logLine = std::string("NETBIOS NIC address: ") + c.address;
  EXPECT_EQ(Log() == Lines{logLine}, c.netbiosLogged) << testing::PrintToString(Log());

  // The temporary device name of the NDIS query is gone again.
  std::string target;
  EXPECT_EQ(station_->devices().QueryDosDevice("E100B1", target), platform::ERROR_FILE_NOT_FOUND);
}

// The rows fix the order. On Windows 95 an IPX node wins over NetBIOS. On NT an NDIS answer
// replaces the IPX address, and if NDIS fails NetBIOS is asked even though IPX answered; the IPX
// address stands only when both fail. The segment comes from IPX in each case, whichever source
// gives the address. An NDIS answer of four bytes counts as a failure.
INSTANTIATE_TEST_SUITE_P(
    Stations, NicAddressTest,
    ::testing::Values(
        NicCase{"Win95IpxNotNetbios", false,
                "ipx_node=00A0C9123456\nipx_net=0000A1B2\nnetbios=020000000001\n",
                "00A0C9123456", "0000A1B2", false},
        NicCase{"Win95NetbiosOnly", false, "netbios=020000000001\n", "020000000001", "", true},
        NicCase{"NtNdisWithoutIpx", true, "ndis=00600811AB01\nnetbios=020000000001\n",
                "00600811AB01", "", false},
        NicCase{"NtNdisReplacesIpx", true, "ipx_node=00A0C9123456\nipx_net=0000A1B2\nndis=00600811AB01\n",
                "00600811AB01", "0000A1B2", false},
        NicCase{"NtNdisFailsNetbiosRunsDespiteIpx", true,
                "ipx_node=00A0C9123456\nipx_net=0000A1B2\nnetbios=020000000001\n",
                "020000000001", "0000A1B2", true},
        NicCase{"NtNdisAndNetbiosFailIpxStays", true, "ipx_node=00A0C9123456\nipx_net=0000A1B2\n",
                "00A0C9123456", "0000A1B2", false},
        NicCase{"NtNdisShortAnswerIgnored", true, "ndis=00600811\nnetbios=020000000001\n",
                "020000000001", "", true},
        NicCase{"NoSource", true, "", "", "", false}),
    [](const ::testing::TestParamInfo<NicCase>& p) { return std::string(p.param.name); });

TEST_F(NicAddressTest, ExistingDeviceNameIsKept) {
  // The name the query would use is already defined here. The address is still found, and the
  // cleanup must leave this definition as it was.
  Load(std::string(kWinNT) + "[network]\nndis=00600811AB01\ndos.E100B1=\\Device\\E100B1\n",
       kCardKey);
  std::string address;
  kvx::GetNicAddress(*station_, address);
  EXPECT_EQ(address, "00600811AB01");
  std::string target;
  ASSERT_EQ(station_->devices().QueryDosDevice("E100B1", target), platform::ERROR_SUCCESS);
  EXPECT_EQ(target, "\\Device\\E100B1");
}

TEST_F(NicAddressTest, MalformedAddressNamesItsLine) {
  // Ten hex digits make five bytes, one short of an address. A short ndis value does load, as the
  // table above uses one, so the second text is refused for its G.
  EXPECT_NE(LoadError(std::string(kWin95) + "[network]\nipx_node=00A0C91234\n")
                .find("station.ini:"),
            std::string::npos);
  EXPECT_NE(LoadError(std::string(kWin95) + "[network]\nndis=0G\n").find("ndis"),
            std::string::npos);
}

}  // namespace
}  // namespace detect2_test
