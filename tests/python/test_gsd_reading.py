# flexon.open_solution on GSD files: flexon-export's against the .sol it came from and against gsd.hoomd,
# files gsd.hoomd writes (frames that leave out what frame 0 holds), and cut-off or corrupt files.
import struct
import warnings

import gsd.hoomd
import numpy as np
import pytest

import flexon
from conftest import run, small_network_solution


@pytest.fixture
def exported(tmp_path, solver, exporter):
    """A small 2D network with extra nodes run for 12 steps, and its GSD export."""
    sol = small_network_solution(tmp_path, solver)
    done = run([exporter, "--format=gsd", "-o", "net.gsd", sol.name], tmp_path)
    assert done.returncode == 0, done.stderr
    return sol, tmp_path / "net.gsd"


def test_an_exported_gsd_reads_as_its_sol(exported):
    sol_path, gsd_path = exported
    sol, gsd = flexon.open_solution(str(sol_path)), flexon.open_solution(str(gsd_path))
    assert (sol.format, gsd.format) == ("sol", "gsd")
    assert len(gsd) == len(sol) == 12
    assert gsd.node_count == sol.node_count
    assert gsd.origin_node_count == sol.origin_node_count == 9
    np.testing.assert_array_equal(gsd.is_origin, sol.is_origin)
    assert sorted(map(tuple, gsd.links.tolist())) == sorted(map(tuple, sol.links.tolist()))
    np.testing.assert_allclose(gsd.times, sol.times, rtol=1e-12)
    np.testing.assert_allclose(gsd.labels, sol.labels, atol=1e-12)
    assert gsd.step == pytest.approx(sol.step) and gsd.end_time == pytest.approx(sol.end_time)
    for a, b in zip(sol, gsd):
        # The export holds float32.
        np.testing.assert_array_equal(b.positions, a.positions.astype(np.float32))
        np.testing.assert_array_equal(b.velocities, a.velocities.astype(np.float32))
        assert b.positions.dtype == np.float64 and b.positions.shape == (sol.node_count, 3)
    np.testing.assert_array_equal(gsd[-1].positions, gsd[len(gsd) - 1].positions)
    with gsd_hoomd(gsd_path) as frames:
        np.testing.assert_array_equal(gsd[5].positions, frames[5].particles.position)


def gsd_hoomd(path):
    return gsd.hoomd.open(str(path), "rb")


def write_hoomd(path, frames=4):
    """A hoomd trajectory as gsd.hoomd writes it: types without "origin", velocities only in frame 0, no time."""
    with gsd.hoomd.open(str(path), "wb") as out:
        for k in range(frames):
            s = gsd.hoomd.Snapshot()
            s.configuration.step = 100 * k
            s.particles.N = 4
            s.particles.types = ["A", "B"]
            s.particles.typeid = [0, 1, 1, 0]
            s.particles.position = (np.arange(12, dtype=np.float32).reshape(4, 3) / 3 + k).astype(np.float32)
            if k == 0:
                s.particles.velocity = np.full((4, 3), 0.25, dtype=np.float32)
            s.bonds.N = 3
            s.bonds.group = [[0, 1], [1, 2], [2, 3]]
            out.append(s)


def test_a_gsd_hoomd_file_reads_as_gsd_hoomd_reads_it(tmp_path):
    path = tmp_path / "hoomd.gsd"
    write_hoomd(path)
    sol = flexon.open_solution(str(path))
    assert len(sol) == 4 and sol.node_count == 4
    # No "origin" type: every particle is a node of the network.
    assert sol.origin_node_count == 4
    assert sol.links.tolist() == [[0, 1], [1, 2], [2, 3]]
    # Without flexon/time the times are the step numbers.
    assert sol.times.tolist() == [0, 100, 200, 300]
    with gsd_hoomd(path) as frames:
        for k, frame in enumerate(sol):
            np.testing.assert_array_equal(frame.positions, frames[k].particles.position)
            np.testing.assert_array_equal(frame.velocities, frames[k].particles.velocity)
    assert (sol[3].velocities == 0.25).all()


def test_cut_or_corrupt_gsd_raises_naming_the_file_and_frame(tmp_path, exported):
    _, gsd_path = exported
    hoomd = tmp_path / "hoomd.gsd"
    write_hoomd(hoomd)
    for source in (gsd_path, hoomd):
        whole = source.read_bytes()
        # Where the name list ends (header words 3 and 4): in gsd.hoomd's files the chunks come after it.
        location, segments = struct.unpack("<QQ", whole[24:40])
        for size in list(range(0, len(whole), max(1, len(whole) // 23))) + [len(whole) - 1]:
            path = tmp_path / ("cut-%d.gsd" % size)
            path.write_bytes(whole[:size])
            with pytest.raises(flexon.FormatError, match=path.name) as raised:
                list(flexon.open_solution(str(path)))
            if size >= location + 64 * segments and source == hoomd:
                # gsd.hoomd's index lies before the chunks: the frame whose bytes are gone is named.
                assert "frame" in str(raised.value)
    # The last frame's positions cut off: the frames before it still read, that frame raises.
    path = tmp_path / "last.gsd"
    path.write_bytes(hoomd.read_bytes()[:-8])
    sol = flexon.open_solution(str(path))
    sol[2]
    with pytest.raises(flexon.FormatError, match=r"last\.gsd: frame 3: chunk particles/position"):
        sol[3]
    rng = np.random.default_rng(5)
    for trial in range(40):
        damaged = bytearray(gsd_path.read_bytes())
        for _ in range(rng.integers(1, 4)):
            at = int(rng.integers(0, len(damaged)))
            damaged[at] = int(rng.integers(0, 256))
        path = tmp_path / "damaged.gsd"
        path.write_bytes(bytes(damaged))
        try:
            for frame in flexon.open_solution(str(path)):
                assert frame.positions.shape[1] == 3
        except flexon.FormatError as e:
            assert path.name in str(e)
    with pytest.raises(OSError, match="none.gsd"):
        flexon.open_solution(str(tmp_path / "none.gsd"))


SOLUTION_HEAD = "start_time 0\nend_time 2\nstep 0.5\nnode_count 2\norigin_node_count 1\n 0\nlink_count 1\n0 1"


def rows(k):
    return "\n0 %d 1 2 3 4 5\n1 %d 7 8 9 10 11" % (k, 10 + k)


@pytest.mark.parametrize(
    "body",
    [
        "".join("\n\nframe %g%s" % (0.5 * k, rows(k)) for k in range(4)),
        # words between frames, which the reader going on through the file meets and a frame alone does not
        "\n\nframe 0%s\nstep 7\n\nframe 0.5%s junk\n\nframe 1%s" % (rows(0), rows(1), rows(2)),
        "\n\nframe 0%s\nnode_count 3\n\nframe 0.5%s\n\nframe 1%s" % (rows(0), rows(1), rows(2)),
        "\n\nframe 0%s\nlink_count 1\n5 6\n\nframe 0.5%s" % (rows(0), rows(1)),
        # a "frame" that is no keyword at a line's start
        "\n\nframe 0%s\n  frame 0.25%s\n\nframe 0.5%s\n\nframe 1%s" % (rows(0), rows(7), rows(1), rows(2)),
        "\n\nframe 0%s\n\nframes 0.5%s\n\nframe 1%s" % (rows(0), rows(1), rows(2)),
        # frames too short for their records, labels that are no numbers, rows cut off
        "\n\nframe 0%s\n\nframe 0.5\n0 1 2 3 4 5 6\n\nframe 1%s" % (rows(0), rows(2)),
        "\n\nframe 0%s\n\nframe nan%s\n\nframe 1%s" % (rows(0), rows(1), rows(2)),
        "\n\nframe 0%s\n\nframe 0.5\n0 1 2 3\n\nframe 1%s\n\nframe 1.5%s" % (rows(0), rows(2), rows(3)),
    ],
)
def test_frames_read_in_order_are_the_frames_read_alone(tmp_path, body):
    """Iterating reads on through the file; asked for backwards every frame is read alone: the same frames."""
    path = tmp_path / "odd.sol"
    path.write_text(SOLUTION_HEAD + body + "\n")

    def outcome(sol, k):
        try:
            f = sol[k]
            return (f.label, f.positions.tolist(), f.velocities.tolist())
        except flexon.FormatError as e:
            return str(e)

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        forward = flexon.open_solution(str(path))
        backward = flexon.open_solution(str(path))
    ahead = [outcome(forward, k) for k in range(len(forward))]
    alone = [outcome(backward, k) for k in reversed(range(len(backward)))][::-1]
    assert repr(ahead) == repr(alone)
