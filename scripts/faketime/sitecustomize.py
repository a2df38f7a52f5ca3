"""Loaded by the Python programs of a test run under faketime (scripts/test-trees.sh puts
this folder on PYTHONPATH). The run leaves the monotonic clock alone, which the suite's
waits need; libfaketime then turns the absolute monotonic deadline of clock_nanosleep,
which time.sleep uses, into an invalid one (EINVAL). Under the faked clock time.sleep
sleeps through select(), whose time-out is relative."""
import os
import select
import time

if 'faketime' in os.environ.get('LD_PRELOAD', ''):
    def _sleep(seconds):
        if seconds < 0:
            raise ValueError('sleep length must be non-negative')
        deadline = time.monotonic() + seconds
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                return
            select.select([], [], [], left)

    time.sleep = _sleep
