#!/usr/bin/python3
"""An independent peer for the secure-link tests: the Noise IK handshake from python3-dissononce,
our frames and chunks written out by hand, and WireMessage values through python3-msgpack.

The conversation is the same in both roles: once the handshake is done, the other side sends a
Ping and then a Clipboard; this peer answers with a Pong (same sent_at_ms) and a Clipboard whose
text is the received text reversed, then waits for the other side to close. The last line of
standard output is "RESULT " and a JSON object with what was seen.
"""

import argparse
import json
import socket
import struct
import sys

import msgpack
from dissononce.cipher.chachapoly import ChaChaPolyCipher
from dissononce.dh.keypair import KeyPair
from dissononce.dh.x25519.private import PrivateKey
from dissononce.dh.x25519.public import PublicKey
from dissononce.dh.x25519.x25519 import X25519DH
from dissononce.hash.blake2s import Blake2sHash
from dissononce.processing.handshakepatterns.interactive.IK import IKHandshakePattern
from dissononce.processing.impl.cipherstate import CipherState
from dissononce.processing.impl.handshakestate import HandshakeState
from dissononce.processing.impl.symmetricstate import SymmetricState

MAX_FRAME = 65535
CHUNK_DATA = 60000
MAX_MESSAGE = 64 * 1024 * 1024


def read_exact(sock, count):
    data = bytearray()
    while len(data) < count:
        part = sock.recv(count - len(data))
        if not part:
            return None if not data else bytes(data)
        data.extend(part)
    return bytes(data)


def read_frame(sock):
    header = read_exact(sock, 4)
    if header is None or len(header) < 4:
        return None
    (length,) = struct.unpack(">I", header)
    if length > MAX_FRAME:
        raise ValueError("frame length %d" % length)
    body = read_exact(sock, length) if length else b""
    if body is None or len(body) != length:
        raise ValueError("stream ended inside a frame")
    return body


def write_frame(sock, body):
    sock.sendall(struct.pack(">I", len(body)) + body)


def send_message(sock, sender, encoded):
    slices = [encoded[i:i + CHUNK_DATA] for i in range(0, len(encoded), CHUNK_DATA)] or [b""]
    for index, data in enumerate(slices):
        flag = b"\x01" if index == len(slices) - 1 else b"\x00"
        write_frame(sock, sender.encrypt_with_ad(b"", flag + data))
    return len(slices)


def read_message(sock, receiver):
    buffer = bytearray()
    chunks = 0
    while True:
        body = read_frame(sock)
        if body is None:
            if buffer:
                raise ValueError("peer closed mid-message")
            return None, chunks
        chunk = receiver.decrypt_with_ad(b"", body)
        if not chunk:
            raise ValueError("empty secure chunk")
        chunks += 1
        buffer.extend(chunk[1:])
        if len(buffer) > MAX_MESSAGE:
            raise ValueError("message too large")
        if chunk[0] == 1:
            return bytes(buffer), chunks


def handshake(sock, role, private_key, remote_public):
    dh = X25519DH()
    keypair = dh.generate_keypair(PrivateKey(private_key))
    state = HandshakeState(SymmetricState(CipherState(ChaChaPolyCipher()), Blake2sHash()), dh)
    if role == "initiator":
        state.initialize(IKHandshakePattern(), True, b"", s=keypair, rs=PublicKey(remote_public))
        first = bytearray()
        state.write_message(b"", first)
        write_frame(sock, bytes(first))
        second = read_frame(sock)
        payload = bytearray()
        ciphers = state.read_message(second, payload)
        sender, receiver = ciphers[0], ciphers[1]
        sizes = [len(first), len(second)]
    else:
        state.initialize(IKHandshakePattern(), False, b"", s=keypair)
        first = read_frame(sock)
        payload = bytearray()
        state.read_message(first, payload)
        second = bytearray()
        ciphers = state.write_message(b"", second)
        write_frame(sock, bytes(second))
        sender, receiver = ciphers[1], ciphers[0]
        sizes = [len(first), len(second)]
    result = {
        "handshake_hash": state.symmetricstate.get_handshake_hash().hex(),
        "remote_static": state.rs.data.hex(),
        "message_sizes": sizes,
    }
    return sender, receiver, result


def converse(sock, sender, receiver, result):
    encoded, chunks = read_message(sock, receiver)
    ping = msgpack.unpackb(encoded, raw=False)
    assert list(ping) == ["Ping"], ping
    result["ping"] = ping["Ping"]

    encoded, chunks = read_message(sock, receiver)
    clipboard = msgpack.unpackb(encoded, raw=False)
    assert list(clipboard) == ["Clipboard"], list(clipboard)
    bundle = clipboard["Clipboard"]
    result["clipboard_chunks"] = chunks
    result["clipboard_text_length"] = len(bundle["text"])
    result["clipboard_id"] = bundle["id"]

    pong = {"Pong": {"sent_at_ms": ping["Ping"]["sent_at_ms"], "displays": [], "sharing_paused": False}}
    send_message(sock, sender, msgpack.packb(pong, use_bin_type=True))
    reply = {
        "Clipboard": {
            "id": "python-" + bundle["id"],
            "origin_device_id": "python",
            "created_at_ms": bundle["created_at_ms"] + 1,
            "text": bundle["text"][::-1],
        }
    }
    result["reply_chunks"] = send_message(sock, sender, msgpack.packb(reply, use_bin_type=True))

    end, _ = read_message(sock, receiver)
    result["clean_end"] = end is None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("role", choices=["initiator", "responder"])
    parser.add_argument("--private", required=True, help="own private key, hex")
    parser.add_argument("--remote", help="responder's public key, hex (initiator only)")
    parser.add_argument("--port", type=int, help="port to connect to (initiator only)")
    arguments = parser.parse_args()
    private_key = bytes.fromhex(arguments.private)

    if arguments.role == "responder":
        listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        listener.bind(("127.0.0.1", 0))
        listener.listen(1)
        listener.settimeout(20)
        print("PORT %d" % listener.getsockname()[1], flush=True)
        sock, _ = listener.accept()
        listener.close()
    else:
        sock = socket.create_connection(("127.0.0.1", arguments.port), timeout=20)
    sock.settimeout(20)
    sock.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    remote = bytes.fromhex(arguments.remote) if arguments.remote else None
    sender, receiver, result = handshake(sock, arguments.role, private_key, remote)
    converse(sock, sender, receiver, result)
    sock.close()
    print("RESULT " + json.dumps(result), flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
