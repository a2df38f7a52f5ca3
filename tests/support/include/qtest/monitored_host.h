// The data provider program run in its console mode ("TEST") against the
// monitoring-server double on a free loopback UDP port, and reports on its tables: what
// the host end-to-end tests of the data sources share.
#pragma once

#include <signal.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "qtest/case_directory.h"
#include "qtest/child_process.h"
#include "qtest/monitor_report.h"
#include "qtest/peer_on_free_port.h"
#include "qtest/report_line.h"

namespace qtest {

// The double's attribute lines of the performance-object status table (KXDPOS), which
// every host reports; a test appends them to the attributes of its own tables.
inline constexpr const char* kStatusTableAttributes =
    "tabl KXDPOS\n"
    "name Status.Origin\ncolu ORIGINNODE\ntype char\nleng 32\nentr\n"
    "name Status.Stamp\ncolu TIMESTAMP\ntype char\nleng 16\nentr\n"
    "name Status.Group\ncolu ATTRGRP\ntype char\nleng 100\nentr\n"
    "name Status.Object\ncolu OBJNAME\ntype char\nleng 100\nentr\n"
    "name Status.Type\ncolu OBJTYPE\ntype long\nleng 4\nentr\n"
    "name Status.State\ncolu OBJSTTS\ntype long\nleng 4\nentr\n"
    "name Status.Error\ncolu ERRCODE\ntype long\nleng 4\n";

// Waits until the agent or host the double serves is connected: the double reports a
// registration before it replies, and the agent takes starts and reports only once the
// reply is in, which its first heartbeat rows show. The registration line, or "" after the
// time-out.
inline std::string WaitUntilConnected(ChildProcess& hub, int seconds = 30) {
  std::string registration = hub.WaitFor("REGISTER", seconds);
  if (registration.empty() || hub.WaitFor("HEARTBEAT", seconds).empty()) return "";
  return registration;
}

// Stops the monitoring-server double: its quit, then its output read to the end within
// seconds, as a double with lines still to write to a full pipe would not read the quit
// and would be waited for until it is killed.
inline void StopDouble(ChildProcess& hub, int seconds = 20) {
  hub.Send("quit");
  std::string rest;
  hub.Exchange("", &rest, seconds);
  hub.Finish(5);
}

// The agent definition a host under test reads: application KXDAGENT with the given
// attribute groups ("<ag>" elements) and the status table's group, then the given data
// sources.
inline std::string AgentDefinition(const std::string& groups, const std::string& sources) {
  return std::string(R"(<agent>
  <appl name="KXDAGENT" nodeType="XD" agentVersion="6.1" version="01" service="svc"
        affinity="%XDAGENT.SYMBOLIC" internalAgentVersion="3"/>
  <metadata>
)") + groups +
         R"(    <ag name="Performance_Object_Status" table="KXDPOS">
      <attr name="TIMESTAMP" type="1" size="16"/>
      <attr name="ATTRGRP" type="1" size="100"/><attr name="OBJNAME" type="1" size="100"/>
      <attr name="OBJTYPE" type="0" size="4"/><attr name="OBJSTTS" type="0" size="4"/>
      <attr name="ERRCODE" type="0" size="4"/>
    </ag>
  </metadata>
)" + sources +
         "</agent>\n";
}

class MonitoredHost {
 public:
  // The agent definition and the double's attribute file go into a directory of the case
  // named after name; the host registers as host_name. error() tells what failed.
  MonitoredHost(const std::string& double_program, const std::string& host_program,
                const std::string& name, const std::string& definition,
                const std::string& attributes, const std::string& host_name,
                std::vector<std::string> environment = {})
      : node_(host_name + ":XD") {
    std::string dir = NamedDirectory(name, true);
    std::ofstream(dir + "/agent.xml") << definition;
    std::ofstream(dir + "/kxd.atr") << attributes;
    std::string port;
    hub_ = StartOnFreeUdpPort({double_program, "-attributes", dir}, {},
                              NamedDirectory(name + "_hub", true), &port);
    if (!hub_) {
      error_ = "the double found no free port to serve on";
      return;
    }
    environment.insert(environment.end(),
                       {"AGENT_REF_FILE=" + dir + "/agent.xml", "VEXO_HOSTNAME=" + host_name,
                        "VEXO_IP_PORT=0", "VEXO_RECONNECT_WAIT=1",
                        "JQ_MALVOLIST=ip.udp:127.0.0.1[" + port + "]", "JQ_MALVODIRECT=Y"});
    host_ = std::make_unique<ChildProcess>(std::vector<std::string>{host_program, "TEST"},
                                           environment, dir);
    if (WaitUntilConnected(*hub_).empty())
      error_ = "the host did not register and send its heartbeat\n" + hub_->seen();
  }
  // The exit status of the host after a SIGTERM (a clean stop gives 0).
  int Stop() {
    int status = 0;
    if (host_) {
      kill(host_->pid(), SIGTERM);
      status = host_->Finish(30);
      host_.reset();
    }
    if (hub_) hub_->Send("quit");
    return status;
  }
  ~MonitoredHost() { Stop(); }

  const std::string& error() const { return error_; }
  const std::string& node() const { return node_; }
  ChildProcess& hub() { return *hub_; }

  // The rows of the first sample of a report on the table of the application, each a
  // line of the double ("DECODED ..." or "ROW ..."); the report is stopped afterwards.
  std::vector<std::string> Report(const std::string& application, const std::string& table,
                                  int seconds = 30) {
    ReportRows report =
        SendReport(*hub_, "report " + node_ + " " + application + " " + table + " -", seconds);
    if (report.proxy().empty()) return {};
    hub_->Send("stop " + report.proxy());
    return report.rows;
  }

 private:
  std::string node_;
  std::string error_;
  std::unique_ptr<ChildProcess> hub_, host_;
};

}  // namespace qtest
