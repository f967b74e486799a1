# flexon-export --format=gsd, read by the real gsd.hoomd and MDAnalysis against the .sol and .sta text it came
# from. It needs no flexon module, so it runs in the sanitizer builds too, on their instrumented programs.
import types
import warnings

import gsd.hoomd
import numpy as np
import pytest

from conftest import copy_example, only, parse_solution_text, run, small_network_solution

with warnings.catch_warnings():
    # MDAnalysis's own imports warn of deprecated modules.
    warnings.simplefilter("ignore")
    import MDAnalysis


def solution(path):
    """The .sol as arrays, from its text: what the exporter read."""
    header, frames = parse_solution_text(path)
    step = float(header["step"][0])
    origin = set(int(i) for i in path.read_text().split("\n")[5].split())
    links = path.read_text().split("\n\nframe ")[0].split("link_count ")[1].split("\n")[1:]
    states = [np.array(rows, dtype=float) for _, rows in frames]
    return types.SimpleNamespace(
        node_count=int(header["node_count"][0]),
        is_origin=np.array([i in origin for i in range(int(header["node_count"][0]))]),
        links=np.array([line.split() for line in links], dtype=np.int64),
        times=[float(label) + step for label, _ in frames],
        positions=[s[:, :3] for s in states],
        velocities=[s[:, 3:] for s in states],
    )


def export(exporter, source, target, *options):
    done = run([exporter, "--format=gsd", "-o", target, *options, source], source.parent)
    assert done.returncode == 0, done.stderr
    assert not list(source.parent.glob("*.part-*"))
    return target


@pytest.fixture
def lattice_solution(tmp_path, solver):
    """A small 2D network with extra nodes, run for 12 steps."""
    return small_network_solution(tmp_path, solver)


def test_gsd_frames_hold_the_solution(tmp_path, exporter, lattice_solution):
    target = export(exporter, lattice_solution, tmp_path / "net.gsd")
    sol = solution(lattice_solution)
    with gsd.hoomd.open(str(target), "rb") as trajectory:
        assert len(trajectory) == len(sol.times) == 12
        first = trajectory[0]
        assert first.particles.N == sol.node_count == 21
        assert first.particles.types == ["origin", "extra"]
        np.testing.assert_array_equal(first.particles.typeid, np.where(sol.is_origin, 0, 1))
        assert first.bonds.N == len(sol.links)
        np.testing.assert_array_equal(first.bonds.group, sol.links)
        assert first.bonds.types == ["extra", "origin"]
        for k, frame in enumerate(trajectory):
            assert frame.configuration.step == k
            # the physical time: the frame's label plus the step
            assert frame.log["flexon/time"][0] == sol.times[k]
            assert frame.particles.position.dtype == np.float32
            np.testing.assert_array_equal(frame.particles.position, sol.positions[k].astype(np.float32))
            np.testing.assert_array_equal(frame.particles.velocity, sol.velocities[k].astype(np.float32))
            # The topology is written once and read from frame 0.
            assert frame.bonds.N == first.bonds.N and frame.particles.N == first.particles.N
            # The box lies about the origin and holds every node inside its faces.
            half = np.asarray(frame.configuration.box[:3]) / 2
            assert (np.abs(frame.particles.position) < half).all()
            assert tuple(frame.configuration.box[3:]) == (0, 0, 0)


def test_mdanalysis_reads_atoms_bonds_and_every_frame(tmp_path, exporter, lattice_solution):
    target = export(exporter, lattice_solution, tmp_path / "net.gsd")
    sol = solution(lattice_solution)
    universe = MDAnalysis.Universe(str(target))
    assert len(universe.atoms) == sol.node_count
    assert len(universe.bonds) == len(sol.links)
    assert sorted(map(tuple, universe.bonds.indices.tolist())) == sorted(map(tuple, np.sort(sol.links, 1).tolist()))
    assert len(universe.trajectory) == len(sol.times)
    for k, _ in enumerate(universe.trajectory):
        np.testing.assert_array_equal(universe.atoms.positions, sol.positions[k].astype(np.float32))


def test_origin_only_and_rest_states(tmp_path, solver, exporter, lattice_solution):
    target = export(exporter, lattice_solution, tmp_path / "origin.gsd", "--origin-only")
    with gsd.hoomd.open(str(target), "rb") as trajectory:
        assert trajectory[0].particles.N == 9
        assert trajectory[0].bonds.N == 12
        assert (trajectory[0].particles.typeid == 0).all()
    scheme = copy_example("diagram-chain.xml", tmp_path)
    done = run([solver, "diagram", "-df=0.5", "-eps=1e-5", scheme.name], tmp_path)
    assert done.returncode == 0
    table = np.loadtxt(only(tmp_path, "*.grm"))
    with gsd.hoomd.open(str(export(exporter, only(tmp_path, "*.sta"), tmp_path / "rests.gsd")), "rb") as trajectory:
        assert len(trajectory) == len(table)
        np.testing.assert_array_equal([f.log["flexon/force"][0] for f in trajectory], table[:, 0])
        np.testing.assert_array_equal([f.log["flexon/strain"][0] for f in trajectory], table[:, 1])


def test_cut_off_input_leaves_no_file(tmp_path, exporter, lattice_solution):
    text = lattice_solution.read_text()
    lattice_solution.write_text(text[: len(text) // 2])
    target = tmp_path / "cut.gsd"
    done = run([exporter, "--format=gsd", "-o", target, lattice_solution], tmp_path)
    assert done.returncode == 1 and "cut off" in done.stderr
    assert not target.exists() and not list(tmp_path.glob("*.part-*"))
