// The DMI service layer's database: components, their groups and attributes, read from a
// DMTF MIF (Management Information Format) text as a DMI package installs it.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// Data types of the DMI standard, as the service layer answers them.
enum : uint32_t {
  kMifCounter = 1,
  kMifCounter64 = 2,
  kMifGauge = 3,
  kMifInteger = 5,
  kMifInteger64 = 6,
  kMifOctetString = 7,
  kMifDisplayString = 8,
  kMifDate = 11,
};

struct MifValue {
  bool present = false;  // false: no value the database holds (none given, or instrumented)
  int64_t number = 0;    // counters, gauges, integers, enumerations
  std::string text;      // strings and dates
};

struct MifAttribute {
  uint32_t id = 0;
  std::string name, description;
  uint32_t type = 0;
  uint32_t maxSize = 0;  // strings: the n of String(n)
  std::vector<std::pair<int64_t, std::string>> enumeration;
  MifValue value;  // the default, and the value of a group without a table
};

struct MifGroup {
  std::string name, className, description;
  uint32_t id = 0;
  std::vector<uint32_t> keys;
  std::vector<MifAttribute> attributes;
  // One value for each attribute, in their order; a group without a table has one row.
  std::vector<std::vector<MifValue>> rows;
};

struct MifComponent {
  std::string name, description;
  std::vector<MifGroup> groups;  // in file order; a group template only through its tables
};

struct MifDatabase {
  std::vector<MifComponent> components;  // in file order
};

// Reads MIF text: keywords without regard to case, "//" comments, quoted strings with
// backslash escapes, numbers decimal or 0x hex; a UTF-16 text (with its byte-order mark) is
// read as 8-bit characters. Components are added to `db`. False with `error`
// ("<file>:<line>: <what>") at the first thing that does not parse.
bool ParseMif(std::string_view text, const std::string& file, MifDatabase& db,
              std::string& error);

}  // namespace platform
