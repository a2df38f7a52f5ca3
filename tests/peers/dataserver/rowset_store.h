// The answers the double gives for rowsets, from an SQLite file opened read-only: table
// rowsets(id INTEGER, statement TEXT) names, for each rowset id, the query whose columns
// and rows the rowset has.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "body_codec.h"
#include "hub_dialect.h"
#include "prepared_statements.h"

namespace dsdouble {

struct StoredColumn {
  std::string name;
  uint32_t length;  // the longest value, at least 1
};

using StoredRow = std::vector<std::optional<std::string>>;

// What one run of a rowset's query gave: its columns and rows, and whether it ran to its
// end (false for a rowset neither made nor in the file, or a query that fails).
struct RowsetRows {
  bool known = false;
  std::vector<StoredColumn> columns;
  std::vector<StoredRow> rows;
};

class RowsetStore {
 public:
  // writable: the file takes the statements that change it (an insert runs when its
  // markers are bound, not when it is described).
  explicit RowsetStore(const std::string& path, bool writable = false);
  ~RowsetStore();
  RowsetStore(const RowsetStore&) = delete;
  RowsetStore& operator=(const RowsetStore&) = delete;
  bool ok() const { return db_ != nullptr; }
  // The hub-dialect mode: statements run as the dialect rewrites them, the file is also
  // the schemas Y7SRV and SYSTEM (the hub's own tables and its system tables) and those
  // of `schemas` (the applications' tables, KX1.CPU and the like), at_node()
  // answers the first name of the running statement's AT list (empty without one), and
  // each statement a request is made with is reported through `record`: "SQL <text>",
  // then "RECORD <match>" for each match of the dialect's record rules. False when the
  // schemas cannot be attached.
  bool UseDialect(const HubDialect* dialect, const std::vector<std::string>& schemas,
                  std::function<void(const std::string&)> record);
  // False when the rowset is neither made by a request nor in the file, or its query
  // fails.
  bool Read(uint32_t rowset, std::vector<StoredColumn>* columns, std::vector<StoredRow>* rows);
  // The rows of the rowset as Read gives them, for the operations of a request: as a
  // server describes and sends the result it opened, those of one request (its
  // creation's description, column count and list, begin retrieval, the first row buffer)
  // take one run of the query, the run made since the request was made or last sampled.
  // A request's first sample with the values it was described with takes the run of its
  // creation; every later sample runs the query again, and so does a statement of the
  // double's that changed the file. A statement that changes the file runs every time.
  // Read always runs the query.
  std::shared_ptr<const RowsetRows> Rows(uint32_t rowset);
  // The rowset of a request's statement: the file's rowset of that text, else one of its
  // own, from 100 on, a new one for each request (so requests of one text have their own
  // input values and positions); at most kMadeRowsets of them at a time, after which 0.
  uint32_t Make(const std::string& statement);
  // The first row the next row buffer of the rowset begins with.
  uint32_t& Position(uint32_t rowset);
  // The rows for a row buffer from `position` on: from the first row they are those Rows
  // gives, further on the rows of that run are used (those of one rowset are kept), so
  // that a long rowset is not read again for every buffer. The pointers stay good until
  // the next call; calls come one at a time, as the double's calls do.
  bool ReadForBuffer(uint32_t rowset, uint32_t position, const std::vector<StoredColumn>** columns,
                     const std::vector<StoredRow>** rows);

  // Input values: a rowset's query has its parameter markers bound to the values of its
  // last sample, in order (unbound markers are null).
  // Whether the rowset's statement changes the file (an insert, update or delete).
  bool Changes(uint32_t rowset);
  int Markers(uint32_t rowset);
  void Bind(uint32_t rowset, std::vector<std::string> values);
  // A request's id, the first kFirstRequest, and the rowsets it was made with; at most
  // kMadeRowsets requests at a time, after which 0.
  uint32_t MakeRequest(std::vector<uint32_t> rowsets);
  std::vector<uint32_t> RowsetsOf(uint32_t request);
  // The first rowset of the request made last (0 before any).
  uint32_t FirstRowsetOfLastRequest();
  // A destroyed request: it and the rowsets made for it are forgotten, so that a client
  // making and destroying requests for as long as it runs never meets the limit.
  void ForgetRequest(uint32_t request);

  static constexpr size_t kMadeRowsets = 4096;
  static constexpr uint32_t kFirstMadeRowset = 100;
  static constexpr uint32_t kFirstRequest = 0x52;

 private:
  bool Text(uint32_t rowset, std::string* text);
  // The text as SQLite runs it; sets the AT list at_node() answers from.
  const std::string& Runnable(const std::string& text);
  // What the dialect makes of a statement's text, worked out once a text.
  struct Rewritten {
    std::string runnable;
    std::string atNode;
    std::vector<std::string> records;
  };
  const Rewritten& RewriteOf(const std::string& text);
  static constexpr size_t kRewrittenKept = 256;
  // opened: the run of an open request, taken again while it holds.
  std::shared_ptr<const RowsetRows> Run(uint32_t rowset, bool opened);
  static void AtNode(sqlite3_context* context, int, sqlite3_value**);
  sqlite3* db_ = nullptr;
  // The rowsets' queries, and apart from them the double's own few look-ups (which thus
  // never drop a query in use).
  std::unique_ptr<PreparedStatements> queries_;
  std::unique_ptr<PreparedStatements> lookups_;
  std::unordered_map<std::string, Rewritten> rewritten_;
  // The last run of a read-only query, and what it ran with.
  struct LastRun {
    uint32_t rowset = 0;
    std::string text;  // as sent: the dialect's AT list is not in the text SQLite runs
    std::vector<std::string> values;
    uint64_t writes = 0;
    bool opensOnSample = false;  // a run of the request's creation, not yet sampled
    std::shared_ptr<const RowsetRows> rows;
  };
  LastRun lastRun_;
  uint32_t justMade_ = 0;  // the rowset made last, until it is sampled
  uint64_t writes_ = 0;    // statements run that change the file
  const HubDialect* dialect_ = nullptr;
  std::function<void(const std::string&)> record_;
  std::string atNode_;
  std::mutex lock_;  // the maps
  std::map<uint32_t, std::string> madeText_;
  std::map<uint32_t, uint32_t> positions_;
  std::map<uint32_t, std::vector<std::string>> bindings_;
  std::map<uint32_t, std::vector<uint32_t>> requests_;
  uint32_t lastFirstRowset_ = 0;
  // The ids the next made rowset and request get: never one given before.
  uint32_t nextRowset_ = kFirstMadeRowset;
  uint32_t nextRequest_ = kFirstRequest;
  // The last run of a row buffer's query.
  uint32_t keptRowset_ = 0;
  bool writable_ = false;
  std::set<uint32_t> ranWrites_;  // statements without markers that changed the file
  std::shared_ptr<const RowsetRows> kept_;
};

// The three layouts of a row buffer, in the sender's byte order and character set:
// - length-prefixed: i32 row count, then per row and column an i32 length and the
//   characters (a null value has length 0);
// - plain variable rows: a 16-byte header (i32 -1, u16 flags 0, i16 row count, i16 row
//   length, 6 zero bytes), then rows of the columns side by side, each as wide as its
//   longest value (ColumnOffset), values padded with blanks;
// - offset-indexed rows: the header with flag bit 15, then per row column count + 1 u16
//   offsets from the row's start (the last the row's length), each column an i16 length
//   and its characters.
enum class RowLayout : int { kLengthPrefixed, kPlain, kOffsetIndexed };
std::vector<uint8_t> RowBuffer(const std::vector<StoredColumn>& columns,
                               const std::vector<StoredRow>& rows, RowLayout layout, Sender sender);
// How many rows from `first` on fit a buffer of `capacity` bytes (at least one).
size_t RowsFitting(const std::vector<StoredColumn>& columns, const std::vector<StoredRow>& rows,
                   size_t first, RowLayout layout, size_t capacity);
// Where column i lies in a plain variable row.
uint32_t ColumnOffset(const std::vector<StoredColumn>& columns, size_t i);

}  // namespace dsdouble
