"""Checks that every line of standard input is one JSON document exactly as the wire must write it.

Canonical means: what Python's json module writes for the parsed value with sorted keys, no spaces
and no escaping beyond what JSON requires (so "/" stays "/" and non-ASCII stays raw UTF-8). On top of
that a whole number is never written with a fraction, an absent value is never written as null
(except inside a free-form "input" document) and every UUID is upper case. Prints one line per fault
and exits with 1 when there is any.
"""
import json
import re
import sys

UUID = re.compile(r"^[0-9A-Fa-f]{8}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{4}-[0-9A-Fa-f]{12}$")


def faults_in(value, path, free_form):
    if value is None and not free_form:
        yield f"{path}: null written for an absent value"
    elif isinstance(value, float) and value.is_integer():
        yield f"{path}: whole number {value!r} written with a fraction"
    elif isinstance(value, str) and UUID.match(value) and value != value.upper():
        yield f"{path}: UUID {value} not in upper case"
    elif isinstance(value, list):
        for index, element in enumerate(value):
            yield from faults_in(element, f"{path}[{index}]", free_form)
    elif isinstance(value, dict):
        for key, element in value.items():
            yield from faults_in(element, f"{path}.{key}", free_form or key == "input")


def main():
    faults = []
    for number, line in enumerate(sys.stdin.read().splitlines(), start=1):
        value = json.loads(line)
        canonical = json.dumps(value, sort_keys=True, separators=(",", ":"), ensure_ascii=False)
        if canonical != line:
            faults.append(f"line {number}: not canonical\n  wrote  {line}\n  python {canonical}")
        faults += [f"line {number}: {fault}" for fault in faults_in(value, "$", False)]
    print("\n".join(faults))
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
