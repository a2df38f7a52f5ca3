// Fuzz entry of the engine's console and action texts from outside: the first byte picks
// what the rest is. 0: a "DP_CONTROL" command line, scheduled against a console command
// server that answers with the second byte as its status; 1: a collector's action
// request (0x1060) read into an action entry; 2: a partner's result text through the
// "ZJ_API_STATUS=" parser; 3: a datagram as the console port reads it (one line end off,
// its command word judged) and through the older build's console parsing, and the rest as
// a SHOW text through its reply segmentation; 4: a start-up configuration file through the
// loader's lines, the append check and the removal, the second byte choosing the name.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "console_parse.h"
#include "console_reply.h"
#include "console_sender.h"
#include "qfuzz/silent_trace.h"
#include "startup_config_text.h"
#include "xdpudp/action_entries.h"
#include "xdpudp/action_request.h"
#include "xdpudp/anchor.h"
#include "xdpudp/console_commands.h"
#include "xdpudp/partner_exchange.h"
#include "xdpudp/startup.h"
#include "xdpudp/storage.h"

namespace {

constexpr size_t kLargestInput = 8192;

DP_Anchor* Anchor() {
  static DP_Anchor* anchor = QAVP_StartupInitialization(1);
  return anchor;
}

// Plays the console command server: takes each handed-over command and answers it.
class CommandServer {
 public:
  explicit CommandServer(ConsoleControlArea* area) : area_(area), thread_([this] { Serve(); }) {}
  ~CommandServer() {
    stop_ = true;
    qth::pthread_mutex_lock(&area_->CCAmutex);
    qth::pthread_cond_signal(&area_->CCAcondition);
    qth::pthread_mutex_unlock(&area_->CCAmutex);
    thread_.join();
  }
  std::atomic<int> answer{0};

 private:
  void Serve() {
    qth::pthread_mutex_lock(&area_->CCAmutex);
    while (!stop_) {
      if (area_->CommandStatus == kConsoleCommandPending) {
        QAV0_FreeStorage(&area_->ConsoleBuffer);
        area_->CommandStatus = answer.load();
      }
      QAV0_ConditionTimedWait(&area_->CCAcondition, &area_->CCAmutex, 1);
    }
    qth::pthread_mutex_unlock(&area_->CCAmutex);
  }
  ConsoleControlArea* area_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  qfuzz::SilenceTrace();
  DP_Anchor* anchor = Anchor();
  if (size < 2 || anchor == nullptr || size > kLargestInput) return 0;
  std::string text(reinterpret_cast<const char*>(data + 2), size - 2);
  switch (data[0] % 5) {
    case 0: {
      static ConsoleControlArea* area = xdpudp::CreateConsoleControlArea();
      static CommandServer server(area);
      anchor->pCCA = area;
      server.answer = data[1] == kConsoleCommandPending ? 0 : data[1];
      ActionEntry* entry = QAVP_AllocateActionEntry(anchor);
      if (entry == nullptr) return 0;
      entry->ActionName = xdpudp::CopyActionText("DP_CONTROL");
      // The text up to its first NUL, as the request's parameter would hold it.
      entry->ActionParm = xdpudp::CopyActionText(text.c_str());
      std::string command = text.substr(0, text.find(' '));
      QAVP_ValidateConsoleCommand(command.data());
      // SHUTDOWN hands its command over and returns: let the server take it first.
      QAVP_ScheduleRunConsoleCommand(anchor, entry);
      QAVP_ReleaseActionEntry(entry);
      break;
    }
    case 1: {
      ActionEntry* entry = QAVP_AllocateActionEntry(anchor);
      if (entry == nullptr) return 0;
      xdpudp::FillActionEntry(entry, data + 1, static_cast<int32_t>(size - 1));
      QAVP_ReleaseActionEntry(entry);
      break;
    }
    case 2:
      xdpudp::ParsePartnerResult(text);
      break;
    case 3: {
      std::string datagram = text.substr(0, kConsoleBufferLength - 1);
      // As the console port reads it: one line end off, its command word judged.
      std::string line = datagram;
      xdpudp::StripOneLineEnd(line);
      std::string word = xdpudp::ConsoleCommandWord(line);
      xdpudp::ConsoleCommandChangesProvider(QAVP_ValidateConsoleCommand(word.data()));
      qavengine::ParseConsoleCommand(datagram);
      qavengine::ConsoleReplyDatagrams(data[1], "", text.c_str());
      qavengine::CutToWholeEntries(text, data[1]);
      break;
    }
    default: {
      std::vector<std::string> records = qavengine::RemovalRecords(text);
      std::vector<std::string> names;
      for (const std::string& line : qavengine::InitConfigLines(text))
        for (const std::string& name : qavengine::LoaderNames(line)) names.push_back(name);
      std::string name = names.empty() ? "a.mdl" : names[data[1] % names.size()];
      qavengine::CheckBeforeAppend(text, qavengine::RecordForm(name));
      qavengine::RemoveMatchingRecords(records, name, data[1] % 2 ? "/meta/" : nullptr);
      break;
    }
  }
  return 0;
}
