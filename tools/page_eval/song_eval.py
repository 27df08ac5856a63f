"""Reads the songs of songs.py page by page, joins each into one piece and
says how far the whole piece keeps what the print numbers and meters.

Usage: song_eval.py --songs DIR --out DIR [--models DIR] [--split [--cores C]] [--jobs J] [--json FILE] [--again]
                    [--check]

By default every page is read with `chorvale-kyv recognize` (one thread per
process, J processes) into OUT/PAGE.musicxml and the pages of a song are
joined with `chorvale-kyv merge` into OUT/SONG.musicxml, the merge's report
kept in OUT/SONG.merge.log. With --split each song goes through
`chorvale-kyv split` instead (work folder OUT/SONG.work, pieces and manifest
in OUT/SONG.split), as a collection of its pages; the song is then the split's
first piece, and its manifest's bar-number disagreements are counted too.
Pages and songs already read are read again only with --again. --check
exits 1 unless every song has every bar numbered as printed, every page's
meter right, no part without a note, no measure senza misura and its planted
break told.

The figures, per song and over all songs:
- bars numbered as printed: of the bars the print numbers (the pickup as 0),
  how many the first part of the reading carries: page by page where the
  merge's report tells how many measures each page gave, bar for bar on a
  page that gave as many bars as it prints, and else (as for the whole song
  when the report does not tell) the longest run in common of the printed
  numbers and the written ones;
- meters: of the pages, those whose every bar lies under the time signature
  printed for it, the bars taken one for one where the page gave as many as
  it prints and else those numbered as printed (a page with neither counts
  as wrong), and the measures written senza misura;
- parts: written, the source's, and those holding no note;
- the planted break: whether the merge's report tells of it (with --split
  also the manifest and its view, `chorvale-kyv view`);
- merge notes: the lines of the merge's report.
"""
import argparse
import difflib
import json
import os
import re
import subprocess
import sys
import xml.etree.ElementTree as ET
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "decoder_train"))
import engine_tools  # noqa: E402


def recognise(driver, models, out, page):
    env = dict(os.environ, KYV_INTRA="1")
    name = os.path.splitext(os.path.basename(page))[0]
    with open(os.path.join(out, name + ".log"), "w") as log:
        proc = subprocess.run([driver, "recognize", "--models", models, "--out", out, "--cores", "1", page],
                              stdout=subprocess.DEVNULL, stderr=log, env=env)
    return name, proc.returncode


def merge(driver, out, song):
    target = os.path.join(out, song["song"] + ".musicxml")
    files = [os.path.join(out, p + ".musicxml") for p in song["pages"]]
    proc = subprocess.run([driver, "merge", "--out", target] + files, capture_output=True, text=True)
    notes = [line[len("merge: "):] for line in proc.stderr.splitlines() if line.startswith("merge: ")]
    with open(os.path.join(out, song["song"] + ".merge.log"), "w") as f:
        f.write(proc.stderr)
    return (target if proc.returncode == 0 else None), notes, None


def split(driver, models, songs_dir, out, song, again, cores):
    work = os.path.join(out, song["song"] + ".work")
    into = os.path.join(out, song["song"] + ".split")
    files = [os.path.join(songs_dir, p + ".png") for p in song["pages"]]
    manifest_path = os.path.join(into, "manifest.json")
    if again or not os.path.exists(manifest_path):
        env = dict(os.environ, KYV_INTRA="1")
        with open(os.path.join(out, song["song"] + ".split.log"), "w") as log:
            proc = subprocess.run([driver, "split", "--models", models, "--work", work, "--out", into, "--cores", str(cores),
                                   "--recompute", "--dpi", str(song["dpi"])] + files,
                                  stdout=subprocess.DEVNULL, stderr=log, env=env)
        if proc.returncode != 0:
            return None, [], None
    with open(manifest_path) as f:
        manifest = json.load(f)
    # what the collection's view shows the user of the manifest
    view = subprocess.run([driver, "view", manifest_path], capture_output=True, text=True)
    manifest["shown"] = json.loads(view.stdout) if view.returncode == 0 else {}
    numbers = manifest.get("numbers", [])
    if not numbers or not numbers[0].get("file"):
        return None, [], manifest
    return os.path.join(into, numbers[0]["file"]), numbers[0].get("merge_notes", []), manifest


def written(path):
    """The first part's measures as (number, meter in force or "senza",
    whether it is the second half of a bar split by a repeat), and per part
    whether it holds a note."""
    root = ET.parse(path).getroot()
    parts = root.findall("part")
    bars, meter = [], None
    for at, measure in enumerate(parts[0].findall("measure") if parts else []):
        for time in measure.iter("time"):
            if time.find("senza-misura") is not None:
                meter = "senza"
            else:
                meter = f"{time.findtext('beats')}/{time.findtext('beat-type')}"
        # the second half of a bar split by a repeat is no bar of its own
        bars.append((measure.get("number"), meter, at > 0 and measure.get("implicit") == "yes"))
    holding = [any(n.find("rest") is None for n in p.iter("note")) for p in parts]
    return bars, holding


PAGE_NOTE = re.compile(r"^page (\d+) \(\d+ part\(s\), (\d+) measure\(s\)")


def page_measures(notes, pages):
    """The measures each page gave the piece, from the merge's report; None
    when it does not tell them all or bars were joined across pages."""
    counts = {}
    for note in notes:
        m = PAGE_NOTE.match(note)
        if m:
            counts[int(m.group(1))] = int(m.group(2))
    if any("joined" in note for note in notes) or sorted(counts) != list(range(1, pages + 1)):
        return None
    return [counts[k] for k in range(1, pages + 1)]


def score(song, path, notes, manifest):
    printed = [str(n) for n in song["printed"]]
    measures, holding = written(path)
    # page by page where the report tells which measures came from which
    # page, so that a number is carried by a bar of its own page
    counts = page_measures(notes, len(song["pages"]))
    if counts is None or sum(counts) != len(measures):
        spans = [(0, len(printed), 0, len(measures))]
    else:
        spans, at = [], 0
        for (first, count), got in zip(song["page_bars"], counts):
            spans.append((first, first + count, at, at + got))
            at += got
    # a bar split by a repeat counts once, as its first half
    bars = [(n, m) for n, m, half in measures if not half]
    kept = [sum(1 for _, _, half in measures[:k] if not half) for k in range(len(measures) + 1)]
    spans = [(a0, a1, kept[b0], kept[b1]) for a0, a1, b0, b1 in spans]
    numbers = [n for n, _ in bars]
    carried, meter_at = 0, {}
    for a0, a1, b0, b1 in spans:
        if a1 - a0 == b1 - b0:
            # bar for bar where the page gave as many bars as it prints
            for k in range(a1 - a0):
                carried += printed[a0 + k] == numbers[b0 + k]
                meter_at[a0 + k] = bars[b0 + k][1]
            continue
        matcher = difflib.SequenceMatcher(None, printed[a0:a1], numbers[b0:b1], autojunk=False)
        for block in matcher.get_matching_blocks():
            carried += block.size
            for k in range(block.size):
                meter_at[a0 + block.a + k] = bars[b0 + block.b + k][1]
    pages_right = 0
    for first, count in song["page_bars"]:
        if all(meter_at.get(bi) == song["meters"][bi] for bi in range(first, first + count)):
            pages_right += 1
    planted = song.get("planted")
    told = None
    if planted:
        told = any(note.startswith(f"page {planted['page']}: its bars are numbered from {planted['printed']} ")
                   for note in notes)
        if manifest is not None:
            for listing in (manifest, manifest["shown"]):
                told = told and any(d.get("page") == planted["page"]
                                    for d in listing.get("bar_number_disagreements", []))
    return {"song": song["song"], "bars": len(printed), "carried": carried, "written_bars": len(bars),
            "pages": len(song["pages"]), "meter_pages": pages_right,
            "senza": sum(1 for _, m in bars if m == "senza"), "parts": len(holding), "source_parts": song["parts"],
            "empty_parts": holding.count(False), "planted": bool(planted), "planted_told": told,
            "merge_notes": len(notes)}


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--songs", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--models", default=os.path.join(engine_tools.REPO, "models-dev"))
    ap.add_argument("--split", action="store_true", help="join each song with the collection split")
    ap.add_argument("--jobs", type=int, default=2)
    ap.add_argument("--cores", type=int, default=1, help="threads of each split (pages are read on one each)")
    ap.add_argument("--json")
    ap.add_argument("--again", action="store_true")
    ap.add_argument("--check", action="store_true", help="fail unless bar numbers, meters, parts and planted breaks are right")
    a = ap.parse_args()
    if a.jobs <= 0 or a.cores <= 0:
        ap.error("--jobs and --cores must be positive")
    driver = engine_tools.find("chorvale-kyv", "cli", "KYV_DRIVER")
    os.makedirs(a.out, exist_ok=True)
    with open(os.path.join(a.songs, "songs.jsonl")) as f:
        songs = [json.loads(line) for line in f if line.strip()]
    if a.split:
        with ThreadPoolExecutor(a.jobs) as pool:
            joined = list(pool.map(lambda s: split(driver, a.models, a.songs, a.out, s, a.again, a.cores), songs))
    else:
        pages = [os.path.join(a.songs, p + ".png") for s in songs for p in s["pages"]
                 if a.again or not os.path.exists(os.path.join(a.out, p + ".musicxml"))]
        with ThreadPoolExecutor(a.jobs) as pool:
            failed = [name for name, rc in pool.map(lambda p: recognise(driver, a.models, a.out, p), pages) if rc]
        if failed:
            print(f"song_eval: the driver failed on {len(failed)} pages: {', '.join(failed)}", file=sys.stderr)
        joined = [merge(driver, a.out, s) for s in songs]
    rows = []
    for song, (path, notes, manifest) in zip(songs, joined):
        if path is None:
            print(f"song_eval: {song['song']} was not joined", file=sys.stderr)
            continue
        rows.append(score(song, path, notes, manifest))
    print("song                          bars  as printed  pages  meter right  senza  parts  source  empty  planted")
    for r in rows:
        told = "-" if not r["planted"] else ("told" if r["planted_told"] else "NOT told")
        print(f"{r['song']:<28} {r['bars']:>5} {r['carried']:>11} {r['pages']:>6} {r['meter_pages']:>12} "
              f"{r['senza']:>6} {r['parts']:>6} {r['source_parts']:>7} {r['empty_parts']:>6}  {told}")
    total = {k: sum(r[k] for r in rows) for k in ("bars", "carried", "pages", "meter_pages", "senza", "empty_parts",
                                                   "merge_notes")}
    planted = [r for r in rows if r["planted"]]
    total["planted"] = len(planted)
    total["planted_told"] = sum(1 for r in planted if r["planted_told"])
    total["songs"] = len(rows)
    share = total["carried"] / total["bars"] if total["bars"] else 0.0
    print(f"songs {total['songs']}: bars numbered as printed {total['carried']} of {total['bars']} ({100 * share:.1f} %),"
          f" pages with their meter right {total['meter_pages']} of {total['pages']},"
          f" measures senza misura {total['senza']}, empty parts {total['empty_parts']},"
          f" planted breaks told {total['planted_told']} of {total['planted']}, merge notes {total['merge_notes']}")
    if a.json:
        with open(a.json, "w") as f:
            json.dump({"songs": rows, "total": total}, f, indent=1)
    if len(rows) != len(songs):
        return 1
    if a.check:
        wrong = [r["song"] for r in rows if r["carried"] != r["bars"] or r["meter_pages"] != r["pages"]
                 or r["empty_parts"] or r["senza"] or (r["planted"] and not r["planted_told"])]
        if wrong:
            print(f"song_eval: not as printed: {', '.join(wrong)}", file=sys.stderr)
            return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
