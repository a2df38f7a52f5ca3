// The host's custom-provider side in this process, built from an agent definition through
// the real element parsers, and client doubles (tests/peers/cpci) driven line by line
// through their control channel.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "gnxhost_custom/custom_provider_server.h"
#include "gnxhost_custom/custom_query_class.h"
#include "gnxhost_results/result_instance.h"
#include "gnxhost_results/result_metric.h"
#include "gnxhost_runtime/agent_definition.h"
#include "gnxhost_runtime/utf8_string.h"
#include "gnxhost_runtime/utilities.h"
#include "gnxhost_runtime/zj_client_class.h"
#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/trace_capture.h"

namespace gnxhost::testing {

// Groups G and H (text Name, numbers A and B, derived Sum = A + B) of the client "client",
// which declares return code 7 and the tasks ECHO and SLOW.
inline constexpr const char* kDefinition = R"(<agent>
<custom_provider_client_list product_code="kxd">
  <custom_provider_client name="client">
    <rc rc="7" type="GENERAL_ERROR" msg="seven"/>
    <associated_task name="ECHO" cannotSendRC="9"/>
    <associated_task name="SLOW" cannotSendRC="9"/>
    <associated_task name="NOCODE"/>
  </custom_provider_client>
  <custom_provider_client name="idle">
    <associated_task name="IDLE" cannotSendRC="12"/>
  </custom_provider_client>
</custom_provider_client_list>
<custom app="KXD" ag="G" client_name="client">
  <metric name="Name" type="STRING_DATA"/><metric name="A"/><metric name="B"/>
  <metric name="Sum" arg1="A" arg2="B" op="+"/>
</custom>
<custom app="KXD" ag="H" client_name="client">
  <metric name="Name" type="STRING_DATA"/><metric name="A"/><metric name="B"/>
</custom>
<custom app="KXD" ag="I" client_name="idle">
  <metric name="Name" type="STRING_DATA"/>
</custom>
<custom app="KXD" ag="U" client_name="client" data_format="UTF-8">
  <metric name="Name" type="STRING_DATA"/>
</custom>
</agent>)";

using Row = std::vector<std::string>;

inline std::string ValueText(const ResultMetric& value) {
  std::unique_ptr<UTF8String> owned;
  UTF8String* text = value.toUTF8String(&owned);
  return text && text->getUTF8Value() ? text->getUTF8Value() : "";
}

// The current rows of a query class, each as the values of the given attributes.
inline std::vector<Row> Rows(CustomQueryClass& query, const std::vector<std::string>& names) {
  std::vector<Row> rows;
  for (ListCursor r = query.getResultInstanceCursor(); r.hasMoreElements(); r.setToNext()) {
    auto* row = static_cast<ResultInstance*>(r.getCurrentElement());
    Row values;
    for (const std::string& name : names) {
      ResultMetric* value = row->getResultMetric(name.c_str());
      values.push_back(value ? ValueText(*value) : "<none>");
    }
    rows.push_back(values);
  }
  return rows;
}

inline void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream(path) << text;
}

// A client double in control mode: "RECV <line>" for each line it reads.
class Client {
 public:
  Client(int port, const std::string& config_json, const std::string& dir,
         std::vector<std::string> prefix = {}) {
    static int serial = 0;
    std::string config = dir + "/client" + std::to_string(++serial) + ".json";
    WriteFile(config, config_json);
    std::vector<std::string> args = std::move(prefix);
    for (const std::string& a :
         {std::string("/usr/bin/python3"), std::string(CPCI_CLIENT), std::string("--port"),
          std::to_string(port), std::string("--control"), std::string("--config"), config})
      args.push_back(a);
    process_ = std::make_unique<qtest::ChildProcess>(args);
  }
  ~Client() {
    process_->Send("quit");
    process_->Finish(5);
  }
  qtest::ChildProcess& process() { return *process_; }
  // Sends a control command and waits until the double has carried it out.
  void Send(const std::string& command) {
    process_->Send(command);
    std::string verb = command.substr(0, command.find(' '));
    EXPECT_NE("", WaitFor("DONE " + verb)) << command;
  }
  // The next line the double read from the host that starts with prefix.
  std::string Received(const std::string& prefix, int seconds = 20) {
    std::string line = WaitFor("RECV " + prefix, seconds);
    return line.empty() ? "" : line.substr(5);
  }
  // The first line of the double's output that starts with prefix, "" when none comes in
  // time; lines passed over stay for later calls.
  std::string WaitFor(const std::string& prefix, int seconds = 20) {
    for (auto it = backlog_.begin(); it != backlog_.end(); ++it)
      if (it->rfind(prefix, 0) == 0) {
        std::string line = *it;
        backlog_.erase(it);
        return line;
      }
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      std::string line = process_->ReadLine(seconds);
      if (line.empty()) return "";
      if (line.rfind(prefix, 0) == 0) return line;
      backlog_.push_back(line);
    }
    return "";
  }

 private:
  std::unique_ptr<qtest::ChildProcess> process_;
  std::deque<std::string> backlog_;
};

class CustomProviderPeer : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = qtest::NamedDirectory("custom", true);
    addPerfObjEnum("7", "CLIENT_SEVEN");
    ConfigXMLParser dispatcher;
    parseAgentDefinition(kDefinition, &dispatcher);
    ASSERT_EQ("", dispatcher.fatalMessage());
    g_ = Query("G");
    h_ = Query("H");
    i_ = Query("I");
    ASSERT_TRUE(g_ && h_ && i_);
    g_->start();
    h_->start();
    i_->start();
    server_ = CustomProviderServer::getCPS();
    ASSERT_NE(nullptr, server_);
    ASSERT_GT(server_->port(), 0);
  }
  void TearDown() override { deleteGlobalQueryClasses(); }

  static CustomQueryClass* Query(const char* group) {
    return dynamic_cast<CustomQueryClass*>(Utilities::getClientClassList()->getClientClass(group));
  }

  // A client double serving the groups, registered once the host knows them.
  std::unique_ptr<Client> Connect(const std::string& config_json,
                                  const std::vector<std::string>& groups = {"G", "H"},
                                  std::vector<std::string> prefix = {}) {
    auto client = std::make_unique<Client>(server_->port(), config_json, dir_, std::move(prefix));
    EXPECT_NE("", client->WaitFor("READY")) << client->process().seen();
    for (const std::string& group : groups)
      EXPECT_TRUE(WaitConnected(group, true)) << group << "\n" << trace_.Text();
    return client;
  }

  bool WaitConnected(const std::string& group, bool connected, int seconds = 10) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (std::chrono::steady_clock::now() < until) {
      if (server_->socket()->isAttrGroupConnected(group) == connected) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  // Waits until the query class shows the error code (the listener sets it after the group
  // has left its connection).
  static bool WaitErrorCode(CustomQueryClass* query, int32_t code, int seconds = 10) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (query->getPerfErrorCode() != code) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  bool WaitTrace(const std::string& text, int seconds = 10) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!trace_.Has(text)) {
      if (std::chrono::steady_clock::now() >= until) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // One collection of the query class for the request-start identifier.
  static void Collect(CustomQueryClass* query, const char* id = "R") {
    query->collectData(const_cast<char*>(id));
  }

  qtest::TraceCapture& trace_ = qtest::TraceCapture::Lasting();
  std::string dir_;
  CustomQueryClass* g_ = nullptr;
  CustomQueryClass* h_ = nullptr;
  CustomQueryClass* i_ = nullptr;
  CustomProviderServer* server_ = nullptr;
};

// Registration of G and H, version 5, one answer for each.
inline std::string ClientConfig(const std::string& answers = "{}", bool threaded = false,
                                const std::string& tasks = "{}") {
  return std::string("{\"ver\": 5, \"threaded\": ") + (threaded ? "true" : "false") +
         ", \"groups\": [[\"G\", \"1\"], [\"H\", \"2\"]], \"answers\": " + answers +
         ", \"tasks\": " + tasks + "}";
}

}  // namespace gnxhost::testing
