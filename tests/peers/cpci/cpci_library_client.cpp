// A custom-provider client program on the client library, for end-to-end tests of the
// library with the data provider:
//
//   cpci_library_client --group NAME [--row V1,V2,...]... [--repeat N] [--hold-ms MS]
//                       [--threads N] [--task-rc RC] [--output LINE]... [--pidfile FILE]
//                       [--token-digest FILE]
//
// It registers the group, answers every data request with the rows (each from a worker
// thread when --threads is above 1, so that several answers are written at once) and every
// task request with the code and the output lines, and ends at the shutdown. A row value
// "{started}" stands for the request's requestStartedID; --repeat adds the rows N times
// over, and --hold-ms sends no answer sooner than MS after its request came.
//
// --token-digest: before the library reads the launch token, the program takes it from its
// descriptor, writes its FNV-1a hash (16 hex digits, never the token) to FILE and hands the
// token on to the library in a new pipe on the same descriptor, so that a test can look for
// the token in what the run wrote without knowing it.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cpci_client/cpci.h"

namespace {

struct Options {
  std::string group;
  std::vector<std::vector<std::string>> rows;
  int repeat = 1;
  int hold_ms = 0;
  int threads = 1;
  int task_rc = 0;
  std::vector<std::string> outputs;
  std::string pidfile;
  std::string token_digest;
};

std::vector<std::string> Split(const std::string& text) {
  std::vector<std::string> out;
  std::stringstream in(text);
  std::string item;
  while (std::getline(in, item, ',')) out.push_back(item);
  return out;
}

bool Parse(int argc, char** argv, Options& o) {
  for (int i = 1; i + 1 < argc; i += 2) {
    std::string key = argv[i];
    std::string value = argv[i + 1];
    if (key == "--group")
      o.group = value;
    else if (key == "--row")
      o.rows.push_back(Split(value));
    else if (key == "--repeat")
      o.repeat = std::atoi(value.c_str());
    else if (key == "--hold-ms")
      o.hold_ms = std::atoi(value.c_str());
    else if (key == "--threads")
      o.threads = std::atoi(value.c_str());
    else if (key == "--task-rc")
      o.task_rc = std::atoi(value.c_str());
    else if (key == "--output")
      o.outputs.push_back(value);
    else if (key == "--pidfile")
      o.pidfile = value;
    else if (key == "--token-digest")
      o.token_digest = value;
    else
      return false;
  }
  return !o.group.empty() && o.threads >= 1 && o.repeat >= 1;
}

using Clock = std::chrono::steady_clock;

// A data request to answer.
struct Work {
  std::string id;
  std::string started;
  Clock::time_point came;
};

void Answer(const Options& o, const Work& work) {
  for (int n = 0; n < o.repeat; ++n)
    for (const std::vector<std::string>& row : o.rows) {
      std::vector<const char*> values;
      for (const std::string& v : row)
        values.push_back(v == "{started}" ? work.started.c_str() : v.c_str());
      cp_SetAttributeValues(values.data(), static_cast<int>(values.size()), work.id.c_str());
    }
  std::this_thread::sleep_until(work.came + std::chrono::milliseconds(o.hold_ms));
  cp_SendData(work.id.c_str());
}

// Data requests for the worker threads.
class WorkQueue {
 public:
  void push(Work work) {
    std::lock_guard<std::mutex> hold(mutex_);
    ids_.push_back(std::move(work));
    ready_.notify_one();
  }
  bool pop(Work& work) {
    std::unique_lock<std::mutex> hold(mutex_);
    ready_.wait(hold, [&] { return done_ || !ids_.empty(); });
    if (ids_.empty()) return false;
    work = std::move(ids_.front());
    ids_.pop_front();
    return true;
  }
  void finish() {
    std::lock_guard<std::mutex> hold(mutex_);
    done_ = true;
    ready_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<Work> ids_;
  bool done_ = false;
};

void PassTokenOn(const std::string& digest_file) {
  const char* name = std::getenv("CP_LAUNCH_TOKEN_FD");
  if (!name) return;
  int fd = std::atoi(name);
  std::string text;
  char chunk[64];
  ssize_t n;
  while (text.size() < 256 && (n = read(fd, chunk, sizeof chunk)) > 0)
    text.append(chunk, static_cast<size_t>(n));
  std::string token = text.substr(0, text.find('\n'));
  uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : token) hash = (hash ^ c) * 1099511628211ull;
  char hex[17];
  std::snprintf(hex, sizeof hex, "%016llx", static_cast<unsigned long long>(hash));
  std::ofstream(digest_file) << hex << "\n";
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return;
  if (write(pipe_fds[1], text.data(), text.size()) < 0) return;
  close(pipe_fds[1]);
  dup2(pipe_fds[0], fd);
  close(pipe_fds[0]);
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  if (!Parse(argc, argv, o)) {
    std::fprintf(
        stderr,
        "usage: cpci_library_client --group NAME [--row V,...]... [--repeat N] [--hold-ms MS]"
        " [--threads N] [--task-rc RC] [--output LINE]... [--pidfile FILE]\n");
    return 2;
  }
  if (!o.pidfile.empty()) std::ofstream(o.pidfile) << getpid() << "\n";
  if (!o.token_digest.empty()) PassTokenOn(o.token_digest);
  static int handle = 1;
  const char* lines[] = {"CP_MULTITHREADED=1"};
  int rc = o.threads > 1 ? cp_Connect(lines, 1) : cp_Connect();
  if (rc != 0) return 4;
  cp_RegisterAttrGroup(o.group.c_str(), 1, &handle);
  if (cp_RegistrationComplete() != 0) return 5;
  WorkQueue work;
  std::vector<std::thread> workers;
  for (int i = 1; i < o.threads; ++i)
    workers.emplace_back([&] {
      Work one;
      while (work.pop(one)) Answer(o, one);
    });
  for (;;) {
    cp_Request* request = nullptr;
    if (cp_WaitForRequest(&request) != 0 || request->type == CP_SHUTDOWN) {
      cp_FreeRequest(request);
      break;
    }
    if (request->type == CP_COLLECTDATA) {
      Work one{request->id, request->requestStartedID ? request->requestStartedID : "",
               Clock::now()};
      if (workers.empty())
        Answer(o, one);
      else
        work.push(std::move(one));
    } else if (request->type == CP_EXECUTETASK) {
      std::vector<const char*> outputs;
      for (const std::string& line : o.outputs) outputs.push_back(line.c_str());
      cp_SendTaskRC(o.task_rc, request->id, nullptr, 0, outputs.data(),
                    static_cast<int>(outputs.size()));
    }
    cp_FreeRequest(request);
  }
  work.finish();
  for (std::thread& t : workers) t.join();
  cp_CloseConnection();
  return 0;
}
