#!/usr/bin/python3
"""Lists the hand-written C++ functions longer than a number of lines.

Usage:
  long_functions.py [--over N] [--top K] [--all-lines] [DIR...]

Counts every function body in the tracked .cpp/.hpp/.h files under the
directories (src/ and app/ by default), leaving out generated files (a "do
not edit" line in their first three lines) and third_party/. A function's
length is its lines of code from the line its name stands on to its closing
brace: blank lines and lines holding only a comment are not counted
(--all-lines counts them too). Prints the count over N (80 by default) and over 150, then the K
longest (20 by default) with their places.

The reading is lexical: comments, strings and character literals are
skipped, and a brace opens a function body when it follows a closing
parenthesis (allowing const, noexcept, override, a trailing return type or a
member initialiser list) at namespace or class level. Lambdas count within
the function that holds them.
"""
import argparse
import os
import re
import subprocess
import sys


def checkout_root():
    """The checkout the script is run in (so one copy can measure another tree)."""
    out = subprocess.run(["git", "rev-parse", "--show-toplevel"], check=True, capture_output=True, text=True)
    return out.stdout.strip()


def strip(text):
    """The text with comments, strings and characters blanked, lines kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            j = text.find("\n", i)
            j = n if j < 0 else j
            i = j
        elif text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == 'R' and text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == '_')):
            m = re.match(r'R"([^(\s]*)\(', text[i:])
            if not m:
                out.append(c)
                i += 1
                continue
            end = ")" + m.group(1) + '"'
            j = text.find(end, i + m.end())
            j = n if j < 0 else j + len(end)
            out.append('""' + "\n" * text.count("\n", i, j))
            i = j
        elif c in "\"'":
            if c == "'" and i > 0 and text[i - 1].isalnum():  # a digit separator
                out.append(" ")
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + c)
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


SCOPE = re.compile(r"\b(namespace|class|struct|union|enum)\b[^;{()]*$|\bextern\s*\"\"\s*$")
BODY = re.compile(r"\)\s*(const|noexcept(\s*\([^()]*\))?|override|final|mutable|&|&&|\s)*"
                  r"(->\s*[\w:<>,\s*&]+)?\s*$")
INIT = re.compile(r"\)\s*(noexcept\s*)?:\s*[\w:]+\s*[({]")


def functions(path, all_lines=False):
    """(lines of code, first line, name) of each function body in the file."""
    with open(path, encoding="utf-8", errors="replace") as f:
        text = strip(f.read())
    code = [all_lines or bool(t.strip()) for t in text.split("\n")]
    found = []
    stack = []  # "scope", "body" or "other" per open brace
    start = 0   # where the text before the current brace begins
    i = 0
    line_of = []
    line = 1
    for ch in text:
        line_of.append(line)
        if ch == "\n":
            line += 1
    for i, ch in enumerate(text):
        if ch == "{":
            in_body = any(k[0] == "body" for k in stack)
            head = text[start:i]
            kind = "other"
            if not in_body:
                tail = head.rstrip()
                if SCOPE.search(tail.split(";")[-1]) and "(" not in tail.split(";")[-1].split("\n")[-1]:
                    kind = "scope"
                elif BODY.search(tail) or INIT.search(tail[-400:]) or re.search(r"\)\s*:\s*[^;{}]*[)}]\s*$", tail):
                    kind = "body"
                elif re.search(r"\b(namespace|class|struct|union|extern)\b", tail.split(";")[-1].split("}")[-1]):
                    kind = "scope"
            if kind == "body":
                sig = head.rstrip()
                # The name: the last identifier before the parameter list's opening parenthesis.
                depth, j = 0, len(sig) - 1
                while j >= 0:
                    if sig[j] == ")":
                        depth += 1
                    elif sig[j] == "(":
                        depth -= 1
                        if depth == 0:
                            # skip a member initialiser list back to the declarator
                            k = sig.rfind(")", 0, j)
                            if re.search(r"\)\s*(noexcept\s*)?:\s*[\w:]+\s*$", sig[:j]) and k >= 0:
                                depth = 0
                                j = k + 1
                                j -= 1
                                continue
                            break
                    j -= 1
                m = re.search(r"([~\w:]+(?:<[^<>()]*>)?|operator\s*[^\s(]+)\s*$", sig[:max(j, 0)])
                name = m.group(1) if m else "?"
                if m:
                    first = line_of[start + m.start()] if start + m.start() < len(line_of) else line_of[i]
                else:
                    first = line_of[i]
                stack.append(("body", first, name))
            else:
                stack.append((kind, 0, ""))
            start = i + 1
        elif ch == "}":
            if stack:
                kind, first, name = stack.pop()
                if kind == "body":
                    found.append((sum(code[first - 1:line_of[i]]), first, name))
            start = i + 1
        elif ch == ";":
            if not any(k == "body" for k, _, _ in stack):
                start = i + 1
    return found


def tracked(root, dirs):
    out = subprocess.run(["git", "-C", root, "ls-files", "--"] + dirs, check=True, capture_output=True, text=True)
    for rel in out.stdout.split():
        if not rel.endswith((".cpp", ".hpp", ".h", ".cc")) or rel.startswith("third_party/"):
            continue
        path = os.path.join(root, rel)
        with open(path, encoding="utf-8", errors="replace") as f:
            head = [f.readline() for _ in range(3)]
        if any("do not edit" in h.lower() for h in head):
            continue
        yield rel, path


def main(argv):
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--over", type=int, default=80)
    p.add_argument("--top", type=int, default=20)
    p.add_argument("--all-lines", action="store_true")
    p.add_argument("dirs", nargs="*", default=["src", "app"])
    a = p.parse_args(argv[1:])
    rows = []
    for rel, path in tracked(checkout_root(), a.dirs):
        for length, first, name in functions(path, a.all_lines):
            rows.append((length, rel, first, name))
    rows.sort(key=lambda r: (-r[0], r[1], r[2]))
    print("functions over %d lines: %d" % (a.over, sum(1 for r in rows if r[0] > a.over)))
    print("functions over 150 lines: %d" % sum(1 for r in rows if r[0] > 150))
    for length, rel, first, name in rows[:a.top]:
        print("%5d  %s:%d  %s" % (length, rel, first, name))


if __name__ == "__main__":
    main(sys.argv)
