// The metafile server's tests: anchors of their own with the task started as the
// runtime starts it, a raw TCP client, and the fixture that serves a metafile directory.
#pragma once

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "qavengine/getmeta_protocol.h"
#include "qavengine/metafile_server.h"
#include "qtest/case_directory.h"
#include "qtest/free_port.h"
#include "xdpudp/anchor.h"
#include "xdpudp/legacy_stubs.h"
#include "xdpudp/metafile_reader.h"
#include "xdpudp/process_entry.h"
#include "xdpudp/product_profile.h"
#include "xdpudp/provider_environment.h"
#include "xdpudp/provider_log.h"
#include "xdpudp/runtime_services.h"
#include "xdpudp/runtime_table.h"
#include "xdpudp/shutdown.h"
#include "xdpudp/storage.h"

namespace metaserver_test {

using Clock = std::chrono::steady_clock;
inline constexpr int kEnableDPlogEntry = 14;

template <typename Predicate>
bool Within(int ms, Predicate done) {
  auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return true;
}

inline void Write(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// An anchor of the test's own with its metafile directory; the tasks started on it are
// ended and the anchor freed with it.
class TestAnchor {
 public:
  explicit TestAnchor(const std::string& metaPath) {
    anchor_ = xdpudp::CreateAnchor(QAVP_DP_FILE, 0);
    anchor_->DCHtransportType = 'I';
    std::string path = metaPath + "/";
    anchor_->MetaPath = static_cast<char*>(QAV0_GetStorage(static_cast<int32_t>(path.size() + 1)));
    memcpy(anchor_->MetaPath, path.c_str(), path.size());
  }
  ~TestAnchor() {
    QAVP_ShutdownCleanUp(anchor_, 1);
    while (DPlogWE* entry = QAVP_GetNextDPlogRequest(anchor_)) QAV0_FreeStorage(&entry);
    xdpudp::ReleaseProviderLog(anchor_);
    xdpudp::DestroyAnchor(anchor_);
  }
  DP_Anchor* get() const { return anchor_; }

  // Starts the metafile server task for the host through the runtime's own start: true
  // when it did not report a failed start.
  bool StartTask(const char* host) { return xdpudp::StartMetafileServer(anchor_, host); }

  // The provider-log messages sent so far, by number, with their first texts.
  std::vector<std::pair<int, std::string>> TakeLog() {
    while (DPlogWE* entry = QAVP_GetNextDPlogRequest(anchor_)) {
      std::string texts;
      for (const char* text : entry->texts) {
        if (text == nullptr) break;
        texts += std::string(text) + "|";
      }
      log_.emplace_back(entry->number, texts);
      QAV0_FreeStorage(&entry);
    }
    return log_;
  }
  bool Logged(int number) {
    for (auto& [n, texts] : TakeLog())
      if (n == number) return true;
    return false;
  }
  std::string LogText(int number) {
    for (auto& [n, texts] : TakeLog())
      if (n == number) return texts;
    return "";
  }

 private:
  DP_Anchor* anchor_;
  std::vector<std::pair<int, std::string>> log_;
};

// A raw TCP client of the server.
class RawClient {
 public:
  explicit RawClient(int port) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~RawClient() { close(fd_); }
  bool connected() const { return connected_; }
  bool Send(const std::string& text) {
    return send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // What arrives until the answer is whole or ms pass without more.
  std::string Receive(int ms = 2000) {
    std::string got;
    qavengine::MetaFileAnswerParser parser;
    for (;;) {
      pollfd watched{fd_, POLLIN, 0};
      if (poll(&watched, 1, ms) <= 0) return got;
      char piece[4096];
      ssize_t n = recv(fd_, piece, sizeof piece, 0);
      if (n <= 0) return got;
      got.append(piece, static_cast<size_t>(n));
      if (parser.Feed(std::string_view(piece, static_cast<size_t>(n)))) return got;
    }
  }
  std::string Ask(const std::string& request) {
    EXPECT_TRUE(Send(request));
    return Receive();
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

class MetafileServer : public ::testing::Test {
 protected:
  void SetUp() override {
    xdpudp::RegisterRuntimeTable();
    ASSERT_EQ(QAV0_InitializeProductSpec(nullptr, 1), 1);
    ASSERT_EQ(QAV0_UpdateProductSpec(kEnableDPlogEntry, "Y"), 1);
    port_ = qtest::FreeLoopbackPort();
    QAV0_PutEnv(("QAVP_META_SERVER_PORT=" + std::to_string(port_)).c_str());
    QAV0_PutEnv("QAVP_META_TRANSPORT=I");
    QAV0_PutEnv("QAVP_META_IO_WAIT=2");
    served_ = qtest::NamedDirectory("served", true);
    outside_ = qtest::NamedDirectory("outside", true);
    Write(served_ + "/THREE.mdl", "//APPL THREE\n\n//NAME T S 300\n\n\nLine D 128\n");
    Write(outside_ + "/secret.mdl", "//APPL SECRET\nkey=hidden\n");
    std::filesystem::create_symlink(outside_ + "/secret.mdl", served_ + "/link.mdl");
  }
  void StartServer() {
    server_ = std::make_unique<TestAnchor>(served_);
    ASSERT_TRUE(server_->StartTask("127.0.0.1"));
    ASSERT_TRUE(Within(5000, [&] { return server_->get()->MetaServerActive != 0; }));
  }

  int port_ = 0;
  std::string served_;
  std::string outside_;
  std::unique_ptr<TestAnchor> server_;
};

// The client task and the reader's remote branch against the server of another anchor.
class MetafileClient : public MetafileServer {
 protected:
  void StartClient(const char* host = "127.0.0.1") {
    local_ = qtest::NamedDirectory("local", true);
    client_ = std::make_unique<TestAnchor>(local_);
    ASSERT_TRUE(client_->StartTask(host));
    ASSERT_TRUE(Within(5000, [&] { return RequestArea() != nullptr; }));
  }
  // The client task publishes its area under the compile lock.
  MetaFileRequestArea* RequestArea() {
    DP_Anchor* anchor = client_->get();
    BSS1_GetLock(&anchor->GlobalApplCommandLock);
    MetaFileRequestArea* area = anchor->MetaFileRequestArea;
    BSS1_ReleaseLock(&anchor->GlobalApplCommandLock);
    return area;
  }
  // The records the reader gives for the name, or none with *opened false.
  std::vector<std::string> Read(const std::string& name, bool* opened) {
    std::vector<std::string> records;
    DP_Anchor* anchor = client_->get();
    int utf8 = 0;
    std::string copy = name;
    void* handle = QAVP_OpenMetaFile(anchor, copy.data(), 0, &utf8);
    *opened = handle != nullptr;
    if (handle == nullptr) return records;
    char record[4096];
    while (QAVP_ReadMetaFile(anchor, handle, record, sizeof record) != nullptr)
      records.emplace_back(record);
    QAVP_CloseMetaFile(anchor, handle);
    return records;
  }
  int AreaStatus() { return RequestArea()->Status; }

  std::string local_;
  std::unique_ptr<TestAnchor> client_;
};

}  // namespace metaserver_test
