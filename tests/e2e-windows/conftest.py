import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "e2e"))
from failurereport import devices_heard, pytest_runtest_makereport  # noqa: E402, F401
