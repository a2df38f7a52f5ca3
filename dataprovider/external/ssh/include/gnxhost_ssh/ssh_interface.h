// The SSH library, loaded by name and bound into a table of its entry points. The program
// does not link the library: every SSH call goes through a table, one per connector.
#pragma once

#include <libssh2.h>
#include <libssh2_sftp.h>

#include <memory>

#include "qfn/csv1.h"

namespace gnxhost {

struct Ssh_Interface {
  CSV1_Handle module = nullptr;
  decltype(&::libssh2_session_init_ex) session_init_ex = nullptr;
  decltype(&::libssh2_session_startup) session_startup = nullptr;
  decltype(&::libssh2_session_disconnect_ex) session_disconnect_ex = nullptr;
  decltype(&::libssh2_session_free) session_free = nullptr;
  decltype(&::libssh2_session_last_errno) session_last_errno = nullptr;
  decltype(&::libssh2_session_last_error) session_last_error = nullptr;
  decltype(&::libssh2_hostkey_hash) hostkey_hash = nullptr;
  decltype(&::libssh2_userauth_list) userauth_list = nullptr;
  decltype(&::libssh2_userauth_password_ex) userauth_password_ex = nullptr;
  decltype(&::libssh2_userauth_keyboard_interactive_ex) userauth_keyboard_interactive_ex = nullptr;
  decltype(&::libssh2_userauth_publickey_fromfile_ex) userauth_publickey_fromfile_ex = nullptr;
  decltype(&::libssh2_scp_send_ex) scp_send_ex = nullptr;
  decltype(&::libssh2_channel_write_ex) channel_write_ex = nullptr;
  decltype(&::libssh2_channel_send_eof) channel_send_eof = nullptr;
  decltype(&::libssh2_channel_wait_eof) channel_wait_eof = nullptr;
  decltype(&::libssh2_channel_wait_closed) channel_wait_closed = nullptr;
  decltype(&::libssh2_channel_close) channel_close = nullptr;
  decltype(&::libssh2_channel_free) channel_free = nullptr;
  decltype(&::libssh2_channel_eof) channel_eof = nullptr;
  decltype(&::libssh2_channel_open_ex) channel_open_ex = nullptr;
  decltype(&::libssh2_channel_process_startup) channel_process_startup = nullptr;
  decltype(&::libssh2_channel_request_pty_ex) channel_request_pty_ex = nullptr;
  decltype(&::libssh2_channel_read_ex) channel_read_ex = nullptr;
  decltype(&::libssh2_sftp_init) sftp_init = nullptr;
  decltype(&::libssh2_sftp_shutdown) sftp_shutdown = nullptr;
  decltype(&::libssh2_sftp_unlink_ex) sftp_unlink_ex = nullptr;
  // The remote command's exit status, read once its output has ended.
  decltype(&::libssh2_channel_get_exit_status) channel_get_exit_status = nullptr;
  // How long a blocking call waits for the server before it gives up.
  decltype(&::libssh2_session_set_timeout) session_set_timeout = nullptr;
};

// Results of Ssh_Interface_load.
inline constexpr int kSshInterfaceLoaded = 0;
inline constexpr int kSshLibraryNotLoaded = 1;
inline constexpr int kSshInterfaceNoMemory = 2;
inline constexpr int kSshEntryPointMissing = 3;

// Loads the library (a module name as CSV1_Load takes it) and binds every entry point.
// On success *result is the new table; on any failure it is null and nothing stays loaded.
int Ssh_Interface_load(const char* library, Ssh_Interface** result);
// Unloads the table's library and frees the table; null does nothing.
void Ssh_Interface_unload(Ssh_Interface* table);

struct SshInterfaceUnloader {
  void operator()(Ssh_Interface* table) const { Ssh_Interface_unload(table); }
};
using SshInterfacePtr = std::unique_ptr<Ssh_Interface, SshInterfaceUnloader>;

}  // namespace gnxhost
