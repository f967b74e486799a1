# flexon.System: schemes read by the solver's reader, in-process runs that give the program's numbers, and
# the errors and warnings of bad input.
import os
import signal
import threading
import warnings

import numpy as np
import pytest

import flexon
from conftest import copy_example, only, parse_solution_text, run

CHAIN = dict(
    positions=np.array([[0.0, 0, 0], [1, 0, 0], [2, 0, 0], [3, 0, 0]]),
    masses=1.0,
    links=np.array([[0, 1], [1, 2], [2, 3]]),
    settings={"resistance": 1.0, "spring_stiffness": 10, "torsion-stiffness": 1},
    grip=([3], [0.5, 0.5, 0]),
    fixed=[0],
)


def frames(system, **run):
    return [(f.label, f.positions.copy(), f.velocities.copy()) for f in system.animate(**run)]


@pytest.mark.parametrize("threads", [1, 2])
def test_run_in_process_is_the_programs_run(chain_solution, threads):
    scheme, path = chain_solution
    _, written = parse_solution_text(path)
    ran = list(flexon.System.from_scheme(str(scheme)).animate(end=0.3, threads=threads))
    assert len(ran) == len(written)
    for frame, (label, rows) in zip(ran, written):
        # The program writes the same doubles with six significant digits.
        assert "%g" % frame.label == label
        state = np.hstack([frame.positions, frame.velocities])
        assert [["%g" % v for v in row] for row in state] == rows
        assert frame.time == frame.label + 0.015


def test_arrays_and_written_schemes_build_the_same_system(tmp_path):
    from_file = flexon.System.from_scheme(str(copy_example("chain.xml", tmp_path)))
    from_arrays = flexon.System.from_arrays(**CHAIN)
    assert from_arrays.node_count == from_file.node_count == 7
    np.testing.assert_array_equal(from_arrays.links, from_file.links)
    np.testing.assert_array_equal(from_arrays.fixed, from_file.fixed)
    written = tmp_path / "written.xml"
    from_arrays.write_scheme(str(written))
    again = flexon.System.from_scheme(str(written))
    reference = frames(from_file, end=0.2)
    for other in (from_arrays, again):
        for (l1, p1, v1), (l2, p2, v2) in zip(reference, frames(other, end=0.2)):
            assert l1 == l2
            np.testing.assert_array_equal(p1, p2)
            np.testing.assert_array_equal(v1, v2)


def test_two_dimensional_positions_and_exact_values():
    s = flexon.System.from_arrays(np.array([[0.1, 0.7], [1 / 3, 2.0]]), [1.5, 2.5], np.array([[0, 1]]))
    np.testing.assert_array_equal(s.positions[:2], [[0.1, 0.7, 0], [1 / 3, 2.0, 0]])
    np.testing.assert_array_equal(s.masses[:2], [1.5, 2.5])


SCHEMES = {
    "node with two numbers": "<data><nodes default-mass='1'><node>0 0</node></nodes><links/></data>",
    "link to nowhere": "<data><nodes default-mass='1'><node>0 0 0</node></nodes><links><link>0 5</link></links></data>",
    "no links element": "<data><nodes default-mass='1'><node>0 0 0</node></nodes></data>",
}


@pytest.mark.parametrize("name", sorted(SCHEMES))
def test_refused_scheme_raises_the_programs_message(tmp_path, monkeypatch, solver, name):
    monkeypatch.chdir(tmp_path)
    scheme = tmp_path / "bad.xml"
    scheme.write_text(SCHEMES[name])
    done = run([solver, "-e=0.1", scheme.name], tmp_path)
    assert done.returncode == 3
    message = done.stdout.strip().split("\n")[-1]
    with pytest.raises(flexon.SchemeError) as refused:
        flexon.System.from_scheme(scheme.name)
    assert str(refused.value).startswith(message)
    error_lines = [line[len("error: ") :] for line in done.stderr.split("\n") if line.startswith("error: ")]
    if error_lines:
        assert str(refused.value) == message + " (" + error_lines[0] + ")"


def test_missing_scheme(tmp_path):
    with pytest.raises(flexon.SchemeError, match="File was not found"):
        flexon.System.from_scheme(str(tmp_path / "none.xml"))


def test_scheme_warnings_go_to_python_warnings(tmp_path, monkeypatch, solver):
    monkeypatch.chdir(tmp_path)
    scheme = tmp_path / "odd.xml"
    scheme.write_text(
        "<data><nodes default-mass='1'><node>0 0 0</node><node>1 0 0</node></nodes>"
        "<links><link>0 1</link></links><settings><stiffnes>3</stiffnes></settings></data>"
    )
    done = run([solver, "-e=0.05", scheme.name], tmp_path)
    expected = [line for line in done.stderr.split("\n") if line.startswith("warning: ")]
    assert expected
    with pytest.warns(flexon.SchemeWarning) as caught:
        flexon.System.from_scheme(scheme.name)
    assert [str(w.message) for w in caught] == expected
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        with pytest.raises(flexon.SchemeError, match="--strict refuses"):
            flexon.System.from_scheme(scheme.name, strict=True)


BAD_ARRAYS = [
    ("positions", np.zeros((4, 4)), "positions: expected shape"),
    ("positions", np.array([["a", "b", "c"]] * 4), "positions: expected numbers"),
    ("masses", np.ones(3), "masses: expected one number or shape \\(4,\\)"),
    ("links", np.array([[0, 1, 2]]), "links: expected shape \\(K, 2\\)"),
    ("links", np.array([[0.0, 1.0]]), "links: node ids must be integers"),
    ("links", np.array([[0, -1]]), "links: node id -1 is negative"),
    ("settings", {"stiffness": 1}, 'settings: unknown setting "stiffness"'),
    ("settings", {"worm-like": 2.5}, 'settings\\["worm-like"\\]: expected True or False'),
    ("grip", ([3], [1, 0, 0, 0]), "grip force: expected 3 numbers"),
    ("fixed", [0.5], "fixed: node ids must be integers"),
]


@pytest.mark.parametrize("field, value, message", BAD_ARRAYS)
def test_wrong_arrays_name_the_argument(field, value, message):
    arguments = dict(CHAIN, **{field: value})
    with pytest.raises(ValueError, match=message):
        flexon.System.from_arrays(**arguments)


@pytest.mark.parametrize(
    "run, message",
    [
        (dict(step=0), "invalid step -d=0: the integration step must be a positive number"),
        (dict(end=float("inf")), "start and end must be finite numbers"),
        (dict(threads=-1), "invalid --threads=-1"),
        (dict(stepper="euler"), "invalid --stepper=euler"),
    ],
)
def test_run_options_the_program_refuses(run, message):
    with pytest.raises(ValueError, match=message):
        flexon.System.from_arrays(**CHAIN).animate(**run)


def test_diverging_run_raises_after_its_last_finite_frame():
    s = flexon.System.from_arrays(**dict(CHAIN, settings={"spring-stiffness": 1e8}))
    seen = []
    with pytest.raises(flexon.RunError, match="the run diverged"):
        for frame in s.animate(end=100, step=0.5):
            seen.append(frame)
    assert seen and all(np.isfinite(f.positions).all() for f in seen)


def test_diagram_in_process_is_the_programs_diagram(tmp_path, solver):
    scheme = copy_example("diagram-chain.xml", tmp_path)
    done = run([solver, "diagram", "-df=0.25", "-eps=1e-5", scheme.name], tmp_path)
    assert done.returncode == 0
    table = np.loadtxt(only(tmp_path, "*.grm"))
    levels = flexon.System.from_scheme(str(scheme)).diagram(df=0.25, eps=1e-5)
    np.testing.assert_array_equal(levels.force, table[:, 0])
    np.testing.assert_array_equal(levels.strain, table[:, 1])
    assert levels.positions.shape == (len(table), 5, 3)
    with pytest.raises(ValueError, match="invalid --rest=sideways"):
        flexon.System.from_scheme(str(scheme)).diagram(df=0.25, eps=1e-5, rest="sideways")


def lattice(n):
    """A square lattice of n x n nodes joined to their right and upper neighbours."""
    ij = np.array([(i, j) for j in range(n) for i in range(n)], dtype=float)
    ids = np.arange(n * n).reshape(n, n)
    links = np.vstack([np.c_[ids[:, :-1].ravel(), ids[:, 1:].ravel()], np.c_[ids[:-1, :].ravel(), ids[1:, :].ravel()]])
    return ij, links


def task_count():
    return len(os.listdir("/proc/self/task"))


def test_ctrl_c_stops_the_run_between_steps():
    positions, links = lattice(60)
    s = flexon.System.from_arrays(positions, 1.0, links, settings={"spring-stiffness": 1})
    before = task_count()
    run = s.animate(end=1e9, threads=2)
    next(run)
    # The signal arrives while the caller waits for steps; the run would never end by itself.
    timer = threading.Timer(0.2, lambda: os.kill(os.getpid(), signal.SIGINT))
    timer.start()
    with pytest.raises(KeyboardInterrupt):
        for _ in run:
            pass
    timer.join()
    del run
    assert task_count() == before


def test_ctrl_c_stops_a_diagram_between_steps(tmp_path, monkeypatch):
    """Ctrl-C during diagram(): KeyboardInterrupt once the current step is done, no thread, folder or file left,
    and the next diagram in the process runs as if none had been stopped."""
    positions, links = lattice(12)
    s = flexon.System.from_arrays(positions, 1.0, links, settings={"spring-stiffness": 1},
                                  grip=(np.arange(11, 144, 12), [1.0, 0, 0]), fixed=np.arange(0, 144, 12))
    temporary = tmp_path / "tmp"
    temporary.mkdir()
    work = tmp_path / "work"
    work.mkdir()
    monkeypatch.setenv("TMPDIR", str(temporary))
    monkeypatch.chdir(work)
    before = task_count()

    def interrupt_once_running():
        # The run has begun once its private folder exists; a bounded wait.
        for _ in range(6000):
            if list(temporary.iterdir()):
                os.kill(os.getpid(), signal.SIGINT)
                return
            threading.Event().wait(0.01)

    watcher = threading.Thread(target=interrupt_once_running)
    watcher.start()
    # A million levels: the run would not end by itself within the test.
    with pytest.raises(KeyboardInterrupt):
        s.diagram(df=1e-6, eps=1e-6, rest="minimize")
    watcher.join()
    assert list(temporary.iterdir()) == []
    assert list(work.iterdir()) == []
    assert task_count() == before
    levels = s.diagram(df=0.25, eps=1e-6, rest="minimize")
    assert levels.force.tolist() == [0, 0.25, 0.5, 0.75, 1]
