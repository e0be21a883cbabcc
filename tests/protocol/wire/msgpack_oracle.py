"""Independent check of our MessagePack bytes with python3-msgpack.

Reads a file of JSON lines {"structure": value, "bytes": hex} and writes one line per input:
"ok", or what differed. packb of the structure must give exactly our bytes, and unpackb of our
bytes must give the structure back.
"""
import json
import sys

import msgpack


def main(source, target):
    with open(source, encoding="utf-8") as lines, open(target, "w", encoding="utf-8") as out:
        for number, line in enumerate(lines):
            case = json.loads(line)
            structure = case["structure"]
            ours = bytes.fromhex(case["bytes"])
            theirs = msgpack.packb(structure, use_bin_type=True)
            problems = []
            if theirs != ours:
                problems.append("packb differs: " + theirs.hex())
            back = msgpack.unpackb(ours, raw=False, strict_map_key=False)
            if back != structure:
                problems.append("unpackb differs: " + json.dumps(back, ensure_ascii=False)[:400])
            out.write(f"{number}: " + "; ".join(problems) + "\n" if problems else "ok\n")


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
