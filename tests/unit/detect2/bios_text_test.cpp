// The manufacturer table and the four version patterns over NT BIOS version texts.
#include <gtest/gtest.h>

#include <string>

#include "detect/bios_system.h"

namespace {

struct BiosText {
  std::string text, manufacturer, version;
};

TEST(BiosText, ManufacturerAndVersion) {
  const BiosText cases[] = {
      // Pattern 1 (VERSION, blank, digit, "." right after); blanks are kept, so all of it.
      {"Award Modular BIOS Version 4.51PG", "Award", "Award Modular BIOS Version 4.51PG"},
      // The earlier table entry wins wherever it stands; pattern 4 ("Rel." blank digit).
      {"Award Software, AMI BIOS Rel. 6.2", "AMI ", "Award Software, AMI BIOS Rel. 6.2"},
      {"AMI BIOS by Award", "AMI ", "UNKNOWN"},
      {"Custom Firmware 1.0", "UNKNOWN", "UNKNOWN"},
      // Characters above 'z' end the run; pattern 3 with a blank before the digit.
      {"Phoenix|ROM V 1.02|(C)", "Phoenix", "ROM V 1.02"},
      // Pattern 1 is tried over the whole text before pattern 3.
      {"v1.0|Version 2.10", "UNKNOWN", "Version 2.10"},
      // Pattern 2 (no blank); letters compare without case.
      {"XYZ VERSION2.1", "UNKNOWN", "XYZ VERSION2.1"},
      // A text that begins with the pattern has no V before it.
      {"ERSION 1.2", "UNKNOWN", "ERSION 1.2"},
      // The "." too far from the pattern.
      {"Version 10000.1", "UNKNOWN", "UNKNOWN"},
      // Names compare with case; "AMI" without its blank is no table name.
      {"AMIBIOS ibm", "UNKNOWN", "UNKNOWN"},
      {"Zenith(C)ZDS v2.3", "Zenith", "Zenith(C)ZDS v2.3"},
  };
  for (const BiosText& c : cases) {
    EXPECT_EQ(kvx::FindBiosManufacturer(c.text), c.manufacturer) << c.text;
    EXPECT_EQ(kvx::FindBiosVersion(c.text), c.version) << c.text;
  }
}

TEST(BiosText, VersionRunIsCutAndBounded) {
  const std::string longRun = std::string(200, 'x') + " V1.5 " + std::string(50, 'y');
  EXPECT_EQ(kvx::FindBiosVersion(longRun), longRun.substr(0, 127));
  // A pattern at the very end of the text: no reading past it.
  EXPECT_EQ(kvx::FindBiosVersion("BIOS V1"), "UNKNOWN");
  EXPECT_EQ(kvx::FindBiosVersion("REL"), "UNKNOWN");
  EXPECT_EQ(kvx::FindBiosVersion(std::string("\x01V2.0\x7f", 6)), "V2.0");
}

}  // namespace
