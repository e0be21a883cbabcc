#!/usr/bin/python3
"""A crowd of forged computers on one host: valid LAN beacons from many fresh keys (with --group-id,
look-alikes of one group's computers), all naming one TCP port of ours, where every connection
the node opens (its presence probes) is accepted and then left silent, so that each probe holds
its socket until the node gives up on it.

It sends every beacon once per period to the subnet's broadcast address, prints "READY " and a
JSON object after the first round, and goes on until its standard input closes; the last line is
"RESULT " and a JSON object with what it sent and accepted. Bounded: at most --rounds rounds.
"""

import argparse
import base64
import hashlib
import json
import random
import resource
import socket
import sys
import threading
import time

from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey
from cryptography.hazmat.primitives.serialization import Encoding, PublicFormat


def forged_beacon(index, tcp_port, arguments):
    public = X25519PrivateKey.generate().public_key().public_bytes(Encoding.Raw, PublicFormat.Raw)
    device = {
        "id": hashlib.sha256(public).digest()[:12].hex(),
        "name": arguments.name if arguments.name is not None else "forged %d" % index,
        "platform": "linux",
        "publicKey": base64.urlsafe_b64encode(public).rstrip(b"=").decode("ascii"),
    }
    beacon = {"version": 1, "device": device, "tcpPort": tcp_port, "udpPort": tcp_port,
              "groupId": arguments.group_id, "groupName": arguments.group_name,
              "groupMemberCount": arguments.group_count, "sharingPaused": False}
    return json.dumps(beacon, separators=(",", ":")).encode()


class Holder:
    """Accepts connections and keeps them open without a byte, up to `limit`."""

    def __init__(self, address, limit):
        self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.listener.bind((address, 0))
        self.listener.listen(1024)
        self.port = self.listener.getsockname()[1]
        self.limit = limit
        self.held = []
        self.accepted = 0
        self.open_peak = 0
        threading.Thread(target=self.run, daemon=True).start()

    def run(self):
        while True:
            try:
                sock, _ = self.listener.accept()
            except OSError:
                return
            self.accepted += 1
            # Connections the node already closed are let go, so the count is what it holds
            # open at once (as of this accept).
            self.held = [held for held in self.held if not closed_by_peer(held)]
            if len(self.held) < self.limit:
                self.held.append(sock)
            else:
                sock.close()
            self.open_peak = max(self.open_peak, len(self.held))


def closed_by_peer(sock):
    """True once the node closed its end; what it sent first (its handshake) is read past."""
    sock.setblocking(False)
    try:
        while True:
            data = sock.recv(4096)
            if not data:
                return True
    except BlockingIOError:
        return False
    except OSError:
        return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--address", required=True, help="own address, for the held connections")
    parser.add_argument("--broadcast", required=True, help="the subnet's broadcast address")
    parser.add_argument("--beacon-port", type=int, required=True)
    parser.add_argument("--count", type=int, required=True, help="forged computers")
    parser.add_argument("--period", type=float, default=2.0)
    parser.add_argument("--rounds", type=int, default=60)
    # Look-alikes: every forged computer advertises this group, under one copied name.
    parser.add_argument("--group-id")
    parser.add_argument("--group-name")
    parser.add_argument("--group-count", type=int, default=0)
    parser.add_argument("--name", help="the name every forged computer gives itself")
    arguments = parser.parse_args()

    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    holder = Holder(arguments.address, min(hard - 64, 4000))
    beacons = [forged_beacon(index, holder.port, arguments) for index in range(arguments.count)]
    sender = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sender.setsockopt(socket.SOL_SOCKET, socket.SO_BROADCAST, 1)
    sender.bind((arguments.address, 0))

    ended = threading.Event()
    threading.Thread(target=lambda: (sys.stdin.read(), ended.set()), daemon=True).start()
    sent = 0
    failed = 0
    for round_index in range(arguments.rounds):
        # Spread over most of the period, in a fresh order each round: a receiver that cannot keep
        # up still meets every computer over a few rounds.
        random.shuffle(beacons)
        started = time.monotonic()
        for index, beacon in enumerate(beacons):
            try:
                sender.sendto(beacon, (arguments.broadcast, arguments.beacon_port))
                sent += 1
            except OSError:
                failed += 1
            if index % 32 == 31:
                ahead = started + arguments.period * 0.8 * (index + 1) / len(beacons) - time.monotonic()
                if ahead > 0:
                    time.sleep(ahead)
        if round_index == 0:
            print("READY " + json.dumps({"forged": len(beacons), "tcp_port": holder.port}), flush=True)
        if ended.wait(max(started + arguments.period - time.monotonic(), 0)):
            break
    result = {"sent": sent, "failed": failed, "accepted": holder.accepted, "held_peak": holder.open_peak}
    print("RESULT " + json.dumps(result), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
