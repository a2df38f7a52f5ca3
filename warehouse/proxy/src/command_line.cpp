/*
 * Runs a single export from command-line keywords: it prepares an exporter for the target, then a
 * source of rows, and joins the two in a session. Target 1 sends mail; target 2 writes to a
 * database through the process-wide TheDBCBase and TheCnxPool, which are made here when absent.
 * The first nonzero status becomes the result, yet a session that did start is still ended. The
 * syntax help and the masking of secret arguments for display live here too.
 */
#include "qysware/command_line.h"

#include <cctype>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qys/email.h"
#include "qys/history_source.h"
#include "qys/settings.h"
#include "qysdb/clock.h"
#include "qysdb/cnx_pool.h"
#include "qysdb/database.h"
#include "qysdb/db_exporter.h"
#include "qysdb/odbc.h"
#include "qysware/pop3_source.h"

namespace {

constexpr int kSyntaxError = 1;

void CommonLines() {
  std::printf("                       [Metafile=<metafile filename>]\n");
  std::printf("                       [Rename=<new history filename>]\n");
}

// Prints the specific complaint ahead of the full syntax and returns the code, so a caller can
// report and leave in one statement.
int SyntaxError(const char* line) {
  std::printf("%s", line);
  displaySyntax();
  return kSyntaxError;
}

void Wipe(std::string* text) { qfn::WipeSecret(text); }

// The DBC form works without the server: it makes the database object and the pool and
// loads the catalog itself, with the command's connection parameters.
JQXCode PrepareDatabase(const char* dataSource, const char* user, const char* password) {
  // Each global is made only when absent, so a process that already has them keeps its own.
  if (TheDBCBase == nullptr) initDBCBase();
  if (TheCnxPool == nullptr) initCnxPool();
  // The cast gives null both when no database object could be made and when it is of another kind;
  // the two cases share one status.
  auto* odbc = dynamic_cast<JQODBC*>(TheDBCBase);
  if (odbc == nullptr || TheCnxPool == nullptr) return JQX_NoMemory;
  if (JQXCode status = odbc->useConnectionParameters(dataSource, user, password)) return status;
  JQXCode status = 0;
  JQCnxBase* cnx = TheCnxPool->getCnx(&status);
  // A null connection with status 0 would otherwise look like success to the caller, so it gets a
  // status of its own.
  if (cnx == nullptr) return status != 0 ? status : QYS_NO_CONNECTION_LEFT;
  status = TheDBCBase->initializeDatabase(cnx);
  // The connection goes back to the pool whether or not the catalog loaded; the load's status is
  // what the caller sees.
  TheCnxPool->returnCnx(cnx);
  return status;
}

}  // namespace

void displaySyntax() {
  std::printf("\n\nCommand line syntax is as follows:\n\n");
  std::printf("   qfwxport MAIL|EMAIL SMTPServer=<mail server>\n");
  std::printf("                       To=<email address>\n");
  std::printf("                       From=<email address>\n");
  std::printf("                       Object=<object> | Histfile=<history filename>\n");
  std::printf("                       [Originnode=<originnode>]\n");
  std::printf("                       [Subject=\"<subject>\"]\n");
  std::printf("                       [Message=\"<message>\"]\n");
  CommonLines();
  std::printf("            (Multiple To= keywords/values parameters may be entered)\n");
  std::printf("\nor ...\n\n");
  std::printf("   qfwxport EXCEL      Object=<object> | Histfile=<history filename>\n");
  std::printf("                       [Originnode=<originnode>]\n");
  CommonLines();
  std::printf("\nor ...\n\n");
  std::printf("   qfwxport ODBC       Datasource=<ODBCDatasource>\n");
  std::printf("                       Object=<object>\n");
  std::printf("                       [Histfile=<history filename>]\n");
  std::printf("                       [Originnode=<originnode>]\n");
  std::printf("                       [USERID=<user id> | UID=<user id>]\n");
  std::printf("                       [PASSWORD=<password> | PWD=<password>]\n");
  CommonLines();
  std::printf("            (When Histfile= is entered the Object= value specifies\n");
  std::printf("                the output database Table name.)\n");
  std::printf("\n            (Metafile= and Rename= keywords only apply with Histfile=)\n");
  std::fflush(stdout);
}

// Splits at the first '=' and masks only what follows it, so "pwd=abc" keeps "pwd=" as typed and
// shows the rest masked. An argument without '=' comes back whole, and null gives an empty string.
std::string ShownArgument(const char* argument) {
  if (argument == nullptr) return std::string();
  std::string_view text(argument);
  size_t equals = text.find('=');
  if (equals == std::string_view::npos) return std::string(text);
  std::string keyword(text.substr(0, equals));
  // toupper is undefined for negative values, which a plain char above 127 can have, hence the
  // cast to unsigned char.
  for (char& c : keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The two short spellings that QYSRunOneShotExport accepts for passwords are tested by name
  // beside the general check.
  const bool secret = qfn::IsSecretName(keyword) || keyword == "PWD" || keyword == "POP3PWD";
  if (!secret) return std::string(text);
  return std::string(text.substr(0, equals + 1)) + qfn::MaskSecret(text.substr(equals + 1));
}

int QYSRunOneShotExport(JQExporterParameters* p, int target) {
  RAS1_DECLARE("QYS");
  const char* histfile = p->locateParameter("HISTFILE");
  const char* object = p->locateParameter("OBJECT");
  const char* pop3 = p->locateParameter("POP3SERVER");
  bool package = p->locateParameter("REMOTEPACKAGE") != nullptr;
  // Object= alone names no source this command can read.
  bool objectOnly = object != nullptr && histfile == nullptr && pop3 == nullptr;
  const char* kObjectOnly = "\nSyntax Error - Histfile= parameter missing\n";
  // Mode 1 is for mail without REMOTEPACKAGE; mail with it, and the database target, use 2. Both
  // sessions below must get the same value.
  int32_t mode = target == 1 && !package ? 1 : 2;
  std::unique_ptr<JQDataExporter> exporter;
  int result = 0;
  if (target == 1) {
    const char* smtp = p->locateParameter("SMTPSERVER");
    // The keyword checks of this branch come before any object is made, so a syntax error leaves
    // nothing to undo.
    if (smtp == nullptr) return SyntaxError("\nSyntax Error - SMTPServer= parameter missing\n");
    if (p->countParameter("TO") < 1) return SyntaxError("\nSyntax Error - To= parameter missing\n");
    if (objectOnly) return SyntaxError(kObjectOnly);
    int count = 0;
    std::vector<const char*> to = p->stackParameters("TO", &count);
    auto mail = std::make_unique<JQEMailExporter>(p);
    result = static_cast<int>(mail->initInstance());
    if (result == 0)
      result = static_cast<int>(mail->specifyTarget(
          smtp, to.data(), static_cast<int>(to.size()), p->locateParameter("FROM"),
          p->locateParameter("SUBJECT"), p->locateParameter("MESSAGE"), package));
    exporter = std::move(mail);
  } else if (target == 2) {
    const char* dataSource = p->locateParameter("DATASOURCE");
    const char* user = p->locateParameter("USERID");
    // The long keyword wins when both spellings are given; the password below follows the same
    // order.
    if (user == nullptr) user = p->locateParameter("UID");
    const char* given = p->locateParameter("PASSWORD");
    if (given == nullptr) given = p->locateParameter("PWD");
    if (object == nullptr && histfile == nullptr && pop3 == nullptr)
      return SyntaxError("\nSyntax Error - Object= parameter missing\n");
    if (objectOnly) return SyntaxError(kObjectOnly);
    // Held in a string of our own so that it can be wiped after use. An explicitly empty Password=
    // counts as given: the stored setting is not looked up, and null is passed on.
    std::string password = given != nullptr ? given : "";
    if (given == nullptr && dataSource != nullptr) {
      // The setting's name is the data source name with "pwd" appended: Datasource=WH reads
      // "WHpwd".
      std::string setting = std::string(dataSource) + "pwd";
      const char* stored = getEnvString(setting.c_str(), nullptr);
      if (stored != nullptr) password = stored;
    }
    result = static_cast<int>(
        PrepareDatabase(dataSource, user, password.empty() ? nullptr : password.c_str()));
    // Wiped before the result is looked at, so a failed preparation clears it as well.
    Wipe(&password);
    if (result == 0) {
      auto* odbc = dynamic_cast<JQODBC*>(TheDBCBase);
      exporter.reset(odbc != nullptr ? odbc->getExporter(p) : nullptr);
      if (!exporter) return JQX_NoMemory;
      result = static_cast<int>(exporter->initInstance());
      // The connection parameters are the process's own, given above.
      if (result == 0)
        result = static_cast<int>(
            static_cast<JQDBExporter*>(exporter.get())
                ->specifyTarget(nullptr, nullptr, nullptr, object, nullptr, nullptr));
    }
  } else {
    displaySyntax();
    return kSyntaxError;
  }
  if (result != 0) return result;

  // Declared after the exporter and so destroyed before it.
  std::unique_ptr<JQDataSource> source;
  // Histfile= wins over the mailbox when both are given.
  if (histfile != nullptr) {
    auto history = std::make_unique<JQHistorySource>(p);
    result = static_cast<int>(history->initInstance());
    if (result == 0)
      result = static_cast<int>(history->specifyConnectionParameters(
          histfile, p->locateParameter("METAFILE"), p->locateParameter("RENAME"), nullptr, nullptr,
          object));
    source = std::move(history);
  } else if (pop3 != nullptr) {
    auto mailbox = std::make_unique<JQPOP3Source>(p);
    const char* user = p->locateParameter("POP3USERID");
    if (user == nullptr) user = p->locateParameter("POP3UID");
    const char* password = p->locateParameter("POP3PASSWORD");
    if (password == nullptr) password = p->locateParameter("POP3PWD");
    result = static_cast<int>(mailbox->initInstance());
    if (result == 0)
      result = static_cast<int>(mailbox->specifyConnectionParameters(pop3, user, password, object));
    source = std::move(mailbox);
  } else {
    // Only mail gets here, with no Object=, Histfile= or mailbox given; the database branch has
    // already returned for that combination.
    auto none = std::make_unique<JQNullSource>();
    result = static_cast<int>(none->initInstance());
    if (result == 0) result = static_cast<int>(none->specifyConnectionParameters());
    source = std::move(none);
  }
  if (result != 0) return result;

  // The export is taken now: the database exporter's time-out stages count from here.
  time_t now = JQProxyNow();
  source->setTimes(now, now);
  result = static_cast<int>(source->startSession(exporter.get(), mode));
  if (result == 0) {
    // The qualified name runs the base class's startSession, not a version belonging to the
    // concrete exporter.
    result = static_cast<int>(exporter->JQDataExporter::startSession(source.get(), mode));
    if (result == 0) {
      result = static_cast<int>(source->openSource());
      int32_t rows = 0;
      if (result == 0) result = static_cast<int>(exporter->exportData(&rows));
      RAS1_TRACE(RAS1_FLOW, "%d rows exported, status %d", rows, result);
      // Ended even when opening the source or exporting failed; its status counts only if nothing
      // failed earlier.
      JQXCode end = exporter->endSession();
      if (result == 0) result = static_cast<int>(end);
    }
    // Also reached when the exporter's session did not start, because the source's session is
    // already open by then.
    JQXCode end = source->endSession();
    if (result == 0) result = static_cast<int>(end);
  }
  return result;
}
