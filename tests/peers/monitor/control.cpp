#include "control.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>

#include "deploy_interface.h"

namespace monitor {

namespace {

constexpr const char* kOperators[] = {"EQ", "NE", "GE", "LE", "LT", "GT"};

bool Number(const std::string& word, uint32_t* value) {
  if (word.empty() || word.size() > 10) return false;
  for (char c : word)
    if (c < '0' || c > '9') return false;
  unsigned long long v = strtoull(word.c_str(), nullptr, 10);
  if (v > 0xFFFFFFFFull) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

bool Fail(std::string* error, const std::string& text) {
  *error = text;
  return false;
}

// Checks a text against the field that carries it.
bool Fits(const std::string& text, size_t max, const char* what, std::string* error) {
  if (text.size() <= max) return true;
  return Fail(error, std::string(what) + " longer than " + std::to_string(max) + " characters");
}

bool ParseStartTail(const std::vector<std::string>& w, size_t at, StartRequest* r,
                    std::string* error) {
  if (w[at] != "-") r->instructions = w[at];
  if (r->instructions && !Fits(*r->instructions, 0x7FFE, "instructions", error)) return false;
  for (size_t i = at + 1; i < w.size(); ++i) {
    Threshold t;
    if (!ParseThreshold(w[i], &t, error)) return false;
    r->thresholds.push_back(t);
  }
  if (r->thresholds.size() * kPredicateEntry > 0xFFFF) return Fail(error, "too many thresholds");
  return Fits(r->application, 11, "application", error) && Fits(r->table, 11, "table", error) &&
         Fits(r->situation, 35, "situation", error) && Fits(r->nodes, 127, "node", error);
}

}  // namespace

bool SplitWords(const std::string& line, std::vector<std::string>* words, std::string* error) {
  words->clear();
  size_t i = 0;
  while (i < line.size()) {
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
      continue;
    }
    std::string word;
    if (line[i] == '"') {
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char c = line[i++];
        if (c == '"') {
          closed = true;
          break;
        }
        if (c == '\\' && i + 2 < line.size() && line[i] == 'x' &&
            std::isxdigit(static_cast<unsigned char>(line[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(line[i + 2]))) {
          // A byte by its two hex digits, as the reports write those outside printable ASCII.
          c = static_cast<char>(std::stoi(line.substr(i + 1, 2), nullptr, 16));
          i += 3;
        } else if (c == '\\' && i < line.size()) {
          c = line[i++];
        }
        word.push_back(c);
      }
      if (!closed) return Fail(error, "unterminated quote");
    } else {
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r')
        word.push_back(line[i++]);
    }
    words->push_back(word);
  }
  return true;
}

bool ParseThreshold(const std::string& word, Threshold* t, std::string* error) {
  size_t first = word.find(':');
  size_t second = first == std::string::npos ? first : word.find(':', first + 1);
  if (second == std::string::npos) return Fail(error, "threshold is not COLUMN:OP:VALUE");
  t->column = word.substr(0, first);
  std::string op = word.substr(first + 1, second - first - 1);
  t->value = word.substr(second + 1);
  t->raw = op.rfind("RAW", 0) == 0;
  if (t->raw) op.erase(0, 3);
  t->op = 0;
  for (uint16_t i = 0; i < 6; ++i)
    if (op == kOperators[i]) t->op = static_cast<uint16_t>(i + 1);
  if (t->op == 0) return Fail(error, "unknown operator " + op);
  if (t->column.empty()) return Fail(error, "threshold without a column");
  // A value of 64 characters or more goes as a filter plan, for a table whose attribute
  // file the double read; raw values always fit a predicate entry.
  return Fits(t->column, 11, "column", error) && Fits(t->value, t->raw ? 63 : 4096, "value", error);
}

bool ParseCommand(const std::string& line, ControlCommand* c, std::string* error) {
  *c = ControlCommand{};
  std::vector<std::string> w;
  if (!SplitWords(line, &w, error)) return false;
  if (w.empty() || w[0][0] == '#') return true;
  const std::string& verb = w[0];
  if (verb == "start" || verb == "start0" || verb == "sampled" || verb == "event") {
    if (w.size() < 7)
      return Fail(error, verb + " needs NODE SITUATION APPLICATION TABLE INTERVAL_MS INSTRUCTIONS");
    c->kind = verb == "start0" ? ControlCommand::kStartClassic : ControlCommand::kStart;
    StartRequest& r = c->start;
    c->node = r.nodes = w[1];
    r.situation = w[2];
    r.application = w[3];
    r.table = w[4];
    // A situation of thresholds tested at each interval, or of events, instead of rows
    // at each interval.
    r.sample_type = verb == "sampled" ? kSampleException
                    : verb == "event" ? kSampleEvent
                                      : kSampleInterval;
    if (!Number(w[5], &r.interval_ms)) return Fail(error, "bad interval " + w[5]);
    return ParseStartTail(w, 6, &r, error);
  }
  if (verb == "report") {
    if (w.size() < 5) return Fail(error, "report needs NODE APPLICATION TABLE INSTRUCTIONS");
    c->kind = ControlCommand::kReport;
    StartRequest& r = c->start;
    c->node = r.nodes = w[1];
    r.application = w[2];
    r.table = w[3];
    r.sample_type = kSampleDemand;
    return ParseStartTail(w, 4, &r, error);
  }
  if (verb == "stop") {
    if (w.size() != 2 || !Number(w[1], &c->proxy_id)) return Fail(error, "stop needs PROXY_ID");
    c->kind = ControlCommand::kStop;
    return true;
  }
  if (verb == "compare") {
    if (w.size() != 2) return Fail(error, "compare needs NODE");
    c->kind = ControlCommand::kCompare;
    c->node = w[1];
    return Fits(c->node, 35, "node", error);
  }
  if (verb == "agent") {
    if (w.size() != 4 || !Number(w[3], &c->port) || c->port > 0xFFFF)
      return Fail(error, "agent needs NODE HOST PORT");
    c->kind = ControlCommand::kAgent;
    c->node = w[1];
    c->host = w[2];
    return Fits(c->node, 35, "node", error) && Fits(c->host, 63, "host", error);
  }
  if (verb == "halt") {
    if (w.size() != 4 || !Number(w[2], &c->proxy_id) || !Number(w[3], &c->agent_id))
      return Fail(error, "halt needs NODE PROXY_ID AGENT_ID");
    c->kind = ControlCommand::kHalt;
    c->node = w[1];
    return Fits(c->node, 35, "node", error);
  }
  if (verb == "deploy") {
    if (w.size() < 4 || w.size() > 5 || (w.size() == 5 && !Number(w[4], &c->chunks_per_call)) ||
        c->chunks_per_call == 0 || c->chunks_per_call > kMaxChunksPerCall)
      return Fail(error, "deploy needs NODE FILE DESTINATION [CHUNKS_PER_CALL 1-" +
                             std::to_string(kMaxChunksPerCall) + "]");
    c->kind = ControlCommand::kDeploy;
    c->node = w[1];
    c->file = w[2];
    c->destination = w[3];
    return Fits(c->node, 35, "node", error) && Fits(c->destination, 254, "destination", error);
  }
  if (verb == "quit" && w.size() == 1) {
    c->kind = ControlCommand::kQuit;
    return true;
  }
  return Fail(error, "unknown command " + verb);
}

}  // namespace monitor
