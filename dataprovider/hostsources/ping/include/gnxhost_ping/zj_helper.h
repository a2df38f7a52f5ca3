// The engine library's name and address services, bound by name at run time. The ping
// source uses them for resolution, printable addresses and the time stamp of its rows; the
// library is loaded once per process from the product's library directory and stays loaded.
#pragma once

#include <sys/socket.h>

#include <cstdint>
#include <ctime>
#include <mutex>
#include <string>

namespace gnxhost {

// The entry points as the engine library exports them.
struct EngineEntryPoints {
  bool (*isThisFullyQualifiedName)(const char* name) = nullptr;
  int (*isThisAddressString)(const char* text) = nullptr;
  int (*useDefaultIPfamily)() = nullptr;
  int (*isIPv4Available)() = nullptr;
  int (*initializeSocketAddress)(const char* node, int family, int port, int protocol,
                                 int socket_type, int use, int any_address,
                                 sockaddr* out) = nullptr;
  const char* (*localHostNameString)() = nullptr;
  const char* (*ntoa)(sockaddr* address) = nullptr;
  int (*getSourceIPv6Address)(char* out) = nullptr;
  int (*convertNameToAddr)(const char* name, int family, int port, sockaddr* out) = nullptr;
  int (*createThread)(void* (*routine)(void*), void* argument, int detach_state,
                      void* thread) = nullptr;
  int (*convertAddrToName)(const sockaddr* address, char** name, int drop_domain) = nullptr;
  char* (*getQuendalTime)(char* buffer) = nullptr;
};

// Address-string classes that QAV0_IsThisAddressString gives for numeric addresses.
inline constexpr int kIPv4AddressString = 3;
inline constexpr int kIPv6AddressString = 7;

// One binding of the engine library: its state and its table of entry points.
class EngineLibrary {
 public:
  static constexpr int kNotTried = 0;
  static constexpr int kRegistered = 1;
  static constexpr int kFailed = -1;

  // The library of an application: "lib", the first three characters of the name in lower
  // case ("xdp" for an empty or missing name), "udp.so". Empty when those characters are
  // not letters or digits, so that a name cannot lead out of the library directory.
  static std::string FileNameFor(const char* application);

  // Libraries are looked for in directory (absolute).
  explicit EngineLibrary(std::string directory) : directory_(std::move(directory)) {}
  // Unloads the library: the table must no longer be used.
  ~EngineLibrary();
  EngineLibrary(const EngineLibrary&) = delete;
  EngineLibrary& operator=(const EngineLibrary&) = delete;

  // Loads the library of the application and binds every entry point on the first call;
  // later calls give the stored state (kRegistered or kFailed) without trying again.
  int registerLibrary(const char* application);
  int state() const;
  // Valid after registerLibrary gave kRegistered.
  const EngineEntryPoints& entries() const { return entries_; }

 private:
  std::string directory_;
  mutable std::mutex mutex_;  // guards the first load
  int state_ = kNotTried;
  void* library_ = nullptr;  // the loaded module, also after a missing entry
  EngineEntryPoints entries_;
};

// The process-wide binding, over the product's library directory.
class ZJHelper {
 public:
  static int isZJLibraryRegistered(const char* application);
  static const EngineEntryPoints& entries();
};

// Forwarders to the process-wide table; only after isZJLibraryRegistered gave 1.
bool ZJHelper_IsThisFullyQualifiedName(const char* name);
int ZJHelper_IsThisAddressString(const char* text);
int ZJHelper_UseDefaultIPfamily();
int ZJHelper_IsIPv4Available();
int ZJHelper_InitializeSocketAddress(const char* node, int family, int port, int protocol,
                                     int socket_type, int use, int any_address, sockaddr* out);
const char* ZJHelper_LocalHostNameString();
const char* ZJHelper_ntoa(sockaddr* address);
int ZJHelper_GetSourceIPv6Address(char* out);
int ZJHelper_ConvertNameToAddr(const char* name, int family, int port, sockaddr* out);
int ZJHelper_CreateThread(void* (*routine)(void*), void* argument, int detach_state, void* thread);
int ZJHelper_ConvertAddrToName(const sockaddr* address, char** name, int drop_domain);
char* ZJHelper_GetQuendalTime(char* buffer);

// The position within the current minute of the local time in milliseconds (0 to 59999).
// It wraps every minute, so it only stamps requests; durations come from a monotonic clock.
uint32_t ZJHelper_GetMillisecondStamp();
// The same for a given broken-down time and its milliseconds.
uint32_t MillisecondStampOf(const std::tm& local_time, int milliseconds);

}  // namespace gnxhost
