// The data-manager stand-in's requests and rowsets: path entry 4 prepares each statement
// of the statement block on the path's SQLite connection and describes its variables in
// packed 40-byte entries; a sample runs the statements with the packed input values and
// keeps each statement's rows as its rowset, which the get-row entry hands out one by one.
#include <sqlite3.h>

#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "data_manager.h"
#include "data_manager_objects.h"
#include "packed_area.h"
#include "qlbcore/access_plan.h"
#include "qlbcore/notify.h"
#include "qlbcore/request.h"
#include "qrp/qrp.h"

namespace datamanager {
namespace {

constexpr uint16_t kText = 452;         // fixed character string
constexpr uint16_t kNational = 1022;    // fixed national-language string, in UTF-8
constexpr uint16_t kColumnLength = 64;  // every column and marker of this server
// A creation asking for 17 statements is refused with 1 before its statement block is read.
constexpr uint32_t kMaxStatements = 16;

using Row = std::vector<std::optional<std::string>>;

using packed::WireEntry;

// A packed area as a big-endian EBCDIC server sends it; the remote requester's side
// converts it on arrival with the request base's converter of received areas (the code
// that meets such a server's bytes), from the partner representation its path keeps.
// False when that converter refused it.
bool OverTheWire(const std::vector<WireEntry>& entries, bool withValues, uint32_t partner,
                 std::vector<unsigned char>* area) {
  *area = packed::BigEndianEbcdicArea(entries, withValues);
  // The conversion is done in place, so after a true result callers read lengths and offsets from
  // the area with plain native copies.
  return SQL1_TranslateSqlda(partner, area->data(), static_cast<uint32_t>(area->size())) == 0;
}

struct Request;

// One statement with the rows of its latest sample. The header and the buffer count stay in front
// because the requester reads them by position; the members after them are private to this side.
struct Rowset {
  ObjectHeader header;
  int32_t bufferCount = 0;  // read by the requester: buffers of rows held
  Request* request;
  // Kept because creation finalises its prepared statement; each sample prepares this text again.
  std::string statement;
  int columns = 0;
  int markers = 0;
  // A column without a value is SQL NULL, which stays distinct from an empty string.
  std::vector<Row> rows;
  // Index of the row the next get-row hands out; equal to the number of rows once all are read.
  size_t next = 0;
};

// Owns its rowsets through plain pointers. Deleting a request does not delete them, so Destroy and
// the failing paths of a creation do it by hand.
struct Request {
  ObjectHeader header;
  uint32_t rowsWithNotification = 0;  // read by the requester: rows came with the notification
  PathObject* path;
  std::vector<Rowset*> rowsets;
  // Borrowed from the requester, not copied at creation, so it must stay readable for as long as
  // samples are taken.
  unsigned char* notification;
  std::thread notifier;  // tells an asynchronous request that its sample is done
  // Must run before the thread object is assigned again or destroyed, because std::thread ends the
  // process if it is still joinable then. It does nothing for a request that never started a
  // notifier.
  void JoinNotifier() {
    if (notifier.joinable()) notifier.join();
  }
};

constexpr int kNotificationBlock = 117;

// As the remote requester's notify server does: from a thread of its own, with its own
// copy of the request's notification block.
void Notify(Request* request, int32_t status) {
  int32_t kind = 0;
  std::memcpy(&kind, request->notification, 4);
  // A block of kind 1 gets no notification, so no thread is started for it.
  if (kind == 1) return;
  // Copied before the thread starts, so the thread does not depend on the caller's block, which
  // may change or go away meanwhile.
  std::vector<unsigned char> copy(request->notification,
                                  request->notification + kNotificationBlock);
  // The sampling call can return before or after sql1lnr has answered. Destroying or sampling the
  // request again joins the thread, so by then the answer is recorded.
  request->notifier = std::thread([copy, status] {
    const int32_t answer = sql1lnr(copy.data(), status);
    DataManager::Instance().RecordNotifyAnswer(answer);
  });
}

// Requests and rowsets draw from one sequence that runs from 1 to 30000 and then starts over:
// 30000 % 30000 + 1 is 1. It therefore never gives 0, nor the -1 that Destroy writes into a
// header.
int16_t NextNumber() {
  static std::mutex lock;
  static int16_t counter = 0;
  std::lock_guard<std::mutex> guard(lock);
  counter = static_cast<int16_t>(counter % 30000 + 1);
  return counter;
}

// Writes one entry in native byte order. Clearing it first leaves the value offset and the unused
// name bytes zero; a null name, as markers have, gives name length 0, and a longer name is cut to
// the entry's name field.
void PutDescription(unsigned char* entry, const char* name, bool national) {
  std::memset(entry, 0, packed::kEntrySize);
  const uint16_t type = national ? kNational : kText;
  const uint16_t length = kColumnLength;
  std::memcpy(entry + packed::kType, &type, 2);
  std::memcpy(entry + packed::kLength, &length, 2);
  const uint16_t nameLength = static_cast<uint16_t>(
      name != nullptr ? std::min<size_t>(std::strlen(name), packed::kNameSize) : 0);
  std::memcpy(entry + packed::kNameLength, &nameLength, 2);
  if (nameLength > 0) std::memcpy(entry + packed::kName, name, nameLength);
}

// The packed input values, one text per entry in use.
std::vector<std::string> InputValues(const unsigned char* area, uint32_t size) {
  std::vector<std::string> values;
  if (area == nullptr || size < packed::kHeaderSize) return values;
  uint32_t start = 0;
  uint16_t inUse = 0;
  std::memcpy(&start, area + packed::kTotalLength, 4);
  std::memcpy(&inUse, area + packed::kEntriesInUse, 2);
  // Stops at the first entry that does not fit in the area and returns the values read so far, so
  // the result can be shorter than the count in use.
  for (uint16_t i = 0; i < inUse; ++i) {
    const unsigned char* entry = area + packed::kHeaderSize + i * packed::kEntrySize;
    if (entry + packed::kEntrySize > area + size) break;
    uint16_t length = 0;
    uint32_t offset = 0;
    std::memcpy(&length, entry + packed::kLength, 2);
    std::memcpy(&offset, entry + packed::kOffset, 4);
    // The area's total length is also where the values begin. With start 100, offset 8 and length
    // 5 the value ends at 113, which must not exceed the size. The 64-bit sum keeps a large offset
    // from wrapping round and passing.
    if (static_cast<uint64_t>(start) + offset + length > size) break;
    values.emplace_back(reinterpret_cast<const char*>(area) + start + offset, length);
  }
  return values;
}

}  // namespace

struct RequestEntries {
  // Joins the notifier first, since the thread object goes with the request. It must not be called
  // from the notifier thread itself, which would then wait for its own end.
  static int32_t Destroy(uint32_t, Request* request) {
    if (request == nullptr) return 1001;
    request->JoinNotifier();
    for (Rowset* rowset : request->rowsets) {
      rowset->header.number = -1;
      delete rowset;
    }
    request->header.number = -1;
    delete request;
    DataManager::Instance().Count(&DataManager::requestsDestroyed_);
    return 0;
  }
  static int32_t AccessRowsets(uint32_t, Request*) {
    DataManager::Instance().Count(&DataManager::rowsetAccesses_);
    return 0;
  }
  // Drops the rows but keeps each statement with its column and marker counts, so the request can
  // be sampled again.
  static int32_t ReleaseRowsets(uint32_t, Request* request) {
    for (Rowset* rowset : request->rowsets) {
      rowset->rows.clear();
      rowset->next = 0;
      rowset->bufferCount = 0;
    }
    request->rowsWithNotification = 0;
    DataManager::Instance().Count(&DataManager::rowsetReleases_);
    return 0;
  }
  // Runs every statement to its end and holds all rows in memory, so later get-rows do not touch
  // SQLite. The first statement that fails ends the sample with 8, and no notification is sent.
  static int32_t TakeSample(uint32_t, Request* request, uint32_t option, uint32_t,
                            const unsigned char* inputArea, uint32_t size, uint32_t) {
    DataManager::Instance().RecordSample(option);
    request->JoinNotifier();
    const std::vector<std::string> values = InputValues(inputArea, size);
    // Counts input values across all statements. If the first has two markers and the second has
    // one, the second takes values[2].
    size_t used = 0;
    for (Rowset* rowset : request->rowsets) {
      rowset->rows.clear();
      rowset->next = 0;
      sqlite3_stmt* statement = nullptr;
      if (sqlite3_prepare_v2(request->path->database, rowset->statement.c_str(), -1, &statement,
                             nullptr) != SQLITE_OK)
        return 8;
      // SQLite numbers markers from 1. A marker for which no value arrived stays unbound, which
      // SQLite treats as NULL.
      for (int m = 1; m <= rowset->markers; ++m, ++used)
        if (used < values.size())
          sqlite3_bind_text(statement, m, values[used].data(),
                            static_cast<int>(values[used].size()), SQLITE_TRANSIENT);
      int step = 0;
      while ((step = sqlite3_step(statement)) == SQLITE_ROW) {
        Row row;
        for (int c = 0; c < rowset->columns; ++c) {
          // Fetched before the byte count, so that sqlite3_column_bytes gives the length of this
          // text form; the length keeps any zero bytes inside the value.
          const unsigned char* text = sqlite3_column_text(statement, c);
          if (text == nullptr)
            row.emplace_back(std::nullopt);
          else
            row.emplace_back(std::string(reinterpret_cast<const char*>(text),
                                         sqlite3_column_bytes(statement, c)));
        }
        rowset->rows.push_back(std::move(row));
      }
      // Finalised before the result is judged, so the statement is released whether the run ended
      // well or not.
      sqlite3_finalize(statement);
      if (step != SQLITE_DONE) return 8;
      rowset->bufferCount = DataManager::Instance().RowsetBuffers(rowset->rows.size());
    }
    int32_t kind = 0;
    std::memcpy(&kind, request->notification, 4);
    // Set before Notify, because the notifier thread may lead the requester to look at it at once.
    // For kind 1 it is 0 whatever the settings say.
    request->rowsWithNotification =
        kind != 1 && DataManager::Instance().RowsComeWithNotification(option);
    Notify(request, 0);
    return 0;
  }
};

// Request attributes of this server: code c below 99 reads as 1000 + c; what is set is
// recorded.
struct AttributeEntries {
  // Code 20 reads as 1020. Codes 9 to 12, and those from 99 up, keep the value the caller passed
  // in.
  static int32_t Get(uint32_t, Request*, SQL1_AttributeList* list, uint32_t, uint32_t) {
    for (int32_t i = 0; i < list->count; ++i)
      if (list->pairs[i].code < 9 || (list->pairs[i].code > 12 && list->pairs[i].code < 99))
        list->pairs[i].value = 1000 + list->pairs[i].code;
    return 0;
  }
  static int32_t Set(uint32_t, Request*, SQL1_AttributeList* list, uint32_t, uint32_t) {
    for (int32_t i = 0; i < list->count; ++i)
      DataManager::Instance().RecordAttribute(list->pairs[i].code, list->pairs[i].value);
    return 0;
  }
};

struct RowsetEntries {
  // Fills five words. The row count is that of the whole sample, however many rows have been read
  // already.
  static int32_t Query(uint32_t, Rowset* rowset, uint32_t* info) {
    info[0] = static_cast<uint32_t>(rowset->columns);
    info[1] = static_cast<uint32_t>(rowset->rows.size());
    info[2] = info[3] = info[4] = 0;
    return 0;
  }
  // Hands out one row into the caller's variables. Returns 514 when no row is left, 8 when the
  // wire conversion is refused and 1022 when a national value cannot be translated.
  static int32_t GetRow(uint32_t, Rowset* rowset, SQL1_Request* request, SQL1_Sqlda* area) {
    // Comes before the cursor is looked at, so a held fetch has not yet taken a row.
    DataManager::Instance().PassFetchHold();
    if (rowset->next >= rowset->rows.size()) return 514;
    // The cursor moves before any conversion, so a row that fails to convert is not handed out by
    // the next call.
    const Row& row = rowset->rows[rowset->next++];
    std::vector<std::string> values;
    // NULL becomes an empty text here; the indicator is later set from the row itself.
    for (int c = 0; c < rowset->columns; ++c) values.push_back(row[c].value_or(""));
    if (DataManager::Instance().BigEndianEbcdic()) {
      // The row travels in the server's form and is converted on arrival.
      std::vector<WireEntry> wire;
      for (int c = 0; c < rowset->columns; ++c)
        wire.push_back(WireEntry{kText, 0, "", values[static_cast<size_t>(c)]});
      // Hides the parameter of the same name inside this block; after the block, area is the
      // caller's again.
      std::vector<unsigned char> area;
      if (!OverTheWire(wire, true, rowset->request->path->partnerRepresentation, &area)) return 8;
      uint32_t start = 0;
      std::memcpy(&start, area.data() + packed::kTotalLength, 4);
      for (int c = 0; c < rowset->columns; ++c) {
        const unsigned char* entry = area.data() + packed::kHeaderSize + c * packed::kEntrySize;
        uint16_t length = 0;
        uint32_t offset = 0;
        std::memcpy(&length, entry + packed::kLength, 2);
        std::memcpy(&offset, entry + packed::kOffset, 4);
        values[static_cast<size_t>(c)].assign(
            reinterpret_cast<const char*>(area.data()) + start + offset, length);
      }
    }
    // National values leave this server in UTF-8 and reach the caller in the request's
    // code page once its conversion is set up.
    const bool convert = (request->stateFlags & SQL1_REQ_NLS_CONVERSION) != 0 &&
                         (request->stateFlags & SQL1_REQ_NLS_PASSTHRU) == 0 &&
                         request->codePage > 0 && request->codePage != 1208;
    // The smaller of the two counts rules: columns beyond the caller's variables are dropped, and
    // variables beyond the row's columns are left untouched.
    for (int c = 0; c < rowset->columns && c < area->header.sqld; ++c) {
      SQL1_Sqlvar& var = area->sqlvar[c];
      std::string value = values[static_cast<size_t>(c)];
      // Clears the lowest bit, which marks a nullable type, so 1014 and 1015 are handled alike.
      const uint16_t base = var.sqltype & ~1u;
      if (convert && base == 1014 && !value.empty()) {
        std::string translated(var.columnLength, '\0');
        int32_t consumed = 0, status = 0;
        const int32_t length = NLS2_TranslateString(
            static_cast<uint32_t>(request->codePage), translated.data(), var.columnLength, 1208,
            value.data(), static_cast<int32_t>(value.size()), &consumed, 0, &status);
        if (status > 0 || length < 0) return 1022;
        translated.resize(static_cast<size_t>(length));
        value = translated;
      }
      // A value of 70 bytes for a 64-byte variable is cut to 64 without any sign to the caller. A
      // shorter one is not padded; its size is told through sqllen. The variable's buffer must
      // hold columnLength bytes.
      const size_t length = std::min<size_t>(value.size(), var.columnLength);
      std::memcpy(var.sqldata, value.data(), length);
      var.sqllen = static_cast<uint16_t>(length);
      // Without an indicator the caller cannot tell NULL from an empty value, as both give length
      // 0.
      if (var.sqlind != nullptr) *var.sqlind = row[c].has_value() ? 0 : -1;
    }
    return 0;
  }
  static int32_t Ready(uint32_t, Rowset*) { return 0; }
  // Keeps the rows, so they can be read again from the first without a new sample.
  static int32_t ResetRows(uint32_t, Rowset* rowset) {
    rowset->next = 0;
    return 0;
  }
  // With 5 rows and the cursor at 3, skipping 4 stops at 5, and the next get-row answers 514.
  static int32_t SkipRows(uint32_t, Rowset* rowset, int32_t rows) {
    rowset->next = std::min(rowset->rows.size(), rowset->next + static_cast<size_t>(rows));
    return 0;
  }
};

namespace {

// The position in the table is the contract with the requester: 1 destroys, 2 accesses, 3
// releases, 4 samples, 10 and 11 read and set attributes. The casts drop the signatures, so the
// compiler does not notice when a routine's parameters differ from those of the call. The statics
// outlive every request that points to them.
const VectorDescriptor* RequestVector() {
  static const Entry entries[12] = {nullptr,
                                    reinterpret_cast<Entry>(&RequestEntries::Destroy),
                                    reinterpret_cast<Entry>(&RequestEntries::AccessRowsets),
                                    reinterpret_cast<Entry>(&RequestEntries::ReleaseRowsets),
                                    reinterpret_cast<Entry>(&RequestEntries::TakeSample),
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    reinterpret_cast<Entry>(&AttributeEntries::Get),
                                    reinterpret_cast<Entry>(&AttributeEntries::Set)};
  static const Vector vector = {12, entries};
  static const VectorDescriptor descriptor = {1, &vector};
  return &descriptor;
}

// Reset sits at 13 and skip at 14. The last two of the 17 entries have no initialiser and are
// therefore null, like the other places this server does not fill.
const VectorDescriptor* RowsetVector() {
  static const Entry entries[17] = {nullptr,
                                    reinterpret_cast<Entry>(&RowsetEntries::Query),
                                    reinterpret_cast<Entry>(&RowsetEntries::GetRow),
                                    reinterpret_cast<Entry>(&RowsetEntries::Ready),
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    nullptr,
                                    reinterpret_cast<Entry>(&RowsetEntries::ResetRows),
                                    reinterpret_cast<Entry>(&RowsetEntries::SkipRows)};
  static const Vector vector = {17, entries};
  static const VectorDescriptor descriptor = {1, &vector};
  return &descriptor;
}

}  // namespace

// Prepares each statement once to learn its markers and columns, describes them in the variable
// set and makes a rowset for each. Returns 1 for bad arguments, 8 for a statement SQLite refuses
// or a failed conversion, and 1004 for lack of room. The request handle is written on success,
// while rowset handles are filled along the way, so they count for nothing after a failure.
int32_t CreateRequestAtServer(uint32_t, PathObject* path, Handle* made, uint32_t count,
                              Handle* rowsets, uint32_t option, uint32_t interval,
                              unsigned char* notification, uint32_t extra,
                              SQL1_BufferDescriptor* first, SQL1_VariableSet* set,
                              SQL1_BufferDescriptor*, SQL1_AttributeList*, uint32_t*) {
  // Recorded before the checks, so refused creations appear among the calls too.
  DataManager::Instance().RecordRequest(count, option, interval, extra);
  if (path == nullptr || made == nullptr || count == 0 || count > kMaxStatements) return 1;
  const auto* block = static_cast<const char*>(first[0].address);
  uint32_t total = 0;
  std::memcpy(&total, block, 4);
  auto request = std::make_unique<Request>();
  request->path = path;
  request->notification = notification;
  std::memcpy(request->header.eyeCatcher, "DREQ", 4);
  request->header.number = NextNumber();
  request->header.vector = RequestVector();
  const char* text = block + 4;
  const bool national = DataManager::Instance().National();
  uint32_t inputs = 0;
  uint32_t outputs = 0;
  // The set declares the descriptions const, yet this side is the one that fills them.
  auto* inputDescriptions = const_cast<unsigned char*>(set->inputDescriptions);
  auto* outputDescriptions = const_cast<unsigned char*>(set->outputDescriptions);
  for (uint32_t s = 0; s < count; ++s) {
    auto rowset = std::make_unique<Rowset>();
    rowset->statement = text;
    // The texts lie back to back, each ended by a zero byte: after the 8 characters of "SELECT 1"
    // the next begins 9 bytes on.
    text += rowset->statement.size() + 1;
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(path->database, rowset->statement.c_str(), -1, &statement, nullptr) !=
        SQLITE_OK) {
      // Frees the rowsets of the earlier statements; the current one and the request itself are
      // freed by their unique_ptr.
      for (Rowset* made : request->rowsets) delete made;
      return 8;
    }
    rowset->markers = sqlite3_bind_parameter_count(statement);
    rowset->columns = sqlite3_column_count(statement);
    // A statement without columns still takes one output place, although its output count is 0.
    // With 3 columns, then none, then 2, the descriptions start at places 0, 3 and 4, and 6 places
    // are used.
    const uint32_t places = rowset->columns > 0 ? rowset->columns : 1;
    // Checked before any description of this statement is written, so the requester's arrays are
    // not overrun.
    if (inputs + rowset->markers > set->inputCapacity || outputs + places > set->outputCapacity) {
      sqlite3_finalize(statement);
      for (Rowset* made : request->rowsets) delete made;
      return 1004;  // more than the requester has room for
    }
    // Marker descriptions run on without gaps over all statements, in the order in which
    // TakeSample uses up the input values.
    for (int m = 0; m < rowset->markers; ++m)
      PutDescription(inputDescriptions + (inputs++) * packed::kEntrySize, nullptr, national);
    for (int c = 0; c < rowset->columns; ++c)
      PutDescription(outputDescriptions + (outputs + c) * packed::kEntrySize,
                     sqlite3_column_name(statement, c), national);
    outputs += places;
    set->outputCounts[s] = static_cast<uint32_t>(rowset->columns);
    // Finalised after the descriptions are written, because the column names belong to the
    // prepared statement.
    sqlite3_finalize(statement);
    std::memcpy(rowset->header.eyeCatcher, "DRWS", 4);
    rowset->header.number = NextNumber();
    rowset->header.vector = RowsetVector();
    rowset->request = request.get();
    rowsets[s] = Handle{rowset->header.number, 0, rowset.get()};
    // From here the request's list owns the rowset; the address in the handle stays the same.
    request->rowsets.push_back(rowset.release());
  }
  set->inputCount = inputs;
  if (DataManager::Instance().BigEndianEbcdic()) {
    // The descriptions travel in the server's form and are converted on arrival.
    for (auto [descriptions, count] :
         {std::pair<unsigned char*, uint32_t>{inputDescriptions, inputs},
          std::pair<unsigned char*, uint32_t>{outputDescriptions, outputs}}) {
      // Within this loop count means the entries of one description array, not the number of
      // statements.
      std::vector<WireEntry> wire;
      for (uint32_t i = 0; i < count; ++i) {
        const unsigned char* d = descriptions + i * packed::kEntrySize;
        WireEntry e{};
        std::memcpy(&e.type, d + packed::kType, 2);
        std::memcpy(&e.length, d + packed::kLength, 2);
        uint16_t nameLength = 0;
        std::memcpy(&nameLength, d + packed::kNameLength, 2);
        e.name.assign(reinterpret_cast<const char*>(d + packed::kName), nameLength);
        wire.push_back(e);
      }
      std::vector<unsigned char> area;
      if (!OverTheWire(wire, false, path->partnerRepresentation, &area)) return 8;
      // Copies back the converted entries without the area's header, exactly as many as were read,
      // so the array keeps its extent.
      std::memcpy(descriptions, area.data() + packed::kHeaderSize, count * packed::kEntrySize);
    }
  }
  // Comes after the conversion, which works from the local counts, so a changed count in the set
  // does not alter how many descriptions are converted.
  DataManager::Instance().Adjust(set);
  *made = Handle{request->header.number, 0, request.get()};
  // Ownership passes to the holder of the handle, who gives the request back through entry 1 of
  // its vector.
  request.release();
  return 0;
}

}  // namespace datamanager
