#include "svccomponents/service_thread.h"

#include <strings.h>

#include <cctype>
#include <chrono>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

#include "svcbase/log.h"
#include "svccomponents/service_clock.h"
#include "texts.h"

namespace svccomponents {

namespace {

constexpr int kStartPendingString = 6228;
constexpr int kStopPendingString = 6229;
constexpr char kStartFailure[] =
    "QMXCF5100E Unable to start service, see Event Log for information.";
constexpr std::chrono::milliseconds kSettleWait(1000);
// The version number above which a QBH component needs nothing special.
constexpr long kQbhRuleVersion = 100;

bool SameCode(const std::string& code, const char* wanted) {
  return strcasecmp(code.c_str(), wanted) == 0;
}

void Log(const std::string& line) { svcbase::LogWrite("CServiceThread::" + line + "\n"); }

// The number of a version text from its second character on ("A100" gives 100): its
// leading digits, 0 without any; a text shorter than two characters gives 0.
long VersionNumber(const std::string& version) {
  long number = 0;
  for (size_t at = 1; at < version.size() && std::isdigit(static_cast<unsigned char>(version[at]));
       ++at) {
    if (number > 100000000) break;  // far above every rule's number
    number = number * 10 + (version[at] - '0');
  }
  return number;
}

}  // namespace

CServiceThread::CServiceThread(ServiceThreadView& view, ApplicationSupport support)
    : view_(view), support_(std::move(support)) {}

CServiceThread::~CServiceThread() { Join(); }

bool CServiceThread::Post(uint32_t request, int options) {
  std::lock_guard<std::mutex> hold(lock_);
  if (posted_) {
    Log("Post " + std::to_string(request) + " refused: the worker has had its request");
    return false;
  }
  posted_ = true;
  thread_ = std::thread([this, request, options] { Run(request, options); });
  return true;
}

void CServiceThread::Join() {
  if (thread_.joinable()) thread_.join();
}

template <typename Call>
auto CServiceThread::Gui(Call call) const -> decltype(call()) {
  using Result = decltype(call());
  if constexpr (std::is_void_v<Result>) {
    view_.RunOnGuiThread(call);
  } else {
    std::optional<Result> result;
    view_.RunOnGuiThread([&] { result = call(); });
    return result ? std::move(*result) : Result{};
  }
}

void CServiceThread::Run(uint32_t request, int options) {
  Log("Run request " + std::to_string(request) + " options " + std::to_string(options));
  try {
    switch (request) {
      case kRequestStart:
        OnStart();
        break;
      case kRequestStop:
        OnStop();
        break;
      case kRequestSupportLocal:
        OnSupportLocal(options);
        break;
      case kRequestRecycle:
        OnRecycle();
        break;
      case kRequestSupportRemote:
        OnSupportRemote(options);
        break;
      default:
        Log("Run: no handler for request " + std::to_string(request));
        break;
    }
  } catch (const std::exception& error) {
    Log("Run request " + std::to_string(request) + " ended by an exception: " + error.what());
  } catch (...) {
    Log("Run request " + std::to_string(request) + " ended by an exception");
  }
  // The view stays disabled until it has the reply, so it goes out on every path.
  view_.PostReply();
  finished_ = true;
}

CServiceConfigObject* CServiceThread::Component(int row) {
  return Gui([&] { return view_.RowComponent(row); });
}

bool CServiceThread::Busy() const { return view_.BusyFlag().load(); }

void CServiceThread::MarkDone(int row) {
  int position = SelectionPosition(row);
  if (position >= 0) done_[static_cast<size_t>(position)] = 1;
}

void CServiceThread::CollectSelection() {
  selection_.clear();
  done_.clear();
  Gui([&] {
    for (int row = 0; row < view_.RowCount(); ++row)
      if (view_.IsRowSelected(row)) selection_.push_back(row);
  });
  done_.assign(selection_.size(), 0);
}

void CServiceThread::FindPairedRows() {
  portalRow_ = -1;
  qzjRow_ = -1;
  Gui([&] {
    for (int row = 0; row < view_.RowCount(); ++row) {
      const CServiceConfigObject* component = view_.RowComponent(row);
      if (component == nullptr) continue;
      if (SameCode(component->GetProductCode(), "QPS")) portalRow_ = row;
      if (SameCode(component->GetProductCode(), "QZJ")) qzjRow_ = row;
    }
  });
}

int CServiceThread::SelectionPosition(int row) const {
  for (size_t at = 0; at < selection_.size(); ++at)
    if (selection_[at] == row) return static_cast<int>(at);
  return -1;
}

int CServiceThread::FindRowByProductCode(const std::string& code) const {
  int found = -1;
  Gui([&] {
    for (int row = 0; row < view_.RowCount(); ++row) {
      const CServiceConfigObject* component = view_.RowComponent(row);
      if (component != nullptr && SameCode(component->GetProductCode(), code.c_str())) found = row;
    }
  });
  return found;
}

void CServiceThread::ShowStartFailure() {
  Log(std::string("StartRow: ") + kStartFailure);
  Gui([&] { view_.ShowMessage(kStartFailure, ThreadBox::kOk); });
}

void CServiceThread::StartRow(int row, CServiceConfigObject& component) {
  if (!component.HasService() || component.IsStarted()) return;
  Gui([&] { view_.SetRowStatus(row, ProgramText(kStartPendingString, "Start Pending")); });
  component.StartService(true);
  Gui([&] { view_.UpdateListItem(row); });
  if (!component.IsStarted()) ShowStartFailure();
}

void CServiceThread::StopRow(int row, CServiceConfigObject& component) {
  if (!component.HasService() || !component.IsStarted()) return;
  Gui([&] { view_.SetRowStatus(row, ProgramText(kStopPendingString, "Stop Pending")); });
  component.StopService();
  TheServiceClock().Sleep(kSettleWait);
  Gui([&] { view_.UpdateListItem(row); });
}

void CServiceThread::OnStart() {
  CollectSelection();
  // A cleared busy flag ends the request: no later component is handled, in this loop
  // or the next.
  auto handle = [&](int row, auto operation) {
    if (!Busy()) return false;
    CServiceConfigObject* component = Component(row);
    Gui([&] { view_.FocusMainWindow(); });
    if (component != nullptr) (this->*operation)(row, *component);
    return true;
  };

  // Monitoring servers first.
  for (size_t at = 0; at < selection_.size(); ++at) {
    CServiceConfigObject* component = Component(selection_[at]);
    if (component == nullptr || !component->IsMalvoServer()) continue;
    if (!handle(selection_[at], &CServiceThread::StartRow)) return;
    done_[at] = 1;
  }

  // The portal server needs the QZJ component running first.
  FindPairedRows();
  if (portalRow_ >= 0 && SelectionPosition(portalRow_) >= 0) {
    if (qzjRow_ >= 0) {
      if (!handle(qzjRow_, &CServiceThread::StartRow)) return;
      MarkDone(qzjRow_);
    }
    if (!handle(portalRow_, &CServiceThread::StartRow)) return;
    MarkDone(portalRow_);
  }

  // A QBH component at version 100 or lower needs the metafile agent (QAV) running.
  int qbhRow = -1;
  for (int row : selection_) {
    CServiceConfigObject* component = Component(row);
    if (component != nullptr && SameCode(component->GetProductCode(), "QBH")) {
      qbhRow = row;
      break;
    }
  }
  if (qbhRow >= 0) {
    CServiceConfigObject* qbh = Component(qbhRow);
    if (VersionNumber(qbh->GetVersion()) <= kQbhRuleVersion) {
      int qavRow = FindRowByProductCode("QAV");
      if (qavRow < 0) {
        Gui([&] {
          view_.ShowMessage(
              ProgramText(6215,
                          "Unable to start Quarbase Quillax without Quillax being installed."),
              ThreadBox::kOk);
        });
        MarkDone(qbhRow);
      } else if (!qbh->HasService()) {
        Gui([&] {
          view_.ShowMessage(
              ProgramText(6216, "Configure Quillax before starting Quarbase Quillax."),
              ThreadBox::kOk);
        });
        MarkDone(qbhRow);
      } else if (!qbh->IsStarted()) {
        if (!handle(qavRow, &CServiceThread::StartRow)) return;
        MarkDone(qavRow);
      }
    }
  }

  // The rest in list order; QJN components and applications the view launches itself
  // are not started here.
  for (size_t at = 0; at < selection_.size(); ++at) {
    if (done_[at] != 0) continue;
    CServiceConfigObject* component = Component(selection_[at]);
    if (component == nullptr) continue;
    if (SameCode(component->GetProductCode(), "QJN") || !component->IsServiceComponent() ||
        component->IsJavaApp())
      continue;
    if (!handle(selection_[at], &CServiceThread::StartRow)) return;
    done_[at] = 1;
  }
}

void CServiceThread::OnStop() {
  CollectSelection();
  FindPairedRows();
  auto handle = [&](int row) {
    if (!Busy()) return false;
    CServiceConfigObject* component = Component(row);
    Gui([&] { view_.FocusMainWindow(); });
    if (component != nullptr) StopRow(row, *component);
    return true;
  };

  // The portal server goes down before the QZJ component it needs.
  if (qzjRow_ >= 0 && SelectionPosition(qzjRow_) >= 0) {
    if (portalRow_ >= 0) {
      if (!handle(portalRow_)) return;
      MarkDone(portalRow_);
    }
    if (!handle(qzjRow_)) return;
    MarkDone(qzjRow_);
  }

  // Everything but the monitoring servers, then the servers.
  for (size_t at = 0; at < selection_.size(); ++at) {
    if (done_[at] != 0) continue;
    CServiceConfigObject* component = Component(selection_[at]);
    if (component != nullptr && component->IsMalvoServer()) continue;
    if (!handle(selection_[at])) return;
    done_[at] = 1;
  }
  for (size_t at = 0; at < selection_.size(); ++at) {
    if (done_[at] != 0) continue;
    if (!handle(selection_[at])) return;
    done_[at] = 1;
  }
}

void CServiceThread::OnRecycle() {
  const int rows = Gui([&] { return view_.RowCount(); });
  for (int row = 0; row < rows; ++row) {
    if (!Gui([&] { return view_.IsRowSelected(row); })) continue;
    if (!Busy()) return;
    CServiceConfigObject* component = Component(row);
    Gui([&] { view_.FocusMainWindow(); });
    if (component == nullptr) continue;

    if (component->HasService() && component->IsStarted()) {
      Gui([&] { view_.SetRowStatus(row, ProgramText(kStopPendingString, "Stop Pending")); });
      if (!component->StopService()) {
        std::string text = ProgramText(6013, "Unable to stop service %1!");
        size_t mark = text.find("%1");
        if (mark != std::string::npos) text.replace(mark, 2, component->GetDescription());
        Log("OnRecycle: " + text);
        Gui([&] { view_.ShowMessage(text, ThreadBox::kOk); });
      }
      Gui([&] { view_.UpdateListItem(row); });
    }

    TheServiceClock().Sleep(kSettleWait);
    component->RefreshStatus();

    if (component->HasService() && !component->IsStarted()) {
      Gui([&] { view_.SetRowStatus(row, ProgramText(kStartPendingString, "Start Pending")); });
      // Each start has its own deadline, so the two together end too.
      if (!component->StartService(true)) {
        Log("OnRecycle: first start of " + component->GetDescription() + " failed, once more");
        if (!component->StartService(true)) ShowStartFailure();
      }
      component->RefreshStatus();
      Gui([&] { view_.UpdateListItem(row); });
    }
  }
}

void CServiceThread::OnSupportLocal(int options) {
  const SupportDirectories directories = Gui([&] { return view_.Directories(); });
  int serverRow = -1;
  CServiceConfigObject* server = nullptr;
  Gui([&] {
    for (int row = 0; row < view_.RowCount() && server == nullptr; ++row) {
      CServiceConfigObject* component = view_.RowComponent(row);
      if (component != nullptr && component->IsMalvoServer()) {
        serverRow = row;
        server = component;
      }
    }
  });
  if (server == nullptr) {
    Log("OnSupportLocal: no monitoring server in the list");
    return;
  }
  Gui([&] {
    view_.SetRowStatus(serverRow, view_.AddingSupport()
                                      ? ProgramText(6084, "Adding application support")
                                      : ProgramText(6294, "Removing application support"));
  });
  if (support_.seedLocal)
    support_.seedLocal(*server, directories, {}, 1, options);
  else
    Log("OnSupportLocal: no seeding of the monitoring server in this program");
  Gui([&] { view_.UpdateListItem(serverRow); });
}

void CServiceThread::OnSupportRemote(int options) {
  const SupportDirectories directories = Gui([&] { return view_.Directories(); });
  const bool ok = Gui([&] {
    return view_.ShowMessage(
        ProgramText(6219, "The HALVEX on the other machine \nmust be configured and running!"),
        ThreadBox::kOkCancel);
  });
  if (!ok) return;
  if (support_.seedRemote)
    support_.seedRemote(directories, options);
  else
    Log("OnSupportRemote: no seeding of a server on another machine in this program");
}

}  // namespace svccomponents
