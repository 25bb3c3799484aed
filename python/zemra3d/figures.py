"""The plots engineers look at: a B-scan of a line of sensors, a wavefield image of a plane, and a
dispersion map with the Rayleigh-Lamb curves of the plate (matplotlib, imported only here).

Each takes an `ax` to draw into (a new figure's axes by default) and returns the figure. Times in
µs, lengths in mm, frequencies in kHz, wavenumbers in rad/mm, phase velocities in m/s.
"""
import numpy as np

from .dispersion import DispersionMap, dispersion_map
from .results import DistanceTime, Field


def _axes(ax, figsize=(7, 4.5)):
    try:
        import matplotlib.pyplot as plt
    except ImportError as error:
        raise ImportError("plotting needs matplotlib (pip install zemra3d[plot])") from error
    if ax is None:
        _, ax = plt.subplots(figsize=figsize, constrained_layout=True)
    return ax


def _limit(values, clip):
    """A symmetric colour limit: the `clip` quantile of |values| (1: the largest)."""
    magnitude = np.abs(values[np.isfinite(values)])
    if not magnitude.size:
        return 1.0
    limit = float(np.quantile(magnitude, clip)) if clip < 1 else float(magnitude.max())
    return limit if limit > 0 else 1.0


def plot_bscan(line, *, ax=None, clip=0.995, cmap="RdBu_r", title=None):
    """A B-scan of a DistanceTime line of sensors: the component as colour over time (µs, x axis)
    and distance along the line (mm, y axis), colours symmetric about 0 up to the `clip` quantile
    of |values|. Returns the figure."""
    if not isinstance(line, DistanceTime):
        raise TypeError(f"line must be a DistanceTime (Solver.sensor_line), not {type(line).__name__}")
    ax = _axes(ax)
    limit = _limit(line.values, clip)
    half_dt = (line.time[1] - line.time[0]) / 2 if len(line.time) > 1 else 0.5
    half_dx = (line.distances[1] - line.distances[0]) / 2 if len(line.distances) > 1 else 0.5
    image = ax.imshow(line.values, origin="lower", aspect="auto", cmap=cmap, vmin=-limit, vmax=limit,
                      interpolation="nearest",
                      extent=(line.time[0] - half_dt, line.time[-1] + half_dt,
                              line.distances[0] - half_dx, line.distances[-1] + half_dx))
    ax.figure.colorbar(image, ax=ax, label=f"{line.component} displacement (mm)")
    ax.set_xlabel("time (µs)")
    ax.set_ylabel("distance along the line (mm)")
    ax.set_title(title or f"B-scan: {line.component} along {len(line.distances)} sensors")
    return ax.figure


def plot_wavefield(field, component="W0", *, ax=None, z=None, clip=0.995, cmap="RdBu_r", title=None):
    """The `component` of a Field as an image over x and y (mm), on the node layer `z` (an index
    into the field's z axis; default: the top, the largest z), colours symmetric about 0 up to the
    `clip` quantile; nodes without a cube around them (holes, cuts, beyond the body) are grey.
    Returns the figure."""
    if not isinstance(field, Field):
        raise TypeError(f"field must be a Field (Solver.snapshot, read_snapshot), not {type(field).__name__}")
    ax = _axes(ax)
    values = field[component]
    layer = values.shape[2] - 1 if z is None else int(z)
    if not 0 <= layer < values.shape[2]:
        raise ValueError(f"z must index the field's {values.shape[2]} node layers, got {z}")
    plane = values[:, :, layer].astype(np.float64)
    if field.material is not None:
        # A node touches the cells below and above it; it belongs to the body if any holds a cube.
        solid = _touching(field.material, layer)
        plane = np.where(solid, plane, np.nan)
    elif field.flags is not None:
        plane = np.where(_near_flags(field.flags[:, :, layer]), plane, np.nan)
    limit = _limit(plane, clip)
    import matplotlib
    colours = matplotlib.colormaps[cmap].copy()
    colours.set_bad("0.75")
    dx = field.cell_size
    x, y = field.x, field.y
    image = ax.imshow(plane.T, origin="lower", cmap=colours, vmin=-limit, vmax=limit, interpolation="nearest",
                      extent=(x[0] - dx / 2, x[-1] + dx / 2, y[0] - dx / 2, y[-1] + dx / 2))
    ax.set_aspect("equal")
    ax.figure.colorbar(image, ax=ax, label=f"{component} (mm)", shrink=0.85)
    ax.set_xlabel("x (mm)")
    ax.set_ylabel("y (mm)")
    when = f" at {field.time:.3g} µs" if field.time is not None else ""
    ax.set_title(title or f"{component}{when}, z = {field.coordinates(2)[layer]:.3g} mm")
    return ax.figure


def _touching(material, layer):
    """Nodes (nx, ny) of node layer `layer` that are a corner of a cube of `material` (the cells
    between the nodes, one fewer along each axis that has more than one node)."""
    cells = material != 0
    nx, ny = cells.shape[0] + 1, cells.shape[1] + 1
    below, above = layer - 1, layer
    solid = np.zeros((nx, ny), bool)
    for k in (below, above):
        if 0 <= k < cells.shape[2]:
            c = cells[:, :, k]
            solid[:-1, :-1] |= c
            solid[1:, :-1] |= c
            solid[:-1, 1:] |= c
            solid[1:, 1:] |= c
    return solid


def _near_flags(flags):
    """Nodes next to a cube, from the cube flags of a plane (a cube at each node whose corner of
    largest coordinates it is)."""
    f = flags != 0
    near = f.copy()
    near[:-1, :] |= f[1:, :]
    near[:, :-1] |= f[:, 1:]
    near[:-1, :-1] |= f[1:, 1:]
    return near


def plot_dispersion(data, plate=None, *, ax=None, modes=("A0", "S0"), axis="wavenumber", f_max=None, y_max=None,
                    dynamic_range=40.0, title=None):
    """A dispersion map of a line of sensors (a DistanceTime, or a DispersionMap) in dB below its
    peak (`dynamic_range` dB shown), frequency (kHz) on the x axis and wavenumber (rad/mm) or, with
    `axis` "velocity", phase velocity (m/s) on the y axis, with the Rayleigh-Lamb curves of
    `plate` (a LambPlate) for `modes` drawn over it. Returns the figure."""
    fmap = data if isinstance(data, DispersionMap) else dispersion_map(data)
    if axis not in ("wavenumber", "velocity"):
        raise ValueError(f"axis must be 'wavenumber' or 'velocity', not {axis!r}")
    ax = _axes(ax)
    f_max = f_max or fmap.band(-dynamic_range)[1]
    rows = fmap.frequencies <= f_max
    forward = fmap.wavenumbers > 0
    f, k = fmap.frequencies[rows], fmap.wavenumbers[forward]
    amplitude = fmap.amplitude[np.ix_(rows, forward)]
    with np.errstate(divide="ignore"):
        level = 20 * np.log10(amplitude / amplitude.max())
    level = np.maximum(level, -dynamic_range)
    if axis == "wavenumber":
        if not y_max:
            slowest = max(plate.wavenumber(f_max, mode) for mode in modes) if plate is not None else None
            y_max = min(float(k.max()), 1.3 * slowest) if slowest else float(k.max())
        mesh = ax.pcolormesh(f, k, level.T, shading="nearest", cmap="magma", vmin=-dynamic_range, vmax=0)
        ax.set_ylim(0, y_max)
        ax.set_ylabel("wavenumber (rad/mm)")
    else:
        # Each column of wavenumbers becomes phase velocities 2 pi f / k at its frequency.
        velocity = 2 * np.pi * f[:, None] / k[None, :]
        y_max = y_max or (1.5 * plate.cl if plate is not None else float(np.nanmax(velocity[:, 1])))
        grid = np.linspace(0, y_max, 300)
        image = np.full((len(f), len(grid)), -dynamic_range)
        for i in range(1, len(f)):
            order = np.argsort(velocity[i])
            image[i] = np.interp(grid, velocity[i][order], level[i][order], left=-dynamic_range, right=-dynamic_range)
        mesh = ax.pcolormesh(f, grid, image.T, shading="nearest", cmap="magma", vmin=-dynamic_range, vmax=0)
        ax.set_ylim(0, y_max)
        ax.set_ylabel("phase velocity (m/s)")
    ax.figure.colorbar(mesh, ax=ax, label="dB below the peak")
    if plate is not None:
        curve = np.linspace(f_max / 400, f_max, 400)
        for mode, style in zip(modes, ("-", "--", ":", "-.")):
            values = plate.wavenumber(curve, mode) if axis == "wavenumber" else plate.phase_velocity(curve, mode)
            ax.plot(curve, values, style, color="cyan", linewidth=1.2, label=f"{mode}, Rayleigh-Lamb")
        ax.legend(loc="upper left" if axis == "wavenumber" else "lower right", fontsize="small")
    ax.set_xlim(0, f_max)
    ax.set_xlabel("frequency (kHz)")
    ax.set_title(title or "Dispersion map (2-D FFT of the line)")
    return ax.figure
