// The wizard's choices, shared by the pages and the migration engine.
#pragma once
#include <string>

namespace kvx {

enum class Product { HalvardLanWorkstation, NorvalleEnterprise15 };

struct MigrationSettings {
  Product product = Product::HalvardLanWorkstation;
  bool migrateInventory = true;
  bool migrateMetering = true;
  bool migrateDistribution = true;
  std::string serverName;       // at most 47 characters
  std::string sourceDirectory;  // at most 299 characters, without a trailing backslash
};

inline constexpr size_t kMaxServerName = 47;
inline constexpr size_t kMaxSourceDirectory = 299;

}  // namespace kvx
