// End to end offscreen: dialog 173 for a warehouse proxy component, the SQL Server kind
// picked and dialog 175 filled in, against a private PostgreSQL server over unixODBC; the
// database and role made, the agent object holding the enciphered values, and neither
// typed password in any file the run wrote, its log or its trace.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unicode/locid.h>

#include <QLineEdit>
#include <QRadioButton>

#include "../../../../frame/tests/dialog_case.h"
#include "qbscore/cry.h"
#include "qfn/bss1.h"
#include "qfn/safety.h"
#include "qtest/odbc_ini.h"
#include "qtest/postgres_peer.h"
#include "svcagents/agent_object.h"
#include "svcwarehouse/warehouse_config.h"
#include "svcwhselectview/warehouse_db_dialog.h"
#include "svcwhsourceview/source_dialog.h"

namespace {

using qgui_testing::Click;
using qgui_testing::FindControl;

constexpr char kAdmin[] = "whadmin";
constexpr char kAdminPassword[] = "Adm1n-Typed-5521";
constexpr char kUserPassword[] = "Us3r-Typed-8830";

// Returns a marker text instead of failing, so that a comparison in a test shows why it did not
// match. The text is copied before CRY_Free releases the buffer.
std::string Plain(const std::string& tag) {
  unsigned char* text = nullptr;
  uint32_t length = 0;
  if (CRY_Decrypt(tag.c_str(), static_cast<uint32_t>(tag.size()), &text, &length) != 0)
    return "(does not decipher)";
  std::string plain(reinterpret_cast<char*>(text), length);
  CRY_Free(text);
  return plain;
}

// Gives each case its own PostgreSQL server, registry database, ini files and cipher key, so that
// nothing is shared between cases or with the machine's own setup.
class WarehouseDialogsPeerTest : public svcframe_testing::DialogCase {
 protected:
  void SetUp() override {
    DialogCase::SetUp();
    UErrorCode error = U_ZERO_ERROR;
    // The cases compare window titles and messages with English texts, so the locale is fixed.
    icu::Locale::setDefault(icu::Locale("en_US"), error);
    setenv("QUENDAL_REGISTRY_DB", (root_ / "registry.db").c_str(), 1);
    std::filesystem::create_directories(root_ / "keyfiles");
    ASSERT_EQ(BSS1_PutEnv(("KEYFILE_DIR=" + (root_ / "keyfiles").string()).c_str()), 0);
    ASSERT_EQ(BSS1_PutEnv(("PXURTE_DIR=" + (root_ / "lib").string()).c_str()), 0);
    unsigned char key[] = "0123456789abcdef0123456789abcdef";
    // The length 32 leaves out the terminating zero of the array; 32 bytes are the 256 bits AES256
    // needs.
    ASSERT_EQ(CRY_SetKey("AES256", key, 32), 0);
    odbc_ = (root_ / "odbc").string();
    logs_ = (root_ / "logs").string();
    std::filesystem::create_directories(odbc_);
    std::filesystem::create_directories(logs_);
    // The server's socket path must stay short: a directory of its own under /tmp.
    char pg[] = "/tmp/svcwhdlg.XXXXXX";
    // mkdtemp replaces the X characters in place, which is why pg is a writable array and holds
    // the final path afterwards.
    ASSERT_NE(::mkdtemp(pg), nullptr);
    pgDirectory_ = pg;
    ASSERT_EQ(postgres_.Start(pgDirectory_, kAdmin, kAdminPassword), "");
    ASSERT_EQ(qtest::WriteOdbcIni(odbc_, {}), "");
    const std::string server = "127.0.0.1:" + std::to_string(postgres_.port());
    setenv("SVCPANEL_PG_SERVER", server.c_str(), 1);
  }
  // The server is stopped before its directory goes. The path is empty if SetUp ended before
  // making it, and the error_code overload keeps a failed removal from throwing.
  void TearDown() override {
    postgres_.Stop();
    std::error_code error;
    if (!pgDirectory_.empty()) std::filesystem::remove_all(pgDirectory_, error);
  }
  std::string Descriptor() {
    std::filesystem::path path = root_ / "agents" / "qysrzd.ini";
    std::filesystem::create_directories(path.parent_path());
    // The temporary stream closes at the end of this statement, so the descriptor is complete on
    // disk before its path is returned.
    std::ofstream(path) << "[Identity]\nZelProd=qys\nZelTask=Primary\nZelVers=Ver610\n";
    return path.string();
  }
  static void Fill(QWidget* dialog, int number, const QString& text) {
    auto* edit = qobject_cast<QLineEdit*>(FindControl(dialog, number));
    ASSERT_NE(edit, nullptr) << number;
    // Cleared first, because typing would otherwise add to a text the dialog filled in itself.
    edit->clear();
    qgui_testing::Type(edit, text);
  }

  qtest::PostgresPeer postgres_;
  std::string odbc_;
  std::string logs_;
  std::string pgDirectory_;
};

TEST_F(WarehouseDialogsPeerTest, TheSqlServerKindMakesTheDatabaseAndRoleAndKeepsTheSecrets) {
  svcagents::CAgentObject agent(Descriptor());
  svcwhselectview::CWarehouseDbDlg dialog(&agent, nullptr, logs_);
  Open(dialog);
  EXPECT_TRUE(qobject_cast<QRadioButton*>(FindControl(&dialog, 1451))->isChecked());
  Click(FindControl(&dialog, 1452));
  ASSERT_TRUE(qobject_cast<QRadioButton*>(FindControl(&dialog, 1452))->isChecked());

  QString caption;
  QString success;
  // Has to be set up before OK is clicked: the source dialog runs modally inside that click, which
  // does not return until this callback has dealt with it. The message box answer is set up inside
  // for the same reason, ahead of the inner OK.
  qgui_testing::AnswerModalLater([&](QWidget* modal) {
    caption = modal->windowTitle();
    Fill(modal, 1453, "Movanta Warehouse");
    Fill(modal, 1454, "Warehous");
    Fill(modal, 1456, kAdmin);
    Fill(modal, 1405, kAdminPassword);
    Fill(modal, 1459, "whuser");
    Fill(modal, 1457, kUserPassword);
    Fill(modal, 1458, kUserPassword);
    qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &success);
    Click(FindControl(modal, 1));
  });
  Click(FindControl(&dialog, 1));
  EXPECT_EQ(caption, QStringLiteral("Configure SQL Server Data Source for Warehouse Proxy"));
  EXPECT_EQ(success, QStringLiteral("Successfully configured warehouse data source."))
      << FileText(logs_ + "/Warehouse_Configuration.log");
  EXPECT_EQ(dialog.result(), QDialog::Accepted);
  EXPECT_FALSE(agent.m_bWarehouseDialogCancelled);
  // Ok ends the run once the source dialog is accepted, so the model no longer holds a
  // configuration.
  EXPECT_EQ(dialog.model().config(), nullptr);

  auto owner =
      postgres_.Psql("SELECT pg_get_userbyid(datdba) FROM pg_database WHERE datname = 'Warehous'");
  ASSERT_TRUE(owner.has_value()) << "psql (package postgresql-client) is missing or failed";
  // The database belongs to the warehouse user and not to the administrator who connected to make
  // it. The line break is part of psql's output.
  EXPECT_EQ(*owner, "whuser\n");
  EXPECT_EQ(postgres_.Psql("SELECT rolname FROM pg_roles WHERE rolname = 'whuser'").value_or(""),
            "whuser\n");

  // KindOfStoredType maps this same spelling back to kind 2.
  EXPECT_EQ(agent.m_sWarehouseDatabaseType, "MSSQL");
  EXPECT_EQ(agent.m_sWarehouseDataSource, "Movanta Warehouse");
  // Checked in two steps: the stored value has the form of a cipher tag, and deciphering it gives
  // back what was typed.
  EXPECT_TRUE(qfn::IsCipherTag(agent.m_sWarehousePassword.str()));
  EXPECT_EQ(Plain(agent.m_sWarehousePassword.str()), kUserPassword);
  EXPECT_EQ(Plain(agent.m_sWarehouseUserid.str()), "whuser");
  EXPECT_EQ(Plain(agent.m_sAdminPassword.str()), kAdminPassword);

  // Neither typed password in the log, the registry database, odbc.ini or the trace.
  const char* trace = getenv("QFN_TRACE_FILE");
  // Without a trace file the search below would cover less than it claims, so the case stops here.
  ASSERT_NE(trace, nullptr);
  std::string written = WrittenText() + FileText(trace);
  for (const char* secret : {kAdminPassword, kUserPassword})
    EXPECT_EQ(written.find(secret), std::string::npos) << secret;
}

TEST_F(WarehouseDialogsPeerTest, TheOracleDialogStaysOpenOnAnUnknownDataSource) {
  svcagents::CAgentObject agent(Descriptor());
  // The run refers to this configuration and the dialog to the run, so they are declared in this
  // order and destroyed in reverse.
  svcwarehouse::CWarehouseConfig config(logs_);
  svcwhsource::WarehouseConfigRun run(config);
  svcwhsourceview::CWarehouseSourceDlg dialog(svcwhsource::kOracleSource, &agent, &run);
  Open(dialog);
  Fill(&dialog, 1460, "NoSuchSource");
  QString text;
  qgui_testing::AnswerMessageBoxLater(QMessageBox::Ok, &text);
  Click(FindControl(&dialog, 1));
  EXPECT_TRUE(text.startsWith("The specified data source could not be found."))
      << text.toStdString();
  EXPECT_TRUE(dialog.isVisible());
  // The refused OK left the agent's settings untouched.
  EXPECT_EQ(agent.m_sWarehouseDatabaseType, "");
}

}  // namespace
