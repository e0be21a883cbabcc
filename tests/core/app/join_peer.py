#!/usr/bin/python3
"""An independent requester for velmora-node: Noise IK from python3-dissononce (through the
secure-link tests' peer), WireMessage values through python3-msgpack.

It asks the node to form a group with it (a JoinRequest naming no group), or with --group to join
the node's group, waits on its own listener for the node's JoinDecision (answering the node's
presence Pings meanwhile), then sends the node, as a member, the group renamed at a newer revision
(a GroupSync). Progress lines: "LISTEN <port>", "ASKED <request id>". The last line of standard
output is "RESULT " and a JSON object with what was seen.
"""

import argparse
import base64
import datetime
import hashlib
import json
import os
import socket
import sys
import uuid

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "protocol", "secure"))

import msgpack  # noqa: E402
from dissononce.dh.x25519.private import PrivateKey  # noqa: E402
from dissononce.dh.x25519.x25519 import X25519DH  # noqa: E402
from noise_peer import handshake, read_message, send_message  # noqa: E402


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


def send_to_node(arguments, private_key, remote, message):
    sock = socket.create_connection(("127.0.0.1", arguments.port), timeout=20)
    sock.settimeout(20)
    sender, _, _ = handshake(sock, "initiator", private_key, remote)
    send_message(sock, sender, msgpack.packb(message, use_bin_type=True))
    return sock


def await_decision(listener, private_key, result):
    """The node's JoinDecision, which comes on a connection of its own. The node may reach this
    listener first for another reason: a node with discovery on probes the computers it has
    heard from, this requester included, with a Ping, answered here as any computer answers one.
    """
    result["pings_answered"] = 0
    while True:
        sock, _ = listener.accept()
        sock.settimeout(20)
        try:
            sender, receiver, seen = handshake(sock, "responder", private_key, None)
            encoded, _ = read_message(sock, receiver)
            message = msgpack.unpackb(encoded, raw=False) if encoded is not None else {}
            if "Ping" in message:
                ping = message["Ping"]
                pong = {"Pong": {"sent_at_ms": ping["sent_at_ms"], "displays": [], "sharing_paused": None}}
                send_message(sock, sender, msgpack.packb(pong, use_bin_type=True))
                result["pings_answered"] += 1
                continue
            if "JoinDecision" in message:
                result["decision_from"] = seen["remote_static"]
                return message["JoinDecision"]
            result.setdefault("other_messages", []).append(list(message))
        except (OSError, ValueError) as failure:
            # A probe that gave up on this peer mid-way; the decision is still to come.
            result.setdefault("broken_links", []).append(str(failure))
        finally:
            sock.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--private", required=True, help="own private key, hex")
    parser.add_argument("--remote", required=True, help="node's public key, hex")
    parser.add_argument("--port", type=int, required=True, help="node's TCP port")
    parser.add_argument("--rename", required=True, help="group name of the crafted GroupSync")
    parser.add_argument("--group", help="id of the node's group, to join it rather than form one")
    arguments = parser.parse_args()
    private_key = bytes.fromhex(arguments.private)
    remote = bytes.fromhex(arguments.remote)
    me = identity_of(private_key, "python requester")
    result = {"identity": me}

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    # A probe and the decision may arrive at once.
    listener.listen(8)
    listener.settimeout(30)
    reply_port = listener.getsockname()[1]
    print("LISTEN %d" % reply_port, flush=True)

    now = datetime.datetime.now(datetime.timezone.utc).replace(tzinfo=None)
    request_id = str(uuid.uuid4())
    request = {
        "JoinRequest": {
            "request": {
                "id": request_id,
                "fromDevice": me,
                "requestedGroupId": arguments.group,
                "requestedGroupName": None,
                "receivedAt": rfc3339(now),
                "expiresAt": rfc3339(now + datetime.timedelta(seconds=60)),
            },
            "reply_tcp_port": reply_port,
            "reply_udp_port": 0,
        }
    }
    asking = send_to_node(arguments, private_key, remote, request)
    print("ASKED " + request_id, flush=True)

    decision = await_decision(listener, private_key, result)
    asking.close()
    listener.close()
    package = decision.get("package")
    result["decision"] = {
        "request_id": decision["request_id"],
        "approved": decision["approved"],
        "sender": decision["sender"],
        "member_ids": [member["id"] for member in package["group"]["members"]] if package else [],
        "member_keys": [member["publicKey"] for member in package["group"]["members"]] if package else [],
        "secret_length": len(package["secret"]) if package else 0,
        "revision": package["group"]["revision"] if package else None,
        "group_id": package["group"]["id"] if package else None,
    }

    if package and decision["approved"]:
        group = dict(package["group"])
        group["name"] = arguments.rename
        group["revision"] = group["revision"] + 1
        sync = {
            "GroupSync": {
                "package": {"group": group, "secret": package["secret"]},
                "sender": me,
                "reply_tcp_port": reply_port,
                "reply_udp_port": 0,
            }
        }
        link = send_to_node(arguments, private_key, remote, sync)
        # The node may answer nothing; closing after a moment ends its read cleanly.
        link.shutdown(socket.SHUT_WR)
        link.settimeout(5)
        try:
            while link.recv(4096):
                pass
        except OSError:
            pass
        link.close()
        result["sync_sent"] = True
    print("RESULT " + json.dumps(result), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
