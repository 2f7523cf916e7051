"""The progress of a long call: a tqdm bar where tqdm is installed (Debian's
python3-tqdm), else one line on standard error rewritten in place, with the
count done, the rate and the time left."""

import sys
import time

try:
    from tqdm import tqdm as _tqdm
except ImportError:  # the plain line
    _tqdm = None


def _duration(seconds):
    """'1 h 02 min', '3 min 05 s' or '12 s'."""
    seconds = int(seconds + 0.5)
    if seconds >= 3600:
        return f"{seconds // 3600} h {seconds % 3600 // 60:02d} min"
    if seconds >= 60:
        return f"{seconds // 60} min {seconds % 60:02d} s"
    return f"{seconds} s"


class Progress:
    """Told the count done now and then (``progress(done)``), shows how far a call
    of ``total`` units has come; ``close(done)`` shows the end and leaves the line."""

    def __init__(self, total, unit, stream=None, use_tqdm=True):
        self.total, self.unit = total, unit
        self.done = 0
        self._stream = sys.stderr if stream is None else stream
        self._start = time.monotonic()
        self._shown_at = None
        self._bar = _tqdm(total=total, unit=unit, file=self._stream) if use_tqdm and _tqdm else None

    def __call__(self, done, total=None):
        if total is not None and total != self.total:
            self.total = total
            if self._bar is not None:
                self._bar.total = total
                self._bar.refresh()
        done = min(done, self.total)
        if self._bar is not None:
            self._bar.update(done - self.done)
        self.done = done
        if self._bar is None:
            now = time.monotonic()
            if self._shown_at is None or now - self._shown_at >= 0.25:
                self._shown_at = now
                self._stream.write("\r" + self.line(now - self._start) + "\x1b[K")
                self._stream.flush()

    def line(self, elapsed):
        """'120 of 1000 frames, 340 frames/s, 2 s left' after elapsed seconds."""
        text = f"{self.done} of {self.total} {self.unit}"
        if elapsed > 0 and self.done > 0:
            rate = self.done / elapsed
            text += f", {rate:.3g} {self.unit}/s, {_duration((self.total - self.done) / rate)} left"
        return text

    def close(self, done=None):
        if done is not None:
            self(done)
        if self._bar is not None:
            self._bar.close()
        else:
            self._stream.write("\r" + self.line(time.monotonic() - self._start) + "\x1b[K\n")
            self._stream.flush()


def start(wanted, total, unit):
    """A Progress when wanted, else None (nothing is shown)."""
    return Progress(total, unit) if wanted else None
