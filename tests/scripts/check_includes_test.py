#!/usr/bin/python3
"""scripts/check_includes on small trees: each row is one include and whether the check takes it."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_includes"

# (why, including file, include line, files that exist, expected message or None when accepted)
CASES = [
    ("downward include", "src/protocol/wire/a.cpp", '"model/json/json_reader.hpp"',
     ["src/model/json/json_reader.hpp"], None),
    ("own folder", "src/model/a.cpp", '"model/b.hpp"', ["src/model/b.hpp"], None),
    ("file beside it", "src/model/a.cpp", '"b.hpp"', ["src/model/b.hpp"], None),
    ("system header", "src/base/a.cpp", "<vector>", [], None),
    ("platform implements a link interface", "src/platform/linux/a.cpp",
     '"protocol/secure/socket_options.hpp"', ["src/protocol/secure/socket_options.hpp"], None),
    ("upward include", "src/protocol/secure/a.hpp", '"platform/socket_options.hpp"',
     ["src/platform/socket_options.hpp"], 'protocol includes "platform/socket_options.hpp" from platform, a layer above it'),
    ("model reaching up to core", "src/model/a.cpp", '"core/app_core.hpp"', ["src/core/app_core.hpp"],
     "a layer above it"),
    ("the core reaching the operating system", "src/core/a.cpp", '"platform/mdns_daemon.hpp"',
     ["src/platform/mdns_daemon.hpp"], "a layer beside it"),
    ("siblings", "src/clipboard/a.cpp", '"video/capture.hpp"', ["src/video/capture.hpp"],
     "a layer beside it"),
    ("the network start runs discovery", "src/network/a.cpp", '"discovery/beacon.hpp"',
     ["src/discovery/beacon.hpp"], None),
    ("discovery reaching up to network", "src/discovery/a.cpp", '"network/link.hpp"',
     ["src/network/link.hpp"], "a layer above it"),
    ("relative path upward", "src/base/a.cpp", '"../shell/b.hpp"', ["src/shell/b.hpp"], "a layer above it"),
    ("folder with no place", "src/core/a.cpp", '"gadget/b.hpp"', ["src/gadget/b.hpp"],
     "has no place in the layer order"),
]


def run(root: pathlib.Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True, timeout=60)


class CheckIncludesTest(unittest.TestCase):
    def test_cases(self):
        for why, including, line, existing, expected in CASES:
            with self.subTest(why), tempfile.TemporaryDirectory() as directory:
                root = pathlib.Path(directory)
                for name in existing:
                    (root / name).parent.mkdir(parents=True, exist_ok=True)
                    (root / name).write_text("#pragma once\n")
                (root / including).parent.mkdir(parents=True, exist_ok=True)
                (root / including).write_text(f"// first line\n#include {line}\n")
                result = run(root)
                if expected is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(f"{including}:2: ", result.stderr)
                    self.assertIn(expected, result.stderr)

    def test_checkout_passes(self):
        result = run(SCRIPT.parents[1])
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
