// A stand-in for the data server remote requester's data manager, written from what the
// request base relies on of it: an initialise routine for qlbsqini that registers its path
// vector in slot 48 of the requester context block (and makes the interface registry and
// the notify-socket table), a tear-down routine, and path entries 1 (destroy), 6 (create,
// filling the 60-byte server information block), 8 (path attributes, the ping), 9 (set
// attributes) and 10 (transaction), answering as the test sets. Each path opens a
// connection to the SQLite database the test names and records its opening there.
//
// The object header, vectors and information blocks are laid out here on their own, so
// that a layout mistake of the request base is not repeated on this side. One data manager
// per process, as in life.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

struct SQL1_GlobalStore;
struct SQL1_VariableSet;

namespace datamanager {

struct NotifySocket {
  std::string text;  // family ":" address
  uint32_t port;
};

struct Settings {
  std::string database;         // the SQLite file each path opens
  bool reachable = true;        // the server answers path attribute reads (pings)
  int32_t attributeStatus = 0;  // what a reachable server answers a path attribute read
  int32_t createStatus = 0;     // non-zero: path creation is refused with it
  uint32_t features = 0x110;    // server features
  uint32_t version = 336;       // server version
  uint32_t hostType = 6;
  uint32_t hostLevel = 2;
  uint32_t build = 4711;
  std::string userId = "X";  // the logon the server accepts
  std::string password = "secret";
  std::vector<NotifySocket> notifySockets;
  bool national = false;          // columns and markers are national-language strings in UTF-8
  bool bigEndianEbcdic = false;   // descriptions and rows travel as such a server sends them
  int32_t forgedInputCount = -1;  // >= 0: the input count a request creation reports
  // Whether an asynchronous request's rows come with its notification (its request object
  // shows it): 0 never, 1 when sampled with option 0x20, 2 always (a server that gave
  // version 0 although it delivers).
  int rowsWithNotification = 1;
  int32_t rowsetBuffers = -1;  // >= 0: the buffer count every sampled rowset shows; else 0
                               // without rows, 1 with
};

// What request creations passed, and what the requests then asked for.
struct RequestCall {
  uint32_t statements, option, interval, extra;
};
struct RequestCounts {
  std::vector<RequestCall> creates;
  std::vector<uint32_t> sampleOptions;
  int destroyed = 0;
  int accesses = 0;
  int releases = 0;
  std::vector<int32_t> notifyAnswers;  // what sql1lnr answered the notify thread
  std::vector<std::pair<int32_t, int32_t>> attributesSet;
};

// What a path creation passed, as this side read it.
struct CreateCall {
  uint32_t infoVersion, infoFlags, infoHostType, infoHostLevel, infoFeatures, infoExtra, infoBuild;
  std::string infoOwner;
  std::string userId, resource, notifyAddress;
  bool passwordAccepted = false;
  size_t pathTextLength = 0;
  int64_t created = 0;
};

class DataManager {
 public:
  static DataManager& Instance();
  void Configure(const Settings& settings);
  void SetReachable(bool reachable);

  // The routines the test gives qlbsqini (and qlbsqcrp).
  static int32_t Initialise(SQL1_GlobalStore* store);
  static void Terminate(SQL1_GlobalStore* store);

  std::vector<CreateCall> Creates() const;
  int Initialisations() const;
  int Terminations() const;
  int OpenPaths() const;
  int Transactions() const;
  RequestCounts Requests() const;

  // Kept by the request side.
  void Count(int DataManager::*counter);
  void RecordSample(uint32_t option);
  void RecordRequest(uint32_t count, uint32_t option, uint32_t interval, uint32_t extra);
  void Adjust(SQL1_VariableSet* set);
  void RecordNotifyAnswer(int32_t answer);
  void RecordAttribute(int32_t code, int32_t value);
  bool National() const;
  bool BigEndianEbcdic() const;
  bool RowsComeWithNotification(uint32_t sampleOption) const;
  int32_t RowsetBuffers(size_t rows) const;

  // A hold on get-row calls: once set, the next get-row waits in the data manager until
  // the hold is let go, so that a test knows a fetch is in flight. WaitForHeldFetch gives
  // true once a get-row is waiting (false after the timeout).
  void HoldNextFetch();
  bool WaitForHeldFetch(std::chrono::milliseconds timeout);
  void LetFetchGo();
  void PassFetchHold();  // called by the get-row entry

 private:
  DataManager() = default;
  mutable std::mutex lock_;
  Settings settings_;
  std::vector<CreateCall> creates_;
  int initialisations_ = 0;
  int terminations_ = 0;
  int openPaths_ = 0;
  int transactions_ = 0;
  std::vector<RequestCall> requestCalls_;
  std::vector<uint32_t> sampleOptions_;
  std::vector<int32_t> notifyAnswers_;
  std::vector<std::pair<int32_t, int32_t>> attributesSet_;
  std::condition_variable fetchHold_;
  bool holdNextFetch_ = false;
  bool fetchWaiting_ = false;

 public:
  int requestsDestroyed_ = 0;
  int rowsetAccesses_ = 0;
  int rowsetReleases_ = 0;

 private:
  friend struct Entries;
};

}  // namespace datamanager
