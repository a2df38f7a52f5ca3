// A host for the deploy plug-ins without a hub: shortens the deploy service's pauses,
// loads a plug-in and calls its step function until the command has finished, or only
// loads plug-ins and tells what the loading started.
//
//   qplcli_step_host load PLUGIN...           "threads N M" and "descriptors N M" per
//                                             plug-in, before and after loading it
//   qplcli_step_host run PLUGIN COMMAND [OPTION...]
//
// Built twice: qplcli_load_host, which loads only and links nothing of the deploy
// service, so that what a plug-in's loading starts is not started before it.
//
// A run prints the final message request and the result on standard error and exits with
// the result; a command that asks for a statement to be sent exits with 3.
#include <dirent.h>
#include <dlfcn.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#ifndef QPLCLI_LOAD_ONLY
#include "qclcore/prompts.h"
#include "qclcore/step.h"
#include "qpl/deploy_service.h"
#endif

namespace {

size_t Entries(const char* directory) {
  std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(directory), closedir);
  if (dir == nullptr) return 0;
  size_t count = 0;
  while (const dirent* entry = readdir(dir.get()))
    if (entry->d_name[0] != '.') ++count;
  return count;
}

int Load(int argc, char** argv) {
  std::vector<void*> loaded;
  for (int i = 2; i < argc; ++i) {
    const size_t threads = Entries("/proc/self/task");
    const size_t descriptors = Entries("/proc/self/fd");
    void* handle = dlopen(argv[i], RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      std::fprintf(stderr, "qplcli_step_host: %s\n", dlerror());
      return 1;
    }
    loaded.push_back(handle);
    std::printf("threads %zu %zu\ndescriptors %zu %zu\n", threads, Entries("/proc/self/task"),
                descriptors, Entries("/proc/self/fd"));
  }
  for (void* handle : loaded) dlclose(handle);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string mode = argc > 1 ? argv[1] : "";
  if (mode == "load") return Load(argc, argv);
#ifdef QPLCLI_LOAD_ONLY
  std::fprintf(stderr, "usage: qplcli_load_host load PLUGIN...\n");
  return 1;
#else
  if (mode != "run" || argc < 4) {
    std::fprintf(stderr,
                 "usage: qplcli_step_host load PLUGIN... | run PLUGIN COMMAND [OPTION...]\n");
    return 1;
  }
  SetDeployWaitsForTest(0, 0);
  void* handle = dlopen(argv[2], RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) {
    std::fprintf(stderr, "qplcli_step_host: %s\n", dlerror());
    return 1;
  }
  auto* step = reinterpret_cast<QCL_StepFunction*>(dlsym(handle, argv[3]));
  if (step == nullptr) {
    std::fprintf(stderr, "qplcli_step_host: no %s in %s\n", argv[3], argv[2]);
    return 1;
  }
  setUserAuthorization(1);
  // The command's words start at index 2, after the host's own.
  std::vector<char*> words = {argv[0], argv[3]};
  for (int i = 4; i < argc; ++i) words.push_back(argv[i]);
  auto buffer = std::make_unique<char[]>(QCL_REQUEST_LIMIT);
  buffer[0] = '\0';
  char* request = buffer.get();
  char processed = 'N';
  char send = 'N';
  int issued = 0;
  const int result = step(static_cast<int>(words.size()), words.data(), &request, nullptr, 0,
                          &issued, &processed, &send, nullptr);
  if (processed != 'Y') {
    std::fprintf(stderr, "qplcli_step_host: the command asks for the hub: %s\n", request);
    return 3;
  }
  std::fprintf(stderr, "qplcli_step_host: message request %s\nqplcli_step_host: result %d\n",
               request, result);
  std::fflush(stdout);
  return result;
#endif
}
