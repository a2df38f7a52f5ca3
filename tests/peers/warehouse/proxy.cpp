/*
 * Serves the operations of the export interface from requests held in memory. Serve decodes each
 * body, lets Answer act on it under mutex_ and returns the encoded answer. A create stores its
 * request under a new handle, data calls look that handle up and add to its row count, and a
 * destroy removes it. The hold has its own lock and comes before mutex_ is taken, so a held call
 * does not block the others.
 */
#include "proxy.h"

#include <chrono>
#include <cstdio>

#include "qfn/pfm1.h"

namespace proxy {

namespace {

constexpr uint32_t kUnknownOperation = 0x1C010002;

std::string Quote(const std::string& text) { return "\"" + text + "\""; }

std::string Hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (size_t i = 0; i < n; ++i) {
    text.push_back(digits[p[i] >> 4]);
    text.push_back(digits[p[i] & 15]);
  }
  return text;
}

}  // namespace

// Setting held_ before the wait lets later calls of the operation pass. The wait gives up
// hold_mutex_, so Release can get in; a Release that came earlier ends the wait at once.
void Proxy::HoldOnce(uint32_t op) {
  std::unique_lock<std::mutex> hold(hold_mutex_);
  if (held_) return;
  held_ = true;
  report_("HELD op=" + std::to_string(op) + "\n");
  released_event_.wait_for(hold, std::chrono::seconds(30), [this] { return released_; });
}

void Proxy::Release() {
  std::lock_guard<std::mutex> hold(hold_mutex_);
  released_ = true;
  released_event_.notify_all();
}

std::vector<uint8_t> Proxy::Serve(uint32_t op, const uint8_t* body, uint32_t length, uint32_t drep) {
  // The default of -1 matches no operation, here and in the refuse and drop tests.
  if (static_cast<int>(op) == options_.hold_op) HoldOnce(op);
  Reader in(body, length, drep);
  Writer out(options_.answer_drep);
  // A fault is caught here only to report it, then raised again so that the caller gets it instead
  // of an answer.
  uint32_t fault = PFM1_Run([&] { Answer(op, in, out); });
  if (fault != 0) {
    char line[64];
    std::snprintf(line, sizeof line, "FAULT op=%u status=0x%08x\n", op, fault);
    report_(line);
    PFM1__Raise(fault);
  }
  return out.bytes();
}

void Proxy::Answer(uint32_t op, Reader& in, Writer& out) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (static_cast<int>(op) == options_.refuse_op) PFM1__Raise(kUnknownOperation);
  if (static_cast<int>(op) == options_.drop_op && !dropped_) {
    // Set before the raise, which does not return, so the next call of this operation is answered.
    dropped_ = true;
    PFM1__Raise(kUnknownOperation);
  }
  switch (op) {
    case 0:
    case 4:
    case 5: {
      Create c = ReadCreate(op, in);
      uint32_t handle = next_handle_++;
      std::string targets;
      // Operation 5 carries a table name at index 5, which moves its targets to 6-13; the others
      // have them at 5-12.
      size_t first = op == 5 ? 6 : 5;
      for (size_t i = first; i < c.strings.size(); ++i) targets += (i > first ? "|" : "") + c.strings[i];
      std::string line = "CREATE op=" + std::to_string(op) + " handle=" + std::to_string(handle) +
                         " type=" + std::to_string(c.type) + " rowsize=" + std::to_string(c.row_size) +
                         " columns=" + std::to_string(c.num_columns) + " origin=" + Quote(c.strings[0]) +
                         " notify=" + Quote(c.strings[1]) + " appl=" + Quote(c.strings[3]) +
                         " object=" + Quote(c.strings[4]) +
                         " table=" + Quote(op == 5 ? c.strings[5] : "") + " targets=" + Quote(targets) + "\n";
      for (const Column& col : c.columns)
        line += "COLUMN " + col.property + " " + col.column + " type=" + std::to_string(col.type) +
                " length=" + std::to_string(col.length) + "\n";
      report_(line);
      // Moves c away, so the report line has to be built first.
      requests_[handle] = Request{std::move(c), 0};
      WriteCreateReply(out, handle, 0);
      break;
    }
    case 1: {
      Data d = ReadSendData(in);
      uint32_t handle = d.words[8], rows = d.words[9];
      // The top bit of the flags word marks the last buffer of an export.
      bool final = d.words[5] & 0x80000000u;
      auto it = requests_.find(handle);
      uint32_t status = options_.send_status;
      // An unknown handle overrides the configured status.
      if (it == requests_.end()) status = 56;
      std::string line = "DATA handle=" + std::to_string(handle) + " rows=" + std::to_string(rows) +
                         " bytes=" + std::to_string(d.bytes.size()) + " final=" + (final ? "1" : "0") + "\n";
      if (status == 0 && it != requests_.end()) {
        uint32_t size = it->second.create.row_size;
        // Prints whole rows only: with rows of 100 bytes, 250 bytes and a count of 3 give two ROW
        // lines, while the total below still grows by 3.
        if (options_.rows && size != 0)
          for (uint32_t i = 0; i < rows && (i + 1) * size <= d.bytes.size(); ++i)
            line += "ROW " + Hex(d.bytes.data() + i * size, size) + "\n";
        it->second.rows += rows;
        if (final) {
          line += "EXPORT handle=" + std::to_string(handle) + " rows=" + std::to_string(it->second.rows) + "\n";
          for (int i = 0; i < options_.posts; ++i)
            post_(Post{it->second.create.strings[1], it->second.create.client_handle,
                       options_.post_status, options_.post_from});
        }
      }
      report_(line);
      WriteStatusReply(out, status, 0);
      break;
    }
    case 2: {
      uint32_t handle = ReadDestroy(in);
      // Erasing an unknown handle does nothing and is still answered with status 0.
      requests_.erase(handle);
      report_("DESTROY handle=" + std::to_string(handle) + "\n");
      WriteStatusReply(out, 0, 0);
      break;
    }
    case 3: {
      std::string text = ReadServerInfoRequest(in);
      if (options_.long_info) text += "LONGER THAN SENT";
      report_("QUERY level=" + std::to_string(options_.level) + "\n");
      WriteServerInfoReply(out, options_.level, text);
      break;
    }
    default:
      PFM1__Raise(kUnknownOperation);
  }
}

}  // namespace proxy
