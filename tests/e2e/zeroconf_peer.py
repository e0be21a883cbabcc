"""An independent mDNS peer for the end-to-end tests (python3-zeroconf on /usr/bin/python3).

    zeroconf_peer.py browse ADDRESS           prints {"event":"added"|"removed",...} per instance
    zeroconf_peer.py register ADDRESS JSON    registers the instance described by JSON
                                              ({"name","port","txt"}), prints {"event":"registered"}
Both run until standard input closes; register then unregisters (sending goodbyes).
"""
import json
import socket
import sys
import threading

from zeroconf import IPVersion, ServiceBrowser, ServiceInfo, ServiceStateChange, Zeroconf

TYPE = "_velmora._tcp.local."
lock = threading.Lock()


def emit(value):
    with lock:
        print(json.dumps(value), flush=True)


def text(value):
    return None if value is None else value.decode("utf-8", "replace")


def browse(zc):
    def on_change(zeroconf, service_type, name, state_change):
        if state_change is ServiceStateChange.Removed:
            emit({"event": "removed", "name": name})
            return
        if state_change is not ServiceStateChange.Added:
            return
        info = zeroconf.get_service_info(service_type, name, 3000)
        if info is None:
            emit({"event": "unresolved", "name": name})
            return
        emit({
            "event": "added",
            "name": name,
            "server": info.server,
            "port": info.port,
            "addresses": info.parsed_addresses(),
            "txt": {k.decode(): text(v) for k, v in info.properties.items()},
        })

    return ServiceBrowser(zc, TYPE, handlers=[on_change])


def register(zc, address, spec):
    info = ServiceInfo(
        TYPE,
        spec["name"] + "." + TYPE,
        addresses=[socket.inet_aton(address)],
        port=spec["port"],
        properties={k: v.encode() for k, v in spec["txt"].items()},
        server=spec.get("server", "zeroconf-peer.local."),
    )
    zc.register_service(info)
    emit({"event": "registered"})
    return info


def main():
    mode, address = sys.argv[1], sys.argv[2]
    zc = Zeroconf(interfaces=[address], ip_version=IPVersion.V4Only)
    info = None
    if mode == "browse":
        browser = browse(zc)
        emit({"event": "browsing"})
    else:
        info = register(zc, address, json.loads(sys.argv[3]))
    sys.stdin.read()
    if info is not None:
        zc.unregister_service(info)
    zc.close()


if __name__ == "__main__":
    main()
