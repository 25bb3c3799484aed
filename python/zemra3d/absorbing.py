"""The ABSORBING section of an analysis file: a layer along faces of the model's box in which
waves leave the model instead of reflecting (the standard solvers apply it; see the README)."""

FACES = ("x-", "x+", "y-", "y+", "z-", "z+")


def absorbing_section(faces, width, frequency=None, strength=None, stiffness=None, profile=None):
    """The section's text for `faces` (an iterable of "x-" ... "z+", or "all") and `width` in cells;
    `frequency` in kHz (default: the model's excitation), `strength`, `stiffness`, `profile` as the
    section names them (default: the library's). Append it to an analysis file after its CUBES."""
    if isinstance(faces, str):
        faces = faces.replace(",", " ").split()
    faces = list(faces)
    if not faces or any(f not in FACES and f != "all" for f in faces):
        raise ValueError(f"faces must be some of {', '.join(FACES)} or 'all', got {faces!r}")
    if isinstance(width, bool) or not isinstance(width, int) or not 1 <= width <= 32767:
        raise ValueError(f"width must be a whole number of cells from 1 to 32767, got {width!r}")
    lines = ["ABSORBING", "  Faces = " + " ".join(faces), f"  Width = {width}"]
    # Name, value, whether 0 is allowed, largest value.
    for name, value, zero, high in (("Frequency", frequency, False, None), ("Strength", strength, True, None),
                                    ("Stiffness", stiffness, False, 1.0), ("Profile", profile, True, None)):
        if value is None:
            continue
        value = float(value)
        if not (value > 0 or (zero and value == 0)) or (high is not None and value > high):
            raise ValueError(f"{name.lower()} out of range: {value!r}")
        lines.append(f"  {name} = {value!r}")
    return "\n".join(lines + ["END", ""])
