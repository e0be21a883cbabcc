#!/usr/bin/python3
"""A relay for the client's tests, on loopback only.

Independent of the C++ code: it reads only the shared constants header. It serves ws, wss with
certificates made at start (a good one, one for another host, an expired one) and a raw port for
upgrade faults no WebSocket library will produce. A line-JSON control port lets a test choose
faults for the next connections and read what the relay saw; the same commands also come as
lines on stdin, each answered by one line on stdout (for a relay in a namespace the test cannot
reach by socket).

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
from dissononce.dh.x25519.public import PublicKey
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
        self.connections = {}  # device id -> Connection of the signed-in session part
        self.sessions = {}  # session id bytes -> Session
        self.finished = []  # counters of connections that ended
        self.intrusions = []  # (Session, stream id) of streams the relay opened itself
        self.flood = None  # what one flood of strangers' sessions led to (see `flood_strangers`)
        self.strays = None  # replies to frames for streams nobody opened (see `stray_frames`)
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
                # Without waiting for the old one's closing handshake: its peer may be gone.
                asyncio.ensure_future(old.close(4009, "identity in use"))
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
            limits = dict(DEFAULT_LIMITS)
            limits.update(cfg.get("limits", {}))
            conn = Connection(ws, device_id, b64(initiator_key), group_id, limits)
            self.connections[device_id] = conn
            try:
                await self.serve_session(conn)
            finally:
                await self.disconnect(conn)
        finally:
            if members.get(device_id) is ws:
                del members[device_id]
            self.event(kind="disconnected", device_id=device_id)

    # --- sessions, after sign-in -----------------------------------------------------------------

    def group_of(self, conn):
        return [other for other in self.connections.values() if other.group_id == conn.group_id]

    async def send(self, conn, control):
        if self.config.get("liveness") == "silent":
            return
        try:
            await conn.ws.send(json.dumps(control))
        except websockets.ConnectionClosed:
            pass

    async def refresh_presence(self, conn):
        """Tells `conn` who of its peer set is connected now, and who went."""
        wanted = {other.device_id: other.key_b64 for other in self.group_of(conn)
                  if other is not conn and other.key_b64 in conn.peers}
        for device_id, key in wanted.items():
            if conn.announced.get(device_id) != key:
                await self.send(conn, {"type": "peer_online", "peer_device_id": device_id,
                                       "peer_public_key_b64": key})
        for device_id, key in list(conn.announced.items()):
            if wanted.get(device_id) != key:
                await self.send(conn, {"type": "peer_offline", "peer_device_id": device_id,
                                       "peer_public_key_b64": key})
        conn.announced = wanted

    async def refresh_group(self, conn):
        for other in self.group_of(conn):
            await self.refresh_presence(other)

    def claimed_identity(self, conn):
        """The identity the relay announces for `conn`: its own, or a lie the test asked for."""
        lie = self.config.get("impersonate") or {}
        if lie.get("who") == conn.device_id:
            victim = lie["as"]
            return victim["device_id"], victim["key_b64"]
        return conn.device_id, conn.key_b64

    async def on_control(self, conn, control):
        kind = control.get("type")
        conn.count_control(kind)
        self.note_flood_control(conn, kind, control)
        if kind == "set_peers":
            conn.peers = set(control.get("peers", []))
            await self.refresh_group(conn)
        elif kind == "open_session":
            peer = next((other for other in self.group_of(conn)
                         if other.key_b64 == control.get("peer_public_key_b64") and other is not conn), None)
            if peer is None or peer.key_b64 not in conn.peers:
                await self.send(conn, {"type": "session_failed", "request_id": control.get("request_id"),
                                       "code": "peer_unavailable"})
                return
            session = next((found for found in self.sessions.values()
                            if {found.a, found.b} == {conn, peer}), None)
            if session is None:  # one session per pair: a second open gets the same one (glare)
                session = Session(uuid.uuid4().bytes, conn, peer)
                self.sessions[session.id] = session
                claimed_id, claimed_key = self.claimed_identity(conn)
                await self.send(peer, {"type": "session_ready", "session_id": str(uuid.UUID(bytes=session.id)),
                                       "peer_device_id": claimed_id, "peer_public_key_b64": claimed_key})
            # A lie holds whichever side opens: the opener is told the same false identity.
            other_id, other_key = self.claimed_identity(session.other(conn))
            await self.send(conn, {"type": "session_ready", "session_id": str(uuid.UUID(bytes=session.id)),
                                   "request_id": control.get("request_id"), "peer_device_id": other_id,
                                   "peer_public_key_b64": other_key})
        elif kind == "close_session":
            try:
                session_id = uuid.UUID(control.get("session_id", "")).bytes
            except ValueError:
                return
            session = self.sessions.pop(session_id, None)
            if session is not None and conn in (session.a, session.b):
                await self.send(session.other(conn), {"type": "session_closed",
                                                      "session_id": str(uuid.UUID(bytes=session_id)),
                                                      "code": "closed_by_peer"})
        elif kind == "ping":
            if self.config.get("liveness") != "no_pong":
                await self.send(conn, {"type": "pong", "request_id": control.get("request_id")})
        else:
            await self.send(conn, {"type": "error", "request_id": control.get("request_id"), "code": "invalid"})

    async def on_frame(self, conn, data):
        if len(data) < 27 or data[0] != 2 or data[1] != 0 or int.from_bytes(data[18:26], "big") == 0:
            conn.invalid_frames += 1
            return
        if len(data) > conn.limits["max_frame_bytes"]:
            conn.invalid_frames += 1
            return
        session = self.sessions.get(bytes(data[2:18]))
        if session is None or conn not in (session.a, session.b):
            conn.invalid_frames += 1
            return
        conn.count_frame(len(data))
        flood = self.flood
        if flood and conn.device_id == flood["target"] and flood["first_frame_at"] is None \
                and session.id not in flood["old_sessions"]:
            flood["first_frame_at"] = asyncio.get_running_loop().time()
        payload = bytes(data[26:])
        session.account(conn, payload)
        if session.is_intrusion_reply(payload) or self.is_stray_reply(session, payload):
            return
        receiver = session.other(conn)
        try:
            async with session.lock_toward(receiver):
                await receiver.ws.send(session.renumbered(receiver, bytes(data)))
        except websockets.ConnectionClosed:
            pass

    async def intrude(self, device_id):
        """Acts as a lying relay: opens a stream to `device_id` inside one of its sessions, as if
        the session's other end opened it, and starts a secure link on it with a key of no
        member. What the target sends back on that stream is kept, not forwarded."""
        session = next((found for found in self.sessions.values()
                        if device_id in (found.a.device_id, found.b.device_id)), None)
        if session is None:
            return {"error": "no session"}
        target = session.a if session.a.device_id == device_id else session.b
        dh = X25519DH()
        handshake = HandshakeState(SymmetricState(CipherState(ChaChaPolyCipher()), Blake2sHash()), dh)
        handshake.initialize(IKHandshakePattern(), True, b"", s=dh.generate_keypair(),
                             rs=PublicKey(unb64(target.key_b64)))
        message1 = bytearray()
        handshake.write_message(b"", message1)
        stream_id = os.urandom(16)
        session.intrusions[stream_id] = []
        self.intrusions.append((session, stream_id))
        for kind, body in ((1, b""), (2, bytes(message1))):
            try:
                async with session.lock_toward(target):
                    await target.ws.send(session.injected_frame(target, bytes([1, kind]) + stream_id + body))
            except websockets.ConnectionClosed:
                return {"error": "target gone"}
        return {"ok": True, "stream": stream_id.hex()}

    async def flood_strangers(self, device_id, count):
        """Acts as a hostile relay toward `device_id`: drops its sessions with the group (telling
        it the member went), announces `count` sessions of computers outside its group as fast as
        it can, then reports the member online again. `flood_result` tells how soon the target
        asked for the member's session, and how many stranger sessions it refused."""
        target = self.connections.get(device_id)
        if target is None:
            return {"error": "not signed in"}
        loop = asyncio.get_running_loop()
        old = {found.id for found in self.sessions.values() if target in (found.a, found.b)}
        for session_id in old:
            del self.sessions[session_id]
            await self.send(target, {"type": "session_closed", "session_id": str(uuid.UUID(bytes=session_id)),
                                     "code": "peer_disconnected"})
        members = dict(target.announced)
        for member_id, key in members.items():
            await self.send(target, {"type": "peer_offline", "peer_device_id": member_id,
                                     "peer_public_key_b64": key})
        target.announced = {}
        self.flood = {"target": device_id, "old_sessions": old, "strangers": set(), "refused": 0,
                      "opens": 0, "presence_at": None, "open_at": None, "first_frame_at": None}
        started = loop.time()
        for _ in range(count):
            public = X25519PrivateKey.generate().public_key().public_bytes(serialization.Encoding.Raw, serialization.PublicFormat.Raw)
            session_id = uuid.uuid4()
            self.flood["strangers"].add(str(session_id))
            await self.send(target, {"type": "session_ready", "session_id": str(session_id),
                                     "peer_device_id": hashlib.sha256(public).digest()[:12].hex(),
                                     "peer_public_key_b64": b64(public)})
        flooded = loop.time()
        self.flood["presence_at"] = flooded
        for member_id, key in members.items():
            await self.send(target, {"type": "peer_online", "peer_device_id": member_id, "peer_public_key_b64": key})
        target.announced = members
        return {"ok": True, "members": len(members), "flood_seconds": flooded - started}

    def note_flood_control(self, conn, kind, control):
        flood = self.flood
        if not flood or conn.device_id != flood["target"]:
            return
        if kind == "close_session" and control.get("session_id") in flood["strangers"]:
            flood["refused"] += 1
        elif kind == "open_session":
            flood["opens"] += 1
            if flood["open_at"] is None and flood["presence_at"] is not None:
                flood["open_at"] = asyncio.get_running_loop().time()

    def flood_result(self):
        flood = self.flood or {}
        since = flood.get("presence_at")

        def after(moment):
            return None if moment is None or since is None else round((moment - since) * 1000, 1)

        return {"refused": flood.get("refused", 0), "opens": flood.get("opens", 0),
                "open_after_ms": after(flood.get("open_at")), "first_frame_after_ms": after(flood.get("first_frame_at"))}

    async def stray_frames(self, device_id, count):
        """Sends `device_id`, inside its session with a member, `count` Data and `count` Window
        frames, each for a stream id nobody opened. What it sends back on those ids is kept."""
        session = next((found for found in self.sessions.values()
                        if device_id in (found.a.device_id, found.b.device_id)), None)
        if session is None:
            return {"error": "no session"}
        target = session.a if session.a.device_id == device_id else session.b
        loop = asyncio.get_running_loop()
        self.strays = {"session": session, "ids": set(), "replies": [], "started": loop.time()}
        for index in range(2 * count):
            stream_id = os.urandom(16)
            self.strays["ids"].add(stream_id)
            kind, body = (2, b"stray") if index % 2 == 0 else (4, (65536).to_bytes(4, "big"))
            try:
                async with session.lock_toward(target):
                    await target.ws.send(session.injected_frame(target, bytes([1, kind]) + stream_id + body))
            except websockets.ConnectionClosed:
                return {"error": "target gone"}
        self.strays["sent_seconds"] = loop.time() - self.strays["started"]
        return {"ok": True, "seconds": self.strays["sent_seconds"]}

    def is_stray_reply(self, session, payload):
        strays = self.strays
        if not strays or strays["session"] is not session or len(payload) < 18:
            return False
        if bytes(payload[2:18]) not in strays["ids"]:
            return False
        strays["replies"].append((payload[1], asyncio.get_running_loop().time() - strays["started"]))
        return True

    def stray_result(self):
        strays = self.strays or {}
        replies = strays.get("replies", [])
        return {"closes": sum(1 for kind, _ in replies if kind == 3), "other": sum(1 for kind, _ in replies if kind != 3),
                "last_reply_seconds": replies[-1][1] if replies else None, "sent_seconds": strays.get("sent_seconds")}

    def intrusion_replies(self):
        """Per injected stream, the stream frame kinds its target sent back, in order."""
        return [{"stream": stream_id.hex(), "replies": session.intrusions[stream_id]}
                for session, stream_id in self.intrusions]

    async def serve_session(self, conn):
        await self.refresh_group(conn)
        async for message in conn.ws:
            if isinstance(message, str):
                await self.on_control(conn, json.loads(message))
            else:
                await self.on_frame(conn, message)

    async def disconnect(self, conn):
        if self.connections.get(conn.device_id) is conn:
            del self.connections[conn.device_id]
        for session_id, session in list(self.sessions.items()):
            if conn in (session.a, session.b):
                del self.sessions[session_id]
                await self.send(session.other(conn), {"type": "session_closed",
                                                      "session_id": str(uuid.UUID(bytes=session_id)),
                                                      "code": "peer_disconnected"})
        self.finished.append(conn.counters())
        for other in list(self.connections.values()):
            if other.group_id == conn.group_id:
                await self.refresh_presence(other)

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
        elif mode in ("bad_accept", "no_upgrade"):
            # A malformed 101: a wrong accept key, or no Upgrade header.
            key = re.search(rb"(?i)sec-websocket-key:\s*(\S+)", request).group(1)
            accept = base64.b64encode(hashlib.sha1(key + b"258EAFA5-E914-47DA-95CA-C5AB0DC85B11").digest())
            if mode == "bad_accept":
                accept = base64.b64encode(hashlib.sha1(b"not the key").digest())
            upgrade = b"" if mode == "no_upgrade" else b"Upgrade: websocket\r\n"
            writer.write(b"HTTP/1.1 101 Switching Protocols\r\n" + upgrade + b"Connection: Upgrade\r\n"
                         b"Sec-WebSocket-Accept: " + accept + b"\r\nSec-WebSocket-Protocol: "
                         + self.c["subprotocol"].encode() + b"\r\n\r\n")
            await writer.drain()
            await asyncio.sleep(1)
        else:
            await asyncio.sleep(60)
        writer.close()

    # --- control -------------------------------------------------------------------------------

    async def control(self, reader, writer):
        while True:
            line = await reader.readline()
            if not line:
                break
            answer = await self.answer(json.loads(line))
            writer.write((json.dumps(answer) + "\n").encode())
            await writer.drain()
        writer.close()

    async def answer(self, command):
        name = command.get("cmd")
        if name == "set":
            self.config.update(command.get("config", {}))
            return {"ok": True}
        if name == "reset":
            self.config = {}
            self.events = []
            return {"ok": True}
        if name == "events":
            return {"events": self.events}
        if name == "counters":
            return {"connections": [conn.counters() for conn in self.connections.values()],
                    "finished": self.finished,
                    "sessions": len(self.sessions)}
        if name == "kick":
            for members in self.registry.values():
                for ws in list(members.values()):
                    await ws.close(int(command.get("code", 1000)), "kicked")
            return {"ok": True}
        if name == "intrude":
            return await self.intrude(command.get("device_id", ""))
        if name == "intrusions":
            return {"intrusions": self.intrusion_replies()}
        if name == "flood_strangers":
            return await self.flood_strangers(command.get("device_id", ""), int(command.get("count", 0)))
        if name == "flood_result":
            return self.flood_result()
        if name == "stray_frames":
            return await self.stray_frames(command.get("device_id", ""), int(command.get("count", 0)))
        if name == "stray_result":
            return self.stray_result()
        return {"error": "unknown command"}


DEFAULT_LIMITS = {"max_frame_bytes": 262144, "max_frames_per_second": 600, "max_bytes_per_second": 8388608}


class Bucket:
    """The largest backlog a token bucket of `rate` would have held: how far the arrivals ran ahead."""

    def __init__(self, rate):
        self.rate = rate
        self.level = 0.0
        self.last = None
        self.excess = 0.0
        self.total = 0

    def add(self, amount, now):
        if self.last is not None:
            self.level = max(self.level - self.rate * (now - self.last), 0.0)
        self.last = now
        self.level += amount
        self.total += amount
        self.excess = max(self.excess, self.level)


class Connection:
    def __init__(self, ws, device_id, key_b64, group_id, limits):
        self.ws = ws
        self.device_id = device_id
        self.key_b64 = key_b64
        self.group_id = group_id
        self.limits = limits
        self.peers = set()
        self.announced = {}
        self.controls = Bucket(30)
        self.opens = Bucket(20)
        self.frames = Bucket(0.8 * limits["max_frames_per_second"])
        self.bytes = Bucket(0.8 * limits["max_bytes_per_second"])
        self.kinds = {}
        self.invalid_frames = 0
        self.credit_violations = 0
        self.data_bytes = 0
        self.first_data = None
        self.last_data = None

    def count_control(self, kind):
        now = asyncio.get_running_loop().time()
        self.controls.add(1, now)
        self.kinds[kind] = self.kinds.get(kind, 0) + 1
        if kind == "open_session":
            self.opens.add(1, now)

    def count_frame(self, size):
        now = asyncio.get_running_loop().time()
        self.frames.add(1, now)
        self.bytes.add(size, now)

    def counters(self):
        return {"device_id": self.device_id, "kinds": self.kinds,
                "controls_excess": self.controls.excess, "controls": self.controls.total,
                "opens_excess": self.opens.excess, "frames_excess": self.frames.excess,
                "frame_rate": self.frames.rate, "bytes_excess": self.bytes.excess, "byte_rate": self.bytes.rate,
                "frames": self.frames.total, "bytes": self.bytes.total, "invalid_frames": self.invalid_frames,
                "credit_violations": self.credit_violations, "data_bytes": self.data_bytes,
                "data_seconds": (self.last_data - self.first_data) if self.first_data is not None else 0}


class Session:
    """One session between two connections, with the credit each side granted the other per stream."""

    def __init__(self, session_id, a, b):
        self.id = session_id
        self.a = a
        self.b = b
        self.credit = {}  # (sender device id, stream id) -> bytes the receiver still takes
        # Frames the relay put in itself shift the sender's numbering toward their receiver, so
        # that each direction's sequence still rises.
        self.shift = {}  # receiving Connection -> frames injected toward it
        self.last_sequence = {}  # receiving Connection -> last sequence it was sent
        self.intrusions = {}  # injected stream id -> stream frame kinds its target sent back
        self.locks = {}  # receiving Connection -> lock over numbering and sending, so frames leave in order

    def lock_toward(self, receiver):
        return self.locks.setdefault(receiver, asyncio.Lock())

    def renumbered(self, receiver, frame):
        sequence = int.from_bytes(frame[18:26], "big") + self.shift.get(receiver, 0)
        self.last_sequence[receiver] = sequence
        if not self.shift.get(receiver):
            return frame
        return frame[:18] + sequence.to_bytes(8, "big") + frame[26:]

    def injected_frame(self, receiver, payload):
        sequence = self.last_sequence.get(receiver, 0) + 1
        self.last_sequence[receiver] = sequence
        self.shift[receiver] = self.shift.get(receiver, 0) + 1
        return bytes([2, 0]) + self.id + sequence.to_bytes(8, "big") + payload

    def is_intrusion_reply(self, payload):
        if len(payload) < 18 or bytes(payload[2:18]) not in self.intrusions:
            return False
        self.intrusions[bytes(payload[2:18])].append(payload[1])
        return True

    def other(self, conn):
        return self.b if conn is self.a else self.a

    def account(self, sender, payload):
        if len(payload) < 18 or payload[0] != 1:
            return
        kind, stream = payload[1], bytes(payload[2:18])
        body = payload[18:]
        receiver = self.other(sender)
        if kind == 2:
            key = (sender.device_id, stream)
            left = self.credit.get(key, 262144) - len(body)
            self.credit[key] = left
            if left < 0:
                sender.credit_violations += 1
            now = asyncio.get_running_loop().time()
            sender.first_data = sender.first_data if sender.first_data is not None else now
            sender.last_data = now
            sender.data_bytes += len(body)
        elif kind == 4 and len(body) == 4:
            key = (receiver.device_id, stream)
            self.credit[key] = min(self.credit.get(key, 262144) + int.from_bytes(body, "big"), 67108864)


def host_of(host_header):
    if host_header.startswith("["):
        return host_header[1:host_header.index("]")]
    return host_header.rsplit(":", 1)[0] if ":" in host_header else host_header


def load_certificates(directory):
    """The certificates a previous run made in `directory`, so a restarted relay keeps its CA."""
    contexts = {}
    for kind in ("good", "wrong_host", "expired"):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(os.path.join(directory, kind + ".pem"), os.path.join(directory, kind + ".key"))
        contexts[kind] = context
    return os.path.join(directory, "ca.pem"), contexts


def make_certificates(directory, host="127.0.0.1"):
    """A test CA and three server certificates: for loopback (and `host`), for another host, and
    expired."""
    if os.path.exists(os.path.join(directory, "good.key")):
        return load_certificates(directory)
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
    if host != "127.0.0.1":
        loopback.append(x509.IPAddress(ipaddress.ip_address(host)))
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
    # Another address than loopback, for a relay in a network namespace of its own; and a fixed
    # port for the good certificate's server, so a restarted relay is found where it was.
    parser.add_argument("--host", default="127.0.0.1")
    parser.add_argument("--wss-port", type=int, default=0)
    args = parser.parse_args()
    relay = Relay(read_constants(args.constants))

    class Protocol(websockets.WebSocketServerProtocol):
        def select_subprotocol(self, offered, available):
            return relay.select_subprotocol(offered, available)

    def serve(ssl_context=None, port=0):
        return websockets.serve(relay.handler, args.host, port, ssl=ssl_context, create_protocol=Protocol,
                                subprotocols=[relay.c["subprotocol"]], process_request=relay.process_request,
                                max_size=262144, ping_interval=None)

    ports = {}
    servers = []
    plain = await serve()
    servers.append(plain)
    ports["ws_port"] = plain.sockets[0].getsockname()[1]
    if args.tls_dir:
        ca_path, contexts = make_certificates(args.tls_dir, args.host)
        ports["ca_file"] = ca_path
        for kind, context in contexts.items():
            server = await serve(context, args.wss_port if kind == "good" else 0)
            servers.append(server)
            ports["wss_" + kind + "_port"] = server.sockets[0].getsockname()[1]
    raw = await asyncio.start_server(relay.raw, "127.0.0.1", 0)
    ports["raw_port"] = raw.sockets[0].getsockname()[1]
    control = await asyncio.start_server(relay.control, "127.0.0.1", 0)
    ports["control_port"] = control.sockets[0].getsockname()[1]
    print(json.dumps(ports), flush=True)

    # Ends with the test: when our stdin closes, the test process has gone.
    loop = asyncio.get_running_loop()
    while True:
        line = await loop.run_in_executor(None, sys.stdin.readline)
        if not line:
            break
        if line.strip():
            print(json.dumps(await relay.answer(json.loads(line))), flush=True)


if __name__ == "__main__":
    asyncio.run(main())
