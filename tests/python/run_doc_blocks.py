"""Runs every ```python block of a Markdown file in order, in one namespace, in a private temporary folder.

Usage: run_doc_blocks.py FILE.md. Fails, naming the block and its line in the file, at the first block that
raises; a file without python blocks fails too, so a tutorial cannot stop being tested unnoticed.
"""
import os
import pathlib
import sys
import tempfile
import traceback


def blocks(text):
    """(line of the opening fence, code) for every ```python block."""
    found, code, start = [], None, 0
    for number, line in enumerate(text.split("\n"), 1):
        fence = line.strip()
        if code is None and fence == "```python":
            code, start = [], number
        elif code is not None and fence == "```":
            found.append((start, "\n".join(code)))
            code = None
        elif code is not None:
            code.append(line)
    return found


def main(path):
    document = pathlib.Path(path).resolve()
    found = blocks(document.read_text())
    if not found:
        print("%s: no python blocks" % document)
        return 1
    os.environ.setdefault("MPLBACKEND", "Agg")
    namespace = {"__name__": "__main__"}
    with tempfile.TemporaryDirectory() as folder:
        os.chdir(folder)
        for index, (line, code) in enumerate(found, 1):
            try:
                exec(compile(code, "%s:block %d (line %d)" % (document.name, index, line), "exec"), namespace)
            except BaseException:
                traceback.print_exc()
                print("%s: block %d at line %d failed" % (document, index, line))
                return 1
    print("%s: %d python blocks ran" % (document, len(found)))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
