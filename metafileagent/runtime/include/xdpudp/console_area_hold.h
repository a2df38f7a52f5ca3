// The anchor's console control area while a "DP_CONTROL" request uses it. The console
// command server publishes the area and, when it ends, withdraws it: the withdrawal waits
// until no request holds the area, so that the server frees it only after the last use.
#pragma once

struct DP_Anchor;
struct ConsoleControlArea;

namespace xdpudp {

class ConsoleAreaHold {
 public:
  // Holds the anchor's area, when there is one, until the end of the hold.
  explicit ConsoleAreaHold(DP_Anchor* anchor);
  ~ConsoleAreaHold();
  ConsoleAreaHold(const ConsoleAreaHold&) = delete;
  ConsoleAreaHold& operator=(const ConsoleAreaHold&) = delete;

  // The held area; null when no console command server runs.
  ConsoleControlArea* get() const { return area_; }

 private:
  DP_Anchor* anchor_;
  ConsoleControlArea* area_;
};

// Makes the area the anchor's, for requests to hold.
void PublishConsoleControlArea(DP_Anchor* anchor, ConsoleControlArea* area);
// Takes the area from the anchor and returns once no request holds it any more; the
// caller may then release it. Requests leave soon once the provider stops.
void WithdrawConsoleControlArea(DP_Anchor* anchor, ConsoleControlArea* area);

}  // namespace xdpudp
