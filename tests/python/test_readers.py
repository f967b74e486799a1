# flexon.open_solution, read_diagram and read_rests against the text the solver wrote, and their bad input.
import pathlib
import warnings

import numpy as np
import pytest

import flexon
from conftest import copy_example, only, parse_solution_text, run


def test_solution_frames_are_the_files_numbers(chain_solution):
    _, path = chain_solution
    header, frames = parse_solution_text(path)
    sol = flexon.open_solution(str(path))
    assert len(sol) == len(frames) == 20
    assert sol.node_count == 7 and sol.origin_node_count == 4
    assert sol.is_origin.tolist() == [True] * 4 + [False] * 3
    assert sol.links.dtype == np.int64 and sol.links.shape == (6, 2)
    step = float(header["step"][0])
    assert sol.step == step
    labels = np.array([float(label) for label, _ in frames])
    np.testing.assert_array_equal(sol.labels, labels)
    # A frame holds the state at its step's end: its physical time is its label plus the step.
    np.testing.assert_array_equal(sol.times, labels + step)
    for k, frame in enumerate(sol):
        rows = np.array(frames[k][1], dtype=float)
        assert frame.index == k and frame.label == labels[k] and frame.time == labels[k] + step
        assert frame.positions.shape == (7, 3) and frame.positions.dtype == np.float64
        np.testing.assert_array_equal(frame.positions, rows[:, :3])
        np.testing.assert_array_equal(frame.velocities, rows[:, 3:])
    np.testing.assert_array_equal(sol[-1].positions, sol[19].positions)
    with pytest.raises(IndexError):
        sol[20]
    with pytest.raises(IndexError):
        sol[-21]


def cut(path, keep):
    text = pathlib.Path(path).read_text()
    pathlib.Path(path).write_text(keep(text))


def test_last_frame_cut_off_is_left_out_with_a_warning(chain_solution):
    _, path = chain_solution
    cut(path, lambda text: text[: len(text) - 30])
    with pytest.warns(RuntimeWarning, match="last frame is cut off"):
        sol = flexon.open_solution(str(path))
    assert len(sol) == 19 and sol.truncated
    assert np.isfinite(sol[18].positions).all()


@pytest.mark.parametrize(
    "damage, message",
    [
        # a number of frame 3 turned into a word: the frame names itself and its line
        (lambda t: t.replace("\n\nframe 0.045\n0 0 0 0", "\n\nframe 0.045\n0 0 abc 0"), r"frame 3 \(line 42\) is cut off or unreadable at line 43"),
        # a node id past the node count
        (lambda t: t.replace("\n\nframe 0.03\n0 ", "\n\nframe 0.03\n9 "), r"frame 2 \(line 33\): "),
    ],
)
def test_corrupt_frame_raises_naming_file_and_frame(chain_solution, damage, message):
    _, path = chain_solution
    cut(path, damage)
    sol = flexon.open_solution(str(path))
    with pytest.raises(flexon.FormatError, match=str(path.name) + ".*" + message):
        list(sol)


def test_header_faults_and_missing_files(tmp_path, chain_solution):
    _, path = chain_solution
    # cut in the middle of a link
    cut(path, lambda text: text[: text.index("link_count") + 19])
    with pytest.raises(flexon.FormatError, match=path.name + r": the header is cut off \(line 9\)"):
        flexon.open_solution(str(path))
    for missing in (tmp_path / "none.sol", tmp_path):
        with pytest.raises(OSError, match=str(missing)):
            flexon.open_solution(str(missing))


@pytest.fixture
def diagram_run(tmp_path, solver):
    scheme = copy_example("diagram-chain.xml", tmp_path)
    done = run([solver, "diagram", "-df=0.25", "-eps=1e-5", "--threads=1", scheme.name], tmp_path)
    assert done.returncode == 0, done.stdout + done.stderr
    return only(tmp_path, "*.grm"), only(tmp_path, "*.sta")


def test_diagram_and_rests_are_the_files_numbers(diagram_run):
    grm, sta = diagram_run
    table = np.loadtxt(grm)
    d = flexon.read_diagram(str(grm))
    np.testing.assert_array_equal(d.force, table[:, 0])
    np.testing.assert_array_equal(d.strain, table[:, 1])
    rests = flexon.read_rests(str(sta))
    np.testing.assert_array_equal(rests.force, d.force)
    np.testing.assert_array_equal(rests.strain, d.strain)
    assert rests.positions.shape == (len(d.force), rests.node_count, 3)
    records = sta.read_text().split("\n\nforce ")[1:]
    last = np.array([line.split()[1:] for line in records[-1].split("\n")[3:]], dtype=float)
    np.testing.assert_array_equal(rests.positions[-1], last[:, :3])
    np.testing.assert_array_equal(rests.velocities[-1], last[:, 3:])


def test_bad_diagram_and_rest_files(tmp_path, diagram_run):
    grm, sta = diagram_run
    for missing, reader in ((tmp_path / "none.grm", flexon.read_diagram), (tmp_path / "none.sta", flexon.read_rests)):
        with pytest.raises(FileNotFoundError, match="none"):
            reader(str(missing))
    grm.write_text("0 0\n0.25 x\n")
    with pytest.raises(flexon.FormatError, match=grm.name):
        flexon.read_diagram(str(grm))
    text = sta.read_text()
    sta.write_text(text[: len(text) - 20])
    with pytest.raises(flexon.FormatError, match=sta.name + ": rest 8 is cut off"):
        flexon.read_rests(str(sta))


def test_damaged_files_raise_or_read_but_never_crash(chain_solution):
    """Bytes of a solution overwritten at random places: every outcome is whole frames or an exception that
    names the file, never a crash or another exception."""
    _, path = chain_solution
    original = path.read_bytes()
    rng = np.random.default_rng(28)
    for trial in range(60):
        damaged = bytearray(original)
        for _ in range(rng.integers(1, 6)):
            at = int(rng.integers(0, len(damaged)))
            damaged[at : at + 3] = bytes(rng.choice([b"\0", b"\n", b" ", b"e", b"-", b"9", b"frame "], 1)[0])
        if trial % 3 == 0:
            damaged = damaged[: int(rng.integers(0, len(damaged)))]
        path.write_bytes(bytes(damaged))
        try:
            with warnings.catch_warnings():
                warnings.simplefilter("ignore")
                sol = flexon.open_solution(str(path))
            for frame in sol:
                assert frame.positions.shape == (sol.node_count, 3)
        except (flexon.FormatError, OSError) as e:
            assert path.name in str(e)


@pytest.mark.parametrize("shift", [-7, -2, -1, 0, 1, 2, 7])
def test_frames_found_where_the_index_blocks_meet(tmp_path, shift):
    """A frame keyword placed about the end of the 4 MiB blocks the index reads, less their 64-byte overlap."""
    head = "start_time 0\nend_time 1\nstep 0.5\nnode_count 1\norigin_node_count 1\n 0\nlink_count 0"
    first = "\n\nframe 0\n0 1 2 3 4 5 6"
    # The line break before the second frame's keyword falls `shift` bytes from where a block is cut.
    padding = (1 << 22) - 64 + shift - len(head) - len(first) - 1
    text = head + first + " " * padding + "\n\nframe 0.5\n0 7 8 9 10 11 12\n\nframe 1\n0 1 1 1 1 1 1"
    assert text.index("\nframe 0.5") == (1 << 22) - 64 + shift
    path = tmp_path / "edge.sol"
    path.write_text(text)
    sol = flexon.open_solution(str(path))
    assert sol.labels.tolist() == [0, 0.5, 1]
    assert [f.positions[0, 0] for f in sol] == [1, 7, 1]
