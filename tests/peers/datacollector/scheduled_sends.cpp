// Timed sends of the data collector's stand-in.
#include "scheduled_sends.h"

#include <utility>

namespace datacollector {

ScheduledSends::ScheduledSends(DatagramPeer& peer, const sockaddr_in& to,
                               std::vector<Scheduled> schedule)
    : thread_([this, &peer, to, schedule = std::move(schedule)] {
        auto start = std::chrono::steady_clock::now();
        for (const Scheduled& message : schedule) {
          std::this_thread::sleep_until(start + message.after);
          if (!peer.Send(message.bytes, to)) all_sent_ = false;
        }
      }) {}

ScheduledSends::~ScheduledSends() { Finish(); }

bool ScheduledSends::Finish() {
  if (thread_.joinable()) thread_.join();
  return all_sent_;
}

}  // namespace datacollector
