// The engine's control channel for tests in another process: a UNIX stream socket at the
// path FAKE_ENGINE_CONTROL names, served by a thread of its own. The request language is
// described in fake_engine_control.h.
#pragma once

#include <atomic>
#include <string>
#include <thread>

namespace fake_engine {

class Engine;

class ControlSocket {
 public:
  ControlSocket(std::string path, Engine& engine);
  ~ControlSocket();
  ControlSocket(const ControlSocket&) = delete;
  ControlSocket& operator=(const ControlSocket&) = delete;

  // The reply line (without its newline) to one request line.
  static std::string Answer(const std::string& request, Engine& engine);

 private:
  void Serve();
  void Converse(int client);

  std::string path_;
  Engine& engine_;
  int listener_ = -1;
  int wakeup_ = -1;  // an eventfd that ends the serving thread
  std::thread thread_;
};

}  // namespace fake_engine
