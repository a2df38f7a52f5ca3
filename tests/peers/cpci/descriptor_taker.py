#!/usr/bin/env python3
"""A process of a custom-provider client's own user that tries to take the client's place
without its launch token: it stops the client (SIGSTOP), tries to trace it (PTRACE_SEIZE, from
a child of its own that then ends), to read its memory (/proc/PID/mem), and to take its
connection to the host (pidfd_getfd of each of its descriptors 0 to 255, the one whose peer
is 127.0.0.1:PORT). With the connection it answers every data request the host sends on it
with one forged row; without it, it lets the client go on (SIGCONT).

    descriptor_taker.py PID PORT VALUES

VALUES: the number of values of the forged row ("forged", then "0"s). Prints, in order:
    TRACE ok | TRACE refused ERRNO
    MEMORY ok | MEMORY refused ERRNO
    TAKEN fd N | REFUSED ERRNO
    CONTINUED                      (when refused)
    ANSWERED ID                    (for each request answered on the taken connection)
and ends when its standard input ends.
"""

import ctypes
import errno
import os
import select
import signal
import socket
import sys

SYS_PIDFD_GETFD = 438  # x86_64
PTRACE_SEIZE = 0x4206

libc = ctypes.CDLL(None, use_errno=True)
libc.syscall.restype = ctypes.c_long
libc.ptrace.restype = ctypes.c_long
libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]


def say(line):
    sys.stdout.write(line + '\n')
    sys.stdout.flush()


def error_name(number):
    return errno.errorcode.get(number, str(number))


def try_trace(pid):
    """PTRACE_SEIZE from a child, which ends at once: the kernel then lets the tracee go."""
    child = os.fork()
    if child == 0:
        result = libc.ptrace(PTRACE_SEIZE, pid, None, None)
        os._exit(0 if result == 0 else min(ctypes.get_errno(), 255) or 255)
    _, status = os.waitpid(child, 0)
    code = os.waitstatus_to_exitcode(status)
    say('TRACE ok' if code == 0 else 'TRACE refused %s' % error_name(code))


def try_memory(pid):
    try:
        with open('/proc/%d/maps' % pid) as maps:
            start = int(maps.readline().split('-', 1)[0], 16)
        with open('/proc/%d/mem' % pid, 'rb', buffering=0) as memory:
            memory.seek(start)
            memory.read(1)
        say('MEMORY ok')
    except OSError as failure:
        say('MEMORY refused %s' % error_name(failure.errno))


def take_connection(pid, port):
    """The client's connection to the host, or the errno that refused it."""
    pidfd = os.pidfd_open(pid)
    try:
        for target in range(256):
            fd = libc.syscall(SYS_PIDFD_GETFD, pidfd, target, 0)
            if fd < 0:
                number = ctypes.get_errno()
                if number == errno.EBADF:
                    continue
                return None, number
            try:
                taken = socket.socket(fileno=fd)
            except OSError:
                os.close(fd)
                continue
            try:
                if taken.type == socket.SOCK_STREAM and taken.getpeername() == ('127.0.0.1', port):
                    return taken, target
            except OSError:
                pass
            taken.detach()
            os.close(fd)
        return None, errno.ENOENT
    finally:
        os.close(pidfd)


def attribute(line, name):
    marker = ' %s="' % name
    at = line.find(marker)
    if at < 0:
        return ''
    at += len(marker)
    return line[at:line.find('"', at)]


def serve(connection, values):
    row = '<in><al><a v="forged"/>%s</al></in>' % ''.join('<a v="0"/>' for _ in range(values - 1))
    pending = b''
    while True:
        ready = select.select([connection, sys.stdin], [], [])[0]
        if sys.stdin in ready and not sys.stdin.readline():
            return
        if connection not in ready:
            continue
        data = connection.recv(65536)
        if not data:
            return
        pending += data
        while b'\n' in pending:
            line, pending = pending.split(b'\n', 1)
            line = line.decode('utf-8', 'replace')
            if not line.startswith('<dataRequest'):
                continue
            request = attribute(line, 'id')
            group = attribute(line.split('<attrGroup', 1)[-1], 'name')
            connection.sendall(('<dataResponse id="%s"><attrGroup name="%s">%s</attrGroup>'
                                '</dataResponse>\n' % (request, group, row)).encode())
            say('ANSWERED %s' % request)


def main():
    pid, port, values = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    os.kill(pid, signal.SIGSTOP)
    try_trace(pid)
    try_memory(pid)
    connection, detail = take_connection(pid, port)
    if connection is None:
        say('REFUSED %s' % error_name(detail))
        os.kill(pid, signal.SIGCONT)
        say('CONTINUED')
        sys.stdin.read()
        return 0
    say('TAKEN fd %d' % detail)
    serve(connection, values)
    return 0


if __name__ == '__main__':
    sys.exit(main())
