#include "agent_test.h"

#include "qfn/pfm1.h"

namespace agenttest {

int FakeRequest::TakeSample() {
  std::vector<FakeRow> rows;
  int takeMs = 0;
  {
    std::lock_guard<std::mutex> guard(source_->mutex);
    ++source_->passes;
    if (source_->fail) PFM1__Raise(0x12345678);
    rows = source_->rows;
    takeMs = source_->takeMs;
  }
  if (takeMs > 0) std::this_thread::sleep_for(std::chrono::milliseconds(takeMs));
  for (const FakeRow& r : rows) {
    std::vector<char> row = Encode(r);
    if (CheckForException(row.data())) InsertRow(row.data());
  }
  return 0;
}

}  // namespace agenttest
