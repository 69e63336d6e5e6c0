// The wizard's page checks and page 3's status lines, marks and repaints.
#include <gtest/gtest.h>

#include "migrate/migrate_page.h"
#include "migrate/pages.h"
#include "migrate/strings.h"
#include "migrate/wizard.h"
#include "platform/station.h"
#include "platform/ui.h"
#include "tests/unit/platform/station_fixture.h"

namespace kvx {
namespace {

TEST(Page1, NextNeedsOneMarkWhateverTheProduct) {
  platform::RecordingUi ui;
  MigrationSettings settings;
  CUpdateWizStartPage page;
  page.OnInitDialog();
  // The boxes start out marked, so one click on each clears all three and Next is refused with
  // message 106.
  for (int box : {1016, 1017, 1018}) EXPECT_TRUE(page.OnCheckBox(box));
  EXPECT_FALSE(page.OnWizardNext(ui, settings));
  ASSERT_EQ(ui.boxes.size(), 1u);
  EXPECT_EQ(ui.boxes[0].text, LoadString(106));
  // Enterprise 1.5 greys the boxes but keeps their marks, which still count.
  EXPECT_TRUE(page.OnCheckBox(1017));
  page.OnEnterprise();
  // The greyed box refuses the click, so inventory stays unmarked, while the mark set on 1017
  // before OnEnterprise still reaches the settings as metering.
  EXPECT_FALSE(page.OnCheckBox(1016));
  EXPECT_TRUE(page.OnWizardNext(ui, settings));
  EXPECT_EQ(settings.product, Product::NorvalleEnterprise15);
  EXPECT_FALSE(settings.migrateInventory);
  EXPECT_TRUE(settings.migrateMetering);
  EXPECT_FALSE(settings.migrateDistribution);
}

TEST(Page2, TrimsAndRefusals) {
  // These strings sit on both sides of the limits: a server name of 47 characters passes and one
  // of 48 is refused. longSource has 3 + 297 = 300 characters, one too many. The strings must
  // outlive the table, which keeps pointers from c_str().
  const std::string longServer(48, 'S'), maxServer(47, 'S');
  const std::string longSource = "C:\\" + std::string(297, 'D');
  struct Case {
    const char* server;
    std::string source;
    int message;  // 0: accepted; -1: a message of our own
    const char* storedServer;
    const char* storedSource;
  };
  // Blanks and tabs are trimmed at both ends, but a blank inside a server name stays. Just one
  // trailing backslash is dropped from the source: "C:\" becomes "C:", and a path ending in two
  // keeps one. The last row has 300 characters and is accepted, because dropping its backslash
  // leaves 299 before the length is checked.
  const std::vector<Case> cases = {
      {"  CORV1 \t", " F:\\NORVALLE\\DATABASE\\ ", 0, "CORV1", "F:\\NORVALLE\\DATABASE"},
      {"CORV1", "C:\\", 0, "CORV1", "C:"},
      {"CORV1", "F:\\DATA\\\\", 0, "CORV1", "F:\\DATA\\"},
      {"CORV 1", "F:\\DATA", 0, "CORV 1", "F:\\DATA"},
      {"", "F:\\DATA", 103, "", ""},
      {"   ", "F:\\DATA", 103, "", ""},
      {"CORV1\\SYS", "F:\\DATA", 104, "", ""},
      {"SYS:", "F:\\DATA", 104, "", ""},
      {"A\"B", "F:\\DATA", 104, "", ""},
      {"CORV1", "   ", 110, "", ""},
      {"CORV1", "", 110, "", ""},
      {longServer.c_str(), "F:\\DATA", -1, "", ""},
      {maxServer.c_str(), "F:\\DATA", 0, "", "F:\\DATA"},
      {"CORV1", longSource, -1, "", ""},
      {"CORV1", longSource.substr(0, 299) + "\\", 0, "CORV1", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.server) + " | " + c.source);
    platform::RecordingUi ui;
    MigrationSettings settings;
    CUpdateWiz2Page page;
    page.serverText = c.server;
    page.sourceText = c.source;
    EXPECT_EQ(page.OnWizardNext(ui, settings), c.message == 0);
    if (c.message == 0) {
      EXPECT_TRUE(ui.boxes.empty());
      // An empty expected text means that the row doesn't compare this value; the rows about
      // length use it and rely on the size checks below.
      if (*c.storedServer) {
        EXPECT_EQ(settings.serverName, c.storedServer);
      }
      if (*c.storedSource) {
        EXPECT_EQ(settings.sourceDirectory, c.storedSource);
      }
      EXPECT_LE(settings.serverName.size(), kMaxServerName);
      EXPECT_LE(settings.sourceDirectory.size(), kMaxSourceDirectory);
      continue;
    }
    ASSERT_EQ(ui.boxes.size(), 1u);
    EXPECT_EQ(ui.boxes[0].caption, LoadString(102));
    // For -1 the wording is left open: one box with the usual caption is enough.
    if (c.message > 0) {
      EXPECT_EQ(ui.boxes[0].text, LoadString(c.message));
    }
    EXPECT_EQ(page.serverText, c.server) << "the input is kept";
  }
}

// Page 3 over a plain station. No database is created or connected here, so these tests can call
// only what works on the view and the settings.
class Page3 : public ::testing::Test {
 protected:
  void SetUp() override {
    station_.Ini();
    loaded_ = station_.Load();
    ASSERT_TRUE(loaded_);
    loaded_->SetUi(&ui_);
    db_ = std::make_unique<platform::datalane::Datalane>(loaded_->files(), loaded_->profile());
    view_ = std::make_unique<MigrateView>(ui_);
    page_ = std::make_unique<CUpdateWiz4Page>(*loaded_, *db_, settings_, *view_);
  }
  // The order matters for destruction: page_ is declared last and so goes first, before the view,
  // library, settings and station handed to it.
  platform_test::TempStation station_;
  std::unique_ptr<platform::Station> loaded_;
  platform::RecordingUi ui_;
  MigrationSettings settings_;
  std::unique_ptr<platform::datalane::Datalane> db_;
  std::unique_ptr<MigrateView> view_;
  std::unique_ptr<CUpdateWiz4Page> page_;
};

TEST_F(Page3, StatusTextsAsTabled) {
  struct Case {
    StatusKind kind;
    StatusProduct product;
    const char *line1, *line2;
  };
  using K = StatusKind;
  using P = StatusProduct;
  // The texts are compared character for character. Spacing and spelling differ between rows, such
  // as the two blanks before Metering and Distribution, and belong to the expected result.
  const Case cases[] = {
      {K::Connecting, P::Target, "Establishing database connectivity.",
       "Connecting to Corvessa 6.0.6 Database..."},
      {K::Connecting, P::Distribution, "Establishing database connectivity.",
       "Connecting to Distribution Database..."},
      {K::CommonData, P::Target, "Migrating common product data.",
       "Initializing KVX 6.0.6 database..."},
      {K::ConfigurationFiles, P::Target, "Migrating common product data.",
       "Updating KVX 6.0.6 configuration files..."},
      {K::Emptying, P::Inventory, "Initializing KVX 6.0.6 Inventory database...",
       "Initializing data file 3 of 34"},
      {K::Emptying, P::Metering, "Initializing KVX 6.0.6  Metering database...",
       "Initializing data file 3 of 34"},
      {K::Emptying, P::Distribution, "Initializing KVX 6.0.6  Distribution database...",
       "Initializing data file 3 of 34"},
      {K::Migrating, P::Metering, "Migrating Metering data...", "Migrating data file 3 of 34"},
      {K::Disconnecting, P::Target, "Closing database connections.",
       "Disonnecting from Corvessa 6.0.6 Database..."},
      {K::Disconnecting, P::Inventory, "Closing database connections.",
       "Disconnecting from Inventory Database..."},
      {K::Disconnecting, P::Metering, "Closing database connections.",
       "Disonnecting from Metering Database..."},
      {K::Complete, P::Target, "Migrate Complete.", ""},
      {K::EnterpriseData, P::Target, "Migrating Norvalle Enterprise Data.", "Copying data files..."},
  };
  for (const Case& c : cases) {
    // The arguments are the total and then the current number, so 34, 3 reads "3 of 34"; kinds
    // without a count show neither. All rows share one page, so the empty second line of Complete
    // also proves that the text of the row before is cleared.
    page_->ShowStatus(c.kind, c.product, 34, 3);
    EXPECT_EQ(view_->Text(1027), c.line1);
    EXPECT_EQ(view_->Text(1005), c.line2);
  }
}

TEST_F(Page3, RepaintsEvery101Steps) {
  // The first 100 calls only count. Call 101 repaints and sets the counter back to 0, so 202 more
  // calls bring exactly two more repaints, three in all.
  for (int i = 0; i < 100; ++i) page_->KeepSheetPainted();
  EXPECT_EQ(view_->repaints, 0);
  page_->KeepSheetPainted();
  EXPECT_EQ(view_->repaints, 1);
  EXPECT_EQ(page_->repaintCount, 0u);
  for (int i = 0; i < 202; ++i) page_->KeepSheetPainted();
  EXPECT_EQ(view_->repaints, 3);
}

TEST_F(Page3, LabelsOfUnselectedDataAreGreyed) {
  // The page was built in SetUp, before these changes, so the test also shows that it looks at the
  // fixture's settings_ when it becomes active. Metering keeps its default mark, and its label
  // stays enabled.
  settings_.migrateInventory = false;
  settings_.migrateDistribution = false;
  page_->OnSetActive();
  EXPECT_FALSE(view_->LabelEnabled(1021));
  EXPECT_FALSE(view_->LabelEnabled(1022));
  EXPECT_TRUE(view_->LabelEnabled(1023));
}

// A close request on page 4 is refused like Cancel: the wizard asks for Finish again.
class CloseOnPage4Ui : public platform::RecordingUi {
 public:
  std::optional<std::string> Prompt(std::string_view question) override {
    // The test on closeRequests limits this to the first Step 4 prompt; without it each repeated
    // prompt would ask to close again and be refused again.
    if (question.starts_with("Step 4") && closeRequests == 0) RequestClose();
    return RecordingUi::Prompt(question);
  }
};

TEST(Page4, CloseRequestIsRefused) {
  platform_test::TempStation station;
  station.Ini();
  std::unique_ptr<platform::Station> loaded = station.Load();
  ASSERT_TRUE(loaded);
  CloseOnPage4Ui ui;
  loaded->SetUi(&ui);
  // The answers are used in order, one script for the whole wizard. Two prompts for step 4 are
  // expected: the first ends in a refusal with the single beep, the second lets the wizard finish
  // with code 0.
  ui.answers = {"continue", "next", "server NOSUCH", "source C:\\DATA", "next", "begin",
                "cancel",   "finish"};
  EXPECT_EQ(RunHoist(*loaded, {}), 0);
  int finishPrompts = 0;
  // starts_with gives a bool, which adds 1 for each matching prompt.
  for (const std::string& p : ui.prompts) finishPrompts += p.starts_with("Step 4");
  EXPECT_EQ(finishPrompts, 2);
  EXPECT_EQ(ui.beeps, 1);
}

}  // namespace
}  // namespace kvx
