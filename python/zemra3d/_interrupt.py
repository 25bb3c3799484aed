"""Ctrl-C while the solver library runs a batch of steps.

Python's own SIGINT handler runs only when the main thread executes Python code, so during a long
batch inside the library it would wait for the batch to end, and when it does run inside the
progress callback, ctypes prints the KeyboardInterrupt and drops it. While an InterruptGuard is
active, SIGINT instead asks the library to stop after the current step: the signal's wake-up byte
reaches a watcher thread at once (also while the main thread is inside the library), and the
Python-level handler only takes note. The caller raises KeyboardInterrupt once the library has
returned."""
import os
import signal
import socket
import threading
import time


class InterruptGuard:
    """A with block around one run. `request_stop()` must be safe from any thread. Inactive (and
    harmless) off the main thread or when SIGINT has a handler other than Python's default one."""

    def __init__(self, request_stop):
        self._request_stop = request_stop
        self.signalled = False  # the watcher saw SIGINT
        self.handled = False  # the Python-level handler ran
        self._active = False

    @property
    def interrupted(self):
        """True once SIGINT arrived while the guard was active."""
        return self.signalled or self.handled

    def __enter__(self):
        if threading.current_thread() is not threading.main_thread():
            return self
        if signal.getsignal(signal.SIGINT) is not signal.default_int_handler:
            return self
        self._reader, self._writer = socket.socketpair()
        self._writer.setblocking(False)
        try:
            self._previous_fd = signal.set_wakeup_fd(self._writer.fileno(), warn_on_full_buffer=False)
        except (ValueError, OSError):
            self._reader.close()
            self._writer.close()
            return self
        self._previous_handler = signal.signal(signal.SIGINT, self._on_signal)
        self._watcher = threading.Thread(target=self._watch, name="zemra3d-interrupt", daemon=True)
        self._watcher.start()
        self._active = True
        return self

    def _on_signal(self, signum, frame):
        self.handled = True
        self._request_stop()

    def _watch(self):
        while True:
            try:
                data = self._reader.recv(512)
            except OSError:
                return
            if not data:
                return
            if signal.SIGINT in data:
                self.signalled = True
                self._request_stop()
            if self._previous_fd != -1:  # whoever listened before (an event loop) still hears its signals
                try:
                    os.write(self._previous_fd, data)
                except OSError:
                    pass

    def __exit__(self, *exception):
        if not self._active:
            return False
        self._active = False
        signal.set_wakeup_fd(self._previous_fd)
        self._writer.close()  # the watcher reads what is left, then the end
        self._watcher.join()
        self._reader.close()
        # A signal the watcher saw has its Python-level call still pending: let our handler take
        # it rather than the default one restored next, which would raise a second time.
        deadline = time.monotonic() + 1.0
        while self.signalled and not self.handled and time.monotonic() < deadline:
            time.sleep(0.001)
        signal.signal(signal.SIGINT, self._previous_handler)
        return False
