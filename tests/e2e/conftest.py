import pytest

from failurereport import devices_heard, file_text, pytest_runtest_makereport, show_on_failure  # noqa: F401
from nodeproc import Node


@pytest.fixture
def started(request):
    """Starts nodes with `vantle-node run` and the given arguments; whatever still runs is killed at the end.
    A failing test shows each node's log and what its fake claude logged."""
    nodes = []

    def start(home, *arguments, variables=None):
        node = Node(home, *arguments, variables=variables)
        nodes.append(node)
        name = f"node {len(nodes)} ({' '.join(arguments)})"
        show_on_failure(request, f"the log of {name}", node.log)
        show_on_failure(request, f"what the fake claude of {name} logged", lambda: file_text(node.claude_log))
        return node

    yield start
    for node in nodes:
        node.kill()
