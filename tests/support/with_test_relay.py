#!/usr/bin/python3
"""Runs one command while the Python test relay serves on loopback, for test programs that cannot
start it themselves (a Windows program under wine).

    with_test_relay.py --script test_relay.py --constants relay_constants.hpp [--report-name NAME]
                       -- COMMAND [ARGS...]

The relay's ports line goes to the command as VELMORA_TEST_RELAY_PORTS (JSON), its test CA's
file also as a Windows path (Z: is wine's root). The relay ends with this script, also when the
command fails or is killed; every wait is bounded."""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

START_LIMIT_S = 30
COMMAND_LIMIT_S = 240
STOP_LIMIT_S = 10


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--script", required=True)
    parser.add_argument("--constants", required=True)
    # Names the command's GoogleTest report when GTEST_OUTPUT names only its folder: two runs of
    # one program then write two reports.
    parser.add_argument("--report-name")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    args = parser.parse_args()
    command = args.command[1:] if args.command[:1] == ["--"] else args.command
    if not command:
        parser.error("no command given")

    tls_dir = tempfile.mkdtemp(prefix="velmora-relay-tls-")
    relay = subprocess.Popen(["/usr/bin/python3", args.script, "--constants", args.constants, "--tls-dir", tls_dir],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        ports_line = read_line(relay, START_LIMIT_S)
        if not ports_line:
            print("with_test_relay: the test relay did not start", file=sys.stderr)
            return 1
        ports = json.loads(ports_line)
        ports["ca_file_windows"] = "Z:" + ports["ca_file"].replace("/", "\\")
        environment = dict(os.environ, VELMORA_TEST_RELAY_PORTS=json.dumps(ports))
        report = environment.get("GTEST_OUTPUT", "")
        if args.report_name and report.startswith("xml:") and report.endswith(("/", "\\")):
            environment["GTEST_OUTPUT"] = report + args.report_name + ".xml"
        try:
            return subprocess.run(command, env=environment, timeout=COMMAND_LIMIT_S).returncode
        except subprocess.TimeoutExpired:
            print(f"with_test_relay: {command[0]} did not end within {COMMAND_LIMIT_S} s", file=sys.stderr)
            return 1
    finally:
        # The relay ends when its input closes.
        relay.stdin.close()
        try:
            relay.wait(STOP_LIMIT_S)
        except subprocess.TimeoutExpired:
            relay.kill()
            relay.wait()
        shutil.rmtree(tls_dir, ignore_errors=True)


def read_line(process, limit_s):
    import selectors
    with selectors.DefaultSelector() as selector:
        selector.register(process.stdout, selectors.EVENT_READ)
        if not selector.select(limit_s):
            return ""
    return process.stdout.readline()


if __name__ == "__main__":
    sys.exit(main())
