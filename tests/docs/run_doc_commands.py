"""Runs the shell commands of one Markdown document, so that a documented option that does not exist fails the suite.

Marking: every block fenced ```sh runs; a synopsis or a listing is fenced ```text instead. A block that
runs too long for the suite (a sweep of minutes), needs a machine the suite has not (a cluster, remote hosts)
or repeats a run an earlier block made has the line <!-- docs-test: skip --> right above its fence, which
Markdown does not show.

Usage: run_doc_commands.py SOURCE_DIR BUILD_DIR FILE.md. The blocks of one document run in order, each with
`sh -e`, in one private copy of the repository's examples/, docs/ and scripts/, so later blocks see what earlier
ones wrote. Paths build/... are rewritten to BUILD_DIR, whose programs are also on PATH. A viewer command
that would open a window is run as a recording of one picture under xvfb-run, so it ends by itself. Fails,
naming the block and its line, at the first command that fails; a document with no runnable block fails too,
so a guide cannot stop being tested unnoticed. Every block is bounded in time.
"""
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

SKIP_MARK = "<!-- docs-test: skip -->"
BLOCK_SECONDS = 240


def blocks(text):
    """(line of the opening fence, code, skipped) for every ```sh block."""
    found, code, start, skipped, previous = [], None, 0, False, ""
    for number, line in enumerate(text.split("\n"), 1):
        fence = line.strip()
        if code is None and fence == "```sh":
            code, start, skipped = [], number, previous.strip() == SKIP_MARK
        elif code is not None and fence == "```":
            found.append((start, "\n".join(code), skipped))
            code = None
        elif code is not None:
            code.append(line)
        previous = line
    return found


def rewrite(code, build, scratch):
    """The block with build/ paths in the build directory and window-opening viewer commands made to end."""
    code = re.sub(r"(?<![\w./-])build/", build + "/", code)
    lines, count = [], 0
    for line in code.split("\n"):
        if "flexon-view" in line and not re.search(r"--help|--version|--record", line) and not line.rstrip().endswith("\\"):
            count += 1
            words = line.split("#", 1)[0].rstrip()
            picture = os.path.join(scratch, "view-%d/" % count)
            line = '%s --record=%s --record-every=1000000000' % (words, picture)
        if "flexon-view" in line and "xvfb-run" not in line and not re.search(r"--help|--version", line):
            line = 'xvfb-run -a -s "-screen 0 1280x1024x24" ' + line.lstrip()
        lines.append(line)
    return "\n".join(lines)


def main(source, build, path):
    document = pathlib.Path(path).resolve()
    found = blocks(document.read_text())
    runnable = [b for b in found if not b[2]]
    if not runnable:
        print("%s: no runnable ```sh block" % document.name)
        return 1
    env = dict(os.environ)
    programs = [str(p.parent) for p in pathlib.Path(build).glob("flexon-*/flexon-*") if p.is_file() and os.access(p, os.X_OK)]
    env["PATH"] = os.pathsep.join(sorted(set(programs)) + [env.get("PATH", "")])
    env.setdefault("MPLBACKEND", "Agg")
    env["LIBGL_ALWAYS_SOFTWARE"] = "1"
    with tempfile.TemporaryDirectory(prefix="flexon-docs-") as folder:
        for part in ("examples", "docs", "scripts"):
            shutil.copytree(os.path.join(source, part), os.path.join(folder, part), symlinks=True)
        scratch = os.path.join(folder, ".docs-test")
        os.mkdir(scratch)
        for index, (line, code, skipped) in enumerate(found, 1):
            where = "%s: block %d (line %d)" % (document.name, index, line)
            if skipped:
                print("%s: skipped (%s)" % (where, SKIP_MARK))
                continue
            script = rewrite(code, build, scratch)
            try:
                run = subprocess.run(["sh", "-e", "-c", script], cwd=folder, env=env, capture_output=True,
                                     text=True, timeout=BLOCK_SECONDS)
            except subprocess.TimeoutExpired:
                print("%s: still running after %d s; mark it %s if it is meant to be long" % (where, BLOCK_SECONDS, SKIP_MARK))
                return 1
            if run.returncode != 0:
                print("%s: exit code %d\n--- block as run:\n%s\n--- stdout:\n%s\n--- stderr:\n%s"
                      % (where, run.returncode, script, run.stdout[-4000:], run.stderr[-4000:]))
                return 1
            print("%s: ran" % where)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 4:
        print(__doc__)
        sys.exit(2)
    sys.exit(main(*sys.argv[1:]))
