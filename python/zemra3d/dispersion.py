"""Dispersion maps: the 2-D Fourier transform of a line of sensors, over time and distance.

A wave travelling towards larger distances, cos(k x - 2 pi f t), shows as a peak at (f, +k); one
travelling back at (f, -k). Frequencies in kHz, wavenumbers in rad/mm, phase velocities in m/s.
"""
import numpy as np


class DispersionMap:
    """`amplitude[i, j]`: the spectrum's magnitude at `frequencies[i]` (kHz) and `wavenumbers[j]`
    (rad/mm, ascending, negative ones for waves travelling back)."""

    def __init__(self, frequencies, wavenumbers, amplitude):
        self.frequencies = np.asarray(frequencies, dtype=np.float64)
        self.wavenumbers = np.asarray(wavenumbers, dtype=np.float64)
        self.amplitude = np.asarray(amplitude, dtype=np.float64)
        if self.amplitude.shape != (len(self.frequencies), len(self.wavenumbers)):
            raise ValueError("amplitude does not match the frequencies and wavenumbers")

    def band(self, level_db=-20.0):
        """(lowest, highest) frequency in kHz at which the map's largest amplitude is within
        `level_db` of its peak."""
        peak = self.amplitude.max(axis=1)
        inside = np.nonzero(peak >= peak.max() * 10 ** (level_db / 20))[0]
        return float(self.frequencies[inside[0]]), float(self.frequencies[inside[-1]])

    def ridge(self, low=None, high=None, forward=True):
        """The wavenumber (rad/mm) of the largest amplitude at each frequency between `low` and
        `high` kHz (default: the -20 dB band), among forward (k > 0) or backward waves, refined
        by a parabola through the logarithm of the three largest values. Returns (frequencies, k)."""
        if low is None or high is None:
            band = self.band()
            low = band[0] if low is None else low
            high = band[1] if high is None else high
        rows = np.nonzero((self.frequencies >= low) & (self.frequencies <= high))[0]
        side = self.wavenumbers > 0 if forward else self.wavenumbers < 0
        columns = np.nonzero(side)[0]
        ks = []
        for row in rows:
            values = self.amplitude[row, columns]
            j = int(np.argmax(values))
            shift = 0.0
            if 0 < j < len(values) - 1 and values[j - 1] > 0 and values[j + 1] > 0:
                a, b, c = np.log(values[j - 1:j + 2])
                if a - 2 * b + c < 0:
                    shift = 0.5 * (a - c) / (a - 2 * b + c)
            step = self.wavenumbers[columns[1]] - self.wavenumbers[columns[0]]
            ks.append(self.wavenumbers[columns[j]] + shift * step)
        return self.frequencies[rows], np.abs(np.array(ks))

    def phase_velocities(self):
        """2 pi f / k (m/s) at every point of the map (inf where k is 0)."""
        with np.errstate(divide="ignore", invalid="ignore"):
            return 2 * np.pi * self.frequencies[:, None] / np.abs(self.wavenumbers)[None, :]


def dispersion_map(line, *, pad=4, window=True):
    """The dispersion map of a DistanceTime line of sensors (distances evenly spaced, in mm; time
    in µs): the magnitude of its 2-D Fourier transform, each axis zero-padded to `pad` times its
    length (to the next power of two), the distances under a Hann window when `window` is true
    (a cut line would spread each wavenumber into side lobes). Returns a DispersionMap."""
    distances, time, values = line.distances, line.time, line.values
    if len(distances) < 4 or len(time) < 4:
        raise ValueError("a dispersion map needs at least 4 sensors and 4 time samples")
    dx = np.diff(distances)
    if np.any(np.abs(dx - dx.mean()) > 1e-6 * abs(dx.mean())) or dx.mean() == 0:
        raise ValueError("the sensors of a dispersion map must be evenly spaced along the line")
    dt = np.diff(time)
    if np.any(np.abs(dt - dt.mean()) > 1e-6 * dt.mean()):
        raise ValueError("the time axis must be evenly sampled")
    pad = int(pad)
    if pad < 1:
        raise ValueError(f"pad must be at least 1, got {pad}")
    spacing, step = float(dx.mean()), float(dt.mean())
    nx = 1 << int(np.ceil(np.log2(pad * len(distances))))
    nt = 1 << int(np.ceil(np.log2(pad * len(time))))
    data = values - values.mean(axis=1, keepdims=True)
    if window:
        data = data * np.hanning(len(distances) + 2)[1:-1, None]
    spectrum = np.fft.rfft(data, nt, axis=1)                 # e^{-i 2 pi f t}: f >= 0
    spectrum = np.fft.ifft(spectrum, nx, axis=0) * nx        # e^{+i k x}: forward waves at k > 0
    wavenumbers = 2 * np.pi * np.fft.fftfreq(nx, spacing)
    order = np.argsort(wavenumbers)
    frequencies = np.fft.rfftfreq(nt, step) * 1000.0         # 1/µs to kHz
    return DispersionMap(frequencies, wavenumbers[order], np.abs(spectrum[order].T))
