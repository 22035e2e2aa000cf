"""A Windows program run under wine to its end, for the tests that drive wine's programs from Python."""
import subprocess
import tempfile

# A bound that only ends a hung program: wine starts each program slowly on a busy machine.
LIMIT = 120


def wine(*arguments, environment=None):
    """The program's exit code and its outputs, with Windows line ends made plain. The outputs go through
    files, never pipes: what the program leaves running holds them long after it ended (a node it starts
    detached; wine's own services and desktop process, which take the standard error of the program that
    brought them up and live as long as the wine server or the desktop's other users)."""
    with tempfile.TemporaryFile() as output, tempfile.TemporaryFile() as errors:
        code = subprocess.run(
            ["wine", *arguments], env=environment, stdout=output, stderr=errors, timeout=LIMIT
        ).returncode
        texts = []
        for stream in (output, errors):
            stream.seek(0)
            texts.append(stream.read().decode("utf-8", "replace").replace("\r\n", "\n"))
    return subprocess.CompletedProcess(arguments, code, *texts)
