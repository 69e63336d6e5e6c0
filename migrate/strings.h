// The wizard's string table and the fixed texts of its dialogs.
#pragma once
#include <string>

namespace kvx {

// The string-table entry `id` (101 to 110, 197 to 217); empty for any other number.
const char* LoadString(int id);

// The warning shown before the wizard: strings 105, 107, 108 and 109 joined.
std::string WarningText();

// Dialog 102, the welcome dialog.
inline constexpr const char* kWelcomeCaption = "Norvalle Corvessa 6.0.6 Migrate Utility V1.0.0";
inline constexpr const char* kWelcomeTitle =
    "Welcome to the Norvalle Corvessa 6.0.6 Migrate Utility V1.0.0";
inline constexpr const char* kWelcomeText =
    "This utility allows you to preserve your Norvalle asset management investment by "
    "importing data collected by the following products into your installation of Corvessa "
    "6.0.6:";
inline constexpr const char* kWelcomeProduct1 = "- Halvard LAN Workstation 6.0.2 / 6.0.4";
inline constexpr const char* kWelcomeProduct2 = "- Norvalle Enterprise 1.5";
// Dialog 100, the About dialog.
inline constexpr const char* kAboutCaption =
    "About Norvalle Corvessa 6.0.6 Migrate Utility V1.0.0";
inline constexpr const char* kAboutText = "Norvalle Corvessa 6.0.6 Migrate Utility V1.0.0";

// Page 3's step labels (1019 to 1024) and the engine's own messages.
const char* StepLabel(int control);
inline constexpr const char* kNoEngine = "Cannot Initialize Database Engine for Migration.";

}  // namespace kvx
