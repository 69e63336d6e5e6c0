// The registry as a tree of keys, read from and written to REGEDIT4 text. Subkeys and values
// keep their order; names compare without regard to case.
#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "platform/types.h"

namespace platform {

struct RegValueNode {
  std::string name;  // "" is the default value
  uint32_t type = 0;
  Bytes data;
};

class RegKeyNode {
 public:
  explicit RegKeyNode(std::string name) : name_(std::move(name)) {}

  const std::string& name() const { return name_; }
  const std::vector<std::unique_ptr<RegKeyNode>>& subkeys() const { return subkeys_; }
  const std::vector<RegValueNode>& values() const { return values_; }

  RegKeyNode* FindSubkey(std::string_view name) const;
  RegKeyNode& AddSubkey(std::string_view name);  // the existing one when present
  bool RemoveSubkey(std::string_view name);
  const RegValueNode* FindValue(std::string_view name) const;
  // Replaces the value in its place, or adds it after the others.
  void SetValue(std::string_view name, uint32_t type, Bytes data);
  bool RemoveValue(std::string_view name);

 private:
  std::string name_;
  std::vector<std::unique_ptr<RegKeyNode>> subkeys_;
  std::vector<RegValueNode> values_;
  // Lower-cased name to index.
  std::unordered_map<std::string, size_t> subkeyIndex_, valueIndex_;
};

// The whole registry: the root's subkeys are the hives by their full names
// ("HKEY_LOCAL_MACHINE").
struct RegistryModel {
  RegKeyNode root{""};
};

// Levels of keys below a hive, as the registry allows them.
constexpr size_t kMaxKeyDepth = 512;

// The hive names a REGEDIT4 file may use.
bool IsHiveName(std::string_view name);

// Applies REGEDIT4 text to the model, as an import does: sections create keys with their
// parents, "[-KEY]" and "name"=- delete. False with `error` ("registry.reg:7: ...") on the
// first malformed line; the model is then left unchanged.
bool ParseRegedit4(std::string_view text, const std::string& fileName, RegistryModel& model,
                   std::string& error);

// The model as REGEDIT4 text, every key in order (one without values that its first subkey
// implies is left to that subkey's line), hex data wrapped with continuation lines.
std::string WriteRegedit4(const RegistryModel& model);

}  // namespace platform
