#include "gnxhost_ping/zj_helper.h"

#include <sys/time.h>

#include <cctype>

#include "gnxhost_runtime/trace.h"
#include "qfn/csv1.h"
#include "qfn/path.h"

namespace gnxhost {
namespace {

// Binds one entry by name into a typed slot; false when the library lacks it.
template <typename Function>
bool Bind(CSV1_Handle library, const char* name, Function* slot) {
  void* routine = nullptr;
  if (CSV1_Entry(library, name, &routine) != 0 || routine == nullptr) return false;
  *slot = reinterpret_cast<Function>(routine);
  return true;
}

}  // namespace

std::string EngineLibrary::FileNameFor(const char* application) {
  std::string code = application != nullptr ? std::string(application).substr(0, 3) : "";
  if (code.empty()) code = "xdp";
  for (char& c : code) {
    if (std::isalnum(static_cast<unsigned char>(c)) == 0) return "";
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return "lib" + code + "udp.so";
}

EngineLibrary::~EngineLibrary() {
  if (library_ != nullptr) CSV1_Unload(library_);
}

int EngineLibrary::state() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return state_;
}

int EngineLibrary::registerLibrary(const char* application) {
  GNX_TRACE_FUNCTION();
  std::lock_guard<std::mutex> hold(mutex_);
  if (state_ != kNotTried) return state_;
  state_ = kFailed;
  std::string file = FileNameFor(application);
  if (file.empty()) {
    GNX_TRACE(trace::kError, "Failed to load shared library for application <%s>", application);
    return state_;
  }
  std::string path = directory_ + "/" + file;
  GNX_TRACE(trace::kState, "Prepairing to load shared library %s", path.c_str());
  // Loaded by absolute path: the dynamic loader's search path plays no part.
  CSV1_Handle library = nullptr;
  if (CSV1_Load(&library, path.c_str()) != 0) {
    GNX_TRACE(trace::kError, "Failed to load shared library %s", path.c_str());
    return state_;
  }
  library_ = library;  // the table points into it
  EngineEntryPoints e;
  struct Step {
    const char* name;
    bool (*bind)(CSV1_Handle, EngineEntryPoints&);
  };
#define GNX_ENTRY(NAME, SLOT)                                                        \
  Step {                                                                             \
    NAME, [](CSV1_Handle l, EngineEntryPoints& t) { return Bind(l, NAME, &t.SLOT); } \
  }
  // In lookup order: the first one missing ends the binding.
  const Step steps[] = {
      GNX_ENTRY("QAV0_IsThisFullyQualifiedName", isThisFullyQualifiedName),
      GNX_ENTRY("QAV0_IsThisAddressString", isThisAddressString),
      GNX_ENTRY("QAV0_UseDefaultIPfamily", useDefaultIPfamily),
      GNX_ENTRY("QAV0_IsIPv4Available", isIPv4Available),
      GNX_ENTRY("QAV0_InitializeSocketAddress", initializeSocketAddress),
      GNX_ENTRY("QAV0_LocalHostNameString", localHostNameString),
      GNX_ENTRY("QAV0_ntoa", ntoa),
      GNX_ENTRY("QAV0_GetSourceIPv6Address", getSourceIPv6Address),
      GNX_ENTRY("QAV0_ConvertNameToAddr", convertNameToAddr),
      GNX_ENTRY("QAV0_CreateThread", createThread),
      GNX_ENTRY("QAV0_ConvertAddrToName", convertAddrToName),
      GNX_ENTRY("QAV0_GetQuendalTime", getQuendalTime),
  };
#undef GNX_ENTRY
  for (const Step& step : steps) {
    if (!step.bind(library, e)) {
      GNX_TRACE(trace::kError, "Failed to find %s", step.name);
      return state_;
    }
  }
  entries_ = e;
  state_ = kRegistered;
  return state_;
}

namespace {

// Never destroyed: the library stays loaded for the process life, since threads it
// started and the program's last calls may still use it.
EngineLibrary& ProcessLibrary() {
  static EngineLibrary* library = new EngineLibrary(qfn::LibraryDirectory());
  return *library;
}

}  // namespace

int ZJHelper::isZJLibraryRegistered(const char* application) {
  return ProcessLibrary().registerLibrary(application);
}

const EngineEntryPoints& ZJHelper::entries() { return ProcessLibrary().entries(); }

bool ZJHelper_IsThisFullyQualifiedName(const char* name) {
  return ZJHelper::entries().isThisFullyQualifiedName(name);
}
int ZJHelper_IsThisAddressString(const char* text) {
  return ZJHelper::entries().isThisAddressString(text);
}
int ZJHelper_UseDefaultIPfamily() { return ZJHelper::entries().useDefaultIPfamily(); }
int ZJHelper_IsIPv4Available() { return ZJHelper::entries().isIPv4Available(); }
int ZJHelper_InitializeSocketAddress(const char* node, int family, int port, int protocol,
                                     int socket_type, int use, int any_address, sockaddr* out) {
  return ZJHelper::entries().initializeSocketAddress(node, family, port, protocol, socket_type, use,
                                                     any_address, out);
}
const char* ZJHelper_LocalHostNameString() { return ZJHelper::entries().localHostNameString(); }
const char* ZJHelper_ntoa(sockaddr* address) { return ZJHelper::entries().ntoa(address); }
int ZJHelper_GetSourceIPv6Address(char* out) {
  return ZJHelper::entries().getSourceIPv6Address(out);
}
int ZJHelper_ConvertNameToAddr(const char* name, int family, int port, sockaddr* out) {
  return ZJHelper::entries().convertNameToAddr(name, family, port, out);
}
int ZJHelper_CreateThread(void* (*routine)(void*), void* argument, int detach_state, void* thread) {
  return ZJHelper::entries().createThread(routine, argument, detach_state, thread);
}
int ZJHelper_ConvertAddrToName(const sockaddr* address, char** name, int drop_domain) {
  return ZJHelper::entries().convertAddrToName(address, name, drop_domain);
}
char* ZJHelper_GetQuendalTime(char* buffer) { return ZJHelper::entries().getQuendalTime(buffer); }

uint32_t MillisecondStampOf(const std::tm& local_time, int milliseconds) {
  return static_cast<uint32_t>(local_time.tm_sec % 60) * 1000u +
         static_cast<uint32_t>(milliseconds);
}

uint32_t ZJHelper_GetMillisecondStamp() {
  timeval now{};
  gettimeofday(&now, nullptr);
  std::tm local{};
  time_t seconds = now.tv_sec;
  localtime_r(&seconds, &local);
  return MillisecondStampOf(local, static_cast<int>(now.tv_usec / 1000));
}

}  // namespace gnxhost
