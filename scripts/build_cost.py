#!/usr/bin/env python3
"""The working half of build-cost.sh: configures and builds one preset in a clone and
reports what it cost, from the build's logs and CMake's code model (file API).

    build_cost.py run <clone> <preset> [<load before>]   configure, build, report
    build_cost.py report <clone> <preset>                report an existing build
    build_cost.py step <log> <command>...                the compiler and linker launcher

`run` builds with `step` as the compiler and linker launcher, which appends the CPU
time each step was charged (user + system, its own child processes included) to
build/<preset>/build-cost-steps.log. Ninja's log (.ninja_log) holds each step's wall
time, which equals its CPU time only on an idle machine; both sums are printed.
"""

import glob
import json
import os
import resource
import subprocess
import sys
import time

CXX_SUFFIXES = (".cpp", ".cc", ".cxx", ".h", ".hpp", ".hh", ".inc", ".ipp")
OBJECT_SUFFIXES = (".o", ".obj", ".gch")
STEPS_LOG = "build-cost-steps.log"
HERE = os.path.dirname(os.path.realpath(__file__))


def is_test_path(rel):
    """A file of a tests/ folder or of a testing/ folder (the repository's test support,
    a module's test doubles, vela's test harness), at any depth."""
    parts = rel.split("/")[:-1]
    return "tests" in parts or "testing" in parts


def cpp_file_lines(src):
    """path -> lines of each C++ file git tracks in the clone, tests included."""
    files = subprocess.run(["git", "-C", src, "ls-files", "-z"], check=True, capture_output=True,
                           text=True).stdout.split("\0")
    lines = {}
    for rel in files:
        if rel.endswith(CXX_SUFFIXES):
            with open(os.path.join(src, rel), "rb") as f:
                lines[rel] = f.read().count(b"\n")
    return lines


def count_lines(file_lines):
    product = tests = 0
    for rel, n in file_lines.items():
        if is_test_path(rel):
            tests += n
        else:
            product += n
    return product, tests


def by_module(file_lines, rows, costs, targets):
    """(folder, CPU-seconds, product lines) for each folder holding product targets: what
    compiling and linking its product targets cost, against the product lines under it
    (a folder inside another with targets of its own counts for itself)."""
    folders = {}
    for out, s in costs.items():
        if out in rows and rows[out][0] in ("compile", "link") and rows[out][1] == "product":
            folder = targets[rows[out][2]][3]
            folders[folder] = folders.get(folder, 0.0) + s
    lines = dict.fromkeys(folders, 0)
    for rel, n in file_lines.items():
        if is_test_path(rel):
            continue
        owner = max((f for f in folders if f == "." or rel.startswith(f + "/")), key=len, default=None)
        if owner is not None:
            lines[owner] += n
    return sorted(((f, folders[f], lines[f]) for f in folders), key=lambda r: -r[1])


def step(log, cmd):
    """Runs one compile or link step and logs the CPU time it was charged."""
    output = next((cmd[i + 1] for i, a in enumerate(cmd[:-1]) if a == "-o"), "?")
    try:
        pid = os.spawnvp(os.P_NOWAIT, cmd[0], cmd)
    except OSError as e:
        sys.stderr.write(f"build_cost.py: {cmd[0]}: {e.strerror}\n")
        return 127
    while True:
        try:
            _pid, status, usage = os.wait4(pid, 0)
            break
        except InterruptedError:
            continue
    line = f"{usage.ru_utime + usage.ru_stime:.3f}\t{output}\n".encode()
    fd = os.open(log, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o644)
    try:
        os.write(fd, line)
    finally:
        os.close(fd)
    return os.waitstatus_to_exitcode(status)


def launcher_steps(bin_dir):
    """output -> CPU-seconds per compile or link step; None without the launcher's log."""
    path = os.path.join(bin_dir, STEPS_LOG)
    if not os.path.exists(path):
        return None
    steps = {}
    with open(path) as f:
        for line in f:
            seconds, output = line.rstrip("\n").split("\t", 1)
            steps[os.path.normpath(output)] = float(seconds)  # a step run again counts once
    return steps


def ninja_steps(bin_dir):
    """output -> wall seconds per step; a step with several outputs counts once."""
    seen = {}
    with open(os.path.join(bin_dir, ".ninja_log")) as f:
        for line in f:
            if line.startswith("#"):
                continue
            start, end, _mtime, output, cmd_hash = line.rstrip("\n").split("\t")
            seen[(start, end, cmd_hash)] = ((int(end) - int(start)) / 1000.0, os.path.normpath(output))
    return {output: seconds for seconds, output in seen.values()}


def code_model(bin_dir):
    """name -> (kind, object folder, artifacts, source folder) for every target; kind is product, test
    (most of its own sources in a tests/ folder or in testing/) or third-party (sources
    outside the tree only)."""
    reply = os.path.join(bin_dir, ".cmake", "api", "v1", "reply")
    index = sorted(glob.glob(os.path.join(reply, "index-*.json")))[-1]
    with open(index) as f:
        objects = json.load(f)["objects"]
    model_file = next(o["jsonFile"] for o in objects if o["kind"] == "codemodel")
    with open(os.path.join(reply, model_file)) as f:
        model = json.load(f)
    src_root = os.path.realpath(model["paths"]["source"])
    build_root = os.path.realpath(model["paths"]["build"])
    targets = {}
    for ref in model["configurations"][0]["targets"]:
        with open(os.path.join(reply, ref["jsonFile"])) as f:
            t = json.load(f)
        own = []
        outside = False
        for s in t.get("sources", []):
            if s.get("isGenerated"):
                continue
            path = s["path"]
            full = os.path.realpath(path if os.path.isabs(path) else os.path.join(src_root, path))
            if full.startswith(build_root + os.sep):
                continue  # generated: unity sources, tables
            if not full.startswith(src_root + os.sep):
                outside = True
                continue
            own.append(os.path.relpath(full, src_root))
        if own:
            # A test program may take in a file from elsewhere (a fuzz entry point).
            kind = "test" if 2 * sum(is_test_path(p) for p in own) > len(own) else "product"
        else:
            kind = "third-party" if outside else "product"
        obj_dir = os.path.normpath(os.path.join(t["paths"]["build"], "CMakeFiles", t["name"] + ".dir"))
        artifacts = {os.path.normpath(a["path"]) for a in t.get("artifacts", [])}
        targets[t["name"]] = (kind, obj_dir + "/", artifacts, t["paths"]["source"])
    return targets


def classify(outputs, targets):
    """(step, kind, target, unit) for each output: step is compile, link or other."""
    by_artifact = {a: name for name, (_k, _o, artifacts, _s) in targets.items() for a in artifacts}
    by_obj_dir = {obj_dir: name for name, (_k, obj_dir, _a, _s) in targets.items()}
    rows = {}
    for out in outputs:
        target = next((name for d, name in by_obj_dir.items() if out.startswith(d)), None)
        if target is not None and out.endswith(OBJECT_SUFFIXES):
            step, unit = "compile", os.path.splitext(out[len(targets[target][1]):])[0]
        elif out in by_artifact:
            target = by_artifact[out]
            step, unit = "link", out
        else:
            step, unit = "other", out
        rows[out] = (step, targets[target][0] if target else "-", target or "-", unit)
    return rows


def report(src, preset, timing=None):
    bin_dir = os.path.join(src, "build", preset)
    wall = ninja_steps(bin_dir)
    cpu = launcher_steps(bin_dir)
    targets = code_model(bin_dir)
    rows = classify(wall.keys(), targets)
    file_lines = cpp_file_lines(src)
    product_lines, test_lines = count_lines(file_lines)
    lines = product_lines + test_lines

    def total(costs, pred):
        return sum(s for out, s in costs.items() if out in rows and pred(rows[out]))

    def rate(s, n):
        return s / (n / 1000.0) if n else 0.0

    built = lambda r: r[0] in ("compile", "link")
    units = sum(1 for r in rows.values() if r[0] == "compile" and not r[3].endswith("cmake_pch.hxx"))
    steps = sum(1 for r in rows.values() if built(r))
    primary = cpu if cpu is not None else wall
    source = "charged to each step" if cpu is not None else "Ninja log, wall time of each step"

    print(f"== {preset}")
    if timing:
        print(f"  wall time                {timing['configure'] + timing['build']:.0f} s "
              f"(configure {timing['configure']:.1f} s, build {timing['build']:.1f} s); "
              f"load average before: {timing['load']}")
    all_s = total(primary, built)
    print(f"  CPU-seconds ({source}): {all_s:.0f}")
    print(f"    compiling {total(primary, lambda r: r[0] == 'compile'):.0f}, "
          f"linking {total(primary, lambda r: r[0] == 'link'):.0f} "
          f"({units} translation units, {steps} steps)")
    product_s = total(primary, lambda r: built(r) and r[1] == "product")
    test_s = total(primary, lambda r: built(r) and r[1] == "test")
    third_s = total(primary, lambda r: built(r) and r[1] == "third-party")
    print(f"    product {product_s:.0f}, test programs {test_s:.0f}, third-party {third_s:.0f}")
    if cpu is not None:
        print(f"  Ninja log (wall time of each step, summed): {total(wall, built):.0f}; "
              f"other steps {total(wall, lambda r: not built(r)):.1f}")
    if timing:
        print(f"  CPU-seconds of the whole build (every process, user + system): {timing['cpu']:.0f}")
    print(f"  lines of C++             {lines}: product {product_lines}, tests {test_lines}")
    print(f"  per 1,000 lines          {rate(all_s, lines):.1f} (all), product {rate(product_s, product_lines):.1f}, "
          f"test programs {rate(test_s, test_lines):.1f}")
    print("  product code by folder (CPU-seconds, lines, per 1,000 lines):")
    for folder, seconds, n in by_module(file_lines, rows, primary, targets):
        print(f"    {folder:24} {seconds:7.0f} {n:7d} {rate(seconds, n):6.1f}")
    print("  slowest translation units:")
    compiles = sorted(((s, out) for out, s in primary.items()
                       if out in rows and rows[out][0] == "compile"), reverse=True)
    for seconds, out in compiles[:5]:
        _step, _kind, target, unit = rows[out]
        print(f"    {seconds:6.1f} s  {target}: {unit}")
    sys.stdout.flush()


def run(src, preset, load):
    bin_dir = os.path.join(src, "build", preset)
    os.makedirs(bin_dir, exist_ok=True)
    log_path = os.path.join(bin_dir, "build-cost.log")
    launcher = ";".join([sys.executable, os.path.join(HERE, "build_cost.py"), "step",
                         os.path.join(bin_dir, STEPS_LOG)])
    configure = ["cmake", "--preset", preset]
    for lang in ("C", "CXX"):
        configure += [f"-DCMAKE_{lang}_COMPILER_LAUNCHER={launcher}",
                      f"-DCMAKE_{lang}_LINKER_LAUNCHER={launcher}"]
    timing = {"load": load}
    with open(log_path, "w") as log:
        build = ["cmake", "--build", "--preset", preset]
        targets = os.environ.get("QV_BUILD_COST_TARGETS", "").split()
        if targets:
            build += ["--target", *targets]
        for name, cmd in (("configure", configure), ("build", build)):
            t0 = time.monotonic()
            r0 = resource.getrusage(resource.RUSAGE_CHILDREN)
            rc = subprocess.run(cmd, cwd=src, stdout=log, stderr=subprocess.STDOUT,
                                stdin=subprocess.DEVNULL).returncode
            r1 = resource.getrusage(resource.RUSAGE_CHILDREN)
            timing[name] = time.monotonic() - t0
            timing["cpu"] = (r1.ru_utime + r1.ru_stime) - (r0.ru_utime + r0.ru_stime)
            if rc != 0:
                log.flush()
                with open(log_path, errors="replace") as f:
                    tail = f.readlines()[-40:]
                sys.stderr.write(f"build-cost: {' '.join(cmd[:4])} failed ({rc}); the end of its log:\n")
                sys.stderr.writelines(tail)
                return 1
    report(src, preset, timing)
    return 0


def main(argv):
    if len(argv) >= 4 and argv[1] == "step":
        return step(argv[2], argv[3:])
    if len(argv) >= 4 and argv[1] == "run":
        return run(argv[2], argv[3], argv[4] if len(argv) > 4 else "?")
    if len(argv) == 4 and argv[1] == "report":
        report(argv[2], argv[3])
        return 0
    sys.stderr.write(__doc__)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
