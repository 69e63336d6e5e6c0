// NT resource lists and full resource descriptors, the inquiry data of ASPI and the 16-bit
// adapter string: short data, counts beyond the data and unknown types.
#include <gtest/gtest.h>

#include <vector>

#include "detect/resource_list.h"
#include "detect/scsi.h"
#include "detect/video.h"

namespace {

using Bytes = std::vector<uint8_t>;

void PutU32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
Bytes FullHeader(uint32_t count) {
  Bytes b;
  PutU32(b, 1);  // ISA
  PutU32(b, 0);
  PutU32(b, 0);  // version, revision
  PutU32(b, count);
  return b;
}
void Partial(Bytes& b, uint8_t type, uint32_t value) {
  b.insert(b.end(), {type, 1, 0x11, 0});
  PutU32(b, value);
  PutU32(b, 0);
  PutU32(b, 8);
}

TEST(ResourceList, ReadsOnlyWhatTheDataHolds) {
  Bytes full = FullHeader(3);
  Partial(full, 1, 0x102A0);
  Partial(full, 7, 0x1234);  // an unknown type is passed on, callers skip it
  Partial(full, 2, 10);
  auto parts = kvx::ParseFullResourceDescriptor(full);
  ASSERT_EQ(parts.size(), 3u);
  EXPECT_EQ(parts[0].type, kvx::CmResourceTypePort);
  EXPECT_EQ(static_cast<uint16_t>(parts[0].PortStart()), 0x02A0);
  EXPECT_EQ(parts[2].InterruptLevel(), 10u);

  // A count beyond the data, and a last entry cut short.
  Bytes big = FullHeader(0xFFFFFFFF);
  Partial(big, 1, 0x3F8);
  big.resize(big.size() + 7, 0xEE);
  EXPECT_EQ(kvx::ParseFullResourceDescriptor(big).size(), 1u);
  // Shorter than the header.
  EXPECT_TRUE(kvx::ParseFullResourceDescriptor(Bytes(15, 1)).empty());
  EXPECT_TRUE(kvx::ParseFullResourceDescriptor({}).empty());
}

TEST(ResourceList, FirstFullDescriptorWhenTheCountIsNotZero) {
  Bytes list;
  PutU32(list, 2);
  Bytes full = FullHeader(1);
  Partial(full, 2, 5);
  list.insert(list.end(), full.begin(), full.end());
  ASSERT_EQ(kvx::ParseResourceList(list).size(), 1u);

  list[0] = 0;  // count 0
  EXPECT_TRUE(kvx::ParseResourceList(list).empty());
  EXPECT_TRUE(kvx::ParseResourceList(Bytes{1, 0, 0}).empty());
}

TEST(AdapterString, LowBytesForHalfTheLength) {
  const Bytes s3 = {'S', 0, '3', 0, ' ', 0, 'T', 0, 'r', 0, 'i', 0, 'o', 0, '6', 0, '4', 0, 0, 0};
  const std::string text = kvx::AdapterStringText(s3);
  ASSERT_EQ(text.size(), 10u);  // the terminator is copied too
  EXPECT_EQ(text.back(), '\0');
  EXPECT_STREQ(text.c_str(), "S3 Trio64");
  // An odd byte count: the last byte has no partner and is not read.
  EXPECT_EQ(kvx::AdapterStringText(Bytes{'A', 0, 'B'}), "A");
  EXPECT_EQ(kvx::AdapterStringText(Bytes{}), "");
}

TEST(Inquiry, TypeNamesBusWidthsAndShortData) {
  EXPECT_STREQ(kvx::ScsiDeviceTypeName(0x00), "Disk Drive");
  EXPECT_STREQ(kvx::ScsiDeviceTypeName(0x65), "CD-ROM Device");  // low five bits
  EXPECT_STREQ(kvx::ScsiDeviceTypeName(0x09), "Communications Device");
  EXPECT_STREQ(kvx::ScsiDeviceTypeName(0x0A), "Unknown Device");
  EXPECT_STREQ(kvx::ScsiDeviceTypeName(0x1F), "Unknown Device");

  const uint16_t widths[4] = {8, 16, 0, 32};
  for (uint8_t bits = 0; bits < 4; ++bits) {
    Bytes inq(56, 0);
    inq[7] = static_cast<uint8_t>(bits << 5 | 0x1F);
    kvx::ScsiDevice d;
    kvx::FillFromInquiry(inq, d);
    EXPECT_EQ(d.busWidth, widths[bits]);
  }

  Bytes shortInq = {0x05, 0x80, 0, 0, 0, 0, 0, 0, 'T', 'O', 'S'};
  kvx::ScsiDevice d;
  kvx::FillFromInquiry(shortInq, d);
  EXPECT_EQ(d.vendor, "TOS");
  EXPECT_EQ(d.product, "");
  EXPECT_NE(d.removable, 0);
  EXPECT_EQ(d.deviceType, "CD-ROM Device");
}

}  // namespace
