// One SQL statement against a hub's data server: a path to the hub (the hub's shared path,
// or a path of the request's own logged on with the caller's user id and password), the
// prepared statement, the request and its cursor, input markers, open, fetch, close.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "qfn/bss1.h"
#include "qlbcore/sql1.h"
#include "qlbcore/sqlda.h"

class WSQL_Hub;
class WSQL_SharedPath;

// State of a request: no path, path ready, request created, request open.
inline constexpr uint32_t DS_NO_PATH = 0;
inline constexpr uint32_t DS_PATH_READY = 1;
inline constexpr uint32_t DS_CREATED = 2;
inline constexpr uint32_t DS_OPEN = 3;

// Not UTF-8 capable: the hub cannot take the engine's requests.
inline constexpr int DS_STATUS_NO_UTF8 = 107;
inline constexpr int DS_STATUS_NOT_LOCATED = 5;

// Login option: a request marked for the shared path takes its own one when the hub
// validates user ids.
inline constexpr int DS_LOGIN_OWN_WHEN_VALIDATING = 1;

class DS_SQLRequest {
 public:
  DS_SQLRequest(WSQL_Hub* hub, const char* sql);
  virtual ~DS_SQLRequest();
  DS_SQLRequest(const DS_SQLRequest&) = delete;
  DS_SQLRequest& operator=(const DS_SQLRequest&) = delete;

  // 0 or a status.
  int login(int options = 0);
  // -1 unless the path is ready; 0 or a status. The options go to the data server's
  // request creation (interval and notification record; the engine's own queries give 0).
  virtual int create(uint32_t firstOption = 0, const unsigned char* secondOption = nullptr);
  int open();   // -1 unless created
  int close();  // -1 unless open
  int drop();   // -1 unless created

  // The input entry cleared for its current length (blanks for fixed characters), or null.
  SQL1_Sqlvar* cleanInputValue(int index);
  // At most the entry's room of bytes; the entry's length is what was copied. 0 or -1.
  int setInputValue(int index, const void* bytes, int length);
  // Converted by the entry's type; length -1: the text's length. 0 or -1.
  int setInputValue(int index, const char* text, int length);
  // Only for an entry of type 496. 0 or -1.
  int setInputValue(int index, int32_t value);

  void setUseSharedPath() { useSharedPath_ = 1; }
  bool usesSharedPath() const { return useSharedPath_ != 0; }
  // The 48-character login area: user id, password, a third field (16 each). Wiped once
  // the request's own path was made.
  char* getLoginInfo() { return reinterpret_cast<char*>(&login_); }
  uint32_t getState() const { return state_; }
  BSS1_Lock* getLock() { return &lock_; }
  const SQL1_Sqlda* getInputArea() const { return input_; }
  const SQL1_Sqlda* getOutputArea() const { return output_; }

 protected:
  int failed(int status);  // reports the status to the hub's path status; the status
  // When the shared path this request took was dropped since (by a lost connection's
  // status, its own or another request's), its handles name objects that are gone: they
  // are forgotten, never used, and the request is back without a path.
  void forgetIfStale();
  SQL1_HANDLE cursor_{};
  SQL1_HANDLE* cursorTarget_ = &cursor_;
  SQL1_HANDLE path_{};
  SQL1_HANDLE statement_{};
  SQL1_HANDLE request_{};
  SQL1_Sqlda* input_ = nullptr;
  SQL1_Sqlda* output_ = nullptr;
  uint32_t state_ = DS_NO_PATH;
  WSQL_Hub* hub_;

 private:
  // Under the hub's lock: whether the hub holds what this login needs (its path text, and
  // when the login takes the shared path or the hub's validate mode is not known yet, the
  // shared path and that mode); *shared and *generation get the shared path then.
  bool takeReady(std::shared_ptr<WSQL_SharedPath>* shared, uint64_t* generation);
  // The hub's maker's turn, outside the hub's lock: the hub located when its path text is
  // not known; the shared path made and the hub asked about itself when the login needs
  // them. 0 or a status (the path's failures reported to the hub).
  int makeForHub();
  // What the hub must hold for this login, made in the maker's turn or waited for while
  // another makes it, until the deadline; the outcome of another's failed turn is this
  // login's too (*adopted). 0, SQL1_SERVER_SILENT when the maker is still at it at the
  // deadline (adopted as well), or the turn's status.
  int awaitHub(std::chrono::steady_clock::time_point deadline,
               std::shared_ptr<WSQL_SharedPath>* shared, uint64_t* generation, bool* adopted);
  // The shared path's code page set (the hub's UTF-8 attributes), and the path taken by
  // the request unless the options make it log on with a path of its own.
  int useSharedPath(int options, std::shared_ptr<WSQL_SharedPath> shared, uint64_t generation);
  int makeOwnPath();
  void dropOwnPath();
  void dropStatement();

  SQL1_Credentials login_{};
  const char* sql_;
  BSS1_Lock lock_{};
  int16_t useSharedPath_ = 0;
  bool ownPath_ = false;
  // The hub's shared path this request took (path_ is its handle), held until the
  // request lets its handles go.
  std::shared_ptr<WSQL_SharedPath> shared_;
  uint64_t pathGeneration_ = 0;  // the hub's count when the shared path was taken
};

// A statement without result rows.
class DS_SQLTransaction : public DS_SQLRequest {
 public:
  using DS_SQLRequest::DS_SQLRequest;
  // Open, then close. 0 or a status.
  int executeTransaction();
};

// A statement with rows.
class DS_SQLSelect : public DS_SQLRequest {
 public:
  using DS_SQLRequest::DS_SQLRequest;
  // The next row: 0, 514 after the last, -1 unless open, or a status.
  int fetch();
  // A column of the row fetched: its current length of bytes into target. 0 or -1.
  int fetch(int column, void* target);
};

namespace wsql {

// What a hub's answers to the attribute queries make of its validate mode: 3 when it
// checks user ids, 1 when it does not, 2 when that is unknown. first: the answer to
// {100, 110, 103, 111}, second to {112, 108, 11, 12}; either null for a failed query.
struct HubAttributes {
  int32_t values[4];
};
uint32_t ValidateMode(const HubAttributes* first, const HubAttributes* second);
bool Utf8Capable(const HubAttributes* first, const HubAttributes* second);

}  // namespace wsql
