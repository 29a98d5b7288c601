#!/usr/bin/env bash
# The terminal front end's start-up, to its first screen, on a
# pseudo-terminal: asked for braille (nothing is asked of the terminal, as
# before pictures), then auto on a terminal that answers without pictures,
# inside tmux (nothing asked), and on one that never answers (the 100 ms
# wait). Medians of 21 runs. The encoding figures are the
# BM_TerminalPicture* benchmarks.
# Usage: scripts/bench.d/display.sh BUILD_FOLDER
set -euo pipefail
build="${1:?usage: display.sh BUILD_FOLDER}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
python3 - "$build/litvis" "$here/tests/fixtures/disk" <<'PY'
import os, pty, select, signal, statistics, sys, time

binary, disk = sys.argv[1], sys.argv[2]

def startup_us(graphics, answer, env_extra):
    env = dict(os.environ, TERM="xterm-256color", **env_extra)
    env.pop("TMUX", None) if "TMUX" not in env_extra else None
    t0 = time.perf_counter()
    pid, fd = pty.fork()
    if pid == 0:
        os.execve(binary, [binary, "--display", "terminal", "--graphics", graphics,
                           "--drive", disk], env)
    seen = b""
    answered = False
    while b"Remove" not in seen:
        ready, _, _ = select.select([fd], [], [], 5)
        if not ready:
            break
        try:
            seen += os.read(fd, 65536)
        except OSError:
            break
        if answer is not None and not answered and b"\x1b[c" in seen:
            os.write(fd, answer)
            answered = True
    t1 = time.perf_counter()
    os.kill(pid, signal.SIGTERM)
    os.waitpid(pid, 0)
    os.close(fd)
    return (t1 - t0) * 1e6

cases = [
    ("--graphics braille (nothing asked)", "braille", None, {}),
    ("auto, terminal answers: no pictures", "auto", b"\x1b[?62;1;6;22c", {}),
    ("auto, terminal answers: sixel", "auto", b"\x1b[6;16;8t\x1b[?63;1;4;22c", {}),
    ("auto, inside tmux (nothing asked)", "auto", None, {"TMUX": "/tmp/tmux-0/default,1,0"}),
    ("auto, terminal never answers", "auto", None, {}),
]
for name, graphics, answer, env in cases:
    runs = [startup_us(graphics, answer, env) for _ in range(21)]
    print(f"terminal start-up, {name:38s} {statistics.median(runs):8.0f} us (median of 21)")
PY
