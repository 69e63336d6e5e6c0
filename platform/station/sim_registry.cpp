// The registry over a model loaded from registry.reg, saved back after each change.
#include "platform/station/confined_open.h"
#include "platform/station/sim_core.h"

namespace platform {
namespace {

// Holds the registry as a tree of key nodes, with the hive names below as the first level under
// the root. A RegKey carries only a hive and a path, so each call that takes one walks the tree
// again, and a key deleted meanwhile gives ERROR_FILE_NOT_FOUND. A change goes into the model
// first, and then Save writes the whole tree out. If that write fails the caller gets
// ERROR_WRITE_FAULT, and the change stays in memory.
const char* HiveName(Hive hive) {
  switch (hive) {
    case Hive::LocalMachine:
      return "HKEY_LOCAL_MACHINE";
    case Hive::DynData:
      return "HKEY_DYN_DATA";
    case Hive::ClassesRoot:
      return "HKEY_CLASSES_ROOT";
    case Hive::CurrentUser:
      return "HKEY_CURRENT_USER";
  }
  return "HKEY_LOCAL_MACHINE";
}

bool SplitPath(std::string_view path, std::vector<std::string_view>& parts) {
  parts.clear();
  size_t pos = 0;
  while (pos < path.size()) {
    size_t end = path.find('\\', pos);
    if (end == std::string_view::npos) end = path.size();
    if (end > pos) parts.push_back(path.substr(pos, end - pos));
    pos = end + 1;
  }
  return true;
}

// Names the REGEDIT4 text cannot carry.
bool ValidName(std::string_view name) {
  for (char c : name) {
    if (c == '\n' || c == '\r' || c == '\0') return false;
  }
  return true;
}

class SimRegistry : public Registry {
 public:
  SimRegistry(RegistryModel model, UniqueFd folder, std::string file)
      : model_(std::move(model)), folder_(std::move(folder)), file_(std::move(file)) {}

  // The key gets its own copy of the path and no pointer to a node. On failure `key` is left as it
  // was.
  long OpenKey(Hive hive, std::string_view path, RegKey& key) override {
    if (!Find(hive, path)) return ERROR_FILE_NOT_FOUND;
    key = RegKey{hive, std::string(path)};
    return ERROR_SUCCESS;
  }

  long CreateKey(Hive hive, std::string_view path, RegKey& key) override {
    std::vector<std::string_view> parts;
    SplitPath(path, parts);
    // Depth and names are checked before anything is added, so a refused path leaves the tree
    // unchanged.
    if (parts.size() > kMaxKeyDepth) return ERROR_INVALID_PARAMETER;
    for (auto p : parts) {
      if (!ValidName(p)) return ERROR_INVALID_PARAMETER;
    }
    RegKeyNode* node = &model_.root.AddSubkey(HiveName(hive));
    bool created = false;
    for (auto p : parts) {
      RegKeyNode* next = node->FindSubkey(p);
      if (!next) {
        next = &node->AddSubkey(p);
        created = true;
      }
      node = next;
    }
    key = RegKey{hive, std::string(path)};
    // One write covers all the new levels: with A present, A\B\C adds B and C and saves once.
    // Opening a key that was there writes nothing.
    return created ? Save() : ERROR_SUCCESS;
  }

  long QueryValue(const RegKey& key, std::string_view name, uint32_t limit, RegData& out,
                  uint32_t* needed) override {
    const RegKeyNode* node = Find(key.hive, key.path);
    if (!node) return ERROR_FILE_NOT_FOUND;
    const RegValueNode* v = node->FindValue(name);
    if (!v) return ERROR_FILE_NOT_FOUND;
    // Size and type are set before the limit is tested, so a caller with too little room learns
    // how much to ask for. Eight bytes against a limit of 4 give `needed` 8, empty data and
    // ERROR_MORE_DATA.
    if (needed) *needed = static_cast<uint32_t>(v->data.size());
    out.type = v->type;
    if (v->data.size() > limit) {
      out.data.clear();
      return ERROR_MORE_DATA;
    }
    out.data = v->data;
    return ERROR_SUCCESS;
  }

  long EnumKey(const RegKey& key, uint32_t index, uint32_t nameLimit, std::string& name) override {
    const RegKeyNode* node = Find(key.hive, key.path);
    if (!node) return ERROR_FILE_NOT_FOUND;
    if (index >= node->subkeys().size()) return ERROR_NO_MORE_ITEMS;
    const std::string& n = node->subkeys()[index]->name();
    // The limit counts the ending zero, so a name of 8 letters needs a `nameLimit` of 9.
    if (n.size() + 1 > nameLimit) return ERROR_MORE_DATA;
    name = n;
    return ERROR_SUCCESS;
  }

  long EnumValue(const RegKey& key, uint32_t index, uint32_t nameLimit, uint32_t dataLimit,
                 std::string& name, RegData& out) override {
    const RegKeyNode* node = Find(key.hive, key.path);
    if (!node) return ERROR_FILE_NOT_FOUND;
    if (index >= node->values().size()) return ERROR_NO_MORE_ITEMS;
    const RegValueNode& v = node->values()[index];
    // Either limit refuses the whole item: the data is cleared, while `name` and the type keep
    // their old contents.
    if (v.name.size() + 1 > nameLimit || v.data.size() > dataLimit) {
      out.data.clear();
      return ERROR_MORE_DATA;
    }
    name = v.name;
    out.type = v.type;
    out.data = v.data;
    return ERROR_SUCCESS;
  }

  long SetValue(const RegKey& key, std::string_view name, uint32_t type,
                std::span<const uint8_t> data) override {
    RegKeyNode* node = Find(key.hive, key.path);
    if (!node) return ERROR_FILE_NOT_FOUND;
    if (!ValidName(name)) return ERROR_INVALID_PARAMETER;
    node->SetValue(name, type, Bytes(data.begin(), data.end()));
    return Save();
  }

  long DeleteValue(const RegKey& key, std::string_view name) override {
    RegKeyNode* node = Find(key.hive, key.path);
    if (!node) return ERROR_FILE_NOT_FOUND;
    if (!node->RemoveValue(name)) return ERROR_FILE_NOT_FOUND;
    return Save();
  }

  long DeleteKey(Hive hive, std::string_view path) override {
    std::vector<std::string_view> parts;
    SplitPath(path, parts);
    // An empty path means the hive itself, which cannot be deleted. The check also makes
    // parts.back() below valid.
    if (parts.empty()) return ERROR_ACCESS_DENIED;
    RegKeyNode* node = model_.root.FindSubkey(HiveName(hive));
    // Stops at the parent of the last part, since a node is removed through its parent: for A\B\C
    // it ends on B.
    for (size_t i = 0; node && i + 1 < parts.size(); ++i) node = node->FindSubkey(parts[i]);
    if (!node || !node->RemoveSubkey(parts.back())) return ERROR_FILE_NOT_FOUND;
    return Save();
  }

 private:
  // Splits as SplitPath does but without building a list, and gives null at the first missing
  // part.
  RegKeyNode* Find(Hive hive, std::string_view path) {
    RegKeyNode* node = model_.root.FindSubkey(HiveName(hive));
    size_t pos = 0;
    while (node && pos < path.size()) {
      size_t end = path.find('\\', pos);
      if (end == std::string_view::npos) end = path.size();
      if (end > pos) node = node->FindSubkey(path.substr(pos, end - pos));
      pos = end + 1;
    }
    if (!node && path.empty()) {
      // A hive the file never names is there, and empty.
      node = &model_.root.AddSubkey(HiveName(hive));
    }
    return node;
  }

  // Writes the file aside and renames it over the old one, so a reader never sees half.
  long Save() {
    // Without a file name the registry lives in memory only, and every change succeeds.
    if (file_.empty()) return ERROR_SUCCESS;
    const std::string text = WriteRegedit4(model_);
    // A station folder that could not be opened is reported here, at the first change, and not
    // when the registry is made.
    if (!folder_.valid() || !ReplaceFileContents(folder_.get(), file_, text)) {
      return ERROR_WRITE_FAULT;
    }
    return ERROR_SUCCESS;
  }

  RegistryModel model_;
  UniqueFd folder_;
  std::string file_;
};

}  // namespace

std::unique_ptr<Registry> MakeSimRegistry(RegistryModel model, const std::string& directory,
                                          std::string file) {
  // Tests `file` before the next statement moves it away.
  UniqueFd folder = file.empty() ? UniqueFd() : OpenStationFolder(directory);
  return std::make_unique<SimRegistry>(std::move(model), std::move(folder), std::move(file));
}

}  // namespace platform
