import sys
from pathlib import Path

# The binding tests read results with the zemra3d package of this checkout.
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "python"))
