// What the database layer reports to the proxy's self-statistics: rows read and inserted,
// connections found closed and the database state. The proxy's statistics object
// implements it; in a process without one (the command-line exporter) every report is
// skipped.
#pragma once

#include <cstdint>
#include <ctime>

class JQLoadStatistics {
 public:
  virtual ~JQLoadStatistics() = default;
  // After a committed export sample: rows inserted and the exporting node. 0, or 3.
  virtual int updateLoadStatistics(int16_t version, int32_t rows, const char* originnode) = 0;
  // Rows read by an exporter from its source.
  virtual void addTotalRowsRetrieved(int32_t rows) = 0;
  // A connection found closed (reason 212) counts as a disconnection. 0, or 3.
  virtual int updateCnxStatistics(int32_t reason) = 0;
  // 1 up, 0 down; the time of the change is kept with it.
  virtual void updateDBState(int32_t state) = 0;
  // 2 until the first change.
  virtual int32_t getDBState() = 0;
  // When the state was last set; 2147483647 before that.
  virtual time_t getDBStateTimestamp() = 0;
};

// The process's statistics object when it takes these reports, otherwise none.
JQLoadStatistics* TheLoadStatistics();
