// showsink: shows event destinations, rows of the hub's EVNTSERVER, as blocks of labelled
// lines, and names the requested ids that do not exist. Single call: it asks for the
// existing ids, selects the requested ones that exist and prints them.
#include <cstdlib>
#include <string>
#include <vector>

#include "qclcore/hub_failure.h"
#include "qclcore/messages.h"
#include "qclcore/table_output.h"
#include "qclcore/text_utilities.h"
#include "qclsink/sink_run.h"
#include "qclsink/sink_util.h"
#include "qcltask/hub.h"
#include "qcltask/run_end.h"

namespace {

namespace sink = qcl::sink;
namespace task = qcl::task;
using task::Reply;

constexpr const char* kCatalogue = "qclshowsinkErr.xml";
constexpr const char* kUsageCatalogue = "qcleventdestUsg.xml";
constexpr int kColumns = 7;

const std::vector<task::MessageEntry> kMessages = {
    {0, nullptr, 'S', {}},
    {1, "001E", 'S', {}},
    {2, "002E", 'S', {}},
    {3, "003E", 'S', {sink::kValueText}},
    {4, "004I", 'S', {sink::kValueText}},
};

// The labels of a destination's lines: id, name, type, description, default mark, hosts.
const char* const kLabels[] = {"001U", "002U", "003U", "004U", "017U", "005U", "006U",
                               "007U", "008U", "009U", "010U", "011U", "012U"};
constexpr int kLines = sizeof(kLabels) / sizeof(kLabels[0]);

std::string UsageText(const char* id) {
  char* text = displayMsg(id, nullptr, kUsageCatalogue, 0, 0, 0);
  std::string found = text != nullptr ? text : id;
  std::free(text);
  return found;
}

class Run : public sink::SinkRun {
 public:
  Run(int argc, char** argv, const QCL_Connection& connection, char** request)
      : SinkRun(argc, argv, connection, request, kCatalogue, kMessages) {}

  int Go() {
    // The range check reads the last word.
    const std::string last = argc_ > 2 ? argv_[argc_ - 1] : "";
    int result = task::LoggedOn() ? 0 : Fail(1, 2);
    if (result == 0 && sink::ReadId(last) > sink::kHighestId) {
      value_ = last;
      result = Fail(3, 6);
    }
    if (result == 0) result = Show();
    return result;
  }

 private:
  int Show() {
    std::vector<std::string> existing;
    // A hub that fails tells nothing of which ids exist: that is a failed request.
    std::string failure;
    if (GetEventID(&existing, &connection_, &failure) != 0 && !failure.empty()) {
      qcl::ShowHubFailure(failure);
      return Fail(sink::kHubFailure, 8);
    }
    std::vector<std::string> found, missing;
    for (const std::string& id :
         sink::CollectOptionValues(argc_, argv_, {"-i", "--id", "--serverId"})) {
      bool known = false;
      for (const std::string& other : existing) known = known || other == id;
      (known ? found : missing).push_back(id);
    }
    // Without an existing id there is no condition to select by: nothing is sent.
    if (found.empty()) return Fail(2, 6);
    const task::Answer answer = hub_.Query(
        "SELECT ID, SRVRNAME, SRVRTYPE, TEXT, HOSTNAME, PORT, DFLTSRVR FROM " +
            std::string(sink::kTable) + " WHERE (ID = " + sink::Join(found, " OR ID = ") + ")",
        kColumns);
    if (sink::Failed(answer.reply)) return Fail(sink::kHubFailure, 8);
    if (answer.reply != Reply::kRows || !answer.parsed || answer.rows.empty()) return Fail(2, 6);
    int result = Print(answer.rows) != 0 ? Fail(0, 1) : Fail(0, 0);
    if (!missing.empty()) {
      value_ = sink::Join(missing, ",");
      result = Fail(4, 11);
    }
    return result;
  }

  // The thirteen values of each row, printed as one block each.
  static int Print(const qcl::AnswerRows& rows) {
    const std::string none = UsageText("013U");
    std::vector<std::string> texts;
    for (const auto& row : rows) {
      const std::string& type = row[2];
      const std::string typeText = type == "T"   ? UsageText("014U")
                                   : type == "W" ? UsageText("015U")
                                   : type == "M" ? UsageText("016U")
                                                 : type;
      texts.insert(texts.end(), {row[0], row[1], typeText, row[3], row[6]});
      const sink::Entries hosts = sink::SplitStored(row[4]);
      const sink::Entries ports = sink::SplitStored(row[5]);
      for (size_t n = 0; n < sink::kMostHosts; ++n) {
        const bool shown =
            n < hosts.size() && n < ports.size() && !hosts[n]->empty() && !ports[n]->empty();
        texts.push_back(shown ? *hosts[n] + ":" + *ports[n] : none);
      }
    }
    std::vector<char*> values;
    for (std::string& text : texts) values.push_back(text.data());
    std::vector<char*> labels;
    for (const char* label : kLabels) labels.push_back(const_cast<char*>(label));
    return vOutputResourceData(labels.data(), kUsageCatalogue, static_cast<int>(rows.size()),
                               kLines, values.data(), 0);
  }
};

}  // namespace

QCL_TASK_COMMAND(showsink, Run)
