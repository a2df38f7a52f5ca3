// altersink: changes the properties given of one event destination, a row of the hub's
// EVNTSERVER. The hosts are merged position by position with the stored ones; an empty
// HOST2 to HOST8 removes that host. Single call: it checks the options and properties,
// reads the stored row, checks the number of default destinations, asks unless forced, and
// updates the row.
#include <optional>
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

constexpr const char* kCatalogue = "qclaltersinkErr.xml";
// The default mark given for the predefined destination: 016E without parameters.
constexpr int kDefaultOfFirst = 160;

// The leading number is the code handed to Fail and Refuse, and the trailing list names the texts
// the message needs. A step that fails with an entry listing kOtherText, such as 14 or 17, sets
// other_ before the call.
const std::vector<task::MessageEntry> kMessages = {
    {0, nullptr, 'S', {}},
    {1, "001E", 'S', {}},
    {2, "002E", 'S', {sink::kIdText, sink::kHubText}},
    {3, "003E", 'S', {}},
    {5, "005E", 'S', {sink::kIdText}},
    {7, "007I", 'S', {sink::kNameText, sink::kIdText, sink::kHubText}},
    {8, "008E", 'S', {}},
    {9, "009E", 'S', {}},
    {10, "010E", 'S', {sink::kValueText}},
    {11, "011E", 'S', {sink::kValueText}},
    {12, "012E", 'S', {sink::kValueText}},
    {13, "013E", 'S', {sink::kValueText}},
    {14, "014E", 'S', {sink::kValueText, sink::kOtherText}},
    {15, "015E", 'S', {sink::kValueText}},
    {16, "016E", 'S', {sink::kValueText}},
    {kDefaultOfFirst, "016E", 'S', {}},
    {17, "017E", 'S', {sink::kIdText, sink::kOtherText, sink::kHubText}},
    {18, "018E", 'S', {}},
    {19, "019E", 'S', {}},
    {20, "020E", 'S', {sink::kValueText}},
};

// A host position the command changes: a new host and port, or its removal.
struct HostChange {
  bool remove = false;
  std::string host, port;
};

// One run of the command. The checks leave what was asked for in optional fields, ReadStored loads
// the present hosts, Merge applies the host changes to them in memory, and Update alone writes to
// the hub. A step that returns nonzero ends the run, so a refused request leaves the row as it
// was.
class Run : public sink::SinkRun {
 public:
  Run(int argc, char** argv, const QCL_Connection& connection, char** request)
      : SinkRun(argc, argv, connection, request, kCatalogue, kMessages) {}

  // The command line is checked before the log-on, so a wrong property is reported even to a user
  // who is not logged on. Merge needs the hosts from ReadStored, and the question comes last so
  // that it is asked only about a change that passed every check.
  int Go() {
    int result = CheckProperties();
    if (result == 0 && !task::LoggedOn()) result = Fail(1, 2);
    if (result == 0) result = ReadStored();
    if (result == 0) result = Merge();
    // Only a request to set the mark is checked; DEFAULT=N or no DEFAULT skips this step.
    if (result == 0 && mark_ == std::optional<bool>(true)) result = CheckDefaults();
    // Declined: nothing is changed, no message, 0.
    if (result == 0 && !force_ && !Confirmed()) return Fail(task::kNoMessage, 0);
    if (result == 0) result = Update();
    return result;
  }

 private:
  int Twice(size_t index) { return Refuse(20, 1, properties_[index].name); }

  int CheckProperties() {
    // An -i as the last word names no destination, as none at all does.
    const bool hasId = ReadIdAndForce();
    const std::vector<std::string> words =
        sink::CollectOptionValues(argc_, argv_, {"-p", "--property", "--properties"});
    if (!hasId || idText_.empty() || words.empty()) return Fail(19, 1);
    if (const int result = SplitProperties(words); result != 0) return result;
    // Tested after the properties are split, so a malformed property is reported before an ID that
    // is too high.
    if (id_ > sink::kHighestId) return Fail(5, 6);
    if (const int result = CheckTexts(); result != 0) return result;
    return CheckHosts();
  }

  // Fills newName_, type_, description_ and mark_ for the properties given. One that is absent
  // leaves its field unset, and Update then leaves that column alone.
  int CheckTexts() {
    size_t at = 0;
    switch (sink::FindProperty("NAME", "SERVERNAME", properties_, false, &at)) {
      case Found::kEmpty:
        return Fail(18, 6);
      case Found::kTwice:
        return Twice(at);
      case Found::kOne:
        // Destination 0 cannot be renamed, nor, further down, given a default mark.
        if (id_ == 0) return Fail(3, 6);
        // A name over the limit is shortened, not refused; cut_ remembers this so that Update can
        // tell the user.
        newName_ = std::string(qfn::Utf8Prefix(properties_[at].value, sink::kNameLimit));
        cut_ = newName_->size() < properties_[at].value.size();
        break;
      case Found::kAbsent:
        break;
    }
    switch (sink::FindProperty("TYPE", "SERVERTYPE", properties_, false, &at)) {
      case Found::kEmpty:
        return Fail(9, 6);
      case Found::kTwice:
        return Twice(at);
      case Found::kOne:
        if (!sink::ValidType(properties_[at].value)) return Refuse(10, 6, properties_[at].value);
        type_ = properties_[at].value;
        break;
      case Found::kAbsent:
        break;
    }
    // Unlike NAME and TYPE, an empty description is not an error.
    switch (sink::FindProperty("DESC", "DESCRIPTION", properties_, true, &at)) {
      case Found::kTwice:
        return Twice(at);
      case Found::kOne:
        description_ = properties_[at].value;
        break;
      default:
        break;
    }
    // An empty DEFAULT matches neither case below and is ignored: mark_ stays unset.
    const Found mark = sink::FindProperty("DEFAULT", "DEFAULTSERVER", properties_, false, &at);
    if (mark == Found::kOne || mark == Found::kTwice) {
      if (id_ == 0) return Fail(kDefaultOfFirst, 6);
      if (mark == Found::kTwice) return Twice(at);
      if (!sink::ValidDefault(properties_[at].value)) return Refuse(15, 6, properties_[at].value);
      mark_ = properties_[at].value == "Y" || properties_[at].value == "y";
    }
    return 0;
  }

  // Records the wanted change for each position, counted from 0, so HOST3 goes to changes_[2].
  // Whether a position may be filled depends on the stored hosts and is left to Merge.
  int CheckHosts() {
    for (size_t n = 0; n < sink::kMostHosts; ++n) {
      const std::string property = "HOST" + std::to_string(n + 1);
      size_t at = 0;
      const Found found = sink::FindProperty(property.c_str(), nullptr, properties_, false, &at);
      if (found == Found::kEmpty) {
        // HOST1 cannot be removed; an empty later one removes its host.
        if (n == 0) return Fail(8, 6);
        changes_[n] = HostChange{true, "", ""};
      } else if (found == Found::kOne) {
        const std::string& entry = properties_[at].value;
        if (!sink::ValidHost(entry)) return Refuse(12, 6, entry);
        const sink::HostAndPort parsed = sink::ParseHostAndPort(entry);
        changes_[n] = HostChange{false, parsed.host, parsed.port};
      }
    }
    return 0;
  }

  // One query answers two questions: whether the destination exists and whether the new name is
  // taken. Renaming 3 to a name that 5 holds returns both rows and fails with 17; if 3 does not
  // exist, only row 5 comes back and the ID comparison fails with 2.
  int ReadStored() {
    std::string statement = "SELECT ID, SRVRNAME, HOSTNAME, PORT FROM " +
                            std::string(sink::kTable) + " WHERE ID = " + std::to_string(id_);
    if (newName_) {
      const auto name = task::Quoted(*newName_);
      if (!name) return Fail(task::kUnusable, 6);
      statement += " OR SRVRNAME = " + *name;
    }
    const task::Answer answer = hub_.Query(statement, 4);
    // A reply with rows that could not be parsed counts as a hub failure, not as a missing
    // destination.
    if (sink::Failed(answer.reply) || (answer.reply == Reply::kRows && !answer.parsed))
      return Fail(sink::kHubFailure, 8);
    if (answer.reply != Reply::kRows || answer.rows.empty()) return Fail(2, 6);
    if (answer.rows.size() > 1) {
      other_ = newName_.value_or("");
      return Fail(17, 6);
    }
    const std::vector<std::string>& row = answer.rows.front();
    if (row[0] != std::to_string(id_)) return Fail(2, 6);
    name_ = row[1];
    hosts_ = sink::SplitStored(row[2]);
    ports_ = sink::SplitStored(row[3]);
    // Padded to the full number of positions, because Merge indexes every one of them.
    hosts_.resize(sink::kMostHosts);
    ports_.resize(sink::kMostHosts);
    return 0;
  }

  // Works from left to right on the lists already changed, so HOST2 and HOST3 can be added
  // together to a row with one host. With HOST3 and HOST4 instead, position 3 is refused and stays
  // empty, so 4 is refused too, and the message carries 4 and 3.
  int Merge() {
    int result = 0;
    for (size_t n = 0; n < sink::kMostHosts; ++n) {
      if (!changes_[n]) continue;
      if (changes_[n]->remove) {
        hosts_[n].reset();
        ports_[n].reset();
      } else if (n > 0 && (!hosts_[n - 1] || hosts_[n - 1]->empty())) {
        // The request names the last position that has no host before it.
        value_ = std::to_string(n + 1);
        other_ = std::to_string(n);
        result = Fail(14, 6);
      } else {
        hosts_[n] = changes_[n]->host;
        ports_[n] = changes_[n]->port;
      }
    }
    return result;
  }

  // Appends ", column = text" (the first without the comma); false for a text that cannot
  // be sent.
  static bool Set(std::string* sets, const char* column, const std::string& value, bool national) {
    const auto text = qcl::HubText(value, false);
    if (!text) return false;
    *sets +=
        std::string(sets->empty() ? "" : ", ") + column + " = " + (national ? "N" : "") + *text;
    return true;
  }

  // HOSTNAME and PORT come from the merged lists, so they are written back even when no HOST
  // property was given. They are set together or not at all, which keeps hosts and ports paired by
  // position.
  int Update() {
    std::string sets;
    const auto hosts = sink::JoinPresent(hosts_, ',');
    const auto ports = sink::JoinPresent(ports_, ',');
    if ((newName_ && !Set(&sets, "SRVRNAME", *newName_, true)) ||
        (type_ && !Set(&sets, "SRVRTYPE", *type_, false)) ||
        (description_ && !Set(&sets, "TEXT", *description_, true)) ||
        (hosts && ports &&
         (!Set(&sets, "HOSTNAME", *hosts, false) || !Set(&sets, "PORT", *ports, false))) ||
        (mark_ && !Set(&sets, "DFLTSRVR", *mark_ ? "Y" : "N", false)))
      return Fail(task::kUnusable, 6);
    // Nothing to set (an empty DEFAULT alone on a row without hosts): nothing to change.
    if (sets.empty()) return Fail(7, 0);
    // Shown only now, when the request has passed every check and the shortened name is about to
    // be stored.
    if (cut_) sink::ShowMessage("021I", kCatalogue, {}, true);
    const Reply reply = hub_.Change("UPDATE " + std::string(sink::kTable) + " SET " + sets +
                                    " WHERE ID = " + std::to_string(id_));
    return sink::Failed(reply) ? Fail(sink::kHubFailure, 8) : Fail(7, 0);
  }

  std::optional<std::string> newName_, type_, description_;
  std::optional<bool> mark_;
  bool cut_ = false;
  // One slot for each host position: no value keeps the stored host, otherwise the entry replaces
  // or removes it.
  std::vector<std::optional<HostChange>> changes_ =
      std::vector<std::optional<HostChange>>(sink::kMostHosts);
  // The stored hosts and ports at first, the merged ones after Merge; the same index in both
  // belongs to one host.
  sink::Entries hosts_, ports_;
};

}  // namespace

QCL_TASK_COMMAND(altersink, Run)
