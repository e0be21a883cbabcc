#!/usr/bin/python3
"""A relay for the client's tests, on loopback only.

Independent of the C++ code: it reads only the shared constants header. It serves ws, wss with
certificates made at start (a good one, one for another host, an expired one) and a raw port for
upgrade faults no WebSocket library will produce. A line-JSON control port lets a test choose
faults for the next connections and read what the relay saw.

Prints one JSON line with its ports on stdout, then runs until stdin closes.
"""

import argparse
import asyncio
import base64
import datetime
import hashlib
import http
import json
import os
import re
import ssl
import struct
import sys
import uuid

import websockets
from websockets.frames import Close
from cryptography import x509
from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.ed25519 import Ed25519PublicKey
from cryptography.hazmat.primitives.asymmetric.x25519 import X25519PrivateKey
from cryptography.x509.oid import NameOID
from dissononce.cipher.chachapoly import ChaChaPolyCipher
from dissononce.dh.x25519.x25519 import X25519DH
from dissononce.hash.blake2s import Blake2sHash
from dissononce.processing.handshakepatterns.interactive.IK import IKHandshakePattern
from dissononce.processing.impl.cipherstate import CipherState
from dissononce.processing.impl.handshakestate import HandshakeState
from dissononce.processing.impl.symmetricstate import SymmetricState


def read_constants(path):
    text = open(path, encoding="utf-8").read()
    found = {}
    for name, value in re.findall(r'std::string_view\s+(\w+)\s*=\s*"([^"]*)"', text):
        found[name] = value
    return found


def b64(data):
    return base64.urlsafe_b64encode(data).rstrip(b"=").decode()


def unb64(text):
    return base64.urlsafe_b64decode(text + "=" * (-len(text) % 4))


class Relay:
    def __init__(self, constants):
        self.c = constants
        self.config = {}
        self.events = []
        self.registry = {}  # group id -> {device id -> websocket}
        self.dh = X25519DH()
        self.keypair = self.dh.generate_keypair()

    def event(self, **fields):
        self.events.append(fields)

    # --- upgrade -------------------------------------------------------------------------------

    def process_request(self, path, headers):
        status = self.config.get("upgrade_status")
        if status:
            extra = []
            if "retry_after" in self.config:
                extra.append(("Retry-After", str(self.config["retry_after"])))
            self.event(kind="refused", status=status)
            return (http.HTTPStatus(status), extra, b"refused\n")
        return None

    def select_subprotocol(self, offered, _available):
        self.event(kind="upgrade", offered=list(offered))
        mode = self.config.get("subprotocol", "echo")
        if mode == "none":
            return None
        if mode == "other":
            return "velmora-relay-v1"
        return self.c["subprotocol"] if self.c["subprotocol"] in offered else None

    # --- sign-in -------------------------------------------------------------------------------

    def fault(self, step):
        fault = self.config.get("fault") or {}
        return fault.get("action") if fault.get("step") == step else None

    async def apply_fault(self, ws, step, message):
        """Sends `message` unless the fault for `step` says otherwise; False ends the connection."""
        action = self.fault(step)
        if action is None:
            await ws.send(message)
            return True
        self.event(kind="fault", step=step, action=action)
        if action == "close":
            await ws.close(int(self.config["fault"].get("code", 1000)), "fault")
        elif action == "close_no_code":
            await ws.write_close_frame(Close(1005, ""), b"")
            await asyncio.sleep(2)
        elif action == "swap":
            await ws.send(message.encode() if isinstance(message, str) else b64(message))
            await asyncio.sleep(30)
        elif action == "malformed":
            await ws.send("{\"type\": ")
            await asyncio.sleep(30)
        elif action == "silent":
            await asyncio.sleep(60)
        elif action == "ping_then_silent":
            await ws.ping()
            await asyncio.sleep(60)
        return False

    async def handler(self, ws, path=None):
        try:
            await self.sign_in(ws)
        except websockets.ConnectionClosed:
            pass

    async def sign_in(self, ws):
        cfg = self.config
        host = ws.request_headers.get("Host", "")
        auth_context = cfg.get("auth_context") or host_of(host)
        challenge_bytes = os.urandom(32)
        challenge_id = str(uuid.uuid4())
        challenge = {
            "type": "challenge",
            "protocol": "velmora-relay",
            "version": 2,
            "challenge_id": challenge_id,
            "challenge_b64": b64(challenge_bytes),
            "server_public_key_b64": cfg.get("server_key_b64") or b64(self.keypair.public.data),
            "auth_context": auth_context,
            "noise_pattern": "Noise_IK_25519_ChaChaPoly_BLAKE2s",
            "expires_at_ms": 4102444800000,
        }
        if not await self.apply_fault(ws, "challenge", json.dumps(challenge)):
            return

        message1 = await ws.recv()
        if not isinstance(message1, bytes):
            await ws.close(4003, "expected binary")
            return
        handshake = HandshakeState(SymmetricState(CipherState(ChaChaPolyCipher()), Blake2sHash()), X25519DH())
        prologue = self.c["version_label"].encode() + b"\x00" + auth_context.encode()
        handshake.initialize(IKHandshakePattern(), False, prologue, s=self.keypair)
        payload = bytearray()
        try:
            handshake.read_message(message1, payload)
        except Exception:
            self.event(kind="noise_failed", message1_size=len(message1))
            await ws.close(4003, "noise")
            return
        initiator_key = handshake.rs.data
        device_id = hashlib.sha256(initiator_key).hexdigest()[:24]
        binding_ok = (
            len(payload) == 77
            and payload[:4] == b"QXR2"
            and payload[4] == 1
            and bytes(payload[5:21]) == uuid.UUID(challenge_id).bytes
            and bytes(payload[21:53]) == challenge_bytes
            and bytes(payload[53:77]).decode(errors="replace") == device_id
        )
        response = bytearray()
        ciphers = handshake.write_message(b"", response)
        handshake_hash = handshake.symmetricstate.get_handshake_hash()
        if not binding_ok:
            self.event(kind="bad_binding", message1_size=len(message1))
            await ws.close(4003, "binding")
            return
        if self.fault("response") == "garbage":
            response = bytearray(os.urandom(len(response)))
        elif self.fault("response") not in (None, "garbage"):
            await self.apply_fault(ws, "response", bytes(response))
            return
        await ws.send(bytes(response))

        proof_message = await ws.recv()
        if not isinstance(proof_message, bytes):
            await ws.close(4003, "expected binary")
            return
        receive = ciphers[0]
        try:
            proof = receive.decrypt_with_ad(b"", proof_message)
        except Exception:
            proof = b""
        verified = False
        verifying_key = b""
        if len(proof) == 101 and proof[:4] == b"QXRJ" and proof[4] == 2:
            verifying_key = proof[5:37]
            signed = (self.c["membership_label"].encode() + b"\x00" + handshake_hash + initiator_key
                      + verifying_key)
            try:
                Ed25519PublicKey.from_public_bytes(verifying_key).verify(proof[37:101], signed)
                verified = True
            except Exception:
                verified = False
        group_id = hashlib.sha256(self.c["group_id_label"].encode() + b"\x00" + verifying_key).digest()
        self.event(kind="sign_in", message1_size=len(message1), proof_size=len(proof_message),
                   verified=verified, device_id=device_id, group_id_b64=b64(group_id))
        if not verified:
            await ws.close(4003, "membership refused")
            return

        members = self.registry.setdefault(group_id, {})
        if device_id in members:
            old = members[device_id]
            if cfg.get("duplicate", "new") == "old":
                await old.close(4009, "identity in use")
            else:
                await ws.close(4009, "identity in use")
                return
        elif len(members) >= int(cfg.get("max_group_devices", 64)):
            await ws.close(4004, "group full")
            return
        members[device_id] = ws

        authenticated = {
            "type": "authenticated",
            "protocol": "velmora-relay",
            "version": 2,
            "device_id": cfg.get("device_id") or device_id,
            "connection_id": str(uuid.uuid4()),
            "group_id_b64": cfg.get("group_id_b64") or b64(group_id),
        }
        authenticated.update(cfg.get("limits", {}))
        try:
            if not await self.apply_fault(ws, "authenticated", json.dumps(authenticated)):
                return
            self.event(kind="authenticated", device_id=device_id)
            async for message in ws:  # the session comes later; answer pings, keep it open
                if isinstance(message, str) and '"ping"' in message:
                    request = json.loads(message)
                    await ws.send(json.dumps({"type": "pong", "request_id": request.get("request_id")}))
        finally:
            if members.get(device_id) is ws:
                del members[device_id]
            self.event(kind="disconnected", device_id=device_id)

    # --- raw upgrade faults --------------------------------------------------------------------

    async def raw(self, reader, writer):
        request = await reader.readuntil(b"\r\n\r\n")
        mode = self.config.get("raw", "silent")
        self.event(kind="raw", mode=mode)
        if mode == "masked":
            key = re.search(rb"(?i)sec-websocket-key:\s*(\S+)", request).group(1)
            accept = base64.b64encode(hashlib.sha1(key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
            writer.write(b"HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                         b"Sec-WebSocket-Accept: " + accept + b"\r\nSec-WebSocket-Protocol: "
                         + self.c["subprotocol"].encode() + b"\r\n\r\n")
            body = b'{"type":"challenge"}'
            mask = os.urandom(4)
            masked = bytes(b ^ mask[i % 4] for i, b in enumerate(body))
            writer.write(bytes([0x81, 0x80 | len(body)]) + mask + masked)
            await writer.drain()
            try:
                data = await asyncio.wait_for(reader.read(64), 15)
            except asyncio.TimeoutError:
                data = b""
            # The client should fail the connection, with a close frame (1002) or at once.
            code = None
            if len(data) >= 2 and data[0] & 0x0F == 8:
                length = data[1] & 0x7F
                if length >= 2 and len(data) >= 8:
                    payload = bytes(b ^ data[2 + i % 4] for i, b in enumerate(data[6:6 + length]))
                    code = struct.unpack("!H", payload[:2])[0]
            self.event(kind="masked_answer", bytes=len(data), close_code=code)
        else:
            await asyncio.sleep(60)
        writer.close()

    # --- control -------------------------------------------------------------------------------

    async def control(self, reader, writer):
        while True:
            line = await reader.readline()
            if not line:
                break
            command = json.loads(line)
            name = command.get("cmd")
            if name == "set":
                self.config.update(command.get("config", {}))
                answer = {"ok": True}
            elif name == "reset":
                self.config = {}
                self.events = []
                answer = {"ok": True}
            elif name == "events":
                answer = {"events": self.events}
            elif name == "kick":
                for members in self.registry.values():
                    for ws in list(members.values()):
                        await ws.close(int(command.get("code", 1000)), "kicked")
                answer = {"ok": True}
            else:
                answer = {"error": "unknown command"}
            writer.write((json.dumps(answer) + "\n").encode())
            await writer.drain()
        writer.close()


def host_of(host_header):
    if host_header.startswith("["):
        return host_header[1:host_header.index("]")]
    return host_header.rsplit(":", 1)[0] if ":" in host_header else host_header


def make_certificates(directory):
    """A test CA and three server certificates: for loopback, for another host, and expired."""
    now = datetime.datetime.utcnow()
    ca_key = ec.generate_private_key(ec.SECP256R1())
    ca_name = x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "velmora test relay CA")])
    ca = (x509.CertificateBuilder().subject_name(ca_name).issuer_name(ca_name).public_key(ca_key.public_key())
          .serial_number(x509.random_serial_number()).not_valid_before(now - datetime.timedelta(days=1))
          .not_valid_after(now + datetime.timedelta(days=30))
          .add_extension(x509.BasicConstraints(ca=True, path_length=None), critical=True)
          .sign(ca_key, hashes.SHA256()))
    ca_path = os.path.join(directory, "ca.pem")
    with open(ca_path, "wb") as out:
        out.write(ca.public_bytes(serialization.Encoding.PEM))
    import ipaddress
    loopback = [x509.DNSName("localhost"), x509.IPAddress(ipaddress.ip_address("127.0.0.1")),
                x509.IPAddress(ipaddress.ip_address("::1"))]
    kinds = {
        "good": (loopback, now - datetime.timedelta(days=1), now + datetime.timedelta(days=30)),
        "wrong_host": ([x509.DNSName("other.example")], now - datetime.timedelta(days=1),
                       now + datetime.timedelta(days=30)),
        "expired": (loopback, now - datetime.timedelta(days=30), now - datetime.timedelta(days=1)),
    }
    contexts = {}
    for kind, (names, start, end) in kinds.items():
        key = ec.generate_private_key(ec.SECP256R1())
        cert = (x509.CertificateBuilder()
                .subject_name(x509.Name([x509.NameAttribute(NameOID.COMMON_NAME, "relay " + kind)]))
                .issuer_name(ca_name).public_key(key.public_key()).serial_number(x509.random_serial_number())
                .not_valid_before(start).not_valid_after(end)
                .add_extension(x509.SubjectAlternativeName(names), critical=False)
                .sign(ca_key, hashes.SHA256()))
        cert_path = os.path.join(directory, kind + ".pem")
        key_path = os.path.join(directory, kind + ".key")
        with open(cert_path, "wb") as out:
            out.write(cert.public_bytes(serialization.Encoding.PEM))
        with open(key_path, "wb") as out:
            out.write(key.private_bytes(serialization.Encoding.PEM, serialization.PrivateFormat.PKCS8,
                                        serialization.NoEncryption()))
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(cert_path, key_path)
        contexts[kind] = context
    return ca_path, contexts


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--constants", required=True)
    parser.add_argument("--tls-dir")
    args = parser.parse_args()
    relay = Relay(read_constants(args.constants))

    class Protocol(websockets.WebSocketServerProtocol):
        def select_subprotocol(self, offered, available):
            return relay.select_subprotocol(offered, available)

    def serve(ssl_context=None):
        return websockets.serve(relay.handler, "127.0.0.1", 0, ssl=ssl_context, create_protocol=Protocol,
                                subprotocols=[relay.c["subprotocol"]], process_request=relay.process_request,
                                max_size=262144, ping_interval=None)

    ports = {}
    servers = []
    plain = await serve()
    servers.append(plain)
    ports["ws_port"] = plain.sockets[0].getsockname()[1]
    if args.tls_dir:
        ca_path, contexts = make_certificates(args.tls_dir)
        ports["ca_file"] = ca_path
        for kind, context in contexts.items():
            server = await serve(context)
            servers.append(server)
            ports["wss_" + kind + "_port"] = server.sockets[0].getsockname()[1]
    raw = await asyncio.start_server(relay.raw, "127.0.0.1", 0)
    ports["raw_port"] = raw.sockets[0].getsockname()[1]
    control = await asyncio.start_server(relay.control, "127.0.0.1", 0)
    ports["control_port"] = control.sockets[0].getsockname()[1]
    print(json.dumps(ports), flush=True)

    # Ends with the test: when our stdin closes, the test process has gone.
    loop = asyncio.get_running_loop()
    await loop.run_in_executor(None, sys.stdin.read)


if __name__ == "__main__":
    asyncio.run(main())
