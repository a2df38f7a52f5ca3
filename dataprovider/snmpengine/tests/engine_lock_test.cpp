// The engine's public calls against its receive thread: each takes the engine lock, so a
// host may change and age the access-control, target, notification and community rows and
// read the change list while requests arrive.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost/snmp_dynconf.h"
#include "gnxhost/snmp_host.h"
#include "gnxhost/snmp_notify_tables.h"
#include "gnxhost/snmp_print.h"
#include "gnxhost/snmp_targets.h"
#include "gnxhost/snmp_usm.h"
#include "gnxhost/snmp_vacm.h"
#include "gnxhost/snmp_values.h"
#include "host/engine_host.h"
#include "qtest/test_directory.h"

using namespace gnxhost;

namespace {

using Octets = std::vector<uint8_t>;

const char kConfig[] =
    "defaultviews 1\n"
    "group 2 public all\n"
    "access all 2 1 internet\n";

const uint8_t kFlooder[] = {'f', 'l', 'o', 'o', 'd', 'e', 'r'};
const uint8_t kPublic[] = {'p', 'u', 'b', 'l', 'i', 'c'};
const uint8_t kAll[] = {'a', 'l', 'l'};
const uint8_t kView[] = {'f', 'l', 'o', 'o', 'd', 'v', 'i', 'e', 'w'};
const uint8_t kContext[] = {'c', 't', 'x'};
const uint32_t kSystem[] = {1, 3, 6, 1, 2, 1, 1};

// An SNMPv2c GetRequest for sysDescr.0 under "public", octet by octet.
Octets GetRequest(uint16_t request_id) {
  return {0x30,
          0x27,
          0x02,
          0x01,
          0x01,
          0x04,
          0x06,
          'p',
          'u',
          'b',
          'l',
          'i',
          'c',
          0xA0,
          0x1A,
          0x02,
          0x02,
          static_cast<uint8_t>(request_id >> 8),
          static_cast<uint8_t>(request_id),
          0x02,
          0x01,
          0x00,
          0x02,
          0x01,
          0x00,
          0x30,
          0x0E,
          0x30,
          0x0C,
          0x06,
          0x08,
          0x2B,
          0x06,
          0x01,
          0x02,
          0x01,
          0x01,
          0x01,
          0x00,
          0x05,
          0x00};
}

snmpVacmGroupConfig Group(const uint8_t* name, uint32_t length) {
  return {2, length, name, sizeof kAll, kAll, 3, 1};
}

// One round of every kind of row change and sweep a host makes.
void ChangeAndAgeRows(const snmpContainer* subtree) {
  snmpVacmGroupConfig flooder = Group(kFlooder, sizeof kFlooder);
  snmpVacmGroupConfig pub = Group(kPublic, sizeof kPublic);
  snmpVacmViewConfig view{sizeof kView, kView, subtree, nullptr, 1, 3, 1};
  snmpVacmAccessConfig access{sizeof kAll, kAll, 0,       nullptr, 2,       1, 1, sizeof kView,
                              kView,       0,    nullptr, 0,       nullptr, 3, 1};
  snmp_group_add(&flooder);
  snmp_view_add(&view);
  snmp_access_add(&access);
  snmp_context_add(sizeof kContext, kContext);
  // The row every request looks up goes and comes back, so the receive thread meets a
  // list that changes under it unless the calls wait for the lock.
  snmp_group_remove_config(&pub);
  snmp_group_add(&pub);
  snmp_vacm_age();
  snmp_community_age();
  snmp_target_age();
  snmp_notify_age();
  snmp_usm_age_users();
  (void)snmp_dynconf_entries();
  snmp_access_remove_config(&access);
  snmp_view_remove_config(&view);
  snmp_group_remove_config(&flooder);
  snmp_context_remove_config(sizeof kContext, kContext);
}

class EngineLock : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string directory = qtest::FreshDirectory("snmp_engine_lock");
    std::ofstream(directory + "/host.conf") << kConfig;
    host_ = std::make_unique<snmp_test::EngineHost>();
    ASSERT_EQ(host_->Start(directory + "/host.conf"), "");
    subtree_.reset(snmp_create_oid_container_from_array(kSystem, 7));
    ASSERT_NE(subtree_, nullptr);
  }

  struct ContainerFree {
    void operator()(snmpContainer* c) const { snmp_free_container(c); }
  };
  std::unique_ptr<snmp_test::EngineHost> host_;
  std::unique_ptr<snmpContainer, ContainerFree> subtree_;
};

// Each call, started while another thread holds the engine lock, finishes only after the
// lock is given back.
TEST_F(EngineLock, EveryRowAgingAndDumpCallWaitsForTheEngineLock) {
  const snmpContainer* subtree = subtree_.get();
  struct Call {
    const char* name;
    std::function<void()> run;
  };
  const std::vector<Call> calls = {
      {"snmp_group_add",
       [] {
         auto g = Group(kFlooder, sizeof kFlooder);
         snmp_group_add(&g);
       }},
      {"snmp_group_lookup", [] { snmp_group_lookup(2, sizeof kPublic, kPublic); }},
      {"snmp_group_first", [] { snmp_group_first(); }},
      {"snmp_view_add",
       [subtree] {
         snmpVacmViewConfig v{sizeof kView, kView, subtree, nullptr, 1, 3, 1};
         snmp_view_add(&v);
       }},
      {"snmp_view_first", [] { snmp_view_first(); }},
      {"snmp_access_first", [] { snmp_access_first(); }},
      {"snmp_context_add", [] { snmp_context_add(sizeof kContext, kContext); }},
      {"snmp_context_lookup", [] { snmp_context_lookup(sizeof kContext, kContext); }},
      {"snmp_vacm_in_view", [subtree] { snmp_vacm_in_view(sizeof kView, kView, subtree, 0); }},
      {"snmp_vacm_age", [] { snmp_vacm_age(); }},
      {"snmp_community_age", [] { snmp_community_age(); }},
      {"snmp_target_age", [] { snmp_target_age(); }},
      {"snmp_notify_age", [] { snmp_notify_age(); }},
      {"snmp_usm_age_users", [] { snmp_usm_age_users(); }},
      {"snmp_dynconf_entries", [] { (void)snmp_dynconf_entries(); }},
      {"snmp_dynconf_list_changed", [] { (void)snmp_dynconf_list_changed(); }},
      {"find_groupInstance", [] { find_groupInstance(nullptr, 0); }},
      {"snmp_print_engine_info", [] { snmp_print_engine_info(); }},
      {"snmp_usm_dump_users", [] { snmp_usm_dump_users(); }},
  };
  for (const Call& call : calls) {
    std::unique_lock<std::recursive_mutex> held(snmp_engine_mutex());
    std::atomic<bool> finished{false};
    std::thread caller([&] {
      call.run();
      finished = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(finished) << call.name << " ran without the engine lock";
    held.unlock();
    caller.join();
    EXPECT_TRUE(finished) << call.name;
  }
}

// Senders flood the engine with gets while the test changes and ages rows; afterwards the
// engine still answers, and AddressSanitizer has seen no row freed under a reader.
TEST_F(EngineLock, RowAndAgingCallsDuringADatagramFlood) {
  sockaddr_in engine{};
  engine.sin_family = AF_INET;
  engine.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  engine.sin_port = htons(host_->port());
  std::atomic<bool> stop{false};
  std::atomic<int> answers{0};
  // Each sender keeps a window of requests in flight and sends the next as answers come
  // (or after 50 ms without one), so the engine is never idle and its socket never holds
  // more than the windows.
  auto flood = [&](uint16_t first) {
    int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    constexpr int kWindow = 16;
    uint16_t id = first;
    while (!stop) {
      for (int i = 0; i < kWindow; ++i) {
        const Octets request = GetRequest(id++);
        sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&engine),
               sizeof engine);
      }
      pollfd readable{fd, POLLIN, 0};
      for (int i = 0; i < kWindow && poll(&readable, 1, 50) == 1; ++i) {
        uint8_t answer[2048];
        if (recv(fd, answer, sizeof answer, 0) > 0) ++answers;
      }
    }
    close(fd);
  };
  std::vector<std::thread> senders;
  for (uint16_t s = 0; s < 3; ++s) senders.emplace_back(flood, static_cast<uint16_t>(s * 20000));

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  int rounds = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    ChangeAndAgeRows(subtree_.get());
    ++rounds;
  }
  stop = true;
  for (std::thread& sender : senders) sender.join();
  EXPECT_GT(rounds, 10);
  EXPECT_GT(answers.load(), 0) << "the flood was answered";

  // The rows are as the configuration left them, and a get is answered within 5 s.
  EXPECT_NE(snmp_group_lookup(2, sizeof kPublic, kPublic), nullptr);
  EXPECT_EQ(snmp_group_lookup(2, sizeof kFlooder, kFlooder), nullptr);
  int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(fd, 0);
  const Octets request = GetRequest(7);
  sendto(fd, request.data(), request.size(), 0, reinterpret_cast<sockaddr*>(&engine),
         sizeof engine);
  pollfd readable{fd, POLLIN, 0};
  EXPECT_EQ(poll(&readable, 1, 5000), 1) << "no answer after the flood";
  close(fd);
}

}  // namespace
