"""A crowd of connections from other addresses of 127.0.0.0/8 that a test holds open against the node while
it checks who else is served."""
import socket
import threading

from nodeproc import LIMIT


class Crowd:
    """Connections, each from its own address with the bytes it sends first, held open until stopped; each one
    the node closes is opened again, up to `opened_at_most` openings in all. A kind of crowd that reads
    otherwise, or sets its sockets up otherwise, says so in `tend` and `prepare`."""

    every = 0.2  # seconds between two looks at the held connections

    def __init__(self, port, openings, opened_at_most=20000):
        self.port = port
        self.openings = openings  # (address, what it sends)
        self.opened_at_most = opened_at_most
        self.held = []  # (socket, its address, what it sends)
        self.opened = 0
        self.stopped = threading.Event()
        self.thread = threading.Thread(target=self.hold)

    def prepare(self, peer):
        """Sets up a connection's socket before it connects."""

    def tend(self, peer):
        """Takes what the node sent; whether the node has closed the connection."""
        try:
            while True:
                if peer.recv(4096) == b"":
                    return True
        except BlockingIOError:
            return False
        except OSError:
            return True

    def connect(self, address, sends):
        peer = socket.socket()
        self.prepare(peer)
        peer.bind((address, 0))
        peer.settimeout(LIMIT)
        peer.connect(("127.0.0.1", self.port))
        peer.sendall(sends)
        peer.setblocking(False)
        self.opened += 1
        return peer, address, sends

    def hold(self):
        while not self.stopped.is_set() and self.opened < self.opened_at_most:
            for index, (peer, address, sends) in enumerate(self.held):
                if self.tend(peer):
                    peer.close()
                    self.held[index] = self.connect(address, sends)
            self.stopped.wait(self.every)

    def __enter__(self):
        self.held = [self.connect(address, sends) for address, sends in self.openings]
        self.thread.start()
        return self

    def __exit__(self, *_):
        self.stopped.set()
        self.thread.join(LIMIT)
        for peer, _, _ in self.held:
            peer.close()
