// The action commands' shared steps on any command line: the words (one a line) through
// the option scan and the property list of each command's form, the property checks, and
// every statement built from what they took. Each statement, inside the query request the
// hub receives, must parse as XML and carry each value exactly once, as a literal that
// reads back as the value.
#include <expat.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "qclcore/soap_request.h"
#include "qcltask/options.h"
#include "qcltask/statements.h"
#include "qcltask/texts.h"

namespace {

void Require(bool condition) {
  if (!condition) std::abort();
}

// The text of the request's sql element as an XML reader sees it; none when it does not
// parse.
std::optional<std::string> SqlOf(const std::string& body) {
  struct Reading {
    int depthInSql = 0;
    std::string sql;
  } reading;
  XML_Parser parser = XML_ParserCreate("UTF-8");
  XML_SetUserData(parser, &reading);
  XML_SetElementHandler(
      parser,
      [](void* data, const XML_Char* name, const XML_Char**) {
        auto* r = static_cast<Reading*>(data);
        if (r->depthInSql > 0 || std::string(name) == "sql") ++r->depthInSql;
      },
      [](void* data, const XML_Char*) {
        auto* r = static_cast<Reading*>(data);
        if (r->depthInSql > 0) --r->depthInSql;
      });
  XML_SetCharacterDataHandler(parser, [](void* data, const XML_Char* text, int length) {
    auto* r = static_cast<Reading*>(data);
    if (r->depthInSql > 0) r->sql.append(text, static_cast<size_t>(length));
  });
  const bool parsed =
      XML_Parse(parser, body.data(), static_cast<int>(body.size()), 1) == XML_STATUS_OK;
  XML_ParserFree(parser);
  if (!parsed) return std::nullopt;
  return reading.sql;
}

// The literals of a statement, in order, as the hub reads them: '...' and "..." with
// their quote doubled inside, N"..." too.
std::vector<std::string> Literals(const std::string& sql) {
  std::vector<std::string> found;
  for (size_t at = 0; at < sql.size(); ++at) {
    const char quote = sql[at];
    if (quote != '\'' && quote != '"') continue;
    std::string value;
    size_t end = at + 1;
    for (;; ++end) {
      Require(end < sql.size());  // every literal is closed
      if (sql[end] != quote) {
        value += sql[end];
      } else if (end + 1 < sql.size() && sql[end + 1] == quote) {
        value += quote;
        ++end;
      } else {
        break;
      }
    }
    found.push_back(value);
    at = end;
  }
  return found;
}

void Check(const QCL_Connection& connection, const std::optional<std::string>& statement,
           const std::vector<std::string>& values) {
  if (!statement) return;
  const auto sql = SqlOf(qcl::QueryRequest(connection, *statement));
  Require(sql.has_value());
  Require(Literals(*sql) == values);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> words = {"opsctl", "newtask"};
  for (size_t at = 0; at <= input.size();) {
    const size_t end = std::min(input.find('\n', at), input.size());
    words.push_back(input.substr(at, end - at));
    at = end + 1;
  }
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  const int argc = static_cast<int>(words.size());

  char user[] = "sysadmin";
  char password[] = "pw";
  QCL_Connection connection{};
  connection.userid = user;
  connection.password = password;

  for (const bool withForce : {false, true}) {
    const qcl::task::Options options =
        qcl::task::ScanOptions(argc, argv.data(), withForce, !withForce);
    Require(options.hasName || options.name.empty());
    Require(options.hasProperties || options.properties.empty());
    Require(withForce || !options.force);
    for (const auto& item : options.properties) Require(!item.name.empty());

    std::string description, command, key = "CLI_1";
    for (const auto& item : options.properties) {
      if (qcl::task::IsNamed(item, "DESC", "DESCRIPTION")) description = item.value;
      if (qcl::task::IsNamed(item, "CMD", "COMMAND") && qcl::task::CommandTextFits(item.value))
        command = item.value;
      if (qcl::task::IsNamed(item, "KEY")) key = item.value;
    }
    const std::string& affinity = options.type;
    Check(connection, qcl::task::NameCheckStatement(options.name, affinity),
          {options.name, affinity});
    Check(connection, qcl::task::KeyCheckStatement(key), {key});
    Check(connection, qcl::task::InsertStatement(options.name, affinity, description, command, key),
          {options.name, affinity, description, command, key});

    const std::vector<std::string> typeAffinities = {options.type, options.detail};
    std::vector<std::string> looked = {options.name};
    if (options.hasDetail)
      looked.push_back(options.detail);
    else if (options.hasType)
      looked.insert(looked.end(), typeAffinities.begin(), typeAffinities.end());
    Check(connection, qcl::task::LookupStatement(options, typeAffinities, options.detail), looked);

    std::vector<std::string> withType = {options.name};
    if (options.hasType) withType.push_back(affinity);
    Check(connection, qcl::task::DeleteStatement(options, affinity), withType);

    std::string commandForm, descriptionForm;
    const bool commandFits =
        qcl::task::CommandTextFits(command) && qcl::task::UpdateForm(command, &commandForm);
    const bool descriptionFits = qcl::task::UpdateForm(description, &descriptionForm);
    if (commandFits && descriptionFits) {
      std::vector<std::string> updated = {command, description};
      updated.insert(updated.end(), withType.begin(), withType.end());
      Check(connection,
            qcl::task::UpdateStatement(options, affinity, &commandForm, &descriptionForm), updated);
    }
  }
  return 0;
}
