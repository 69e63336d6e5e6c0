/*
 * Turns the part, attribute and location numbers of the inventory into readable names. Each part
 * has a constant table of attribute numbers, and kParts ties the part ids to these tables.
 * PartName and AttributeName search through Find and give null for what they do not know, while
 * AttributeLabel builds on AttributeName and falls back to a numbered label. The pointers returned
 * refer to string literals, so callers never free them. There is no changing state, and calls may
 * come in any order.
 */
#include "framework/record_names.h"

#include <iterator>

namespace kvx {

namespace {

// The number is searched for and not used as an index, so a table may have gaps and its rows may
// stand in any order.
struct Named {
  uint8_t number;
  const char* name;
};

// The table is held as a bare pointer, which does not know its length, so `count` has to go with
// it.
struct PartNames {
  uint8_t id;
  const char* name;
  const Named* attributes;
  size_t count;
};

// The numbers each part writes, from its Write (and the DMI parts' targets, which share
// the part ids; the 16-bit detectors add a few of their own).
constexpr Named kStation[] = {
    {1, "Location"},      {2, "Given user name"}, {3, "Department"},    {4, "Asset tag"},
    {5, "User name"},     {8, "Phone number"},    {9, "Computer name"}, {10, "Domain and computer"},
};
constexpr Named kCpu[] = {
    {1, "Type"}, {2, "Speed (MHz)"}, {3, "Vendor"}, {4, "FPU"}, {5, "Family"}, {6, "Version"},
};
constexpr Named kLanCard[] = {
    {1, "Driver version"}, {2, "I/O base"}, {3, "IRQ"},           {4, "Vendor name"},
    {5, "Manufacturer"},   {6, "Version"},  {7, "Serial number"},
};
// The numbers jump from 14 to 19. For 15 to 18 AttributeName gives null and AttributeLabel a text
// such as "attribute 15".
constexpr Named kNet[] = {
    {1, "Network segment"}, {2, "NIC address"},    {3, "Shell version"},  {4, "IPX version"},
    {5, "SPX version"},     {6, "IPXODI version"}, {7, "LSL version"},    {8, "IP address"},
    {9, "Network driver"},  {10, "Network name"},  {11, "Login server"},  {12, "NetBIOS"},
    {13, "Machine domain"}, {14, "VLM version"},   {19, "User domain"},
};
// Numbers 5 and 10 are both serial numbers; the addition to the second keeps their labels apart.
constexpr Named kSystem[] = {
    {1, "PC type"},        {2, "Bus type"},       {3, "CMOS status"},
    {4, "Asset tag"},      {5, "Serial number"},  {6, "Board revision"},
    {7, "Manufacturer"},   {8, "Product name"},   {9, "Version"},
    {10, "Serial number (DMI)"},
};
constexpr Named kBios[] = {
    {1, "Manufacturer"},  {2, "Date"},        {3, "Version"},        {4, "Size (KB)"},
    {5, "Start address"}, {6, "End address"}, {7, "Loader version"},
};
constexpr Named kOs[] = {
    {1, "Name"},           {2, "Version"},          {3, "Windows directory"},
    {4, "Swap file"},      {5, "Swap file size (KB)"}, {6, "Swap file type"},
    {7, "Vendor"},         {8, "Boot drive"},       {9, "Country code"},
    {10, "Loaded high"},
};
constexpr Named kVideo[] = {
    {1, "Board type"},          {2, "Monitor type"},       {5, "Board vendor"},
    {6, "Board memory (KB)"},   {7, "Display mode"},       {8, "VESA support"},
    {9, "VESA version"},        {10, "Monitor serial"},    {11, "Monitor description"},
    {12, "Memory type"},        {13, "BIOS version"},      {14, "Monitor manufacturer"},
    {15, "Monitor version"},    {16, "Monitor location"},  {17, "Monitor asset tag"},
};
constexpr Named kMemoryBlocks[] = {
    {1, "Segment"}, {2, "Name"}, {3, "Size (paragraphs)"}, {4, "Usage"},
};
constexpr Named kDevices[] = {
    {1, "Name"}, {2, "Header address"}, {3, "Strategy entry"}, {4, "Interrupt entry"},
};
constexpr Named kMemory[] = {
    {1, "Total conventional (KB)"}, {2, "Free conventional (KB)"},
    {3, "Total extended (KB)"},     {4, "Total physical (KB)"},
};
constexpr Named kExpanded[] = {
    {1, "Total expanded (KB)"}, {2, "Free expanded (KB)"}, {3, "EMS driver version"},
};
constexpr Named kExtended[] = {
    {1, "Free extended (KB)"}, {2, "XMS driver version"}, {3, "HMA"},
    {4, "Free UMB (KB)"},      {5, "Largest free UMB (KB)"}, {6, "Total UMB (KB)"},
    {7, "Total extended (KB)"},
};
constexpr Named kKeyboard[] = {{1, "Type"}, {2, "Driver"}};
constexpr Named kIrq[] = {{1, "IRQ"}, {2, "Holder"}, {3, "Vector"}, {4, "Standard name"}};
constexpr Named kEnvironment[] = {
    {1, "Allocated (bytes)"}, {2, "Free (bytes)"}, {3, "Free (percent)"},
};
constexpr Named kEnvironmentStrings[] = {{1, "Name"}, {2, "Value"}};
constexpr Named kGamePort[] = {{1, "Game port"}, {2, "Joystick"}};
constexpr Named kMouse[] = {
    {1, "Present"}, {2, "Driver version"}, {3, "IRQ"}, {4, "Buttons"},
};
// Parts 19 and 20 share this table, so a change here alters the labels of both ports.
constexpr Named kPort[] = {{1, "Port number"}, {2, "IRQ"}, {3, "I/O address"}};
constexpr Named kLogicalDrives[] = {
    {1, "Letter"}, {2, "Free (bytes)"}, {3, "Total (bytes)"}, {4, "Description"},
};
constexpr Named kPhysicalDrive[] = {
    {1, "Drive number"}, {2, "Sectors per track"}, {3, "Heads"},        {4, "Cylinders"},
    {5, "CMOS type"},    {6, "IDE serial"},        {7, "Kind"},         {8, "Size (bytes)"},
};
constexpr Named kScsi[] = {
    {1, "Adapter SCSI id"}, {2, "Manager id"}, {3, "Adapter model"}, {5, "SCSI id"},
    {6, "Bus width"},       {7, "Device type"}, {8, "Product"},      {9, "Removable"},
    {10, "Revision"},       {11, "Vendor"},
};
constexpr Named kSystemBoard[] = {
    {1, "Expansion slots"},        {2, "Memory maximum capacity"}, {3, "SIMM slots"},
    {4, "SIMM slots used"},        {5, "Serial ports"},            {6, "Parallel ports"},
    {7, "Floppies supported"},     {8, "Hard drives supported"},   {9, "Motherboard manufacturer"},
    {10, "Motherboard model"},     {11, "Motherboard serial number"},
    {12, "Motherboard revision"},
};
constexpr Named kEnclosure[] = {{1, "Asset tag"}};

// Takes the count from the array itself, so a row added to a table is found without a second edit.
// std::size needs the array; with a pointer the line would not compile.
#define KVX_PART(id, name, table) {id, name, table, std::size(table)}
// The order is free because Find compares ids, but of two entries with the same id only the first
// would be found. Ids 24 and 27 have no entry: 24 has no name, and 27 is handled on its own in
// PartName and AttributeLabel.
constexpr PartNames kParts[] = {
    KVX_PART(0, "Station", kStation),
    KVX_PART(1, "CPU", kCpu),
    KVX_PART(2, "Lan Card", kLanCard),
    KVX_PART(3, "Net", kNet),
    KVX_PART(4, "System", kSystem),
    KVX_PART(5, "BIOS", kBios),
    KVX_PART(6, "Operating System", kOs),
    KVX_PART(7, "Video", kVideo),
    KVX_PART(8, "Memory Blocks", kMemoryBlocks),
    KVX_PART(9, "Device Drivers", kDevices),
    KVX_PART(10, "Memory", kMemory),
    KVX_PART(11, "Expanded Memory", kExpanded),
    KVX_PART(12, "Extended Memory", kExtended),
    KVX_PART(13, "Keyboard", kKeyboard),
    KVX_PART(14, "IRQ Map", kIrq),
    KVX_PART(15, "Environment", kEnvironment),
    KVX_PART(16, "Environment Strings", kEnvironmentStrings),
    KVX_PART(17, "Game Port", kGamePort),
    KVX_PART(18, "Mouse", kMouse),
    KVX_PART(19, "Parallel Port", kPort),
    KVX_PART(20, "Serial Port", kPort),
    KVX_PART(21, "Logical Drives", kLogicalDrives),
    KVX_PART(22, "Physical Drive", kPhysicalDrive),
    KVX_PART(23, "SCSI", kScsi),
    KVX_PART(25, "System Board", kSystemBoard),
    KVX_PART(26, "System Enclosure", kEnclosure),
};
#undef KVX_PART

// A plain search from the front, enough for a table this short. The result points into kParts and
// stays valid for the whole run.
const PartNames* Find(uint8_t partId) {
  for (const PartNames& p : kParts) {
    if (p.id == partId) return &p;
  }
  return nullptr;
}

}  // namespace

// An overload of the PartName in part.cpp that takes an int. The two tables differ: id 8 is null
// there and "Memory Blocks" here. Where both are declared the argument's type picks one, so a
// plain literal such as 8 reaches the int version.
const char* PartName(uint8_t partId) {
  if (partId == 27) return "User-defined Categories";
  const PartNames* p = Find(partId);
  return p ? p->name : nullptr;
}

// Null means either an unknown part or a number its table lacks; the caller cannot tell which.
// Part 27 has no table, so it gives null for every attribute.
const char* AttributeName(uint8_t partId, uint8_t attribute) {
  const PartNames* p = Find(partId);
  if (!p) return nullptr;
  for (size_t i = 0; i < p->count; ++i) {
    if (p->attributes[i].number == attribute) return p->attributes[i].name;
  }
  return nullptr;
}

// Never empty, so it can be shown as it is: part 1 with attribute 2 gives "Speed (MHz)", part 1
// with 99 gives "attribute 99" and part 27 with 3 gives "category 3".
std::string AttributeLabel(uint8_t partId, uint8_t attribute) {
  if (partId == 27) return "category " + std::to_string(attribute);
  if (const char* name = AttributeName(partId, attribute)) return name;
  // std::to_string takes the uint8_t as an int, so 65 gives "65" and not the letter A.
  return "attribute " + std::to_string(attribute);
}

// Never null, unlike the other lookups: every value from 4 to 255 shares the default text.
const char* LocationName(uint8_t location) {
  switch (location) {
    case 0:
      return "given directory";
    case 1:
      return "boot drive root";
    case 2:
      return "search path";
    case 3:
      return "Windows directory";
    default:
      return "default file path";
  }
}

}  // namespace kvx
