#!/usr/bin/python3
"""Runs the manual's examples and compares what they print with what the manual shows.

An example is a fenced block whose info string is `console`:

    ```console
    $ bilhetador --list-layouts
    ...
    padrao	Quorvane (formato padrão)
    ...
    ```

Each line beginning "$ " is a command; the lines after it beginning "> " go on with it (a long
command, a here-document). The lines after the command, up to the next "$ " or the block's end,
are what it prints (its output and its errors together), compared line by line after trailing
blanks are cut off (and blank lines at the end left out); a line of just "..." stands for any
number of lines, none included, and "[...]" inside a line for any text in it (a date, a path
under the scratch folder, a hash). The exit status is not compared: an example that means to show
it prints it (`; echo $?`).

Blocks with any other info string (`sh`, `ini`, `yaml`, `sql`...) are shown, not run.

Every example of one file runs in order, each command in its own `sh`, in one scratch folder
that is also HOME. The working folder (`cd`) and exported variables carry on to the next command;
plain shell variables do not. The environment holds:

    HOME, the working folder   the scratch folder, new for each file and removed after it
    PATH                       the folders of the built `bilhetador` and `pabx-sim`, then
                               /usr/bin and /bin, Debian's own (its python3 has its modules),
                               then /usr/local/bin
    BILHETADOR_EXAMPLE_DIR     docs/manual/exemplos/ in the source: small sample files
    BILHETADOR_EXAMPLE_PORT    a loopback TCP port free when the file started
    BILHETADOR_EXAMPLE_PORT2   another one, for a second server beside the first
    XDG_RUNTIME_DIR            a folder of the scratch folder's own (Qt asks for one)
    LC_ALL=C.UTF-8, TZ=America/Sao_Paulo, QT_QPA_PLATFORM=offscreen; no DISPLAY, no other XDG_*
    and no BILHETADOR_CONFIG, so the program reads ~/.config/bilhetador/bilhetador.conf

Processes a command leaves running (`bilhetador --web &`) are ended when the file's examples
end: each command runs in a process group of its own, and each group gets SIGTERM, then SIGKILL.

    run_examples.py --path BUILD/src/app --path BUILD/tools/pabx-sim docs/manual/portal.md

A failure names the file and the line of the command and shows what was expected and what came.
With --show, every command and what it printed are shown as a console block would hold them:
a start for writing an example's expected output.
"""

import argparse
import os
import re
import shlex
import signal
import socket
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path

COMMAND_SECONDS = 180
FENCE = re.compile(r"^(`{3,}|~{3,})\s*([^`\s]*)")


@dataclass
class Command:
    line: int
    text: str
    expected: list = field(default_factory=list)


class ManualError(Exception):
    pass


def read_examples(path):
    """The commands of every `console` block of a Markdown file, in order."""
    commands = []
    fence = None
    running = False
    opened = 0
    for number, raw in enumerate(path.read_text(encoding="utf-8").split("\n"), start=1):
        if fence is None:
            match = FENCE.match(raw)
            if match:
                fence, running, opened = match.group(1), match.group(2) == "console", number
                block_start = len(commands)
            continue
        if raw.startswith(fence[0] * len(fence)) and raw.strip() == raw.strip()[0] * len(raw.strip()):
            if running and len(commands) == block_start:
                raise ManualError(f"{path}:{opened}: bloco console sem nenhum comando ($ )")
            fence = None
            continue
        if not running:
            continue
        if raw.startswith("$ ") or raw == "$":
            commands.append(Command(number, raw[2:]))
        elif raw.startswith("> ") or raw == ">":
            if not commands or commands[-1].expected or len(commands) == block_start:
                raise ManualError(f"{path}:{number}: linha de continuação (> ) fora de um comando")
            commands[-1].text += "\n" + raw[2:]
        else:
            if len(commands) == block_start:
                raise ManualError(f"{path}:{number}: saída antes de qualquer comando no bloco")
            commands[-1].expected.append(raw)
    if fence is not None:
        raise ManualError(f"{path}:{opened}: bloco aberto e nunca fechado")
    return commands


def trimmed(lines):
    lines = [line.rstrip() for line in lines]
    while lines and not lines[-1]:
        lines.pop()
    return lines


def line_matches(pattern, line):
    if "[...]" not in pattern:
        return line == pattern
    parts = pattern.split("[...]")
    return re.fullmatch(".*".join(re.escape(part) for part in parts), line) is not None


def matches(expected, got):
    """Whether the lines came as expected, "..." matching any run of lines."""
    # reachable[j]: the expected lines so far can match the first j lines that came.
    reachable = [True] + [False] * len(got)
    for pattern in expected:
        if pattern == "...":
            for j in range(1, len(got) + 1):
                reachable[j] = reachable[j] or reachable[j - 1]
        else:
            reachable = [False] + [reachable[j - 1] and line_matches(pattern, got[j - 1])
                                   for j in range(1, len(got) + 1)]
    return reachable[-1]


def free_ports(count):
    probes = [socket.socket() for _ in range(count)]
    try:
        for probe in probes:
            probe.bind(("127.0.0.1", 0))
        return [probe.getsockname()[1] for probe in probes]
    finally:
        for probe in probes:
            probe.close()


def environment(scratch, runtime, paths, examples):
    env = {key: value for key, value in os.environ.items()
           if not key.startswith(("XDG_", "BILHETADOR_")) and key not in (
               "DISPLAY", "WAYLAND_DISPLAY", "LANG", "LANGUAGE", "PGHOST", "PGPORT", "PGUSER",
               "PGDATABASE", "PGSERVICE", "PGPASSFILE")}
    port, other_port = free_ports(2)
    env.update(HOME=str(scratch), XDG_RUNTIME_DIR=str(runtime), LC_ALL="C.UTF-8", TZ="America/Sao_Paulo",
               QT_QPA_PLATFORM="offscreen",
               PATH=os.pathsep.join([str(Path(p).resolve()) for p in paths] +
                                    ["/usr/bin", "/bin", "/usr/local/bin"]),
               BILHETADOR_EXAMPLE_DIR=str(examples),
               BILHETADOR_EXAMPLE_PORT=str(port), BILHETADOR_EXAMPLE_PORT2=str(other_port))
    return env


def run_file(path, paths, examples, show=False):
    """Runs one file's examples; returns the failures' descriptions."""
    try:
        commands = read_examples(path)
    except ManualError as error:
        return [str(error)]
    if not commands:
        return []
    failures = []
    groups = []
    with tempfile.TemporaryDirectory(prefix="bilhetador-manual-") as folder:
        scratch = Path(folder)
        state = scratch / ".exemplo"
        state.mkdir()
        runtime = state / "runtime"
        runtime.mkdir(mode=0o700)
        env = environment(scratch, runtime, paths, examples)
        # What each command's shell leaves for the next: its exported variables and its folder.
        wrapper = (f'[ -f {state}/env ] && . {state}/env; cd "$(cat {state}/pwd)" || exit 99\n'
                   '{\n%s\n}\n'
                   f'status=$?; export -p >{state}/env; pwd >{state}/pwd; exit $status\n')
        (state / "pwd").write_text(str(scratch) + "\n")
        try:
            for command in commands:
                output = state / "saida"
                with open(output, "wb") as sink:
                    process = subprocess.Popen(
                        ["sh", "-c", wrapper % command.text], stdin=subprocess.DEVNULL,
                        stdout=sink, stderr=subprocess.STDOUT, env=env, cwd=scratch,
                        start_new_session=True)
                    groups.append(process.pid)
                    try:
                        process.wait(timeout=COMMAND_SECONDS)
                    except subprocess.TimeoutExpired:
                        failures.append(f"{path}:{command.line}: $ {command.text}\n"
                                        f"  não terminou em {COMMAND_SECONDS} s")
                        break
                got = trimmed(output.read_bytes().decode("utf-8", "replace").split("\n"))
                expected = trimmed(command.expected)
                if show:
                    print("$ " + command.text.replace("\n", "\n> "))
                    print("\n".join(got), flush=True)
                if not matches(expected, got):
                    failures.append(
                        f"{path}:{command.line}: $ {command.text}\n"
                        "  esperado:\n" + "".join(f"    |{line}\n" for line in expected) +
                        "  veio:\n" + "".join(f"    |{line}\n" for line in got))
        finally:
            end_groups(groups)
    return failures


def end_groups(groups):
    def signal_all(number):
        alive = []
        for group in groups:
            try:
                os.killpg(group, number)
                alive.append(group)
            except ProcessLookupError:
                pass
        return alive

    alive = signal_all(signal.SIGTERM)
    deadline = time.monotonic() + 10
    while alive and time.monotonic() < deadline:
        time.sleep(0.1)
        alive = [group for group in alive if group_alive(group)]
    signal_all(signal.SIGKILL)


def group_alive(group):
    try:
        os.killpg(group, 0)
        return True
    except ProcessLookupError:
        return False


def main():
    parser = argparse.ArgumentParser(description="Roda os exemplos do manual.")
    parser.add_argument("--path", action="append", default=[],
                        help="uma pasta posta antes no PATH (a do bilhetador compilado)")
    parser.add_argument("--examples", type=Path,
                        default=Path(__file__).resolve().parents[2] / "docs/manual/exemplos",
                        help="a pasta dos arquivos de exemplo")
    parser.add_argument("--show", action="store_true",
                        help="mostra cada comando e o que ele imprimiu")
    parser.add_argument("files", nargs="*", type=Path, help="os arquivos .md do manual")
    arguments = parser.parse_args()
    files = arguments.files or sorted(
        (Path(__file__).resolve().parents[2] / "docs/manual").glob("*.md"))
    failures = []
    for path in files:
        found = run_file(path, arguments.path, arguments.examples.resolve(), arguments.show)
        failures += found
        print(f"{path}: {'falhou' if found else 'ok'}", flush=True)
    for failure in failures:
        print(failure, file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
