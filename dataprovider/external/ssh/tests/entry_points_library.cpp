// A stand-in library that exports the SSH library's entry point names and nothing behind
// them: the binding only looks the names up. Each OMIT_<name> definition leaves one out.
#define ENTRY(name) \
  extern "C" void name() {}

#ifndef OMIT_libssh2_session_init_ex
ENTRY(libssh2_session_init_ex)
#endif
#ifndef OMIT_libssh2_session_startup
ENTRY(libssh2_session_startup)
#endif
#ifndef OMIT_libssh2_session_disconnect_ex
ENTRY(libssh2_session_disconnect_ex)
#endif
#ifndef OMIT_libssh2_session_free
ENTRY(libssh2_session_free)
#endif
#ifndef OMIT_libssh2_session_last_errno
ENTRY(libssh2_session_last_errno)
#endif
#ifndef OMIT_libssh2_session_last_error
ENTRY(libssh2_session_last_error)
#endif
#ifndef OMIT_libssh2_hostkey_hash
ENTRY(libssh2_hostkey_hash)
#endif
#ifndef OMIT_libssh2_userauth_list
ENTRY(libssh2_userauth_list)
#endif
#ifndef OMIT_libssh2_userauth_password_ex
ENTRY(libssh2_userauth_password_ex)
#endif
#ifndef OMIT_libssh2_userauth_keyboard_interactive_ex
ENTRY(libssh2_userauth_keyboard_interactive_ex)
#endif
#ifndef OMIT_libssh2_userauth_publickey_fromfile_ex
ENTRY(libssh2_userauth_publickey_fromfile_ex)
#endif
#ifndef OMIT_libssh2_scp_send_ex
ENTRY(libssh2_scp_send_ex)
#endif
#ifndef OMIT_libssh2_channel_write_ex
ENTRY(libssh2_channel_write_ex)
#endif
#ifndef OMIT_libssh2_channel_send_eof
ENTRY(libssh2_channel_send_eof)
#endif
#ifndef OMIT_libssh2_channel_wait_eof
ENTRY(libssh2_channel_wait_eof)
#endif
#ifndef OMIT_libssh2_channel_wait_closed
ENTRY(libssh2_channel_wait_closed)
#endif
#ifndef OMIT_libssh2_channel_close
ENTRY(libssh2_channel_close)
#endif
#ifndef OMIT_libssh2_channel_free
ENTRY(libssh2_channel_free)
#endif
#ifndef OMIT_libssh2_channel_eof
ENTRY(libssh2_channel_eof)
#endif
#ifndef OMIT_libssh2_channel_open_ex
ENTRY(libssh2_channel_open_ex)
#endif
#ifndef OMIT_libssh2_channel_process_startup
ENTRY(libssh2_channel_process_startup)
#endif
#ifndef OMIT_libssh2_channel_request_pty_ex
ENTRY(libssh2_channel_request_pty_ex)
#endif
#ifndef OMIT_libssh2_channel_read_ex
ENTRY(libssh2_channel_read_ex)
#endif
#ifndef OMIT_libssh2_sftp_init
ENTRY(libssh2_sftp_init)
#endif
#ifndef OMIT_libssh2_sftp_shutdown
ENTRY(libssh2_sftp_shutdown)
#endif
#ifndef OMIT_libssh2_sftp_unlink_ex
ENTRY(libssh2_sftp_unlink_ex)
#endif
#ifndef OMIT_libssh2_channel_get_exit_status
ENTRY(libssh2_channel_get_exit_status)
#endif
#ifndef OMIT_libssh2_session_set_timeout
ENTRY(libssh2_session_set_timeout)
#endif
