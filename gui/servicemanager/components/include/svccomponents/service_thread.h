// The service worker: one thread per start, stop, recycle or application-support request
// of the services view, which handles its one request, shows progress in the list rows
// and posts the reply to the view on every path.
//
// The worker never touches a widget. Each call it makes of the view (ServiceThreadView)
// runs on the GUI thread through the view's RunOnGuiThread, which blocks the worker until
// it is done. The component objects are read and driven on the worker's thread while the
// view stays disabled; only the busy flag is shared, as an atomic the GUI thread writes.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "svccomponents/service_config_object.h"

namespace svccomponents {

// The requests the view posts, and the reply the worker posts back.
enum ServiceRequest : uint32_t {
  kRequestStart = 0x401,
  kRequestStop = 0x402,
  kRequestSupportLocal = 0x403,
  kRequestRecycle = 0x404,
  kReplyDone = 0x405,
  kRequestSupportRemote = 0x406,
};

// The install directories the application-support requests pass on.
struct SupportDirectories {
  std::string malvo;    // the monitoring server
  std::string cindrax;  // the portal server
  std::string rzb;      // the desktop client
  std::string home;     // the install root
};

enum class ThreadBox { kOk, kOkCancel };

// What the worker needs of the services view. Every member but RunOnGuiThread and
// BusyFlag is called on the GUI thread only: the worker wraps each call in
// RunOnGuiThread.
class ServiceThreadView {
 public:
  virtual ~ServiceThreadView() = default;

  // Runs call on the GUI thread and returns once it has run.
  virtual void RunOnGuiThread(const std::function<void()>& call) = 0;
  // Set while the view's operation runs; the GUI thread clears it to stop the loop.
  virtual const std::atomic<bool>& BusyFlag() const = 0;

  virtual int RowCount() const = 0;
  virtual bool IsRowSelected(int row) const = 0;
  // The row's component (its item data); null for a row without one.
  virtual CServiceConfigObject* RowComponent(int row) const = 0;
  // Writes text into the row's status column and repaints that row at once.
  virtual void SetRowStatus(int row, const std::string& text) = 0;
  // Refills the row from its component.
  virtual void UpdateListItem(int row) = 0;
  virtual SupportDirectories Directories() const = 0;
  // True while adding application support, false while removing it.
  virtual bool AddingSupport() const = 0;
  virtual void FocusMainWindow() = 0;
  // True when the user chose OK.
  virtual bool ShowMessage(const std::string& text, ThreadBox buttons) = 0;
  // Queues the reply for the view (never waits for it to be handled).
  virtual void PostReply() = 0;
};

// The application-support seeding, which lives with the server components: the program's
// composition root fills the table. An empty slot is logged and skipped. Both run on the
// worker's thread; the dialogs and boxes they show go to the GUI thread themselves.
struct ApplicationSupport {
  // The local monitoring server's seeding: its directories, the product filter (empty:
  // every product), the long wait and the mode of the request.
  std::function<void(CServiceConfigObject& server, const SupportDirectories& directories,
                     const std::vector<std::string>& products, int longWait, int mode)>
      seedLocal;
  // The seeding of a server on another machine: the object for that server made from
  // the mode and the directories, its connection dialog, and on OK its seeding.
  std::function<void(const SupportDirectories& directories, int mode)> seedRemote;
};

class CServiceThread {
 public:
  CServiceThread(ServiceThreadView& view, ApplicationSupport support);
  // Joins the thread; the caller destroys the worker only after the reply.
  ~CServiceThread();
  CServiceThread(const CServiceThread&) = delete;
  CServiceThread& operator=(const CServiceThread&) = delete;

  // Hands the worker its one request (options: the application-support mode); false for
  // a second request, which is not run.
  bool Post(uint32_t request, int options = 0);
  // Waits for the thread to end.
  void Join();
  // True once the request was handled and its reply posted: Join then returns at once.
  bool Finished() const { return finished_.load(); }

  // What the handlers keep while they run; exposed for the tests of the row operations.
  const std::vector<int>& Selection() const { return selection_; }
  const std::vector<uint8_t>& Done() const { return done_; }
  int PortalRow() const { return portalRow_; }
  int QzjRow() const { return qzjRow_; }

  void CollectSelection();
  void FindPairedRows();
  int SelectionPosition(int row) const;
  int FindRowByProductCode(const std::string& code) const;
  void StartRow(int row, CServiceConfigObject& component);
  void StopRow(int row, CServiceConfigObject& component);

 private:
  void Run(uint32_t request, int options);
  void OnStart();
  void OnStop();
  void OnRecycle();
  void OnSupportLocal(int options);
  void OnSupportRemote(int options);

  // The view's calls, each made on the GUI thread.
  template <typename Call>
  auto Gui(Call call) const -> decltype(call());
  CServiceConfigObject* Component(int row);
  void MarkDone(int row);
  bool Busy() const;
  void ShowStartFailure();

  ServiceThreadView& view_;
  ApplicationSupport support_;
  std::vector<int> selection_;
  std::vector<uint8_t> done_;
  int portalRow_ = -1;
  int qzjRow_ = -1;
  std::mutex lock_;
  bool posted_ = false;  // guarded by lock_
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace svccomponents
