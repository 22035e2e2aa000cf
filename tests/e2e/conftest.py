import pytest

from nodeproc import Node


@pytest.fixture
def started():
    """Starts nodes with `vantle-node run` and the given arguments; whatever still runs is killed at the end."""
    nodes = []

    def start(home, *arguments, variables=None):
        node = Node(home, *arguments, variables=variables)
        nodes.append(node)
        return node

    yield start
    for node in nodes:
        node.kill()
