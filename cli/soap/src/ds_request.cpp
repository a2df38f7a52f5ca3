/*
 * Takes one SQL statement through a path to a hub: login finds or makes the path, create prepares
 * the statement and makes the request, and open, fetch and close run it. state_ keeps the order,
 * and a step called in the wrong state returns -1. The path is either the hub's shared one, held
 * by a shared pointer and checked by its generation, or one made with this request's own
 * credentials. The hub's path fields are copied under its lock, and the lock is let go before
 * calls that may wait for the hub. failed() tells the hub of errors.
 */
#include "qsoap/ds_request.h"

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

#include "qfn/ras1.h"
#include "qfn/safety.h"
#include "qlbcore/access_plan.h"
#include "qlbcore/cursor.h"
#include "qlbcore/path.h"
#include "qlbcore/request.h"
#include "qlbreq/call_limit.h"
#include "qlbreq/lookup.h"
#include "qlbreq/requester.h"
#include "qrp/qrp.h"
#include "qsoap/hub.h"
#include "qsoap/path_maker.h"

namespace {

constexpr int32_t kUtf8CodePage = 1208;
constexpr int32_t kUtf8Language = 0x03480001;

// Whether the handle still names its object (the object's number is the token's).
bool Current(const SQL1_HANDLE& handle) {
  return handle.object != nullptr && handle.object->number == handle.number;
}

// Unchecked: the caller names the type that belongs to the handle, after Current has accepted it.
template <typename Object>
Object* As(const SQL1_HANDLE& handle) {
  return reinterpret_cast<Object*>(handle.object);
}

// The statuses taken as a lost connection, both ends included: 150 and 199 are, 200 is not.
bool Reconnectable(int status) { return status >= 150 && status <= 199; }

// The attribute pairs asked for, in order: 0 only when the answer holds them all, in the
// count asked; else the query counts as failed (1, or the call's status: a lost connection
// is the path's failure, not only the query's).
int Query(const SQL1_HANDLE& path, const int32_t (&codes)[4], wsql::HubAttributes* answer) {
  // Laid out as a count followed by its pairs, because the cast below passes it as an
  // SQL1_AttributeList.
  struct {
    int32_t count;
    SQL1_AttributePair pairs[4];
  } list{};
  list.count = 4;
  for (int i = 0; i < 4; ++i) list.pairs[i] = {codes[i], 0};
  if (!Current(path)) return SQL1_STALE_HELD_HANDLE;
  auto* attributes = reinterpret_cast<SQL1_AttributeList*>(&list);
  if (int status = GetAttributes(SQL1_HandleWord(path), path.object, attributes, 0, 0); status != 0)
    return status;
  if (list.count != 4) return 1;
  // A mismatch can come after some values are written, so the answer is to be used only when 0 is
  // returned.
  for (int i = 0; i < 4; ++i) {
    if (list.pairs[i].code != codes[i]) return 1;
    answer->values[i] = list.pairs[i].value;
  }
  return 0;
}

// The UTF-8 code page and language on a path.
int SetUtf8(const SQL1_HANDLE& path) {
  if (!Current(path)) return SQL1_STALE_HELD_HANDLE;
  struct {
    int32_t count;
    SQL1_AttributePair pairs[2];
  } list{2, {{9, kUtf8CodePage}, {10, kUtf8Language}}};
  return SetAttributes(SQL1_HandleWord(path), path.object,
                       reinterpret_cast<SQL1_AttributeList*>(&list), 0, 0);
}

// A field may fill all 16 bytes with no terminator, so the length is looked for within them only.
std::string Field(const char* field) { return std::string(field, strnlen(field, 16)); }

// Whether the hub's path text is known (read under the hub's lock).
bool HasPathText(WSQL_Hub* hub) {
  BSS1_GetLock(hub->getLock());
  const bool known = hub->getPathSpecification() != nullptr;
  BSS1_ReleaseLock(hub->getLock());
  return known;
}

// Integer text: decimal, octal with a leading 0, hexadecimal with 0x.
long long Number(const char* text) { return std::strtoll(text, nullptr, 0); }

}  // namespace

namespace wsql {

// Setting 1 gives mode 3, 0 gives 1 and anything else 2; without a usable second answer the
// setting stays 2, so the mode is 2. The result is never 0, which the hub's users read as "not yet
// known".
uint32_t ValidateMode(const HubAttributes* first, const HubAttributes* second) {
  int32_t setting = 2;
  if (first != nullptr && first->values[2] >= 400 && second != nullptr) setting = second->values[0];
  return setting == 1 ? 3 : setting == 0 ? 1 : 2;
}

// Positions follow the codes in makeForHub: values[0] and values[2] of the first answer are
// attributes 100 and 103, values[2] and values[3] of the second are 11 and 12.
bool Utf8Capable(const HubAttributes* first, const HubAttributes* second) {
  // Decided only with the second answer, which is asked when attribute 103 is at least 400.
  return first != nullptr && second != nullptr && first->values[2] >= 400 &&
         first->values[0] >= 351 && second->values[2] >= 1 && second->values[3] >= 1;
}

}  // namespace wsql

// Only the pointer to the SQL text is kept, so the text must live until the last call that uses
// it. login_ starts as a byte copy of the block sql1cpli gives.
DS_SQLRequest::DS_SQLRequest(WSQL_Hub* hub, const char* sql) : hub_(hub), sql_(sql) {
  std::memcpy(&login_, sql1cpli(), sizeof login_);
  BSS1_InitializeLock(&lock_);
}

// Once the hub's generation has moved on, handles made on the old shared path are emptied without
// being destroyed. The state falls back to DS_NO_PATH, so that the step that called here returns
// -1. A path of the request's own does not depend on the hub's generation and is left alone.
void DS_SQLRequest::forgetIfStale() {
  if (ownPath_ || state_ == DS_NO_PATH || hub_ == nullptr ||
      hub_->getPathGeneration() == pathGeneration_)
    return;
  cursor_ = path_ = statement_ = request_ = SQL1_HANDLE{};
  input_ = output_ = nullptr;
  state_ = DS_NO_PATH;
  shared_.reset();
}

DS_SQLRequest::~DS_SQLRequest() {
  forgetIfStale();
  int status = 0;
  // Released in the reverse order of making: request, statement, then path, as each was made from
  // the one after it.
  if (state_ >= DS_CREATED && Current(request_))
    status = DestroyRequest(SQL1_HandleWord(request_), As<SQL1_Request>(request_));
  dropStatement();
  if (ownPath_) dropOwnPath();
  if (status != 0) failed(status);
  // login wipes the credentials too, but it may never have run.
  explicit_bzero(&login_, sizeof login_);
  BSS1_DestroyLock(&lock_);
}

// Hands the status back, so that a caller can report and return in one step; 0 is not reported,
// and a request without a hub reports nothing.
int DS_SQLRequest::failed(int status) {
  if (status != 0 && hub_ != nullptr) hub_->setGlobalPathStatus(status);
  return status;
}

void DS_SQLRequest::dropStatement() {
  if (Current(statement_))
    DropPrepare(SQL1_HandleWord(statement_), As<SQL1_AccessPlan>(statement_));
  // Cleared even when it was stale, so that a second call does nothing.
  statement_ = {};
}

// state_ is left as it was: create and open set DS_NO_PATH themselves after this.
void DS_SQLRequest::dropOwnPath() {
  int status = 0;
  if (Current(path_)) status = DestroyPath(SQL1_HandleWord(path_), As<SQL1_Path>(path_));
  path_ = {};
  ownPath_ = false;
  failed(status);
}

// Ready means that the path text and the validate mode are known and, if this request wants the
// shared path, that there is one. When useSharedPath_ is 0 and the mode is known, shared is not
// touched: login's stays null, and login goes straight on to makeOwnPath.
bool DS_SQLRequest::takeReady(std::shared_ptr<WSQL_SharedPath>* shared, uint64_t* generation) {
  BSS1_GetLock(hub_->getLock());
  bool ready = hub_->getPathSpecification() != nullptr;
  if (ready && (useSharedPath_ != 0 || hub_->getValidateMode() == 0)) {
    *shared = hub_->getSharedPath();
    *generation = hub_->getPathGeneration();
    ready = *shared != nullptr && hub_->getValidateMode() != 0;
  }
  BSS1_ReleaseLock(hub_->getLock());
  return ready;
}

// Does the calls to the hub for all waiting logins, and is run only by the login that got the turn
// in awaitHub. It locates the hub if its path text is unknown, makes the shared path if there is
// none, asks for the attributes if the validate mode is unknown, and then stores the results in
// the hub. What is already known is not asked again.
int DS_SQLRequest::makeForHub() {
  RAS1_DECLARE("QOP");
  BSS1_GetLock(hub_->getLock());
  const bool located = hub_->getPathSpecification() != nullptr;
  BSS1_ReleaseLock(hub_->getLock());
  if (!located) {
    char* nodes = nullptr;
    char* addresses = nullptr;
    int32_t count = 1;
    SQL1_LB_HANDLE found{};
    int status = SQL1_LbLookup(SQL1_LB_HUB, nullptr, hub_->getMalvoName(), nullptr, nullptr,
                               nullptr, &nodes, &addresses, &count, &found);
    if (status == 0 && count >= 1) {
      BSS1_GetLock(hub_->getLock());
      hub_->setServerPath(addresses, nodes);
      BSS1_ReleaseLock(hub_->getLock());
    } else {
      RAS1_TRACE(RAS1_ERROR, "Error : SQL1_LbLookup failed for hub %s; rc = %d",
                 hub_->getMalvoName(), status);
      status = DS_STATUS_NOT_LOCATED;
    }
    // Done after setServerPath has taken the addresses and nodes, and after a failed lookup as
    // well. A failure here is traced but does not fail the turn.
    if (int rc = SQL1_DestroyLbLookup(found.sequence, found.list); rc != 0)
      RAS1_TRACE(RAS1_ERROR, "Error : destruction of LbLookup failed for hub %s; rc = %d",
                 hub_->getMalvoName(), rc);
    if (status != 0) return status;
  }
  BSS1_GetLock(hub_->getLock());
  // The test of takeReady turned round, made again because the hub may have changed since. A path
  // that exists with an unknown mode is still wanted: its attributes must be asked for.
  const bool wanted = (useSharedPath_ != 0 || hub_->getValidateMode() == 0) &&
                      !(hub_->hasSharedPath() && hub_->getValidateMode() != 0);
  const bool validateKnown = hub_->getValidateMode() != 0;
  std::shared_ptr<WSQL_SharedPath> shared = hub_->getSharedPath();
  // The text is copied, as the hub may replace or drop its own once the lock is released.
  const std::unique_ptr<std::string> pathText =
      wanted && hub_->getPathSpecification() != nullptr
          ? std::make_unique<std::string>(hub_->getPathSpecification())
          : nullptr;
  BSS1_ReleaseLock(hub_->getLock());
  if (!wanted) return 0;
  // An existing shared path is used again; then only its attributes are missing.
  if (shared == nullptr) {
    SQL1_HANDLE made{};
    const int status = pathText != nullptr ? sql1cpth(pathText->c_str(), sql1cpli(), &made)
                                           : DS_STATUS_NOT_LOCATED;
    RAS1_TRACE(RAS1_DETAIL, "Create global path handle, st=%x", status);
    if (status != 0) return failed(status);
    // Destroyed with its path unless the hub keeps it.
    shared = std::make_shared<WSQL_SharedPath>(made);
  }
  wsql::HubAttributes first{};
  wsql::HubAttributes second{};
  bool firstAnswered = false;
  bool secondAnswered = false;
  if (!validateKnown) {
    // The order of the codes fixes the positions in values, so values[2] below is attribute 103.
    // Below 400 the second question is not asked, and the mode becomes 2.
    int asked = Query(shared->handle(), {100, 110, 103, 111}, &first);
    firstAnswered = asked == 0;
    if (firstAnswered && first.values[2] >= 400) {
      asked = Query(shared->handle(), {112, 108, 11, 12}, &second);
      secondAnswered = asked == 0;
    }
    // A lost connection is the new path's: it goes, and the hub drops its path text.
    if (Reconnectable(asked)) return failed(asked);
  }
  // Path and mode are stored in one hold of the lock, so that takeReady in another request does
  // not find the new path with its mode still unknown.
  BSS1_GetLock(hub_->getLock());
  hub_->setSharedPath(shared);
  hub_->setPathState(1);
  if (!validateKnown) {
    if (firstAnswered) {
      hub_->setAttribute100(first.values[0]);
      hub_->setAttribute110(first.values[1]);
    }
    // A query that failed without losing the connection does not stop the login here: its answer
    // is passed as null, which gives mode 2 and no UTF-8.
    const wsql::HubAttributes* a = firstAnswered ? &first : nullptr;
    const wsql::HubAttributes* b = secondAnswered ? &second : nullptr;
    hub_->setValidateMode(wsql::ValidateMode(a, b));
    hub_->setUTF8(wsql::Utf8Capable(a, b));
  }
  BSS1_ReleaseLock(hub_->getLock());
  if (!validateKnown)
    RAS1_TRACE(RAS1_DETAIL, "Initialize hub validate attribute =%d",
               secondAnswered ? second.values[0] : 2);
  return 0;
}

// Returns 0 once takeReady has filled in what the login needs, else the status that ended the
// wait. adopted tells login that the failure was met by another request, or that time ran out, and
// so bars a second try.
int DS_SQLRequest::awaitHub(std::chrono::steady_clock::time_point deadline,
                            std::shared_ptr<WSQL_SharedPath>* shared, uint64_t* generation,
                            bool* adopted) {
  RAS1_DECLARE("QOP");
  WSQL_PathMaker& maker = hub_->getPathMaker();
  *adopted = false;
  // Success of a turn is not enough: the hub's state is read again after each, since it may have
  // been dropped in between.
  while (!takeReady(shared, generation)) {
    int outcome = 0;
    WSQL_PathMaker::Turn turn = std::chrono::steady_clock::now() < deadline
                                    ? maker.take(deadline, &outcome)
                                    : WSQL_PathMaker::Turn::kTimedOut;
    if (turn == WSQL_PathMaker::Turn::kMake) {
      outcome = makeForHub();
      // Whoever gets kMake must call done, whatever the outcome, because other logins wait for it.
      maker.done(outcome);
    } else if (turn == WSQL_PathMaker::Turn::kTimedOut) {
      // Given up as a call of its own that got no answer within the limit would be; the
      // hub's path is the maker's to drop, if it fails.
      RAS1_TRACE(RAS1_ERROR, "Hub %s not contacted within the call limit of %u s",
                 hub_->getMalvoName(), qlbreq::CallLimitSeconds());
      *adopted = true;
      return SQL1_SERVER_SILENT;
    } else {
      // A failed turn is this login's failure too: the hub is not called again at once.
      *adopted = outcome != 0;
    }
    if (outcome != 0) return outcome;
  }
  return 0;
}

// Sets UTF-8 on the shared path and, if this request is to use it, takes it over. This runs even
// when the request will log on with a path of its own, and a failure here ends the login before
// that path is made.
int DS_SQLRequest::useSharedPath(int options, std::shared_ptr<WSQL_SharedPath> shared,
                                 uint64_t generation) {
  BSS1_GetLock(hub_->getLock());
  hub_->setPathState(1);
  const bool utf8 = hub_->getUTF8();
  // With the option given, mode 2 or 3 turns this request to a path of its own, while mode 1
  // leaves it on the shared one. Once cleared, useSharedPath_ stays 0, and login sees it right
  // after this call.
  if ((options & DS_LOGIN_OWN_WHEN_VALIDATING) != 0 && useSharedPath_ != 0 &&
      hub_->getValidateMode() > 1)
    useSharedPath_ = 0;
  BSS1_ReleaseLock(hub_->getLock());
  // Outside the hub's lock: a hub that does not answer holds this login only.
  int status = utf8 ? SetUtf8(shared->handle()) : DS_STATUS_NO_UTF8;
  // A lost connection is the shared path's: the hub drops it, and the login's reconnect
  // (or the next request) makes a new one.
  if (Reconnectable(status)) return failed(status);
  if (status == 0 && useSharedPath_ != 0) {
    // shared_ keeps the path alive for as long as path_, a plain copy of its handle, is in use.
    // The generation is the one read together with the path, which lets forgetIfStale notice a
    // replacement.
    shared_ = std::move(shared);
    path_ = shared_->handle();
    pathGeneration_ = generation;
    state_ = DS_PATH_READY;
  }
  return status;
}

// Logs on with the credentials in login_, so it must run before login wipes them.
int DS_SQLRequest::makeOwnPath() {
  RAS1_DECLARE("QOP");
  // A copy: another request's lost connection may drop the hub's text during the call.
  BSS1_GetLock(hub_->getLock());
  const std::unique_ptr<std::string> pathText =
      hub_->getPathSpecification() != nullptr
          ? std::make_unique<std::string>(hub_->getPathSpecification())
          : nullptr;
  const bool utf8 = hub_->getUTF8();
  BSS1_ReleaseLock(hub_->getLock());
  const std::string user = Field(login_.userId);
  // The password is shown as the fixed mask: neither its text nor its length.
  const std::string mask = qfn::MaskSecret(Field(login_.password));
  const std::string third = Field(login_.resource);
  int status =
      pathText != nullptr ? sql1cpth(pathText->c_str(), &login_, &path_) : DS_STATUS_NOT_LOCATED;
  if (status == 0) {
    // Set before UTF-8 is tried, so that a path which fails there is still known as one to
    // destroy. state_ becomes DS_PATH_READY only when both steps succeeded.
    ownPath_ = true;
    if (utf8) {
      status = SetUtf8(path_);
      RAS1_TRACE(RAS1_DETAIL, "Create Path Logon '%s' '%s' '%s'", user.c_str(), mask.c_str(),
                 third.c_str());
      if (status == 0) state_ = DS_PATH_READY;
    } else {
      status = DS_STATUS_NO_UTF8;
    }
  } else {
    path_ = {};
    RAS1_TRACE(RAS1_ERROR, "Create Path Error st=%d for '%s' '%s' '%s'", status, user.c_str(),
               mask.c_str(), third.c_str());
  }
  return failed(status);
}

// Makes at most two passes, the second only after a lost connection that made the hub drop its
// path text. Every way out of the loop reaches the wipe of login_, so one request object logs on
// with its credentials once.
int DS_SQLRequest::login(int options) {
  RAS1_DECLARE("QOP");
  if (hub_ == nullptr) return DS_STATUS_NOT_LOCATED;
  // The login waits for other requests' calls to the hub no longer than one call limit
  // in all.
  const auto started = std::chrono::steady_clock::now();
  const auto deadline = started + std::chrono::seconds(qlbreq::CallLimitSeconds());
  int status = 0;
  bool retried = false;
  for (;;) {
    // A second try fits in what is left of the first's call limit: each of its calls
    // ends by then (the smaller of two limits holds).
    std::optional<qrp::CallTimeLimit> rest;
    // The rest is rounded up and never below 1: 4.2 seconds left give a limit of 5, and none left
    // gives 1. The limit is local to the pass and ends with it.
    if (retried) {
      const auto left =
          std::chrono::ceil<std::chrono::seconds>(deadline - std::chrono::steady_clock::now());
      rest.emplace(static_cast<uint32_t>(left.count() > 0 ? left.count() : 1));
    }
    // A hub located on this pass gets no second try.
    const bool reconnect = HasPathText(hub_);
    std::shared_ptr<WSQL_SharedPath> shared;
    uint64_t generation = 0;
    bool adopted = false;
    status = awaitHub(deadline, &shared, &generation, &adopted);
    if (status == 0 && shared != nullptr) status = useSharedPath(options, shared, generation);
    // Tested after useSharedPath, which may just have cleared the flag.
    if (status == 0 && useSharedPath_ == 0) status = makeOwnPath();
    if (!reconnect || retried || status == 0) break;
    // Another request's contact failed, or is still at it: calling the hub again at once
    // would only make the calls one after another.
    if (adopted) {
      RAS1_TRACE(RAS1_ERROR, "Abandon re-connect to hub %s for status %d of another request",
                 hub_->getMalvoName(), status);
      break;
    }
    // Other errors, such as a refused logon, would only come again on a new connection.
    if (!Reconnectable(status)) {
      RAS1_TRACE(RAS1_ERROR, "Abandon re-connect to hub %s for %d", hub_->getMalvoName(), status);
      break;
    }
    // If the text is still known, the hub did not drop its path, and a second pass would not
    // locate the hub anew.
    if (HasPathText(hub_)) {
      RAS1_TRACE(RAS1_ERROR, "Abandon re-connect to hub %s for status %d", hub_->getMalvoName(),
                 status);
      break;
    }
    // A call that took the whole limit met a hub that does not answer, not one that went:
    // a second try would hold the caller as long again.
    if (std::chrono::steady_clock::now() - started >=
        std::chrono::seconds(qlbreq::CallLimitSeconds())) {
      RAS1_TRACE(RAS1_ERROR, "Abandon re-connect to hub %s for status %d after the call limit",
                 hub_->getMalvoName(), status);
      break;
    }
    RAS1_TRACE(RAS1_DETAIL, "Attempting re-connect to hub %s for status %d", hub_->getMalvoName(),
               status);
    retried = true;
  }
  // The caller's credentials are not kept past the logon.
  explicit_bzero(&login_, sizeof login_);
  return status;
}

// Needs a path from login. Each step runs only if those before it succeeded, and the first failing
// status is the one returned.
int DS_SQLRequest::create(uint32_t firstOption, const unsigned char* secondOption) {
  RAS1_DECLARE("QOP");
  forgetIfStale();
  if (state_ != DS_PATH_READY) return -1;
  RAS1_TRACE(RAS1_DETAIL, "SQL: ~%s~\n", sql_ != nullptr ? sql_ : "");
  int status = Current(path_) ? 0 : SQL1_STALE_HELD_HANDLE;
  if (status == 0)
    status = Prepare(SQL1_HandleWord(path_), As<SQL1_Path>(path_), sql_ != nullptr ? sql_ : "",
                     &statement_);
  if (status == 0)
    status = CreateRequest(SQL1_HandleWord(path_), As<SQL1_Path>(path_), &request_, 0, firstOption,
                           secondOption, 0, 1, &statement_, cursorTarget_, nullptr);
  // input_ and output_ are descriptors obtained from the request and the cursor, so they are set
  // to null wherever the request is destroyed.
  if (status == 0)
    status = sql1geti(SQL1_HandleWord(request_), As<SQL1_Request>(request_), &input_);
  if (status == 0) status = sql1geto(SQL1_HandleWord(cursor_), As<SQL1_Cursor>(cursor_), &output_);
  if (status == 0) {
    state_ = DS_CREATED;
    return 0;
  }
  RAS1_TRACE(RAS1_ERROR, "Error: unable to create request; rc = <%d>", status);
  // Undone in reverse order. On a shared path the state is still DS_PATH_READY and create may be
  // called again; a path of the request's own goes too, and a further create returns -1.
  if (Current(request_)) DestroyRequest(SQL1_HandleWord(request_), As<SQL1_Request>(request_));
  request_ = {};
  input_ = output_ = nullptr;
  dropStatement();
  failed(status);
  if (ownPath_) {
    dropOwnPath();
    state_ = DS_NO_PATH;
  }
  return status;
}

// Success leads to DS_OPEN. A failure destroys the request, so that input values set before are
// gone and create is needed again, or, where the path was the request's own, a new path first.
int DS_SQLRequest::open() {
  RAS1_DECLARE("QOP");
  forgetIfStale();
  if (state_ != DS_CREATED) return -1;
  int status = Current(request_) ? Open(SQL1_HandleWord(request_), As<SQL1_Request>(request_))
                                 : SQL1_STALE_HELD_HANDLE;
  if (status == 0) {
    state_ = DS_OPEN;
    return 0;
  }
  RAS1_TRACE(RAS1_ERROR, "SQL <%s> open failed. %d", sql_ != nullptr ? sql_ : "", status);
  if (Current(request_)) DestroyRequest(SQL1_HandleWord(request_), As<SQL1_Request>(request_));
  request_ = {};
  input_ = output_ = nullptr;
  state_ = DS_PATH_READY;
  failed(status);
  if (ownPath_) {
    dropOwnPath();
    state_ = DS_NO_PATH;
  }
  return status;
}

int DS_SQLRequest::close() {
  forgetIfStale();
  if (state_ != DS_OPEN) return -1;
  const int status = Current(request_)
                         ? Close(SQL1_HandleWord(request_), As<SQL1_Request>(request_))
                         : SQL1_STALE_HELD_HANDLE;
  // Set whatever Close returned, so the request can be opened again with new input values, or
  // dropped.
  state_ = DS_CREATED;
  return failed(status);
}

// Only a closed request can be dropped; the path stays ready for another create.
int DS_SQLRequest::drop() {
  forgetIfStale();
  if (state_ != DS_CREATED) return -1;
  const int status = Current(request_)
                         ? DestroyRequest(SQL1_HandleWord(request_), As<SQL1_Request>(request_))
                         : SQL1_STALE_HELD_HANDLE;
  request_ = {};
  input_ = output_ = nullptr;
  state_ = DS_PATH_READY;
  return failed(status);
}

// Gives the entry for an input value, reset so that a shorter new value leaves nothing of the old
// one behind. Null if the request is not in DS_CREATED or the index is outside 0 to sqln - 1.
SQL1_Sqlvar* DS_SQLRequest::cleanInputValue(int index) {
  if (state_ != DS_CREATED || input_ == nullptr || index < 0 || index >= input_->header.sqln)
    return nullptr;
  SQL1_Sqlvar* entry = &input_->sqlvar[index];
  const size_t length = std::min<size_t>(entry->sqllen, entry->columnLength);
  // Character entries are filled with blanks, others with zeros: "AB" put into a CHAR entry of 8
  // ends up followed by six blanks. VARCHAR needs no filling, as its sqllen tells how many bytes
  // count.
  if (entry->sqldata != nullptr && entry->sqltype != SQL1_TYPE_VARCHAR)
    std::memset(entry->sqldata,
                entry->sqltype == SQL1_TYPE_CHAR || entry->sqltype == SQL1_TYPE_UTF8_CHAR ? ' ' : 0,
                length);
  return entry;
}

// Copies the bytes as they are, whatever the entry's type, and makes their number the entry's
// length. 12 bytes for a column of 8 are cut to 8.
int DS_SQLRequest::setInputValue(int index, const void* bytes, int length) {
  SQL1_Sqlvar* entry = cleanInputValue(index);
  if (entry == nullptr || entry->sqldata == nullptr || bytes == nullptr || length < 0) return -1;
  const uint16_t copied = static_cast<uint16_t>(std::min<int>(length, entry->columnLength));
  std::memcpy(entry->sqldata, bytes, copied);
  entry->sqllen = copied;
  return 0;
}

// Stores text by the entry's type: character types take it as it is, cut to the column, and the
// others convert it first. A length of -1 means that the text ends with a null; any other negative
// length counts as 0.
int DS_SQLRequest::setInputValue(int index, const char* text, int length) {
  SQL1_Sqlvar* entry = cleanInputValue(index);
  if (entry == nullptr || entry->sqldata == nullptr || text == nullptr) return -1;
  const bool whole = length == -1;
  size_t n = whole ? std::strlen(text) : static_cast<size_t>(std::max(length, 0));
  n = std::min<size_t>(n, entry->columnLength);
  unsigned char* data = entry->sqldata;
  // A converted value must fit the entry's room.
  auto store = [&](const void* value, size_t size) {
    if (entry->columnLength < size) return -1;
    std::memcpy(data, value, size);
    return 0;
  };
  switch (entry->sqltype) {
    case SQL1_TYPE_VARCHAR:
    case SQL1_TYPE_UTF8_VARCHAR:
      std::memcpy(data, text, n);
      entry->sqllen = static_cast<uint16_t>(n);
      return 0;
    case SQL1_TYPE_CHAR:
    case SQL1_TYPE_UTF8_CHAR:
      // sqllen stays as it was: the rest of the entry already holds the blanks from
      // cleanInputValue.
      std::memcpy(data, text, n);
      return 0;
    default:
      break;
  }
  // The conversions below read up to a terminating null, which only a text given with length -1 is
  // known to have.
  if (!whole) return -1;
  switch (entry->sqltype) {
    case 500: {
      // "31" and "0x1F" both store 31, "010" stores 8, and a text with no leading number stores 0.
      const auto value = static_cast<int16_t>(Number(text));
      return store(&value, sizeof value);
    }
    case 2: {
      const auto value = static_cast<uint16_t>(Number(text));
      return store(&value, sizeof value);
    }
    case 496: {
      const auto value = static_cast<int32_t>(Number(text));
      return store(&value, sizeof value);
    }
    case 1006: {
      const auto value = static_cast<uint32_t>(Number(text));
      return store(&value, sizeof value);
    }
    case 480:
    case 1000: {
      const double value = std::strtod(text, nullptr);
      return store(&value, sizeof value);
    }
    case 1008:
      // Hexadecimal text becomes a binary value of the column's size, in the machine's byte order:
      // "0x1F" in a column of 1 is the single byte 31. Text without the prefix, and columns of 3
      // or of more than 4 bytes, take the plain copy below.
      if (std::strlen(text) >= 3 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X') &&
          entry->columnLength <= 4) {
        const auto value = static_cast<uint32_t>(std::strtoul(text + 2, nullptr, 16));
        switch (entry->columnLength) {
          case 1: {
            const auto byte = static_cast<uint8_t>(value);
            return store(&byte, 1);
          }
          case 2: {
            const auto half = static_cast<uint16_t>(value);
            return store(&half, 2);
          }
          case 4:
            return store(&value, 4);
          default:
            break;
        }
      }
      [[fallthrough]];
    default:
      std::memcpy(data, text, n);
      return 0;
  }
}

// Takes no other type than 496, and converts nothing. The entry is reset before its type is looked
// at, so a refused call can leave it cleared.
int DS_SQLRequest::setInputValue(int index, int32_t value) {
  SQL1_Sqlvar* entry = cleanInputValue(index);
  if (entry == nullptr || entry->sqldata == nullptr || entry->sqltype != 496 ||
      entry->columnLength < sizeof value)
    return -1;
  std::memcpy(entry->sqldata, &value, sizeof value);
  return 0;
}

// When open fails there is nothing to close. After success the request is back in DS_CREATED and
// can be executed again with new values.
int DS_SQLTransaction::executeTransaction() {
  if (int status = open(); status != 0) return status;
  return close();
}

int DS_SQLSelect::fetch() {
  forgetIfStale();
  if (state_ != DS_OPEN) return -1;
  const int status = Current(cursor_) ? Fetch(SQL1_HandleWord(cursor_), As<SQL1_Cursor>(cursor_))
                                      : SQL1_STALE_HELD_HANDLE;
  // The end of the rows is returned to the caller but is no failure of the path, so the hub is not
  // told.
  if (status != 0 && status != SQL1_NO_MORE_DATA) failed(status);
  return status;
}

// Copies one column of the row last fetched. target must have room for the entry's sqllen bytes,
// and no terminator is added. An entry without data leaves target unchanged and still returns 0.
int DS_SQLSelect::fetch(int column, void* target) {
  if (state_ != DS_OPEN || output_ == nullptr || target == nullptr || column < 0 ||
      column >= output_->header.sqld)
    return -1;
  const SQL1_Sqlvar& entry = output_->sqlvar[column];
  if (entry.sqldata != nullptr) std::memcpy(target, entry.sqldata, entry.sqllen);
  return 0;
}
