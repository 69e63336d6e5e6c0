// Pages 1 and 2 of the wizard: the product, the kinds of data, the source directory and the
// target server, with the checks that keep the user on a page.
#pragma once
#include <string>

#include "migrate/settings.h"

namespace platform {
class Files;
class Ui;
}  // namespace platform

namespace kvx {

// Page 1: radio buttons 1028 and 1029, check boxes 1016 to 1018.
class CUpdateWizStartPage {
 public:
  void OnInitDialog();
  void OnEnterprise();  // radio 1028: the check boxes greyed, their marks kept
  void OnHalvard();     // radio 1029
  // Clicks check box 1016, 1017 or 1018; false when it is greyed.
  bool OnCheckBox(int control);
  // False (string 106 shown, the page stays) when no check box is marked.
  bool OnWizardNext(platform::Ui& ui, MigrationSettings& settings);

  Product product = Product::HalvardLanWorkstation;
  bool checked[3] = {true, true, true};  // 1016 inventory, 1017 metering, 1018 distribution
  bool checksEnabled = true;
};

// Page 2: edits 1025 (source directory) and 1001 (server name).
class CUpdateWiz2Page {
 public:
  // False when either edit is refused; the box has been shown and the text is kept.
  bool OnWizardNext(platform::Ui& ui, MigrationSettings& settings);
  // The directory chooser: on OK the chosen directory replaces edit 1025.
  void OnBrowse(platform::Files& files, platform::Ui& ui);

  std::string sourceText;  // edit 1025
  std::string serverText;  // edit 1001
};

// Blanks, tabs and line ends removed from both ends.
std::string TrimWhiteSpace(const std::string& text);

}  // namespace kvx
