"""The exceptions the package raises."""


class ZemraError(Exception):
    """A failure the solver library reported: its error code and its message."""

    def __init__(self, code, message):
        super().__init__(f"[{code}] {message}")
        self.code = code
        self.message = message


class LibraryNotFoundError(FileNotFoundError):
    """The solver library file was not found in any of the places searched."""

    def __init__(self, file_name, places):
        self.file_name = file_name
        self.places = list(places)
        looked = "\n".join(f"  - {p}" for p in self.places)
        super().__init__(
            f"cannot find the solver library {file_name}; looked in:\n{looked}\n"
            "Pass its path to Solver(library=...) or set ZEMRA3D_LIBRARY to the file or its folder."
        )


class AnalysisWarning(UserWarning):
    """Something in the loaded analysis that runs but is likely not meant (a density or modulus in
    another unit, a negative damping coefficient, a waveform the time step cannot sample): the
    warnings of `zemra3d check`, as the solver library finds them."""


# The name of the material warnings before the library gave every warning of the check.
UnitWarning = AnalysisWarning
