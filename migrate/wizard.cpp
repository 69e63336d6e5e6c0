/*
 * Runs the migration wizard, either as a dialogue on the console or straight from command-line
 * options. Both ways drive the same page objects: the first two pages check the choices and are
 * handed the shared settings, and the third, which holds a reference to those settings, does the
 * migration. In the dialogue a small loop moves between numbered pages; from options the page
 * fields are filled in directly and the same handlers are called in the same order. Page 3 must be
 * made active and rendered before the migration begins, and close requests are refused while it
 * runs.
 */
#include "migrate/wizard.h"

#include <optional>

#include "framework/debug_log.h"
#include "migrate/migrate_page.h"
#include "migrate/pages.h"
#include "migrate/strings.h"
#include "platform/station.h"

namespace kvx {
namespace {

const char* kUsage =
    "usage: hoist                       the wizard, asking on the console\n"
    "       hoist --server NAME --source DIRECTORY [--product halvard|enterprise]\n"
    "             [--data inventory,metering,distribution]\n"
    "The run from options takes the pages' choices from them, prints the status lines and\n"
    "step marks, and ends with 0 (done), 1 (a failure was reported) or 2 (choices refused).\n";

// A blank input line gives a Command with an empty word, which no prompt accepts, so the question
// is asked again.
struct Command {
  std::string word;  // lower case
  std::string rest;  // the text after the word and one blank, as typed
};

class Wizard {
 public:
  explicit Wizard(platform::Station& station)
      : station_(station),
        ui_(station.ui()),
        db_(station.files(), station.profile()),
        view_(ui_),
        page3_(station, db_, settings_, view_) {}

  // Returns 0 however the sheet ends, be it finished, cancelled or after a reported failure; the
  // other exit codes belong to runs from options.
  int Interactive() {
    ui_.ShowWindow(true);
    for (;;) {
      Welcome();
      std::optional<Command> c = Ask("Continue, Exit or About? [continue/exit/about]");
      if (!c || c->word == "exit" || c->word == "e") return 0;
      if (c->word == "about" || c->word == "a") {
        ui_.MessageBox(kAboutText, kAboutCaption, platform::MB_OK);
        continue;
      }
      if (c->word == "continue" || c->word == "c") break;
    }
    ui_.MessageBox(WarningText(), LoadString(102), platform::MB_OK);
    RunSheet();
    return 0;
  }

  // Checks all options before page 1 and page 2 judge the choices, and starts the migration when
  // both accept. Each refusal returns kHoistRefused before page 3 is touched.
  int FromOptions(const std::vector<std::string>& args) {
    ui_.ShowWindow(true);
    std::string product = "halvard", data = "inventory,metering,distribution";
    for (size_t i = 0; i < args.size(); ++i) {
      const std::string& a = args[i];
      // Options come in pairs, so a last option without a value is refused. The value itself is
      // not examined: in "--server --source" the server name becomes "--source". A repeated option
      // keeps its last value.
      if (i + 1 >= args.size() ||
          (a != "--product" && a != "--data" && a != "--server" && a != "--source")) {
        ui_.MessageBox(kUsage, "hoist", platform::MB_OK);
        return kHoistRefused;
      }
      const std::string& value = args[++i];
      if (a == "--product") product = value;
      if (a == "--data") data = value;
      if (a == "--server") page2_.serverText = value;
      if (a == "--source") page2_.sourceText = value;
    }
    page1_.OnInitDialog();
    if (product == "enterprise") {
      // For halvard no handler is called, so the product that OnInitDialog leaves in place stands.
      page1_.OnEnterprise();
    } else if (product != "halvard") {
      ui_.MessageBox("unknown product " + product + " (halvard or enterprise)", "hoist",
                     platform::MB_OK);
      return kHoistRefused;
    }
    bool wanted[3] = {false, false, false};
    static const char* const kKinds[] = {"inventory", "metering", "distribution"};
    // The test is <= so that an empty list still gives one empty piece, which is accepted and
    // selects nothing. For "inventory,metering" (18 characters) the pieces start at 0 and 10, then
    // pos becomes 19 and the loop ends.
    for (size_t pos = 0; pos <= data.size();) {
      size_t end = data.find(',', pos);
      if (end == std::string::npos) end = data.size();
      const std::string kind = data.substr(pos, end - pos);
      pos = end + 1;
      // "none" selects nothing itself but does not clear the others: "none,metering" still selects
      // metering.
      bool known = kind.empty() || kind == "none";
      for (int k = 0; k < 3; ++k) {
        if (kind == kKinds[k]) wanted[k] = known = true;
      }
      if (!known) {
        ui_.MessageBox("unknown kind of data " + kind + " (inventory, metering, distribution)",
                       "hoist", platform::MB_OK);
        return kHoistRefused;
      }
    }
    // Set after OnEnterprise and without OnCheckBox, so the list given replaces the page's own
    // ticks; whether it suits the product is left to page 1's OnWizardNext.
    for (int k = 0; k < 3; ++k) page1_.checked[k] = wanted[k];
    // Page 2 is not asked when page 1 has refused.
    if (!page1_.OnWizardNext(ui_, settings_) || !page2_.OnWizardNext(ui_, settings_)) {
      return kHoistRefused;
    }
    page3_.OnSetActive();
    view_.Render();
    BeginMigrate();
    return page3_.reportedFailure ? kHoistFailed : kHoistDone;
  }

 private:
  // Reads one line and splits it at the first blank: "  Server MAIN 1" gives the word "server" and
  // the rest "MAIN 1". No value means the end of input or that DispatchPending returned false, and
  // callers treat it as leaving.
  std::optional<Command> Ask(const std::string& question) {
    std::optional<std::string> line = ui_.Prompt(question);
    if (!line || !ui_.DispatchPending()) return std::nullopt;
    std::string text = *line;
    const size_t start = text.find_first_not_of(" \t");
    if (start == std::string::npos) return Command{};
    text.erase(0, start);
    const size_t blank = text.find_first_of(" \t");
    Command c;
    c.word = text.substr(0, blank);
    for (char& ch : c.word) ch = static_cast<char>(ch >= 'A' && ch <= 'Z' ? ch - 'A' + 'a' : ch);
    // Just one blank is dropped, so further blanks stay at the front of the rest.
    if (blank != std::string::npos) c.rest = text.substr(blank + 1);
    return c;
  }

  void Welcome() {
    ui_.AddLine(kWelcomeCaption);
    ui_.AddLine(std::string("  ") + kWelcomeTitle);
    ui_.AddLine(std::string("  ") + kWelcomeText);
    ui_.AddLine(std::string("  ") + kWelcomeProduct1);
    ui_.AddLine(std::string("  ") + kWelcomeProduct2);
  }

  void RenderChoices() {
    const bool enterprise = page1_.product == Product::NorvalleEnterprise15;
    ui_.AddLine(std::string("  (") + (enterprise ? "*" : " ") +
                ") Norvalle Enterprise 1.5 (distribution data only)");
    ui_.AddLine(std::string("  (") + (enterprise ? " " : "*") +
                ") Halvard LAN Workstation 6.0.2 or 6.0.4");
    static const char* const kBoxes[] = {"Inventory data", "Software metering data",
                                         "Software distribution data"};
    for (int k = 0; k < 3; ++k) {
      // While the boxes are disabled their labels stand in brackets, but a tick is still shown, as
      // in "[X] (Inventory data)".
      const std::string label = page1_.checksEnabled ? kBoxes[k] : "(" + std::string(kBoxes[k]) + ")";
      ui_.AddLine(std::string("  [") + (page1_.checked[k] ? "X" : " ") + "] " + label);
    }
  }

  // Page 1; false when the sheet was cancelled.
  bool Page1() {
    ui_.AddLine("Step 1 - Select Product To Migrate From");
    ui_.AddLine("Select the product you are migrating data from:");
    RenderChoices();
    ui_.AddLine("Click Next when you have made your selection(s).");
    for (;;) {
      std::optional<Command> c =
          Ask("Step 1: enterprise, halvard, inventory, metering, distribution, next or cancel?");
      if (!c || c->word == "cancel") return false;
      const std::string& w = c->word;
      if (w == "next") {
        // A refusal leaves the loop running, so the user can change the choices and try again.
        if (page1_.OnWizardNext(ui_, settings_)) return true;
        continue;
      }
      if (w == "enterprise") {
        page1_.OnEnterprise();
      } else if (w == "halvard") {
        page1_.OnHalvard();
      } else if (w == "inventory" || w == "metering" || w == "distribution") {
        // The numbers are the control identifiers by which OnCheckBox knows the three boxes.
        const int box = w == "inventory" ? 1016 : w == "metering" ? 1017 : 1018;
        // A refused box beeps and the choices are not drawn again, since nothing is to be shown as
        // changed.
        if (!page1_.OnCheckBox(box)) {
          ui_.Beep();
          continue;
        }
      } else {
        continue;
      }
      RenderChoices();
    }
  }

  // Returns false when the sheet was cancelled. The texts live in page2_, so coming back from step
  // 3 shows what was entered before.
  bool Page2() {
    ui_.AddLine("Step 2 - Select Corvessa Target Server");
    ui_.AddLine("Specify Source Data Directory");
    ui_.AddLine("  Specify the directory containing the data to be migrated");
    ui_.AddLine("  (e.g.) C:\\NORVALLE\\DATABASE.");
    ui_.AddLine("  Source directory: " + page2_.sourceText);
    ui_.AddLine("Specify Migrate Target Server");
    ui_.AddLine("  Specify the name of the server to which you wish to migrate.");
    ui_.AddLine("  Server name: " + page2_.serverText);
    ui_.AddLine("Cick Next when you have entered the migrate location details.");
    for (;;) {
      std::optional<Command> c =
          Ask("Step 2: source DIRECTORY, server NAME, browse, next or cancel?");
      if (!c || c->word == "cancel") return false;
      if (c->word == "source") {
        // The word alone, without a directory, empties the text.
        page2_.sourceText = c->rest;
      } else if (c->word == "server") {
        page2_.serverText = c->rest;
      } else if (c->word == "browse") {
        page2_.OnBrowse(station_.files(), ui_);
        ui_.AddLine("  Source directory: " + page2_.sourceText);
      } else if (c->word == "next") {
        if (page2_.OnWizardNext(ui_, settings_)) return true;
      }
    }
  }

  // While the sheet's Cancel is disabled (the run, page 4) a close request is refused.
  void RefuseClose(bool refuse) {
    if (refuse) {
      // The lambda captures nothing, so that it can serve as a plain function pointer; the Ui
      // reaches it through the second argument. The handler stays until it is replaced, so every
      // RefuseClose(true) needs its RefuseClose(false).
      ui_.SetCloseHandler([](void* ui) { static_cast<platform::Ui*>(ui)->Beep(); }, &ui_);
    } else {
      ui_.SetCloseHandler(nullptr, nullptr);
    }
  }

  // Shared by the sheet and the run from options, so both refuse a close request for exactly the
  // length of the migration.
  void BeginMigrate() {
    RefuseClose(true);
    page3_.OnBeginMigrate();
    RefuseClose(false);
  }

  // `page` is the step to show next. Cancel or the end of input returns from steps 1 to 3, and
  // "back" exists on step 3 alone, leading to step 2.
  void RunSheet() {
    page1_.OnInitDialog();
    int page = 1;
    for (;;) {
      if (page == 1) {
        if (!Page1()) return;
        page = 2;
      } else if (page == 2) {
        if (!Page2()) return;
        page = 3;
      } else if (page == 3) {
        // Done on every entry, also after "back", because page 2 may have changed the settings
        // meanwhile.
        page3_.OnSetActive();
        view_.Render();
        std::optional<Command> c;
        // Other words repeat the question; an empty `c` ends the loop and is handled as cancel
        // below.
        do {
          c = Ask("Step 3: begin, back or cancel?");
        } while (c && c->word != "begin" && c->word != "back" && c->word != "cancel");
        if (!c || c->word == "cancel") return;
        if (c->word == "back") {
          page = 2;
          continue;
        }
        BeginMigrate();
        // The last page follows whether or not the migration reported a failure.
        page = 4;
      } else {
        ui_.AddLine("Migrate Complete");
        ui_.AddLine("The migrate process is now complete!");
        ui_.AddLine("Click Finish to exit the migrate utility.");
        // Cancel and a close request do nothing here; the end of input counts as Finish.
        RefuseClose(true);
        std::optional<Command> c;
        do {
          c = Ask("Step 4: finish?");
        } while (c && c->word != "finish");
        RefuseClose(false);
        return;
      }
    }
  }

  // Members are built in this order, not in that of the initialiser list. page3_ is given db_,
  // settings_ and view_, and view_ is given ui_, so those must stay above their users.
  platform::Station& station_;
  platform::Ui& ui_;
  platform::datalane::Datalane db_;
  MigrationSettings settings_;
  MigrateView view_;
  CUpdateWizStartPage page1_;
  CUpdateWiz2Page page2_;
  CUpdateWiz4Page page3_;
};

}  // namespace

// Help is recognised as the first argument alone, and is answered before a Wizard and its database
// object are built. Anywhere else "--help" is an unknown option or is taken as a value.
int RunHoist(platform::Station& station, const std::vector<std::string>& args) {
  DebugLog::Start(station, "HOIST");
  if (!args.empty() && (args[0] == "--help" || args[0] == "/?" || args[0] == "-h")) {
    station.ui().ShowWindow(true);
    station.ui().AddLine(kUsage);
    return 0;
  }
  Wizard wizard(station);
  return args.empty() ? wizard.Interactive() : wizard.FromOptions(args);
}

}  // namespace kvx
