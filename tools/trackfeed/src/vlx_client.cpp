#include "trackfeed/vlx_client.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cpci_client/cpci.h"
#include "qfn/bss1.h"
#include "qfn/owner_only_file.h"
#include "qfn/path.h"
#include "qfn/settings.h"
#include "qreg/registry.h"
#include "script_runner.h"
#include "trackfeed_settings.h"
#include "trackfeed_trace.h"

namespace vlx_client {

namespace {

constexpr const char* kProductKey = "SOFTWARE\\LUDRIN\\VAULTANE\\2.0";
constexpr size_t kMaxIdDigits = 20;
constexpr size_t kFamuuidWidth = 50;
constexpr size_t kRepuuidWidth = 50;
constexpr size_t kConcatWidth = 1023;
constexpr size_t kMinFamuuid = 32;

// The group handles: fixed texts whose addresses the library hands back.
char kEpochHandle[] = "myh1";
char kEpochAllHandle[] = "myh2";
char kPacketHandle[] = "myh3";

struct Group {
  const char* name;
  void* handle;
  int code;
};
const Group kGroups[] = {{"Epoch", kEpochHandle, kEpoch},
                         {"Epoch_All", kEpochAllHandle, kEpochAll},
                         {"Packet_References", kPacketHandle, kPacketReferences}};

struct Paths {
  std::string script_home;
  std::string end_script;
  std::string cache_home;
};

// The filter values of the last start notice.
struct Filters {
  std::string famuuid;
  std::string repuuid;
  std::string concat;
};

int GroupCode(void* handle) {
  for (const Group& g : kGroups)
    if (g.handle == handle) return g.code;
  return 0;
}

// A request id names files: only 1 to 20 decimal digits may.
bool ValidId(const char* id) {
  if (!id) return false;
  size_t n = std::strlen(id);
  if (n == 0 || n > kMaxIdDigits) return false;
  for (size_t i = 0; i < n; ++i)
    if (id[i] < '0' || id[i] > '9') return false;
  return true;
}

std::string Joined(const std::string& script, const std::vector<std::string>& arguments) {
  std::string line = script;
  for (const std::string& a : arguments) line += " " + a;
  return line;
}

bool WriteConcat(const std::string& path, const std::string& concat) {
  int fd = qfn::OpenOwnerOnlyDescriptor(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
  if (fd < 0) return false;
  bool ok = write(fd, concat.data(), concat.size()) == static_cast<ssize_t>(concat.size());
  ok = (::close(fd) == 0) && ok;
  return ok;
}

void RemoveCache(const Paths& paths, const std::string& name) {
  VLX_TRACE_BLOCK();
  int home = ::open(paths.cache_home.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (home < 0) return;
  if (unlinkat(home, name.c_str(), 0) != 0 && errno != ENOENT)
    VLX_TRACE(RAS1_ERROR, "Could not remove cache %s", (paths.cache_home + name).c_str());
  ::close(home);
}

void CollectData(const cp_Request& request, const Paths& paths, const Filters& filters,
                 int timeout) {
  VLX_TRACE_BLOCK();
  const int code = GroupCode(request.handle);
  const char* id = request.id;
  int rc = 0;
  std::string script, cache;
  std::vector<std::string> arguments;
  if (!ValidId(id)) {
    rc = kRcPath;
  } else if (code == kEpoch) {
    if (filters.famuuid.size() >= kMinFamuuid) {
      cache = std::string("epochdp") + id + ".log";
      script = "get_one_epoch";
      arguments = {id, filters.famuuid, filters.repuuid};
    } else {
      rc = kRcInvalidInput;
    }
  } else if (code == kEpochAll) {
    cache = std::string("epoch") + id + ".log";
    script = "get_epoch";
    arguments = {id};
  } else if (code == kPacketReferences) {
    if (!filters.concat.empty()) {
      cache = std::string("pktref") + id + ".log";
      script = "list_one_pkt";
      arguments = {id};
      if (!WriteConcat(paths.cache_home + cache, filters.concat)) {
        VLX_TRACE(RAS1_ERROR, "Could not write cache %s", (paths.cache_home + cache).c_str());
        rc = kRcPacketReferences;
      }
    } else {
      rc = kRcInvalidInput;
    }
  } else {
    rc = kRcPath;
  }
  bool status_one = false;
  if (rc == 0) {
    VLX_TRACE(RAS1_DETAIL, "Executing command %s",
              Joined(paths.script_home + script, arguments).c_str());
    int status = RunScript(paths.script_home, script, arguments, timeout);
    VLX_TRACE(RAS1_DETAIL, "\nCommand returned with status %d", status);
    if (code == kEpochAll && status == 1)
      status_one = true;
    else if (status != 0 && code == kEpoch)
      rc = kRcEpoch;
    else if (status != 0 && code == kPacketReferences)
      rc = kRcPacketReferences;
  } else {
    VLX_TRACE(RAS1_ERROR, "Invalid input data received");
  }
  if (rc == 0) {
    bool file_read = false;
    rc = setValsFromCache(id, paths.cache_home, cache, FieldWidths(code), code, status_one,
                          &file_read);
  }
  if (!cache.empty()) RemoveCache(paths, cache);
  if (rc == 0) {
    if (cp_SendData(id) != 0) VLX_TRACE(RAS1_ERROR, "Failed to send data");
  } else {
    cp_SendError(rc, id);
  }
}

void StartRequestInfo(const cp_Request& request, Filters& filters) {
  VLX_TRACE_BLOCK();
  const int code = GroupCode(request.handle);
  filters.famuuid = "0";
  filters.repuuid = "unknown";
  filters.concat = "unknown";
  bool famuuid = false, concat = false;
  for (const cp_RequestInfo* info = request.requestInfo; info; info = info->next) {
    VLX_TRACE(RAS1_DETAIL, "Received datum name=%s with value=%s", info->name, info->value);
    if (code == kEpoch && std::strcmp(info->name, "FAMUUID") == 0) {
      filters.famuuid = std::string(info->value).substr(0, kFamuuidWidth);
      famuuid = true;
    } else if (code == kEpoch && std::strcmp(info->name, "REPUUID") == 0) {
      filters.repuuid = std::string(info->value).substr(0, kRepuuidWidth);
    } else if (code == kPacketReferences && std::strcmp(info->name, "CONCAT") == 0) {
      filters.concat = std::string(info->value).substr(0, kConcatWidth);
      concat = true;
    }
  }
  if (code == kEpoch && !famuuid) VLX_TRACE(RAS1_DETAIL, "Received NO data for Epoch!");
  if (code == kPacketReferences && !concat)
    VLX_TRACE(RAS1_DETAIL, "Received NO data for Packet_References!");
}

// Why the connection could not be had, for the console of whoever started the program.
void SayWhyNotConnected(int rc) {
  const char* port = BSS1_GetEnv("CP_PORT", nullptr);
  if (rc == CP_NO_PORT && port == nullptr)
    std::fprintf(stderr,
                 "trackfeed: CP_PORT is not set: the data provider starts trackfeed with the "
                 "port of its custom-provider server\n");
  else if (rc == CP_NO_PORT)
    std::fprintf(stderr, "trackfeed: CP_PORT \"%.64s\" is not a port from 1 to 65535\n", port);
  else if (rc == CP_CONNECT_FAILED)
    std::fprintf(stderr, "trackfeed: no custom-provider server answered on 127.0.0.1 port %.64s\n",
                 port != nullptr ? port : "(none)");
  else
    std::fprintf(stderr, "trackfeed: the connection failed with %d\n", rc);
}

}  // namespace

int get_vlx_home(std::string* home) {
  VLX_TRACE_BLOCK();
  QREG_HKEY key = nullptr;
  if (QREG_OpenKey(QREG_HKEY_LOCAL_MACHINE, kProductKey, QREG_KEY_READ, &key) != QREG_SUCCESS) {
    VLX_TRACE(RAS1_ERROR, "Could not open head key");
    return 1;
  }
  int result = 1;
  uint32_t type = 0, length = 0;
  if (QREG_QueryValue(key, "ProductHome", &type, nullptr, &length) != QREG_SUCCESS) {
    VLX_TRACE(RAS1_ERROR, "Failed determining key size");
  } else {
    std::vector<char> value(static_cast<size_t>(length) + 1, '\0');
    uint32_t size = length;
    if (QREG_QueryValue(key, "ProductHome", &type, value.data(), &size) != QREG_SUCCESS) {
      VLX_TRACE(RAS1_ERROR, "Failed reading key");
    } else {
      home->assign(value.data(), strnlen(value.data(), size));
      result = 0;
    }
  }
  QREG_CloseKey(key);
  return result;
}

int main(int argc, char** argv) {
  VLX_TRACE_BLOCK();
  int rc = cp_Connect();
  if (rc != 0) {
    VLX_TRACE(RAS1_ERROR, "Unable to open connection for Vaultane agent");
    SayWhyNotConnected(rc);
    return rc;
  }
  for (const Group& g : kGroups)
    if (cp_RegisterAttrGroup(g.name, 1, g.handle) != 0)
      VLX_TRACE(RAS1_ERROR, "Failed to register attr group %s", static_cast<const char*>(g.handle));
  if (cp_RegistrationComplete() != 0) VLX_TRACE(RAS1_ERROR, "Failed to complete registration");

  Paths paths;
  bool ready = true;
  const char* quendal_home = BSS1_GetEnv("QUENDAL_HOME", nullptr);
  if (!quendal_home || !*quendal_home) {
    VLX_TRACE(RAS1_ERROR, "QUENDAL_HOME must be defined on WINDOWS.");
    std::fprintf(stderr, "trackfeed: QUENDAL_HOME is not set\n");
    ready = false;
  } else {
    paths.script_home = qfn::NativePath(std::string(quendal_home) + "\\mudarn6\\");
    paths.end_script = qfn::NativePath(std::string(quendal_home) + "\\mudarn6\\end_collector");
  }
  std::string product_home;
  if (get_vlx_home(&product_home) != 0) {
    VLX_TRACE(RAS1_ERROR, "Unable to determine where Vaultane is installed on this host.");
    std::fprintf(stderr, "trackfeed: the registry does not say where Vaultane is installed (%s)\n",
                 kProductKey);
    ready = false;
  } else {
    VLX_TRACE(RAS1_DETAIL, "Vaultane is installed at %s.", product_home.c_str());
    paths.cache_home = qfn::NativePath(product_home + "\\var\\cache\\global_monitor\\");
    VLX_TRACE(RAS1_DETAIL, "cache_home is %s", paths.cache_home.c_str());
    VLX_TRACE(RAS1_DETAIL, "script_home is %s", paths.script_home.c_str());
  }
  if (!ready) {
    VLX_TRACE(RAS1_ERROR, "Shutting down Custom Data Provider");
    cp_CloseConnection();
    VLX_TRACE(RAS1_ERROR, "Out of the loop!");
    return 1;
  }

  const int timeout = static_cast<int>(qfn::ReadSetting(kScriptTimeout));
  BecomeSubreaper();
  Filters filters;
  bool run_end_script = false;
  for (bool serving = true; serving;) {
    cp_Request* request = nullptr;
    if (cp_WaitForRequest(&request) != 0) {
      VLX_TRACE(RAS1_ERROR, "Error in cp_WaitForRequest");
      run_end_script = true;
      serving = false;
    } else {
      switch (request->type) {
        case CP_COLLECTDATA:
          CollectData(*request, paths, filters, timeout);
          break;
        case CP_STARTREQUESTINFO:
          StartRequestInfo(*request, filters);
          break;
        case CP_STOPREQUESTINFO:
          break;
        case CP_SHUTDOWN:
          VLX_TRACE(RAS1_DETAIL, "Received CP_SHUTDOWN");
          if (cp_CloseConnection() != 0) VLX_TRACE(RAS1_ERROR, "Failed to close connection");
          run_end_script = true;
          serving = false;
          break;
        default:
          VLX_TRACE(RAS1_ERROR, "Failed to recognize request type=%d", request->type);
          serving = false;
      }
    }
    VLX_TRACE(RAS1_DETAIL, "Freeing request");
    cp_FreeRequest(request);
  }
  if (run_end_script) {
    VLX_TRACE(RAS1_DETAIL, "Executing command %s", paths.end_script.c_str());
    RunScript(paths.script_home, "end_collector", {}, timeout);
  }
  VLX_TRACE(RAS1_DETAIL, "Out of the loop!");
  cp_CloseConnection();
  return 0;
}

}  // namespace vlx_client
