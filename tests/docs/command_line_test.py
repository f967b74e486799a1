"""One command-line convention across the programs: --help and --version answer with exit code 0, a usage error
exits 2 naming the option, and a misspelt option gets the nearest one.

Usage: command_line_test.py BUILD_DIR. Runs the real programs; prints each case that fails and exits 1.
"""
import os
import subprocess
import sys

# program, a command line with a misspelt option, that option and the nearest known one
CASES = [
    ("flexon-view", ["--strian", "run.sol"], "--strian", "--strain"),
    ("flexon-fit", ["--sigam=1", "s.grm"], "--sigam", "--sigma"),
    ("flexon-plot", ["--unit=pN,nm", "s.grm"], "--unit", "--units"),
    ("flexon-export", ["--evry=2", "run.sol"], "--evry", "--every"),
    ("flexon-sweep", ["collect", "dir", "--otu=x"], "--otu", "--out"),
    ("flexon-net", ["triangular", "--sise=4,4"], "--sise", "--size"),
]


def run(args):
    return subprocess.run(args, capture_output=True, text=True, timeout=60, stdin=subprocess.DEVNULL)


def main(build):
    failures = []

    def check(condition, what, result):
        if not condition:
            failures.append("%s\n  exit %d\n  stdout: %s\n  stderr: %s" % (what, result.returncode,
                                                                          result.stdout[:300], result.stderr[:300]))

    for program, line, misspelt, nearest in CASES:
        binary = os.path.join(build, program, program)
        if not os.path.exists(binary):
            print("%s: not built, skipped" % program)
            continue
        r = run([binary, "--help"])
        check(r.returncode == 0 and "Usage" in r.stdout, program + " --help", r)
        r = run([binary, "--version"])
        check(r.returncode == 0 and r.stdout.startswith(program + " "), program + " --version", r)
        # The misspelt option is named with the nearest one, before any other complaint.
        r = run([binary] + line)
        message = "unknown option %s (did you mean %s?)" % (misspelt, nearest)
        check(r.returncode == 2 and message in r.stderr, "%s %s: exit 2 and \"%s\"" % (program, line, message), r)
        r = run([binary, "--no-such-option-at-all"])
        check(r.returncode == 2 and "--no-such-option-at-all" in r.stderr, program + ": an unknown option, exit 2", r)
    for f in failures:
        print(f)
    print("%d failures" % len(failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
