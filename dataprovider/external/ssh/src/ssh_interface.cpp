// Binding the SSH library's entry points by name.
#include "gnxhost_ssh/ssh_interface.h"

#include <new>

#include "gnxhost_runtime/trace.h"

namespace gnxhost {
namespace {

struct EntryPoint {
  const char* name;
  void** slot;
};

template <class Function>
EntryPoint Bind(const char* name, Function& slot) {
  return {name, reinterpret_cast<void**>(&slot)};
}

}  // namespace

int Ssh_Interface_load(const char* library, Ssh_Interface** result) {
  GNX_TRACE_FUNCTION();
  *result = nullptr;
  auto* table = new (std::nothrow) Ssh_Interface{};
  if (table == nullptr) {
    GNX_TRACE(trace::kError, "could not create Ssh_Interface struct\n");
    return kSshInterfaceNoMemory;
  }
  if (CSV1_Load(&table->module, library) != 0) {
    GNX_TRACE(trace::kError, "Faild to load the dynamic library %s\n", library ? library : "");
    GNX_TRACE(trace::kError, "could not create libHandle\n");
    table->module = nullptr;
    Ssh_Interface_unload(table);
    return kSshLibraryNotLoaded;
  }
  Ssh_Interface& t = *table;
  // Table order, except that channel_free and channel_eof come before channel_close; the
  // exit status and the time-out of blocking calls come last.
  const EntryPoint entry_points[] = {
      Bind("libssh2_session_init_ex", t.session_init_ex),
      Bind("libssh2_session_startup", t.session_startup),
      Bind("libssh2_session_disconnect_ex", t.session_disconnect_ex),
      Bind("libssh2_session_free", t.session_free),
      Bind("libssh2_session_last_errno", t.session_last_errno),
      Bind("libssh2_session_last_error", t.session_last_error),
      Bind("libssh2_hostkey_hash", t.hostkey_hash),
      Bind("libssh2_userauth_list", t.userauth_list),
      Bind("libssh2_userauth_password_ex", t.userauth_password_ex),
      Bind("libssh2_userauth_keyboard_interactive_ex", t.userauth_keyboard_interactive_ex),
      Bind("libssh2_userauth_publickey_fromfile_ex", t.userauth_publickey_fromfile_ex),
      Bind("libssh2_scp_send_ex", t.scp_send_ex),
      Bind("libssh2_channel_write_ex", t.channel_write_ex),
      Bind("libssh2_channel_send_eof", t.channel_send_eof),
      Bind("libssh2_channel_wait_eof", t.channel_wait_eof),
      Bind("libssh2_channel_wait_closed", t.channel_wait_closed),
      Bind("libssh2_channel_free", t.channel_free),
      Bind("libssh2_channel_eof", t.channel_eof),
      Bind("libssh2_channel_close", t.channel_close),
      Bind("libssh2_channel_open_ex", t.channel_open_ex),
      Bind("libssh2_channel_process_startup", t.channel_process_startup),
      Bind("libssh2_channel_request_pty_ex", t.channel_request_pty_ex),
      Bind("libssh2_channel_read_ex", t.channel_read_ex),
      Bind("libssh2_sftp_init", t.sftp_init),
      Bind("libssh2_sftp_shutdown", t.sftp_shutdown),
      Bind("libssh2_sftp_unlink_ex", t.sftp_unlink_ex),
      Bind("libssh2_channel_get_exit_status", t.channel_get_exit_status),
      Bind("libssh2_session_set_timeout", t.session_set_timeout),
  };
  for (const EntryPoint& entry : entry_points) {
    if (CSV1_Entry(table->module, entry.name, entry.slot) != 0 || *entry.slot == nullptr) {
      GNX_TRACE(trace::kError, "Faild to find a dynamic library entry point for %s\n", entry.name);
      Ssh_Interface_unload(table);
      return kSshEntryPointMissing;
    }
  }
  *result = table;
  return kSshInterfaceLoaded;
}

void Ssh_Interface_unload(Ssh_Interface* table) {
  if (table == nullptr) return;
  if (table->module != nullptr) {
    CSV1_Unload(table->module);
    table->module = nullptr;
  }
  delete table;
}

}  // namespace gnxhost
