// newsink: creates one event destination, a row of the hub's EVNTSERVER, from its id and
// properties. Single call: it checks the options and properties, that neither the id nor
// the name is taken and the number of default destinations, asks unless forced, and
// inserts the row.
#include <string>
#include <vector>

#include "qclcore/statement.h"
#include "qclsink/sink_run.h"
#include "qclsink/sink_util.h"
#include "qcltask/hub.h"
#include "qcltask/run_end.h"
#include "qfn/utf8.h"

namespace {

namespace sink = qcl::sink;
namespace task = qcl::task;
using sink::Found;
using task::Reply;

constexpr const char* kCatalogue = "qclnewsinkErr.xml";

const std::vector<task::MessageEntry> kMessages = {
    {0, nullptr, 'S', {}},
    {1, "001E", 'S', {}},
    {2, "002E", 'S', {sink::kIdText, sink::kNameText, sink::kHubText}},
    {3, "003E", 'S', {}},
    {5, "005E", 'S', {sink::kIdText}},
    {7, "007I", 'S', {sink::kNameText, sink::kIdText, sink::kHubText}},
    {8, "008E", 'S', {}},
    {10, "010E", 'S', {sink::kValueText}},
    {11, "011E", 'S', {sink::kValueText}},
    {12, "012E", 'S', {sink::kValueText}},
    {13, "013E", 'S', {sink::kValueText}},
    {14, "014E", 'S', {sink::kValueText, sink::kOtherText}},
    {15, "015E", 'S', {sink::kValueText}},
    {16, "016E", 'S', {sink::kValueText}},
    {17, "017E", 'S', {sink::kValueText}},
};

class Run : public sink::SinkRun {
 public:
  Run(int argc, char** argv, const QCL_Connection& connection, char** request)
      : SinkRun(argc, argv, connection, request, kCatalogue, kMessages) {}

  int Go() {
    int result = CheckProperties();
    if (result == 0 && !task::LoggedOn()) result = Fail(1, 2);
    if (result == 0) result = CheckFree();
    if (result == 0 && isDefault_) result = CheckDefaults();
    // Declined: nothing is changed, no message, 0.
    if (result == 0 && !force_ && !Confirmed()) return Fail(task::kNoMessage, 0);
    if (result == 0) result = Insert();
    return result;
  }

 private:
  // The property given twice: 017E with its name as typed the second time.
  int Twice(size_t index) { return Refuse(17, 1, properties_[index].name); }

  int CheckProperties() {
    sink::LastOptionValue(argc_, argv_, {"-i", "--id", "--serverId"}, &idText_);
    force_ = sink::HasOption(argc_, argv_, {"-f", "--force"});
    std::string offending;
    switch (sink::ParseProperties(
        sink::CollectOptionValues(argc_, argv_, {"-p", "--property", "--properties"}), &properties_,
        &offending)) {
      case sink::Split::kMalformed:
        return Refuse(11, 6, offending);
      case sink::Split::kUnknown:
        return Refuse(13, 6, offending);
      case sink::Split::kDone:
        break;
    }
    id_ = sink::ReadId(idText_);
    if (id_ < 1 || id_ > sink::kHighestId) return Refuse(5, 6, "");
    size_t at = 0;
    switch (sink::FindProperty("NAME", "SERVERNAME", properties_, false, &at)) {
      case Found::kTwice:
        return Twice(at);
      case Found::kOne:
        break;
      default:
        return Fail(3, 6);
    }
    const std::string& name = properties_[at].value;
    name_ = std::string(qfn::Utf8Prefix(name, sink::kNameLimit));
    cut_ = name_.size() < name.size();
    switch (sink::FindProperty("TYPE", "SERVERTYPE", properties_, true, &at)) {
      case Found::kTwice:
        return Twice(at);
      case Found::kOne:
        if (properties_[at].value.empty()) break;
        if (!sink::ValidType(properties_[at].value)) return Refuse(10, 6, properties_[at].value);
        type_ = properties_[at].value;
        break;
      default:
        break;
    }
    if (sink::FindProperty("HOST1", nullptr, properties_, false, &at) != Found::kOne)
      return Fail(8, 6);
    if (const int result = TakeHost(0, at); result != 0) return result;
    switch (sink::FindProperty("DESC", "DESCRIPTION", properties_, true, &at)) {
      case Found::kTwice:
        return Twice(at);
      case Found::kOne:
        description_ = properties_[at].value;
        break;
      default:
        break;
    }
    switch (sink::FindProperty("DEFAULT", "DEFAULTSERVER", properties_, true, &at)) {
      case Found::kTwice:
        return Twice(at);
      case Found::kOne:
        if (properties_[at].value.empty()) break;
        if (!sink::ValidDefault(properties_[at].value)) return Refuse(15, 6, properties_[at].value);
        isDefault_ = properties_[at].value == "Y" || properties_[at].value == "y";
        break;
      default:
        break;
    }
    for (size_t n = 1; n < sink::kMostHosts; ++n) {
      const std::string property = "HOST" + std::to_string(n + 1);
      if (sink::FindProperty(property.c_str(), nullptr, properties_, false, &at) != Found::kOne)
        continue;
      if (const int result = TakeHost(n, at); result != 0) return result;
      if (!hosts_[n - 1]) {
        other_ = std::to_string(n);
        return Refuse(14, 6, properties_[at].name);
      }
    }
    return 0;
  }

  int TakeHost(size_t position, size_t at) {
    const std::string& entry = properties_[at].value;
    if (!sink::ValidHost(entry)) return Refuse(12, 6, entry);
    const sink::HostAndPort parsed = sink::ParseHostAndPort(entry);
    hosts_[position] = parsed.host;
    ports_[position] = parsed.port;
    return 0;
  }

  int CheckFree() {
    const auto name = task::Quoted(name_);
    if (!name) return Fail(task::kUnusable, 6);
    const task::Answer answer =
        hub_.Query("SELECT SRVRNAME FROM " + std::string(sink::kTable) +
                       " WHERE ID = " + std::to_string(id_) + " OR SRVRNAME = " + *name,
                   0);
    if (sink::Failed(answer.reply)) return Fail(sink::kHubFailure, 8);
    return answer.reply == Reply::kRows ? Fail(2, 6) : 0;
  }

  int Insert() {
    const auto name = qcl::HubText(name_, false);
    const auto hosts = qcl::HubText(sink::JoinPresent(hosts_, ',').value_or(""), false);
    const auto ports = qcl::HubText(sink::JoinPresent(ports_, ',').value_or(""), false);
    const auto description = qcl::HubText(description_, false);
    if (!name || !hosts || !ports || !description) return Fail(task::kUnusable, 6);
    if (cut_) sink::ShowMessage("018I", kCatalogue, {}, true);
    const Reply reply =
        hub_.Change("INSERT INTO " + std::string(sink::kTable) +
                    " (ID, SRVRNAME, HOSTNAME, PORT, TEXT, SRVRTYPE, DFLTSRVR) VALUES (" +
                    std::to_string(id_) + ", N" + *name + ", " + *hosts + ", " + *ports + ", N" +
                    *description + ", \"" + type_ + "\", \"" + (isDefault_ ? "Y" : "N") + "\")");
    return sink::Failed(reply) ? Fail(sink::kHubFailure, 8) : Fail(7, 0);
  }

  std::string type_ = "T", description_;
  bool cut_ = false, isDefault_ = false;
  sink::Entries hosts_ = sink::Entries(sink::kMostHosts);
  sink::Entries ports_ = sink::Entries(sink::kMostHosts);
};

}  // namespace

QCL_TASK_COMMAND(newsink, Run)
