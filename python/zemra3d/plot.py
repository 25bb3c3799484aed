"""Drawing sensor traces with matplotlib (imported only when a plot is asked for)."""
import numpy as np


def plot_traces(traces, *, time_step_us=None, columns=None, names=None, ax=None):
    """Draws sensor traces on `ax` (a new figure's axes by default) and returns the axes.

    traces: a mapping of label to array (one row a step, one column a component) or one array; or
    Traces (Solver.traces), one or a mapping of them, which bring their own time axis and names.
    time_step_us: puts the time in microseconds on the x axis (row r is step r + 1); steps otherwise.
    columns: the column indices to draw (all by default); names: the columns' names for the legend."""
    try:
        import matplotlib.pyplot as plt
    except ImportError as error:
        raise ImportError("plotting needs matplotlib: pip install 'zemra3d[plot]'") from error
    from .results import Traces
    if isinstance(traces, Traces):
        traces = {f"sensor {traces.id}": traces}
    elif not isinstance(traces, dict):
        traces = {"": traces}
    if ax is None:
        _, ax = plt.subplots()
    timed = False
    for label, data in traces.items():
        if isinstance(data, Traces):
            timed = True
            for c in range(data.values.shape[1]) if columns is None else columns:
                ax.plot(data.time, data.values[:, c], label=f"{label} {data.names[c]}".strip(), linewidth=1)
            continue
        data = np.asarray(data)
        if data.ndim == 1:
            data = data.reshape(-1, 1)
        steps = np.arange(1, data.shape[0] + 1)
        x = steps * time_step_us if time_step_us else steps
        for c in range(data.shape[1]) if columns is None else columns:
            name = names[c] if names is not None else f"column {c + 1}"
            ax.plot(x, data[:, c], label=f"{label} {name}".strip(), linewidth=1)
    ax.set_xlabel("time (µs)" if time_step_us or timed else "step")
    ax.set_ylabel("displacement")
    ax.legend(loc="upper right", fontsize="small")
    ax.grid(True, linewidth=0.3)
    return ax
