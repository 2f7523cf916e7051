"""Runs the examples of README.md and docs/*.md that an annotation marks, as
written, and compares what the docs show with what comes out.

An HTML comment on the line before a code block (fenced or indented) marks it:

    <!-- example: file NAME -->   the block is the file NAME, for the blocks after it
    <!-- example: run -->         each command of the block runs in bash and must succeed
    <!-- example: output -->      what the run block before it writes on standard output
    <!-- example: python -->      the block runs in python3 and must succeed; the python
                                  blocks of a document share one interpreter, so a
                                  later one uses the names an earlier one made

The blocks of one document run in order, in a scratch folder of their own where
build/release is the build, examples/ the project's examples and docs/ an empty
folder; the tools are in PATH under their bare names and the module is importable.

    run_examples.py SOURCE_DIR BUILD_DIR [DOCUMENT ...]
"""

import json
import os
import re
import subprocess
import sys
import tempfile

MARK = re.compile(r"^<!-- example: (file \S+|run|output|python) -->$")


def blocks(text):
    """(line number, annotation, content) of every marked block of a document."""
    lines = text.splitlines()
    found = []
    i = 0
    while i < len(lines):
        mark = MARK.match(lines[i].strip())
        i += 1
        if not mark:
            continue
        start = i
        if i < len(lines) and lines[i].startswith("```"):
            i += 1
            body = []
            while i < len(lines) and not lines[i].startswith("```"):
                body.append(lines[i])
                i += 1
            i += 1
        else:
            if i < len(lines) and lines[i].strip() == "":
                i += 1
            body = []
            while i < len(lines) and (lines[i].startswith("    ") or lines[i].strip() == ""):
                body.append(lines[i][4:])
                i += 1
            while body and body[-1] == "":
                body.pop()
        if not body:
            raise SystemExit(f"line {start}: the annotation '{mark.group(1)}' marks no code block")
        found.append((start, mark.group(1), "\n".join(body) + "\n"))
    return found


def scratch(source, build):
    """A folder laid out as the docs assume, and the environment of the runs."""
    work = tempfile.mkdtemp(prefix="orvalis-docs-")
    os.makedirs(os.path.join(work, "build"))
    os.symlink(build, os.path.join(work, "build", "release"))
    os.symlink(os.path.join(source, "examples"), os.path.join(work, "examples"))
    os.makedirs(os.path.join(work, "docs"))
    env = dict(os.environ)
    tools = [os.path.join(build, "tools", t) for t in ("batch", "sweep")] + [os.path.join(build, "app")]
    env["PATH"] = os.pathsep.join(tools + [env.get("PATH", "/usr/bin:/bin")])
    env["PYTHONPATH"] = os.path.join(build, "python")
    env["MPLBACKEND"] = "Agg"
    env.pop("DISPLAY", None)
    return work, env


# Runs the blocks it is sent (a JSON string a line) in one namespace; answers each
# with a JSON line: null, or the error's traceback.
PYTHON_DRIVER = """
import json, sys, traceback
names = {"__name__": "__main__"}
for line in sys.stdin:
    try:
        exec(compile(json.loads(line), "<block>", "exec"), names)
        answer = None
    except BaseException:
        answer = traceback.format_exc()
    sys.stdout.flush()
    sys.__stdout__.write("\\0" + json.dumps(answer) + "\\n")
    sys.__stdout__.flush()
"""


class Python:
    """One interpreter for the python blocks of a document."""

    def __init__(self, work, env):
        self.process = subprocess.Popen([sys.executable, "-c", PYTHON_DRIVER], cwd=work, env=env, text=True,
                                        stdin=subprocess.PIPE, stdout=subprocess.PIPE)

    def run(self, body):
        """What the block wrote on standard output, and its error (None if none)."""
        self.process.stdin.write(json.dumps(body) + "\n")
        self.process.stdin.flush()
        out = []
        for line in self.process.stdout:
            if line.startswith("\0"):
                return "".join(out), json.loads(line[1:])
            out.append(line)
        return "".join(out), "the interpreter ended"

    def close(self):
        self.process.stdin.close()
        self.process.wait()


def check(document, source, build):
    """The failures of one document's examples, each a line."""
    with open(document, encoding="utf-8") as f:
        marked = blocks(f.read())
    work, env = scratch(source, build)
    name = os.path.relpath(document, source)
    failures, last, python = [], None, None
    for line, mark, body in marked:
        where = f"{name}:{line}"
        if mark.startswith("file "):
            with open(os.path.join(work, mark[5:]), "w", encoding="utf-8") as f:
                f.write(body)
            continue
        if mark == "output":
            if last is None:
                failures.append(f"{where}: an output block with no run block before it")
            elif last != body:
                failures.append(f"{where}: the docs show\n{body}but the run wrote\n{last}")
            continue
        if mark == "python":
            python = python or Python(work, env)
            last, error = python.run(body)
            if error:
                failures.append(f"{where}: {error.strip()}")
            continue
        done = subprocess.run(["bash", "-euo", "pipefail", "-c", body], cwd=work, env=env, capture_output=True,
                              text=True)
        last = done.stdout
        if done.returncode != 0:
            failures.append(f"{where}: exit status {done.returncode}\n{done.stderr.strip()}")
    if python:
        python.close()
    subprocess.run(["rm", "-rf", work])
    return failures, len(marked)


def main():
    source, build = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    documents = sys.argv[3:] or [os.path.join(source, "README.md")] + sorted(
        os.path.join(source, "docs", f) for f in os.listdir(os.path.join(source, "docs")) if f.endswith(".md"))
    failed = total = 0
    for document in documents:
        failures, count = check(document, source, build)
        total += count
        for failure in failures:
            print("FAILED:", failure)
        failed += len(failures)
    print(f"{total - failed} passed, {failed} failed")  # the marked blocks
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
