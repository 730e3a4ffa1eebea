"""The bits of lambda from examples/embed's output and from the tool, which
the install tests compare."""
import json
import re
import struct
import subprocess

_LAMBDA = re.compile(r"^lambda\[\d\] = \S+ \(0x([0-9a-f]{16})\)$", re.M)


def lambda_bits_of_runs(output):
    """Each run's 8 lambda bits, in the order the runs printed them."""
    bits = [int(b, 16) for b in _LAMBDA.findall(output)]
    assert bits and len(bits) % 8 == 0, output
    return [bits[k:k + 8] for k in range(0, len(bits), 8)]


def lambda_bits_of_tool(tool, problem_file):
    """The tool's lambda on the problem file, with nothing printed."""
    problem = json.loads(problem_file.read_text())
    problem.setdefault("settings", {})["verbose"] = 0
    out = json.loads(subprocess.run([str(tool), "--json", "-"], input=json.dumps(problem),
                                    capture_output=True, text=True).stdout)
    assert out["error"] is None, out["error"]
    return [struct.unpack("<Q", struct.pack("<d", float(v)))[0] for v in out["vars"]["lambda"]]
