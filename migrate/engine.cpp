// The migration of each kind of Halvard LAN Workstation data: its emptying steps, copies,
// merges and conversions in their order, with the status lines and progress steps.
#include <utility>

#include "migrate/migrate_page.h"

namespace kvx {

namespace {

using Tables = std::pair<uint32_t, int32_t>;  // table, record length

// Emptied in this order; table 437 twice.
constexpr Tables kInventoryTables[] = {
    {400, 58},  {402, 212}, {437, 16},  {403, 154}, {404, 174}, {405, 134}, {408, 240},
    {409, 100}, {411, 261}, {412, 193}, {414, 136}, {415, 730}, {416, 64},  {417, 66},
    {418, 96},  {419, 328}, {420, 48},  {421, 60},  {422, 226}, {423, 140}, {425, 58},
    {436, 192}, {426, 28},  {427, 248}, {428, 26},  {429, 60},  {430, 20},  {431, 104},
    {432, 280}, {433, 64},  {434, 238}, {435, 564}, {437, 16},  {401, 62}};
// Table numbers have a meaning only together with a connection: 305 is a target table here, but a
// lookup table of the source in the inventory conversions.
constexpr Tables kDistributionTables[] = {
    {300, 62},  {301, 246}, {302, 395}, {303, 277}, {304, 326}, {305, 274},
    {306, 113}, {307, 24},  {308, 264}, {309, 20},  {310, 478}, {311, 68},
    {312, 276}, {313, 24},  {314, 28},  {315, 92},  {316, 24}};
constexpr Tables kMeteringTables[] = {{500, 58},  {501, 62}, {502, 37},  {503, 242}, {504, 248},
                                      {505, 178}, {506, 42}, {507, 27},  {508, 58},  {509, 27},
                                      {510, 66},  {511, 28}, {512, 110}, {513, 64},  {514, 188},
                                      {516, 274}, {518, 58}, {519, 26}};
// These are emptied on the global target connection, which is why numbers from 500 up appear here
// as well as in the local list. Tables 200 to 202 are listed here alone; on the main target,
// SiteNameUpdate reads table 200, so it must not be emptied there.
constexpr Tables kGlobalMeteringTables[] = {
    {200, 274}, {201, 238}, {202, 238}, {500, 58}, {501, 62},  {503, 242}, {504, 248}, {505, 178},
    {506, 42},  {507, 27},  {508, 58},  {510, 66}, {512, 110}, {514, 188}, {518, 58},  {519, 26}};

// One length serves both sides, so this fits just the tables whose records keep their shape. A
// table that needs moved bytes or a mapped identifier belongs in the field maps instead.
struct Copy {
  uint32_t source, target;
  int32_t length;
};

constexpr Copy kInventoryCopies[] = {{300, 400, 58},  {312, 409, 100}, {306, 403, 154},
                                     {307, 404, 174}, {328, 425, 58},  {331, 428, 26},
                                     {301, 401, 62},  {321, 418, 96}};
// Source numbers repeat between products: 403 goes to 305 here but to 201 in the global metering
// list. Each list must therefore be used with its own source connection.
constexpr Copy kDistributionCopies[] = {
    {403, 305, 274}, {409, 311, 68},  {412, 314, 28}, {203, 301, 246}, {407, 309, 20},
    {406, 308, 264}, {405, 307, 24},  {414, 316, 24}, {411, 313, 24},  {401, 303, 277},
    {404, 306, 113}, {410, 312, 276}, {201, 300, 62}};
constexpr Copy kMeteringCopies[] = {{400, 500, 58},  {331, 519, 26}, {407, 504, 248},
                                    {408, 505, 178}, {410, 507, 27}, {411, 508, 58},
                                    {328, 518, 58},  {413, 510, 66}, {401, 501, 62},
                                    {406, 503, 242}, {417, 514, 188}};
// Two tables are treated differently from local metering: 402 is copied to 200 instead of being
// merged as a code table, and 409 goes to 506 unchanged, without a type lookup.
constexpr Copy kGlobalMeteringCopies[] = {
    {402, 200, 274}, {403, 201, 238}, {404, 202, 238}, {400, 500, 58}, {401, 501, 62},
    {406, 503, 242}, {407, 504, 248}, {408, 505, 178}, {410, 507, 27}, {411, 508, 58},
    {413, 510, 66},  {417, 514, 188}, {328, 518, 58},  {331, 519, 26}, {409, 506, 42}};

// These are typed in, not derived from the arrays, so a change to a table list does not carry over
// to them.
constexpr int32_t kInventoryTotal = 20, kDistributionTotal = 18, kMeteringTotal = 15,
                  kGlobalMeteringTotal = 16;

}  // namespace

void CUpdateWiz4Page::MigrateInventory() {
  const StatusProduct inventory = StatusProduct::Inventory;
  SiteNameUpdate();
  progressCount = 0;
  // Emptying comes before anything is written to these tables, so a repeated run starts from empty
  // ones and does not pile up records.
  EmptyTables(targetConnection, kInventoryTables, inventory);
  MergeCodeTable(inventoryConnection, 303, inventory);
  ProgressStep(inventory, kInventoryTotal);
  TransferCategory27();
  ProgressStep(inventory, kInventoryTotal);
  for (const Copy& c : kInventoryCopies) {
    CopyTable(inventoryConnection, c.source, targetConnection, c.target, c.length);
    ProgressStep(inventory, kInventoryTotal);
  }
  for (const FieldMap& map : InventoryFieldMaps()) {
    ConvertTable(map, inventoryConnection, targetConnection);
    ProgressStep(inventory, kInventoryTotal);
  }
  // The programs must be merged before the usage tables are converted, because each usage record
  // is kept or skipped according to whether its program is found in the target.
  ProgramMerge();
  ProgressStep(inventory, kInventoryTotal);
  ConvertProgramUsage();
  // This has to follow the field maps, since the first of them fills the table 402 that the pass
  // reads and rewrites.
  FlagPass402();
}

void CUpdateWiz4Page::MigrateDistribution() {
  const StatusProduct distribution = StatusProduct::Distribution;
  EmptyTables(targetConnection, kDistributionTables, distribution);
  progressCount = 0;
  // Here the progress step comes before the table it announces; the inventory migration makes it
  // after the table is done.
  for (const FieldMap& map : DistributionFieldMaps()) {
    ProgressStep(distribution, kDistributionTotal);
    ConvertTable(map, distributionConnection, targetConnection);
  }
  for (const Copy& c : kDistributionCopies) {
    ProgressStep(distribution, kDistributionTotal);
    CopyTable(distributionConnection, c.source, targetConnection, c.target, c.length);
  }
  ProgressStep(distribution, kDistributionTotal);
  MergeCodeTable(distributionConnection, 202, distribution);
  CopyPackageDirectories();
}

void CUpdateWiz4Page::MigrateMetering() {
  const StatusProduct metering = StatusProduct::Metering;
  // The progress count is not reset here: RunMigration does that before this call and again before
  // the global part, which has its own total.
  EmptyTables(targetConnection, kMeteringTables, metering);
  for (const Copy& c : kMeteringCopies) {
    ProgressStep(metering, kMeteringTotal);
    CopyTable(meteringConnection, c.source, targetConnection, c.target, c.length);
  }
  for (const FieldMap& map : MeteringFieldMaps()) {
    ProgressStep(metering, kMeteringTotal);
    ConvertTable(map, meteringConnection, targetConnection);
  }
  ProgressStep(metering, kMeteringTotal);
  MergeCodeTable(meteringConnection, 402, metering);
}

void CUpdateWiz4Page::MigrateGlobalMetering() {
  // No status product is passed for this emptying, while the three other migrations pass theirs.
  // The progress steps below use the metering texts.
  EmptyTables(globalTargetConnection, kGlobalMeteringTables, std::nullopt);
  for (const Copy& c : kGlobalMeteringCopies) {
    ProgressStep(StatusProduct::Metering, kGlobalMeteringTotal);
    CopyTable(globalMeteringConnection, c.source, globalTargetConnection, c.target, c.length);
  }
  ProgressStep(StatusProduct::Metering, kGlobalMeteringTotal);
  // Both connections are the global ones here; with the local target, the records would land in
  // the local table 512.
  ConvertTable(GlobalMeteringFieldMap(), globalMeteringConnection, globalTargetConnection);
}

}  // namespace kvx
