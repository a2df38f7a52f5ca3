// Runs a script group's command on a remote host over SSH: one TCP and one SSH connection,
// kept between runs, an accepted host key fingerprint, one authentication method chosen by
// what the server offers, and each command on an exec channel with a pseudo-terminal.
#pragma once

#include <chrono>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "gnxhost_commands/command_with_timeout.h"
#include "gnxhost_ssh/ssh_interface.h"

namespace gnxhost {

struct SshSettingSource;  // where a connector reads its settings
class SocketDeadline;

class SshConnector : public CommandOwner {
 public:
  // Buffer size the remote output starts with; it doubles as needed.
  static constexpr int32_t kFirstOutputSize = 16384;

  // Reads the settings and loads the SSH library named after the application.
  explicit SshConnector(const char* application);
  // A subnode copy's connector: settings from the subnode's configuration section. Without
  // a section it fails (status 1, SUBNODE_NOT_FOUND_IN_CONFIG) and loads nothing.
  SshConnector(const char* application, const char* subnode_type, const char* subnode_key);
  ~SshConnector() override;
  SshConnector(const SshConnector&) = delete;
  SshConnector& operator=(const SshConnector&) = delete;

  // 0 ready, 1 failed (no library).
  int32_t getStatus() const { return status_; }
  // The code of the last failure, 0 after a success; a remote command that ended with a
  // non-zero exit status gives SCRIPT_NONZERO_RETURN.
  int32_t getErrorCode() const { return error_code_; }

  int32_t connect();
  int32_t disconnect();
  // Runs the command remotely; runs of one connector take turns. Connecting (TCP, handshake,
  // login) ends within SSH_CONNECT_TIMEOUT and a run within SSH_RUN_TIMEOUT (TIMEOUT, and
  // the next run connects afresh); output beyond GNX_DP_COMMAND_OUTPUT_MAX fails the run
  // with RESPONSE_TOO_BIG.
  int32_t executeScript(StringBuffer& command, char** output) override;
  // The host key is accepted only when the expected fingerprint is set and equal.
  bool isValidFingerprint(const unsigned char* sha1);
  // A local file that is uploaded before each run when it changed; the command line names
  // it by its local path. Returns 0.
  int32_t addCommandFile(const char* local_path);
  // Adds the other connector's command files by their local paths.
  int32_t copyCommandFiles(const SshConnector& other);

 private:
  struct Settings {
    std::string user, password, host, port, public_key, private_key, fingerprint, directory,
        delete_command;
    bool delete_files = false;
    bool disconnect_after_run = false;
    int32_t connect_seconds = 30;
    int32_t run_seconds = 600;
  };
  // What a command file held at its last upload: its size and a digest of its bytes.
  struct Content {
    int64_t size = 0;
    uint64_t digest = 0;
    bool operator==(const Content&) const = default;
  };
  // A command file, the name it has on the remote host (its base name, made unique among
  // the connector's files) and what was last uploaded (nothing before the first upload).
  struct CommandFile {
    std::string local_path;
    std::string remote_name;
    std::optional<Content> uploaded;
  };
  // The file's size and digest as it is now; nothing when it cannot be read.
  static std::optional<Content> contentOf(const std::string& local_path);
  // The base name (".." and absolute names stay inside the upload directory), numbered when
  // another command file of the connector has it already.
  std::string uniqueRemoteName(const std::string& local_path) const;
  std::string remotePath(const CommandFile& file) const;
  bool hasLocalScriptBeenUpdated(CommandFile& file);
  int32_t uploadCommandFileList();
  int32_t uploadCommandFileListElement(CommandFile& file);
  int32_t deleteUploadedCommandFileList();
  std::string replaceLocalFileNames(const std::string& command) const;
  int32_t makePrivateDirectory();
  void start(const char* application, const SshSettingSource& source);
  int32_t connectLocked();
  // Handshake, host key, login and upload directory on the connected socket.
  int32_t sessionLocked(std::chrono::steady_clock::time_point deadline);
  // One run under the run deadline, and its steps.
  int32_t runLocked(const char* command, char** output);
  int32_t runStepsLocked(const char* command, char** output);
  void disconnectLocked();
  int32_t authenticate();
  // exit_status receives the remote command's exit status when the run succeeded.
  int32_t executeScriptHelper(const char* command, char** output, int* exit_status);
  // Runs a command of the connector's own; 0 when it ran and exited with 0.
  int32_t runHousekeeping(const std::string& command, std::string* output = nullptr);
  int32_t fail(int32_t code);
  static void keyboardAnswer(const char* name, int name_length, const char* instruction,
                             int instruction_length, int prompt_count,
                             const LIBSSH2_USERAUTH_KBDINT_PROMPT* prompts,
                             LIBSSH2_USERAUTH_KBDINT_RESPONSE* responses, void** abstract);

  int32_t status_ = 0;
  int32_t error_code_ = 0;
  Settings settings_;
  bool password_unreadable_ = false;  // a cipher tag that could not be deciphered
  int32_t offered_methods_ = 0;       // 1 password, 2 keyboard-interactive, 4 public key
  int socket_ = -1;
  bool socket_shut_ = false;         // shut down at a deadline: nothing more can be sent
  SocketDeadline* watch_ = nullptr;  // the deadline watching socket_, while one does
  SshInterfacePtr ssh_;
  LIBSSH2_SESSION* session_ = nullptr;
  std::vector<CommandFile> files_;
  std::string private_directory_;  // made on the host for each connection
  std::mutex run_mutex_;           // one run at a time on the session
};

}  // namespace gnxhost
