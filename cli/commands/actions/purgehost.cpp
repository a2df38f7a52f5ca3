// purgehost: removes the entries of offline managed systems from the hub's node status:
// every offline entry, or those of the -m names. Single call: it reads the entries, asks
// the hub to delete each one (a 'D' row in TNODESTS), and deletes named metafile agent
// nodes last, with the nodes that report through them once the user agrees.
#include <string>
#include <vector>

#include "qclcore/prompts.h"
#include "qcltask/hub.h"
#include "qcltask/purge.h"
#include "qcltask/run_end.h"
#include "qcltask/upkeep.h"
#include "qfn/ras1.h"

namespace {

namespace task = qcl::task;
using task::NodeEntry;
using task::Reply;

constexpr const char* kCatalogue = "qclpurgehostErr.xml";

const std::vector<task::MessageEntry> kMessages = {
    {0, "003I", 'S', {1}}, {1, "001E", 'S', {1}}, {2, "002E", 'S', {}}, {4, "004E", 'S', {}},
    {5, "005E", 'S', {}},  {6, "006E", 'S', {}},  {8, "008I", 'S', {}}, {9, "009E", 'S', {}},
    {14, "014E", 'C', {}}, {99, "099E", 'C', {}},
};

class Run : public task::CommandRun {
 public:
  using CommandRun::CommandRun;

  int Go() {
    int result = task::LoggedOn() ? 0 : Fail(2, 2);
    if (result == 0) {
      options_ = task::ScanPurgeOptions(argc_, argv_);
      if (options_.all && !options_.names.empty()) result = Fail(9, 1);
    }
    if (result == 0) result = options_.names.empty() ? AllOffline() : NamedOffline();
    if (result == 0) result = Delete(entries_, !metafileAgents_.empty());
    if (result == 0 && !metafileAgents_.empty()) result = DeleteMetafileAgents();
    // The first failure's message and result stand, whatever came after it.
    return failed_ ? Fail(failedCode_, failedResult_) : result;
  }

  std::string FinalMessage() const { return task::MessageFor(code_, kMessages, {"", "HP"}); }

 private:
  // Notes a failure; the run goes on with the next entry and ends with the first one.
  void Failure(int code, int result) {
    if (failed_) return;
    failed_ = true;
    failedCode_ = code;
    failedResult_ = result;
  }

  int AllOffline() {
    const task::Answer answer =
        hub_.Query("SELECT NODE,THRUNODE FROM Y7SRV.INODESTS WHERE Y7ONLINE = 'N'", 2);
    if (answer.reply == Reply::kFailed) return Fail(14, 4);
    if (answer.reply != Reply::kRows || !answer.parsed || answer.rows.empty()) return Fail(1, 9);
    for (const auto& row : answer.rows) entries_.push_back({row[0], row[1]});
    return 0;
  }

  int NamedOffline() {
    size_t invalid = 0;
    for (const std::string& name : options_.names) {
      std::string node;
      if (!task::LiteralText(name, &node)) {
        Failure(99, 8);
        continue;
      }
      const task::Answer answer = hub_.Query(
          "SELECT THRUNODE, AFFINITIES FROM Y7SRV.INODESTS WHERE Y7ONLINE = 'N' AND NODE='" + node +
              "'",
          2);
      if (answer.reply == Reply::kFailed || answer.reply == Reply::kTooLong) {
        Failure(14, 4);
        continue;
      }
      if (answer.reply != Reply::kRows || !answer.parsed || answer.rows.empty()) {
        RAS1_DECLARE("QCL");
        RAS1_TRACE(RAS1_ERROR, "Not an offline entry: [%s]", name.c_str());
        ++invalid;
        continue;
      }
      const auto& row = answer.rows.front();
      (task::IsMetafileAgent(row[1]) ? metafileAgents_ : entries_).push_back({name, row[0]});
    }
    invalid_ = invalid;
    if (invalid == options_.names.size()) return Fail(5, 9);
    return 0;
  }

  // One 'D' row per entry, every entry tried; then, with nothing failed and no metafile
  // agent node left to delete, 006E when some names were not offline entries.
  int Delete(const std::vector<NodeEntry>& entries, bool moreToCome) {
    std::string user;
    if (!task::LiteralText(connection_.userid != nullptr ? connection_.userid : "", &user))
      return Fail(99, 8);
    for (const NodeEntry& entry : entries) {
      std::string node, thruNode;
      if (!task::LiteralText(entry.node, &node) || !task::LiteralText(entry.thruNode, &thruNode)) {
        Failure(99, 8);
        continue;
      }
      switch (
          hub_.Change("INSERT INTO Y7SRV.TNODESTS(Y7ONLINE, LSTUSRPRF, NODE, THRUNODE ) "
                      "VALUES('D','" +
                      user + "','" + node + "','" + thruNode + "')")) {
        case Reply::kEmpty:
          break;
        case Reply::kFailed:
        case Reply::kTooLong:
          Failure(14, 4);
          break;
        default:
          Failure(4, 7);
          break;
      }
    }
    if (failed_) return failedResult_;
    if (!moreToCome && invalid_ > 0) return Fail(6, 11);
    return 0;
  }

  int DeleteMetafileAgents() {
    std::string statement = "SELECT NODE, THRUNODE FROM Y7SRV.INODESTS WHERE THRUNODE =";
    for (size_t i = 0; i < metafileAgents_.size(); ++i) {
      std::string node;
      if (!task::LiteralText(metafileAgents_[i].node, &node)) return Fail(99, 8);
      statement += (i == 0 ? "'" : "OR THRUNODE='") + node + "'";
    }
    const task::Answer answer = hub_.Query(statement, 2);
    if (answer.reply == Reply::kFailed || answer.reply == Reply::kTooLong) return Fail(14, 4);
    std::vector<NodeEntry> entries = metafileAgents_;
    const bool subnodes = answer.reply == Reply::kRows && answer.parsed && !answer.rows.empty();
    if (subnodes)
      for (const auto& row : answer.rows) entries.push_back({row[0], row[1]});
    if (subnodes) {
      const char reply = getUserResp(" ", kCatalogue, "007I");
      if (reply != 'Y' && reply != 'y') return Fail(8, 0);
    }
    return Delete(entries, false);
  }

  task::PurgeOptions options_;
  std::vector<NodeEntry> entries_, metafileAgents_;
  size_t invalid_ = 0;
  bool failed_ = false;
  int failedCode_ = 0, failedResult_ = 0;
};

}  // namespace

QCL_TASK_COMMAND(purgehost, Run)
