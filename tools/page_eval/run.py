"""Recognises a folder of pages through the engine's driver and scores them
against their sources with kyv-page-eval.

Usage: run.py --pages DIR --out DIR [--models DIR] [--options FILE] [--jobs J] [--json FILE] [--misses FILE]
              [--quiet]

The pages (DIR/*.png with a source beside each, as pages.py writes them or
NAME.ly) are shared among J driver processes of one thread each
(chorvale-kyv recognize --cores 1); each writes OUT/NAME.musicxml and its
standard error to OUT/NAME.log. Pages already read in OUT are read again only
with --again. Then kyv-page-eval prints the figures. --options hands the
driver a run-options document (the driver reads no option from the
environment), to read the pages with a rule switched off, say.
"""
import argparse
import os
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "decoder_train"))
import engine_tools  # noqa: E402


def recognise(driver, models, options, out, page):
    name = os.path.splitext(os.path.basename(page))[0]
    env = dict(os.environ, KYV_INTRA="1")
    first = ["--options", options] if options else []
    with open(os.path.join(out, name + ".log"), "w") as log:
        proc = subprocess.run([driver] + first + ["recognize", "--models", models, "--out", out, "--cores", "1", page],
                              stdout=subprocess.DEVNULL, stderr=log, env=env)
    return name, proc.returncode


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--pages", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--models", default=os.path.join(engine_tools.REPO, "models-dev"))
    ap.add_argument("--options", help="a run-options document for the driver")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--json")
    ap.add_argument("--misses", help="also list every source note not read right (kyv-page-eval --misses)")
    ap.add_argument("--quiet", action="store_true")
    ap.add_argument("--again", action="store_true", help="read pages again that OUT already holds")
    a = ap.parse_args()
    if a.jobs <= 0:
        ap.error("--jobs must be positive")
    if a.options and not os.path.isfile(a.options):
        ap.error(f"--options: no file {a.options}")
    driver = engine_tools.find("chorvale-kyv", "cli", "KYV_DRIVER")
    evaluator = engine_tools.find("kyv-page-eval", "page_eval", "KYV_PAGE_EVAL")
    os.makedirs(a.out, exist_ok=True)
    pages = []
    for f in sorted(os.listdir(a.pages)):
        name, ext = os.path.splitext(f)
        if ext != ".png":
            continue
        if not any(os.path.exists(os.path.join(a.pages, name + s)) for s in (".source.musicxml", ".ly")):
            continue
        if not a.again and os.path.exists(os.path.join(a.out, name + ".musicxml")):
            continue
        pages.append(os.path.join(a.pages, f))
    failed = []
    with ThreadPoolExecutor(a.jobs) as pool:
        for name, rc in pool.map(lambda p: recognise(driver, a.models, a.options, a.out, p), pages):
            if rc != 0:
                failed.append(name)
    if failed:
        print(f"run: the driver failed on {len(failed)} pages: {', '.join(failed)} (see their logs)", file=sys.stderr)
    cmd = [evaluator, "--pages", a.pages, "--read", a.out] + (["--json", a.json] if a.json else []) + \
        (["--misses", a.misses] if a.misses else []) + \
          (["--quiet"] if a.quiet else [])
    return subprocess.run(cmd).returncode


if __name__ == "__main__":
    sys.exit(main())
