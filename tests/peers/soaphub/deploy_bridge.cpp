// The SOAP-hub double's deploy controller for end-to-end tests: carries each deploy-table
// request of the hub to a hosting agent through the monitoring-server double, as a
// request of the agent's deploy request table, and answers with the outcome that the
// agent's deploy status table reports for it.
//
//   soaphub_deploy_bridge MONITOR_DOUBLE DEPLOY_HOST ATTRLIB QVRCLI_DOUBLE WORKDIR NODE
//
// Starts the monitoring-server double and the hosting agent (node NODE, home
// WORKDIR/home with the installer tool's double, its log WORKDIR/qvrcli.log; the double's
// exit code from QVRCLI_DOUBLE_EXIT of this environment), prints READY once the agent has
// registered, then reads one request a line (TARGETMSN, NODEID, PRODUCT, COMMAND and
// optionally CONTEXT joined by tabs) and writes RETVAL, RETMSGID and RETMSGPARM joined by
// tabs, and the CONTEXT the agent answered for GETCONFIG. Fields carry "\\", "\t", "\n"
// and "\r" for a backslash, tab, line feed and carriage return. A request without NODEID
// goes to the agent's node. A request without an outcome within 60 s answers "1025" with an
// empty message. Ends at the end of its input.
//
// The agent's home keeps its key files in WORKDIR/home/keyfiles and its services' records
// in WORKDIR (registry.db, accounts, rights); QPL_DEPLOY_KEY and PXURTE_DIR come from this
// environment. A test places the translator and an agent's files in the home beforehand.
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "qtest/child_process.h"
#include "qtest/monitor_report.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace {

namespace fs = std::filesystem;

constexpr int kOutcomeSeconds = 60;

std::vector<std::string> Split(const std::string& line, char separator) {
  std::vector<std::string> parts;
  std::stringstream in(line);
  for (std::string part; std::getline(in, part, separator);) parts.push_back(part);
  if (!line.empty() && line.back() == separator) parts.emplace_back();
  return parts;
}

// A value as one word of the double's command line: quoted, with escapes, when it holds
// a blank, a quote, a backslash or a control character.
std::string Condition(const std::string& column, const std::string& value) {
  const std::string entry = column + ":EQ:" + value;
  bool plain = true;
  for (char c : entry)
    plain = plain && c != ' ' && c != '"' && c != '\\' && static_cast<unsigned char>(c) >= 0x20;
  if (plain) return entry;
  std::string word = "\"";
  for (char c : entry) {
    if (c == '"' || c == '\\') {
      word += '\\';
      word += c;
    } else if (static_cast<unsigned char>(c) < 0x20) {
      char hex[5];
      std::snprintf(hex, sizeof hex, "\\x%02x", static_cast<unsigned char>(c));
      word += hex;
    } else {
      word += c;
    }
  }
  return word + "\"";
}

// A field of a request line as sent; false for an escape of another character.
bool Unescape(const std::string& field, std::string* text) {
  text->clear();
  for (size_t at = 0; at < field.size(); ++at) {
    if (field[at] != '\\') {
      *text += field[at];
      continue;
    }
    const char next = at + 1 < field.size() ? field[++at] : '\0';
    switch (next) {
      case '\\':
        *text += '\\';
        break;
      case 't':
        *text += '\t';
        break;
      case 'n':
        *text += '\n';
        break;
      case 'r':
        *text += '\r';
        break;
      default:
        return false;
    }
  }
  return true;
}

std::string Escape(const std::string& text) {
  std::string field;
  for (char c : text) {
    if (c == '\\')
      field += "\\\\";
    else if (c == '\t')
      field += "\\t";
    else if (c == '\n')
      field += "\\n";
    else if (c == '\r')
      field += "\\r";
    else
      field += c;
  }
  return field;
}

// The status row of the transaction among everything the double printed so far.
std::string StatusRow(qtest::ChildProcess& hub, const std::string& watch, const std::string& id,
                      int seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  for (;;) {
    std::istringstream lines(hub.seen());
    bool ours = false;
    for (std::string line; std::getline(lines, line);) {
      if (line.rfind("SAMPLE ", 0) == 0) ours = qtest::Field(line, "proxy") == watch;
      if (ours && line.rfind("DECODED ", 0) == 0 && line.find(" QNHDYST ") != std::string::npos &&
          qtest::Field(line, "Transaction_ID") == id)
        return line;
    }
    if (std::chrono::steady_clock::now() >= until) return "";
    hub.ReadLine(1);
  }
}

std::string Reply(const std::string& code, const std::string& id, const std::string& parameters,
                  const std::string* context = nullptr) {
  std::string line = Escape(code) + "\t" + Escape(id) + "\t" + Escape(parameters);
  return context != nullptr ? line + "\t" + Escape(*context) : line;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr,
                 "usage: soaphub_deploy_bridge MONITOR_DOUBLE DEPLOY_HOST ATTRLIB QVRCLI_DOUBLE "
                 "WORKDIR NODE\n");
    return 2;
  }
  const std::string monitor = argv[1], deployHost = argv[2], attributes = argv[3];
  const std::string qvrcli = argv[4], work = argv[5], node = argv[6];
  const fs::path home = fs::path(work) / "home";
  std::error_code error;
  fs::create_directories(home / "INSTALLMOVANTA" / "Batch", error);
  fs::create_directories(fs::path(work) / "depot", error);
  fs::copy_file(qvrcli, home / "INSTALLMOVANTA" / "Batch" / "qvrcli",
                fs::copy_options::overwrite_existing, error);
  if (error) {
    std::fprintf(stderr, "soaphub_deploy_bridge: %s\n", error.message().c_str());
    return 1;
  }
  std::string hubPort;
  auto hub = qtest::StartOnFreeUdpPort({monitor, "-name", "HUB", "-attributes", attributes}, {},
                                       work, &hubPort);
  if (hub == nullptr) {
    std::fprintf(stderr, "soaphub_deploy_bridge: the monitoring-server double did not start\n");
    return 1;
  }
  fs::create_directories(home / "keyfiles", error);
  const char* exitCode = std::getenv("QVRCLI_DOUBLE_EXIT");
  qtest::ChildProcess agent(
      {deployHost},
      {"VEXO_HOSTNAME=" + node, "VEXO_IP_PORT=0", "JQ_MALVOLIST=ip.udp:127.0.0.1[" + hubPort + "]",
       "JQ_MALVODIRECT=Y", "QUENDAL_HOME=" + home.string(),
       "MOVANTADEPLOY_AGENTDEPOT=" + work + "/depot", "QVRCLI_DOUBLE_LOG=" + work + "/qvrcli.log",
       std::string("QVRCLI_DOUBLE_EXIT=") + (exitCode != nullptr ? exitCode : "0"),
       "QPL_TEST_HOST_SHORT_PAUSES=Y", "QFN_RAS1=ERROR", "QFN_TRACE_FILE=" + work + "/agent.log",
       "KEYFILE_DIR=" + (home / "keyfiles").string(),
       "QUENDAL_REGISTRY_DB=" + work + "/registry.db", "QSVC_ACCOUNTS=" + work + "/accounts",
       "QSVC_LOGON_RIGHTS=" + work + "/rights"},
      work);
  if (hub->WaitFor("REGISTER", 30).empty() || hub->WaitFor("HEARTBEAT", 30).empty()) {
    std::fprintf(stderr, "soaphub_deploy_bridge: the agent did not register\n%s\n",
                 hub->seen().c_str());
    return 1;
  }
  const std::string watch = qtest::Field(
      qtest::StartSituation(*hub, "event " + node + " Status QPL QNHDYST 0 -"), "proxy");
  if (watch.empty()) {
    std::fprintf(stderr, "soaphub_deploy_bridge: the status watch did not start\n");
    return 1;
  }
  std::cout << "READY" << std::endl;

  int transaction = 0;
  for (std::string line; std::getline(std::cin, line);) {
    const std::vector<std::string> sent = Split(line, '\t');
    std::vector<std::string> fields(sent.size());
    bool readable = sent.size() == 4 || sent.size() == 5;
    for (size_t i = 0; readable && i < sent.size(); ++i) readable = Unescape(sent[i], &fields[i]);
    if (!readable) {
      std::cout << Reply("1001", "QPL1001E", "") << std::endl;
      continue;
    }
    fields.resize(5);
    std::string product = fields[2];
    for (char& c : product) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const std::string& target = fields[1].empty() ? node : fields[1];
    const bool report = fields[3] == "GETCONFIG";
    const std::string id = "T" + std::to_string(++transaction);
    std::string conditions = Condition("COMMAND", fields[3]) + " " + Condition("TRANSID", id) +
                             " " + Condition("PRODUCT", product) + " " +
                             Condition("TARGETMSN", fields[0]);
    if (!fields[4].empty()) conditions += " " + Condition("CONTEXT", fields[4]);
    const qtest::ReportRows answer =
        qtest::SendReport(*hub, "report " + target + " QPL QNHREQT - " + conditions);
    std::string row;
    for (const std::string& r : answer.rows)
      if (r.rfind("DECODED ", 0) == 0 && r.find(" QNHREQT ") != std::string::npos) row = r;
    if (row.empty()) {
      std::cout << Reply("1025", "QPL1025E", "") << std::endl;
      continue;
    }
    // GETCONFIG is answered at once, with the configuration in the request's row.
    if (qtest::Field(row, "Return_Code") != "0" || report) {
      const std::string context = qtest::QuotedField(row, "Context");
      std::cout << Reply(qtest::Field(row, "Return_Code"), qtest::Field(row, "Message_ID"),
                         qtest::QuotedField(row, "Message_Parameters"), report ? &context : nullptr)
                << std::endl;
      continue;
    }
    const std::string status = StatusRow(*hub, watch, id, kOutcomeSeconds);
    if (status.empty()) {
      std::cout << Reply("1025", "QPL1025E", "") << std::endl;
      continue;
    }
    std::cout << Reply(qtest::Field(status, "Return_Code"), qtest::Field(status, "Message_ID"),
                       qtest::QuotedField(status, "Message_Parameters"))
              << std::endl;
  }
  hub->Send("quit");
  hub->WaitFor("DONE", 10);
  return 0;
}
