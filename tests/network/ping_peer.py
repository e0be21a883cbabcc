#!/usr/bin/python3
"""An independent peer for our secure listener: the Noise IK initiator from python3-dissononce
(through the secure-link tests' peer), WireMessage values through python3-msgpack.

It connects, sends a Ping and reads the Pong. With --press it then sends one Realtime key press
as a member's input sender would, and closes without releasing the key. The last line of
standard output is "RESULT " and a JSON object with what was seen.
"""

import argparse
import json
import os
import socket
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "protocol", "secure"))

import msgpack  # noqa: E402
from noise_peer import handshake, read_message, send_message  # noqa: E402


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--private", required=True, help="own private key, hex")
    parser.add_argument("--remote", required=True, help="listener's public key, hex")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--sent-at", type=int, required=True)
    parser.add_argument("--press", help="key name to press after the Pong")
    arguments = parser.parse_args()

    started = time.monotonic()
    sock = socket.create_connection(("127.0.0.1", arguments.port), timeout=20)
    sock.settimeout(20)
    sender, receiver, result = handshake(
        sock, "initiator", bytes.fromhex(arguments.private), bytes.fromhex(arguments.remote))

    ping = {"Ping": {"sent_at_ms": arguments.sent_at, "displays": [], "sharing_paused": False}}
    send_message(sock, sender, msgpack.packb(ping, use_bin_type=True))
    encoded, _ = read_message(sock, receiver)
    answer = msgpack.unpackb(encoded, raw=False)
    result["answer_kind"] = list(answer)[0]
    result["pong"] = answer.get("Pong")
    result["elapsed_ms"] = round((time.monotonic() - started) * 1000, 1)

    if arguments.press:
        payload = {
            "Realtime": {
                "session_id": bytes(range(16)),
                "sequence": 7,
                "event": {"Input": {"Key": {"key": arguments.press, "down": True}}},
            }
        }
        send_message(sock, sender, msgpack.packb(payload, use_bin_type=True))
        # Ping again so that the press has been handled before the link ends.
        send_message(sock, sender, msgpack.packb(ping, use_bin_type=True))
        read_message(sock, receiver)
    sock.close()
    print("RESULT " + json.dumps(result), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
