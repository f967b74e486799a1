# Fixtures of the Python tests: the real programs, run on the examples in private temporary folders.
import os
import pathlib
import shutil
import subprocess

import pytest

SOURCE = pathlib.Path(os.environ.get("FLEXON_SOURCE_DIR", pathlib.Path(__file__).resolve().parents[2]))
EXAMPLES = SOURCE / "examples"


def program(name):
    path = os.environ.get(name)
    if not path:
        pytest.skip(name + " is not set (run the tests through ctest)")
    return path


def run(args, cwd, timeout=120):
    """Runs a program to its end, bounded in time; returns the completed process."""
    return subprocess.run([str(a) for a in args], cwd=cwd, capture_output=True, text=True, timeout=timeout)


@pytest.fixture
def solver():
    return program("FLEXON_MODEL")


@pytest.fixture
def exporter():
    return program("FLEXON_EXPORT")


def copy_example(name, folder):
    target = pathlib.Path(folder) / name
    shutil.copy(EXAMPLES / name, target)
    return target


def only(folder, pattern):
    found = sorted(pathlib.Path(folder).glob(pattern))
    assert len(found) == 1, found
    return found[0]


@pytest.fixture
def chain_solution(tmp_path, solver):
    """The chain example run by flexon-model for 20 steps on one thread: its scheme and its .sol."""
    scheme = copy_example("chain.xml", tmp_path)
    done = run([solver, "-e=0.3", "--threads=1", scheme.name], tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    return scheme, only(tmp_path, "chain.xml_*.sol")


def small_network_solution(folder, solver):
    """A 3 x 3 network with an extra node on every link, held at node 0, pulled at node 8, run for 12 steps."""
    scheme = folder / "net.xml"
    nodes = "".join("<node>%d %d 0</node>" % (i % 3, i // 3) for i in range(9))
    links = "".join("<link>%d %d</link>" % l for l in [(0, 1), (1, 2), (3, 4), (4, 5), (6, 7), (7, 8), (0, 3), (3, 6), (1, 4), (4, 7), (2, 5), (5, 8)])
    scheme.write_text(
        "<data><nodes default-mass='1'>%s</nodes><links>%s</links><settings><spring-stiffness>5</spring-stiffness>"
        "<use-extra-nodes>yes</use-extra-nodes><constant-extra-nodes>yes</constant-extra-nodes>"
        "<extra-nodes-per-edge>1</extra-nodes-per-edge></settings>"
        "<force value='1 0.5 0'><node>8</node></force><fixed><node>0</node></fixed></data>" % (nodes, links)
    )
    done = run([solver, "-e=0.18", "--threads=1", scheme.name], folder)
    assert done.returncode == 0, done.stdout + done.stderr
    return only(folder, "net.xml_*.sol")


def parse_solution_text(path):
    """The .sol as plain text: header values, and per frame its label and the (N, 6) node rows as strings."""
    words = pathlib.Path(path).read_text().split("\n\nframe ")
    head = words[0].split("\n")
    header = {line.split()[0]: line.split()[1:] for line in head if line and line.split()[0].replace("_", "").isalpha()}
    frames = []
    for block in words[1:]:
        lines = block.split("\n")
        rows = [line.split()[1:] for line in lines[1:] if line]
        frames.append((lines[0], rows))
    return header, frames
