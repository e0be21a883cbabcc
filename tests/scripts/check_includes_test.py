#!/usr/bin/python3
"""scripts/check_includes on small trees: each row is one include and whether the check takes it."""

import pathlib
import subprocess
import sys
import tempfile
import unittest

SCRIPT = pathlib.Path(__file__).resolve().parents[2] / "scripts" / "check_includes"

# The table of the small trees: a folder per library, one library of a few files of a folder,
# and one temporary use.
TABLE = """\
# comment line
base       :
model      : base
protocol   : model base
platform   : model base
platform_desktop platform/desktop_* : platform model base
core       : protocol model base platform(temporary)
clipboard  : core model base
video      : core model base
discovery  : core protocol model base
network    : discovery core protocol model base
"""

# (why, including file, include line, files that exist, expected message or None when accepted)
CASES = [
    ("downward include", "src/protocol/wire/a.cpp", '"model/json/json_reader.hpp"',
     ["src/model/json/json_reader.hpp"], None),
    ("own folder", "src/model/a.cpp", '"model/b.hpp"', ["src/model/b.hpp"], None),
    ("file beside it", "src/model/a.cpp", '"b.hpp"', ["src/model/b.hpp"], None),
    ("system header", "src/base/a.cpp", "<vector>", [], None),
    ("a use the table does not list", "src/platform/linux/a.cpp", '"protocol/secure/socket_options.hpp"',
     ["src/protocol/secure/socket_options.hpp"],
     'platform includes "protocol/secure/socket_options.hpp" from protocol, which the layer table does not let it use'),
    ("upward include", "src/protocol/secure/a.hpp", '"platform/socket_options.hpp"',
     ["src/platform/socket_options.hpp"], "from platform, which the layer table does not let it use"),
    ("temporary use", "src/core/a.cpp", '"platform/mdns_daemon.hpp"', ["src/platform/mdns_daemon.hpp"], None),
    ("siblings", "src/clipboard/a.cpp", '"video/capture.hpp"', ["src/video/capture.hpp"],
     "from video, which the layer table does not let it use"),
    ("a library of a few files of a folder", "src/platform/a.cpp", '"platform/desktop_shell.hpp"',
     ["src/platform/desktop_shell.hpp"], "from platform_desktop, which the layer table does not let it use"),
    ("the folder's library below it", "src/platform/desktop_shell.cpp", '"platform/a.hpp"',
     ["src/platform/a.hpp"], None),
    ("the network start runs discovery", "src/network/a.cpp", '"discovery/beacon.hpp"',
     ["src/discovery/beacon.hpp"], None),
    ("relative path upward", "src/base/a.cpp", '"../network/b.hpp"', ["src/network/b.hpp"],
     "from network, which the layer table does not let it use"),
    ("folder with no library", "src/core/a.cpp", '"gadget/b.hpp"', ["src/gadget/b.hpp"],
     "belongs to no library of the layer table"),
]


def run(root: pathlib.Path) -> subprocess.CompletedProcess:
    return subprocess.run([sys.executable, str(SCRIPT), str(root)], capture_output=True, text=True, timeout=60)


def tree(directory: str, table: str, files: dict[str, str]) -> pathlib.Path:
    root = pathlib.Path(directory)
    (root / "cmake").mkdir()
    (root / "cmake" / "layers.txt").write_text(table)
    for name, text in files.items():
        (root / name).parent.mkdir(parents=True, exist_ok=True)
        (root / name).write_text(text)
    return root


class CheckIncludesTest(unittest.TestCase):
    def test_cases(self):
        for why, including, line, existing, expected in CASES:
            with self.subTest(why), tempfile.TemporaryDirectory() as directory:
                files = {name: "#pragma once\n" for name in existing}
                files[including] = f"// first line\n#include {line}\n"
                result = run(tree(directory, TABLE, files))
                if expected is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertEqual(result.returncode, 1, result.stdout)
                    self.assertIn(f"{including}:2: ", result.stderr)
                    self.assertIn(expected, result.stderr)

    def test_table_names_only_libraries_above(self):
        with tempfile.TemporaryDirectory() as directory:
            result = run(tree(directory, "base : model\nmodel : base\n", {"src/base/a.cpp": "\n"}))
            self.assertEqual(result.returncode, 1, result.stdout)
            self.assertIn("base uses model, which is not listed above it", result.stderr)

    def test_checkout_passes(self):
        result = run(SCRIPT.parents[1])
        self.assertEqual(result.returncode, 0, result.stderr)


if __name__ == "__main__":
    unittest.main()
