#!/usr/bin/python3
"""A crowd from one host for our secure listener: many connections from a single source address,
of every kind a hostile or broken neighbour makes. Noise IK from python3-dissononce (through the
secure-link tests' peer), WireMessage values through python3-msgpack.

  --silent N     connections that send nothing
  --partial N    connections stopped inside the first handshake frame
  --strangers N  handshakes completed with fresh keys, then idle
  --joins N      one JoinRequest each from N fresh keys, each link closed after its request
  --replay N     one first handshake message made once with --private's key (a member's, as
                 recorded off the wire), sent on N connections, each answer read and the
                 connection held; the ones the node closed are let go as the replays go on
                 (and with --expect-held N, until no more than N stay open, or 20 s passed)

It prints "READY " and a JSON object of counts once everything is open (or sent), then holds the
connections until its standard input closes; the last line is "RESULT " and a JSON object with how
many of the held connections the node had closed by then.
"""

import argparse
import base64
import datetime
import hashlib
import json
import os
import socket
import struct
import sys
import time
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "protocol", "secure"))

import msgpack  # noqa: E402
from dissononce.dh.x25519.private import PrivateKey  # noqa: E402
from dissononce.cipher.chachapoly import ChaChaPolyCipher  # noqa: E402
from dissononce.dh.x25519.public import PublicKey  # noqa: E402
from dissononce.dh.x25519.x25519 import X25519DH  # noqa: E402
from dissononce.hash.blake2s import Blake2sHash  # noqa: E402
from dissononce.processing.handshakepatterns.interactive.IK import IKHandshakePattern  # noqa: E402
from dissononce.processing.impl.cipherstate import CipherState  # noqa: E402
from dissononce.processing.impl.handshakestate import HandshakeState  # noqa: E402
from dissononce.processing.impl.symmetricstate import SymmetricState  # noqa: E402
from noise_peer import handshake, read_frame, send_message, write_frame  # noqa: E402


def connect(arguments):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.settimeout(10)
    sock.bind((arguments.source, 0))
    sock.connect(("127.0.0.1", arguments.port))
    return sock


def rfc3339(moment):
    return moment.strftime("%Y-%m-%dT%H:%M:%S.%f") + "Z"


def identity_of(private_key, name):
    public = X25519DH().generate_keypair(PrivateKey(private_key)).public.data
    return {
        "id": hashlib.sha256(public).digest()[:12].hex(),
        "name": name,
        "platform": "linux",
        "publicKey": base64.urlsafe_b64encode(public).rstrip(b"=").decode("ascii"),
    }


def join_request(private_key, index):
    now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
    return {
        "JoinRequest": {
            "request": {
                "id": str(uuid.uuid4()),
                "fromDevice": identity_of(private_key, "crowd %d" % index),
                "requestedGroupId": None,
                "requestedGroupName": None,
                "receivedAt": rfc3339(now),
                "expiresAt": rfc3339(now + datetime.timedelta(seconds=60)),
            },
            "reply_tcp_port": 9,
            "reply_udp_port": 0,
        }
    }


def first_handshake_message(private_key, remote):
    dh = X25519DH()
    state = HandshakeState(SymmetricState(CipherState(ChaChaPolyCipher()), Blake2sHash()), dh)
    state.initialize(IKHandshakePattern(), True, b"", s=dh.generate_keypair(PrivateKey(private_key)),
                     rs=PublicKey(remote))
    first = bytearray()
    state.write_message(b"", first)
    return bytes(first)


def replay(arguments, remote, held, counts):
    first = first_handshake_message(bytes.fromhex(arguments.private), remote)
    counts["replays_answered"] = 0
    counts["replays_closed_by_node"] = 0
    for _ in range(arguments.replay):
        try:
            sock = connect(arguments)
            write_frame(sock, first)
            if read_frame(sock) is not None:
                counts["replays_answered"] += 1
            held.append(sock)
        except (OSError, ValueError):
            counts["failed"] += 1
        let_go_closed(held, counts)
    # The node closes the replays it made room with on tasks of their own: the last of them are
    # awaited here, within a bound, so the counts are complete.
    deadline = time.monotonic() + 20
    while arguments.expect_held is not None and len(held) > arguments.expect_held:
        if time.monotonic() >= deadline:
            break
        time.sleep(0.05)
        let_go_closed(held, counts)


def let_go_closed(held, counts):
    kept = []
    for sock in held:
        if closed_by_peer(sock):
            counts["replays_closed_by_node"] += 1
            sock.close()
        else:
            kept.append(sock)
    held[:] = kept


def closed_by_peer(sock):
    sock.setblocking(False)
    try:
        return sock.recv(1) == b""
    except BlockingIOError:
        return False
    except OSError:
        return True


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--remote", required=True, help="node's public key, hex")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--source", default="127.0.0.1", help="local address to connect from")
    parser.add_argument("--silent", type=int, default=0)
    parser.add_argument("--partial", type=int, default=0)
    parser.add_argument("--strangers", type=int, default=0)
    parser.add_argument("--joins", type=int, default=0)
    parser.add_argument("--replay", type=int, default=0)
    parser.add_argument("--private", help="the replayed key, hex")
    parser.add_argument("--expect-held", type=int,
                        help="with --replay: wait until at most this many stay open")
    arguments = parser.parse_args()
    remote = bytes.fromhex(arguments.remote)

    held = []
    counts = {"silent": 0, "partial": 0, "strangers": 0, "joins": 0, "failed": 0}
    # Interleaved, so that every kind is among the newest as well as the oldest.
    order = []
    for index in range(max(arguments.silent, arguments.partial, arguments.strangers)):
        for kind in ("silent", "partial", "strangers"):
            if index < getattr(arguments, kind):
                order.append(kind)
    for kind in order:
        try:
            sock = connect(arguments)
            if kind == "partial":
                sock.sendall(struct.pack(">I", 96) + b"\x00" * 10)
            elif kind == "strangers":
                handshake(sock, "initiator", os.urandom(32), remote)
            held.append(sock)
            counts[kind] += 1
        except (OSError, ValueError):
            counts["failed"] += 1
    for index in range(arguments.joins):
        try:
            private_key = os.urandom(32)
            sock = connect(arguments)
            sender, _, _ = handshake(sock, "initiator", private_key, remote)
            send_message(sock, sender, msgpack.packb(join_request(private_key, index), use_bin_type=True))
            sock.shutdown(socket.SHUT_WR)
            # The node ends the link once it has handled the request.
            sock.settimeout(10)
            while sock.recv(4096):
                pass
            sock.close()
            counts["joins"] += 1
        except (OSError, ValueError):
            counts["failed"] += 1
    if arguments.replay:
        replay(arguments, remote, held, counts)
    print("READY " + json.dumps(counts), flush=True)

    sys.stdin.read()
    result = {"held": len(held), "closed_by_node": sum(1 for sock in held if closed_by_peer(sock))}
    for sock in held:
        sock.close()
    print("RESULT " + json.dumps(result), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
