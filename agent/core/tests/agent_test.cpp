#include "agent_test.h"

#include "qfn/pfm1.h"

namespace agenttest {

int FakeRequest::TakeSample() {
  std::vector<FakeRow> rows;
  {
    std::lock_guard<std::mutex> guard(source_->mutex);
    ++source_->passes;
    if (source_->fail) PFM1__Raise(0x12345678);
    rows = source_->rows;
  }
  for (const FakeRow& r : rows) {
    std::vector<char> row = Encode(r);
    if (CheckForException(row.data())) InsertRow(row.data());
  }
  return 0;
}

}  // namespace agenttest
