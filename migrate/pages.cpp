/*
 * Collects the user's choices on the first two wizard pages and hands them to MigrationSettings
 * when Next is pressed. Each OnWizardNext checks its page first and writes the settings only after
 * the last check has passed, so a refused page leaves them as they were. Page 1 supplies the
 * product and the three kinds of data, page 2 the server name and the source directory. Browsing
 * only fills the source edit; its text is checked at Next.
 */
#include "migrate/pages.h"

#include "migrate/strings.h"
#include "platform/files.h"
#include "platform/filekit/filekit.h"
#include "platform/ui.h"

namespace kvx {
namespace {

void Warn(platform::Ui& ui, const std::string& text) {
  ui.MessageBox(text, LoadString(102), platform::MB_OK | platform::MB_ICONEXCLAMATION);
}

}  // namespace

std::string TrimWhiteSpace(const std::string& text) {
  const char* kWhite = " \t\r\n\v\f";
  const size_t begin = text.find_first_not_of(kWhite);
  if (begin == std::string::npos) return "";
  return text.substr(begin, text.find_last_not_of(kWhite) - begin + 1);
}

void CUpdateWizStartPage::OnInitDialog() {
  product = Product::HalvardLanWorkstation;
  checksEnabled = true;
}

void CUpdateWizStartPage::OnEnterprise() {
  checksEnabled = false;
  product = Product::NorvalleEnterprise15;
}

void CUpdateWizStartPage::OnHalvard() {
  checksEnabled = true;
  product = Product::HalvardLanWorkstation;
}

bool CUpdateWizStartPage::OnCheckBox(int control) {
  // The range test keeps the index into `checked` within 0 to 2: 1016 gives 0 and 1018 gives 2.
  if (!checksEnabled || control < 1016 || control > 1018) return false;
  checked[control - 1016] = !checked[control - 1016];
  return true;
}

bool CUpdateWizStartPage::OnWizardNext(platform::Ui& ui, MigrationSettings& settings) {
  // The marks count whatever the product: with Enterprise 1.5 they are greyed but kept.
  if (!checked[0] && !checked[1] && !checked[2]) {
    ui.MessageBox(LoadString(106), LoadString(102), platform::MB_OK);
    return false;
  }
  settings.product = product;
  settings.migrateInventory = checked[0];
  settings.migrateMetering = checked[1];
  settings.migrateDistribution = checked[2];
  return true;
}

bool CUpdateWiz2Page::OnWizardNext(platform::Ui& ui, MigrationSettings& settings) {
  const std::string server = TrimWhiteSpace(serverText);
  if (server.empty()) {
    Warn(ui, LoadString(103));
    return false;
  }
  // A name typed as \\SRV1 is refused here for its backslashes, while a blank inside the name
  // passes.
  if (server.find_first_of("*+,\\/|;:=<>?[]\"") != std::string::npos) {
    Warn(ui, LoadString(104));
    return false;
  }
  if (server.size() > kMaxServerName) {
    Warn(ui, "The server name can be at most 47 characters long.");
    return false;
  }
  std::string source = TrimWhiteSpace(sourceText);
  if (source.empty()) {
    Warn(ui, LoadString(110));
    return false;
  }
  // The backslash goes before the length is measured, so 299 characters plus one trailing
  // backslash are accepted.
  if (source.back() == '\\') source.pop_back();
  if (source.size() > kMaxSourceDirectory) {
    Warn(ui, "The source directory can be at most 299 characters long.");
    return false;
  }
  settings.serverName = server;
  settings.sourceDirectory = source;
  return true;
}

void CUpdateWiz2Page::OnBrowse(platform::Files& files, platform::Ui& ui) {
  platform::COXDirChooser chooser(files, ui);
  chooser.title = "Browse for DATABASE Directory";
  chooser.startDirectory = files.GetCurrentDirectory();
  chooser.allowCreate = true;
  if (chooser.DoModal() == platform::IDOK) sourceText = chooser.chosen;
}

}  // namespace kvx
