"""Plays a device that follows one chat: reads lines of {"chat": message, "node": list}, applies each
"chat" or "agentChat" message to the list it holds, and checks that it then holds exactly the node's
list. The rule is the receiver's own: keep the first `from` segments (limited to what is held), append
the message's segments, keep the first `total`. Exits with 1 at the first step where the lists differ.
"""
import json
import sys


def applied(held, message):
    kept = max(0, min(message["from"], len(held)))
    return (held[:kept] + message["segments"])[: max(0, message["total"])]


def main():
    held = []
    steps = 0
    for number, line in enumerate(sys.stdin.read().splitlines(), start=1):
        step = json.loads(line)
        message = step["chat"]
        if message["type"] not in ("chat", "agentChat"):
            print(f"step {number}: not a chat message: {message['type']}")
            return 1
        held = applied(held, message)
        if held != step["node"]:
            print(f"step {number}: the device holds\n  {json.dumps(held, ensure_ascii=False)}\n"
                  f"but the node has\n  {json.dumps(step['node'], ensure_ascii=False)}")
            return 1
        steps += 1
    print(f"{steps} steps replayed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
