# flexon-model --output-format=gsd, read by the real gsd.hoomd and MDAnalysis against the .sol of the same run:
# the frames, the topology, the log quantities (time, grip force, link tensions from the springs' laws), the
# same bytes for any thread count, and a file that stays whole when the run stops, diverges or restarts.
import signal
import subprocess
import time
import warnings

import gsd.hoomd
import numpy as np
import pytest

from conftest import parse_solution_text, run

with warnings.catch_warnings():
    # MDAnalysis's own imports warn of deprecated modules.
    warnings.simplefilter("ignore")
    import MDAnalysis

KB = 1.3806488e-23


def lattice(spring_settings, extra=False):
    """A 3 x 3 network, held at node 0 and pulled at node 8, with the settings given."""
    nodes = "".join("<node>%d %d 0</node>" % (i % 3, i // 3) for i in range(9))
    pairs = [(0, 1), (1, 2), (3, 4), (4, 5), (6, 7), (7, 8), (0, 3), (3, 6), (1, 4), (4, 7), (2, 5), (5, 8), (0, 4)]
    links = "".join("<link>%d %d</link>" % p for p in pairs)
    extras = ("<use-extra-nodes>yes</use-extra-nodes><constant-extra-nodes>yes</constant-extra-nodes>"
              "<extra-nodes-per-edge>1</extra-nodes-per-edge>" if extra else "<use-extra-nodes>no</use-extra-nodes>")
    return ("<data><nodes default-mass='1'>%s</nodes><links>%s</links><settings>%s%s<resistance>0.5</resistance>"
            "</settings><force value='1 0.5 0'><node>8</node></force><fixed><node>0</node></fixed></data>"
            % (nodes, links, extras, spring_settings))


LINEAR = lattice("<spring-stiffness>5</spring-stiffness>", extra=True)
# Persistence length and temperature in metres and kelvin make f0 = kB T / P of order 1.
WORM_LIKE = lattice("<worm-like>yes</worm-like><absolute-temperature>300</absolute-temperature>"
                    "<persistance-length>4.1419464e-21</persistance-length><contour-length-multipler>1.5"
                    "</contour-length-multipler>")


# A chain of four nodes, one held and one pulled: many small frames for the runs that are stopped.
CHAIN4 = ("<data><nodes default-mass='1'><node>0 0 0</node><node>1 0 0</node><node>2 0 0</node><node>3 0.5 0</node>"
          "</nodes><links><link>0 1</link><link>1 2</link><link>2 3</link><link>1 3</link></links><settings>"
          "<use-extra-nodes>no</use-extra-nodes></settings><force value='1 0 0'><node>2</node></force>"
          "<fixed><node>0</node></fixed></data>")


def solve(solver, folder, scheme, *options, expect=0):
    """Runs the solver on the scheme in the folder with the outputs named run.*."""
    folder.mkdir(exist_ok=True)
    (folder / "s.xml").write_text(scheme)
    done = run([solver, "--output=run", *options, "s.xml"], folder)
    assert done.returncode == expect, done.stdout[-2000:] + done.stderr
    return done


def wait_for(path, seconds=60):
    deadline = time.monotonic() + seconds
    while not path.exists() and time.monotonic() < deadline:
        time.sleep(0.01)
    assert path.exists()


def read_solution(path):
    header, frames = parse_solution_text(path)
    text = path.read_text()
    origin = set(int(i) for i in text.split("\n")[5].split())
    links = text.split("\n\nframe ")[0].split("link_count ")[1].split("\n")[1:]
    states = [np.array(rows, dtype=float) for _, rows in frames]
    return dict(step=float(header["step"][0]), labels=[float(label) for label, _ in frames],
                origin=origin, links=np.array([l.split() for l in links], dtype=np.int64), states=states)


@pytest.mark.parametrize("scheme", [LINEAR, WORM_LIKE], ids=["linear", "worm-like"])
def test_frames_topology_and_log_match_the_text_run(tmp_path, solver, scheme):
    args = ["-e=0.3", "-d=0.015"]
    text_run = solve(solver, tmp_path / "sol", scheme, *args)
    binary_run = solve(solver, tmp_path / "gsd", scheme, "--output-format=gsd", *args)
    # Standard output is the same whatever the format; standard error names the file.
    assert binary_run.stdout.split("solve_main")[1] == text_run.stdout.split("solve_main")[1]
    assert binary_run.stderr == "wrote run.gsd\n"
    sol = read_solution(tmp_path / "sol" / "run.sol")
    with gsd.hoomd.open(str(tmp_path / "gsd" / "run.gsd"), "rb") as trajectory:
        assert len(trajectory) == len(sol["states"]) == 20
        first = trajectory[0]
        n = len(sol["states"][0])
        assert first.particles.N == n and first.particles.types == ["origin", "extra"]
        typeid = np.array([0 if i in sol["origin"] else 1 for i in range(n)])
        np.testing.assert_array_equal(first.particles.typeid, typeid)
        np.testing.assert_array_equal(first.bonds.group, sol["links"])
        assert first.bonds.types == ["extra", "origin"]
        np.testing.assert_array_equal(first.bonds.typeid, (typeid[sol["links"]] == 0).all(axis=1).astype(int))
        rest = np.linalg.norm(np.diff(initial_positions(scheme, sol, n)[sol["links"]], axis=1)[:, 0], axis=1)
        for k, frame in enumerate(trajectory):
            state = sol["states"][k]
            assert frame.configuration.step == k
            # the physical time: the step's start plus the step
            assert frame.log["flexon/time"][0] == pytest.approx(sol["labels"][k] + sol["step"], rel=1e-6)
            np.testing.assert_array_equal(frame.log["flexon/grip_force"], [1, 0.5, 0])
            assert frame.particles.position.dtype == np.float32
            np.testing.assert_allclose(frame.particles.position, state[:, :3], rtol=1e-5, atol=1e-5)
            np.testing.assert_allclose(frame.particles.velocity, state[:, 3:], rtol=1e-5, atol=1e-5)
            half = np.asarray(frame.configuration.box[:3]) / 2
            assert (np.abs(frame.particles.position) < half).all()
            # Each link's tension from its law on the frame's positions, positive when stretched.
            length = np.linalg.norm(state[sol["links"][:, 0], :3] - state[sol["links"][:, 1], :3], axis=1)
            tension = frame.log["bonds/tension"]
            assert tension.shape == (len(sol["links"]),) and tension.dtype == np.float32
            np.testing.assert_allclose(tension, expected_tension(scheme, length, rest), rtol=1e-3, atol=1e-4)
        assert np.abs(trajectory[len(trajectory) - 1].log["bonds/tension"]).max() > 1e-3


def initial_positions(scheme, sol, n):
    """The built positions: the scheme's nodes, each extra node halfway along its link."""
    points = np.zeros((n, 3))
    for i in range(9):
        points[i] = (i % 3, i // 3, 0)
    for first, second in sol["links"]:
        if first >= 9:
            continue
        if second >= 9:
            # from -> extra, the extra node's other link leads on to the link's end
            end = [b for a, b in sol["links"] if a == second][0]
            points[second] = (points[first] + points[end]) / 2
    return points


def expected_tension(scheme, length, rest):
    if scheme is LINEAR:
        return 5 * (length - rest)
    f0 = KB * 300 / 4.1419464e-21
    x = (length - rest) / (1.5 * rest)
    return f0 * (0.25 / (1 - x) ** 2 - 0.25 + x)


def test_mdanalysis_reads_atoms_bonds_and_every_frame(tmp_path, solver):
    solve(solver, tmp_path, LINEAR, "-e=0.15", "--output-format=gsd")
    with gsd.hoomd.open(str(tmp_path / "run.gsd"), "rb") as trajectory:
        expected = [f.particles.position for f in trajectory]
        bonds = trajectory[0].bonds.group
    universe = MDAnalysis.Universe(str(tmp_path / "run.gsd"))
    assert len(universe.atoms) == len(expected[0])
    assert sorted(map(tuple, universe.bonds.indices.tolist())) == sorted(map(tuple, np.sort(bonds, 1).tolist()))
    assert len(universe.trajectory) == len(expected) == 10
    for k, _ in enumerate(universe.trajectory):
        np.testing.assert_array_equal(universe.atoms.positions, expected[k])


def test_every_thread_count_and_stepper_writes_the_same_bytes(tmp_path, solver):
    files = []
    for n, options in enumerate([["--threads=1"], ["--threads=2"], ["--threads=4"], ["--threads=3", "--stepper=gsl"]]):
        folder = tmp_path / str(n)
        solve(solver, folder, LINEAR, "-e=1.5", "--output-format=gsd", *options)
        files.append((folder / "run.gsd").read_bytes())
    assert all(f == files[0] for f in files)


def test_logstate_and_layouts_are_those_of_the_text_run(tmp_path, solver):
    outputs = {}
    for fmt in ["sol", "gsd"]:
        folder = tmp_path / fmt
        done = solve(solver, folder, LINEAR, "-e=0.06", "--logstate", "--nodecoords", "--output-format=" + fmt)
        outputs[fmt] = (done.stdout.split("solve_main")[1], (folder / "run_start.layout").read_text(),
                        (folder / "run_finish.layout").read_text())
        assert done.stderr == "wrote run.%s\nwrote run_start.layout\nwrote run_finish.layout\n" % fmt
    assert outputs["sol"] == outputs["gsd"]
    assert "strain" in outputs["gsd"][0]


def test_diverged_run_keeps_a_whole_file_of_the_frames_before(tmp_path, solver):
    stiff = LINEAR.replace("<spring-stiffness>5", "<spring-stiffness>1e6")
    done = solve(solver, tmp_path, stiff, "-d=1", "-e=1000", "--output-format=gsd", expect=6)
    assert "the output before it is kept in run.gsd" in done.stdout
    with gsd.hoomd.open(str(tmp_path / "run.gsd"), "rb") as trajectory:
        assert 0 < len(trajectory) < 1000
        assert [f.configuration.step for f in trajectory] == list(range(len(trajectory)))


def test_run_without_steps_leaves_a_file_without_frames(tmp_path, solver):
    solve(solver, tmp_path, LINEAR, "-s=2", "-e=1", "--output-format=gsd")
    with gsd.hoomd.open(str(tmp_path / "run.gsd"), "rb") as trajectory:
        assert len(trajectory) == 0


@pytest.mark.parametrize("stop", [signal.SIGTERM, signal.SIGKILL], ids=["term", "kill"])
def test_stopped_run_is_whole_and_its_restart_ends_with_the_uninterrupted_file(tmp_path, solver, stop):
    args = ["-e=1500", "--output-format=gsd"]
    solve(solver, tmp_path / "ref", CHAIN4, *args, "--threads=1")
    reference = (tmp_path / "ref" / "run.gsd").read_bytes()
    (tmp_path / "s.xml").write_text(CHAIN4)
    command = [solver, *args, "--output=run", "--checkpoint-every=997", "s.xml"]
    started = subprocess.Popen(command[:-1] + ["--threads=2", "s.xml"], cwd=tmp_path, stdout=subprocess.DEVNULL,
                               stderr=subprocess.DEVNULL)
    try:
        wait_for(tmp_path / "run.chk")
        started.send_signal(stop)
        assert started.wait(60) == (128 + stop if stop == signal.SIGTERM else -stop)
    finally:
        started.kill()
        started.wait(60)
    if stop == signal.SIGTERM:
        # A stop closes the file with every frame so far.
        with gsd.hoomd.open(str(tmp_path / "run.gsd"), "rb") as trajectory:
            assert 997 <= len(trajectory) < 100000
            assert trajectory[len(trajectory) - 1].configuration.step == len(trajectory) - 1
    done = run(command[:-1] + ["--threads=3", "--restart=run.chk", "s.xml"], tmp_path)
    assert done.returncode == 0, done.stdout[-2000:] + done.stderr
    assert (tmp_path / "run.gsd").read_bytes() == reference
    assert not (tmp_path / "run.chk").exists()



# Four nodes in a 4 x 4 periodic box, linked in a ring of which two links cross the boundary.
PERIODIC = ("<data><box size='4 4 0' tilt='1 0 0' periodic='x y'/><nodes default-mass='1'><node>0.5 0.5 0</node>"
            "<node>3.5 0.5 0</node><node>3.5 3.5 0</node><node>0.5 3.5 0</node></nodes><links><link>0 1</link>"
            "<link>1 2</link><link>2 3</link><link>3 0</link></links><settings><use-extra-nodes>no"
            "</use-extra-nodes><spring-stiffness>2</spring-stiffness></settings>"
            "<force value='0.3 0.1 0'><node>2</node></force></data>")


def test_a_periodic_run_carries_its_cell_wrapped_positions_and_images(tmp_path, solver):
    solve(solver, tmp_path / "text", PERIODIC, "-e=0.3", "-d=0.05")
    solve(solver, tmp_path / "gsd", PERIODIC, "-e=0.3", "-d=0.05", "--output-format=gsd")
    _, frames = parse_solution_text(tmp_path / "text" / "run.sol")
    cell = np.array([[4.0, 1.0, 0.0], [0.0, 4.0, 0.0], [0.0, 0.0, 0.0]])  # columns a, b, c
    with gsd.hoomd.open(str(tmp_path / "gsd" / "run.gsd"), "rb") as trajectory:
        assert len(trajectory) == len(frames)
        for frame, (_, rows) in zip(trajectory, frames):
            # hoomd's tilt is the ratio xy / Ly
            assert np.allclose(frame.configuration.box, [4, 4, 0, 0.25, 0, 0])
            unwrapped = np.array([[float(v) for v in row[:3]] for row in rows])
            centre = 0.5 * cell.sum(axis=1)
            back = frame.particles.position + centre + frame.particles.image @ cell.T
            assert np.allclose(back, unwrapped, atol=1e-5)
            # inside hoomd's cell about the origin along x and y
            fractional = np.linalg.solve(cell[:2, :2], (frame.particles.position + centre)[:, :2].T).T
            assert np.all(fractional >= -1e-6) and np.all(fractional <= 1 + 1e-6)
        # the links across the boundary are short: their tensions are those of springs near their rest
        tension = trajectory[0].log["bonds/tension"]
        assert np.all(np.abs(tension) < 1.0)
    assert (tmp_path / "text" / "run.box").read_text() == "box_size 4 4 0\nbox_tilt 1 0 0\nbox_periodic x y\n"
