#!/usr/bin/python3
"""Capture killed with SIGKILL at random moments and started again, for each input.

For every input (serial over a pseudo-terminal, TCP client, TCP server, folder) and every seed,
this starts `bilhetador --capture` on a fresh store, feeds it call records of its own, kills it
with SIGKILL now soon after a start, now anywhere, starts it again, stops it with SIGTERM at the
end, and checks that every record sent is stored exactly once (as a call, or as a rejected line).

Over a serial line or TCP nothing acknowledges a byte: what sits in a killed process's socket or
tty buffer, or in its memory before the journal, is lost by physics. The feeder behaves like an
exchange that buffers its records while the link is down: it counts a record delivered once the
capture's raw journal holds it, and after a death it sends again exactly the bytes of the records
in flight that the journal does not hold. The capture must then store each record once.

The summary gives, per input and seed: the records sent, the stored rows that hold them (calls
and rejected lines), those lost and those stored more than once, the kills, how many times the
feeder sent again what a death lost in the link, how many deaths left bytes in the
pseudo-terminal that the next process read, and stored rows that are no record sent (such as
pieces of records glued together).

Exit status 0 when every run stored every record once, 1 otherwise, 2 on a harness failure.
"""

import argparse
import errno
import fcntl
import os
import random
import re
import select
import shutil
import signal
import socket
import sqlite3
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

INPUTS = ("serial", "tcp-client", "tcp-server", "folder")
STATION = "killloop"
# The dialled number carries the record's serial number: 77 and eight digits, after the exit 0.
NUMBER_MARK = re.compile(r"77(\d{8})")
# Bounded waits: a run that cannot go on is a failure, not a hang.
START_TIMEOUT = 20.0
DELIVERY_TIMEOUT = 60.0


class HarnessError(Exception):
    pass


def record(serial, when):
    """A 65-character record of the default layout, ended by CR, unique by its dialled number."""
    moment = time.localtime(when)
    date = time.strftime("%d/%m/%y", moment)
    clock = "%02d:%02d:%02d" % (serial // 3600 % 24, serial // 60 % 60, serial % 60)
    number = "077%08d" % serial
    line = "%-6s %-4s %-8s  %-8s %-7s %-19s %-4s %s" % (
        str(2000 + serial % 300), "0001", date, clock, "0:01:00", number, "0042", "S")
    assert len(line) == 65, line
    return (line + "\r").encode("ascii")


class Journal:
    """The capture's raw journal as one stream: its day files in order."""

    def __init__(self, folder):
        self.folder = folder

    def _files(self):
        if not os.path.isdir(self.folder):
            return []
        return sorted(os.path.join(self.folder, name) for name in os.listdir(self.folder)
                      if name.endswith(".raw"))

    def size(self):
        total = 0
        for path in self._files():
            try:
                total += os.stat(path).st_size
            except FileNotFoundError:
                pass
        return total

    def read(self, start, end):
        data = b""
        for path in self._files():
            with open(path, "rb") as file:
                data += file.read()
        return data[start:end]


class Capture:
    """Starts, kills and stops the capture process."""

    def __init__(self, binary, config, env, log_path):
        self.binary = binary
        self.config = config
        self.env = env
        self.log = open(log_path, "ab")
        self.process = None
        self.starts = 0

    def start(self):
        self.log.write(b"--- start %d\n" % (self.starts + 1))
        self.log.flush()
        self.process = subprocess.Popen(
            [self.binary, "--capture", "--config", self.config], env=self.env,
            stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        self.starts += 1

    def kill(self):
        if self.process.poll() is not None:
            raise HarnessError("a captura saiu sozinha com %s: %s" % (
                self.process.returncode, self.last_words()))
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()

    def running(self):
        return self.process is not None and self.process.poll() is None

    def stop(self):
        """SIGTERM once capture has started; its exit status."""
        self.wait_for_log("Capturando chamadas")
        self.process.send_signal(signal.SIGTERM)
        try:
            return self.process.wait(timeout=START_TIMEOUT)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise HarnessError("a captura não terminou com SIGTERM")

    def last_words(self):
        self.log.flush()
        with open(self.log.name, "rb") as file:
            tail = file.read().rsplit(b"--- start %d\n" % self.starts, 1)[-1]
        return tail.decode(errors="replace")[-500:]

    def wait_for_log(self, text):
        """Waits for the latest start's log to say `text`."""
        deadline = time.monotonic() + START_TIMEOUT
        marker = b"--- start %d\n" % self.starts
        while time.monotonic() < deadline:
            self.log.flush()
            with open(self.log.name, "rb") as file:
                tail = file.read().rsplit(marker, 1)[-1]
            if text.encode() in tail:
                return
            if not self.running():
                raise HarnessError("a captura saiu com %s: %s" % (
                    self.process.returncode, tail.decode(errors="replace")[-500:]))
            time.sleep(0.02)
        raise HarnessError("a captura não disse \"%s\" em %d s" % (text, START_TIMEOUT))


class StreamFeeder:
    """Sends records over a link without acknowledgement (serial, TCP), one batch in flight.

    A batch counts as delivered when the journal has grown by its length. After a death the
    journal is final for the link the batch went over: what it does not hold of the batch is
    sent again, and nothing else.
    """

    def __init__(self, journal, rng):
        self.journal = journal
        self.rng = rng
        self.lock = threading.Lock()
        self.base = 0           # journal length before the batch in flight
        self.in_flight = b""    # the batch's bytes that the journal did not hold at the last look
        self.unsent = b""       # of those, what still has to go over the link
        self.sent_records = []  # records delivered so far, in order
        self.batch_records = []
        self.resends = 0
        self.carried = 0        # deaths after which the link still held bytes for the next process
        self.stopping = threading.Event()
        self.failure = None
        self.next_serial = 1
        self.day = time.time()

    # A link: open() for a new connection, write(), dead() when its far end is gone.
    def settle_after_death(self):
        """The capture process is dead: the journal is final for everything sent so far."""
        with self.lock:
            self._settle()

    def _settle(self):
        grown = self.journal.size() - self.base
        if grown > len(self.in_flight):
            raise HarnessError("o diário cresceu além do que foi enviado")
        held = self.journal.read(self.base, self.base + grown)
        if held != self.in_flight[:grown]:
            raise HarnessError("o diário não guarda o que foi enviado")
        self.base += grown
        self.in_flight = self.in_flight[grown:]
        lost = bool(self.in_flight) and self._lost_in_link()
        if lost and self.unsent != self.in_flight:
            self.resends += 1
        self.unsent = self.in_flight if lost else b""

    def _lost_in_link(self):
        return True

    def new_batch(self):
        count = self.rng.choice((1, 1, 1, 2, 3))
        self.batch_records = [record(self.next_serial + i, self.day) for i in range(count)]
        self.next_serial += count
        self.in_flight = self.unsent = b"".join(self.batch_records)

    def run(self, until_records):
        try:
            self._run(until_records)
        except Exception as error:  # reported by the main thread
            self.failure = error

    def _run(self, until_records):
        deadline_idle = None
        while not (self.stopping.is_set() and len(self.sent_records) >= until_records()):
            self.new_batch()
            deadline_idle = time.monotonic() + DELIVERY_TIMEOUT
            while True:
                with self.lock:
                    if not self.in_flight:
                        break
                    if self.journal.size() - self.base >= len(self.in_flight):
                        self._settle()
                        continue
                    unsent = self.unsent
                if unsent:
                    if self.send(unsent):
                        with self.lock:
                            if self.unsent == unsent:
                                self.unsent = b""
                else:
                    self.watch()
                if time.monotonic() > deadline_idle:
                    raise HarnessError("um registro não chegou ao diário em %d s" %
                                       DELIVERY_TIMEOUT)
            self.sent_records.extend(self.batch_records)
            self.batch_records = []

    def link_died(self):
        """The link's far end is gone (its process is dead): settle and send again."""
        with self.lock:
            self._settle()


class SerialFeeder(StreamFeeder):
    """Writes to a pseudo-terminal's controller side and keeps the follower open itself, so that
    what capture has not read yet stays queued for the next process, as a real line's exchange
    holds its records while the port is closed."""

    def __init__(self, journal, rng):
        super().__init__(journal, rng)
        self.controller, self.follower = os.openpty()
        tty.setraw(self.follower)
        os.set_blocking(self.controller, False)
        os.set_blocking(self.follower, False)
        self.path = os.ttyname(self.follower)

    def settle_after_death(self):
        with self.lock:
            # The kernel moves written bytes to the follower's queue in the background.
            time.sleep(0.05)
            # The last close of a real port ends its exclusive open; ours keeps the line up.
            fcntl.ioctl(self.follower, termios.TIOCNXCL)
            self._settle()

    def _queued(self):
        return struct.unpack("i", fcntl.ioctl(self.follower, termios.FIONREAD, b"\0" * 4))[0]

    def _lost_in_link(self):
        queued = self._queued()
        if queued == len(self.in_flight) and queued > 0:
            self.carried += 1
            return False  # the next process reads it
        # The dead process read bytes it never wrote to the journal: the queue's rest is not
        # what follows the journal any more, so it goes, and the whole remainder is sent again.
        while self._queued() > 0:
            try:
                os.read(self.follower, 4096)
            except BlockingIOError:
                break
        return bool(self.in_flight)

    def send(self, data):
        try:
            written = os.write(self.controller, data)
        except BlockingIOError:
            time.sleep(0.01)
            return False
        if written != len(data):
            raise HarnessError("escrita parcial no pseudoterminal")
        return True

    def watch(self):
        # The echo-less line sends nothing back, but nothing must pile up either.
        try:
            os.read(self.controller, 4096)
        except (BlockingIOError, OSError):
            pass
        time.sleep(0.002)

    def close(self):
        os.close(self.controller)
        os.close(self.follower)


class TcpFeeder(StreamFeeder):
    """The exchange's end of a TCP link: as the server capture connects to (tcp-client), or as
    the client connecting to capture (tcp-server)."""

    def __init__(self, journal, rng, capture_listens, port):
        super().__init__(journal, rng)
        self.capture_listens = capture_listens
        self.port = port
        self.connection = None
        self.listener = None
        if not capture_listens:
            self.listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            self.listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
            self.listener.bind(("127.0.0.1", port))
            self.listener.listen(8)
            self.listener.settimeout(0.05)

    def _connect(self):
        if self.capture_listens:
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            try:
                sock.settimeout(0.2)
                sock.connect(("127.0.0.1", self.port))
            except OSError:
                sock.close()
                time.sleep(0.02)
                return None
        else:
            try:
                sock, _ = self.listener.accept()
            except (socket.timeout, OSError):
                return None
        sock.setblocking(True)
        sock.settimeout(1.0)
        return sock

    def _drop(self):
        if self.connection:
            self.connection.close()
        self.connection = None
        self.link_died()

    def send(self, data):
        if self.connection is None:
            self.connection = self._connect()
            if self.connection is None:
                return False
        try:
            self.connection.sendall(data)
        except OSError:
            self._drop()
            return False
        return True

    def watch(self):
        if self.connection is None:
            # A batch fully sent over a connection since found dead is settled by _drop.
            time.sleep(0.002)
            return
        readable, _, _ = select.select([self.connection], [], [], 0.002)
        if readable:
            try:
                gone = self.connection.recv(4096) == b""
            except OSError:
                gone = True
            if gone:
                self._drop()

    def settle_after_death(self):
        # The connection's end tells the feeder itself, from its own thread.
        pass

    def close(self):
        if self.connection:
            self.connection.close()
        if self.listener:
            self.listener.close()


class FolderFeeder:
    """Writes records to several files at once, in pieces that sometimes end mid-record, and
    rotates one file (cdr.log to cdr.log.1) while writing. Files are durable: everything written
    is sent."""

    def __init__(self, folder, rng, count, seconds):
        self.folder = folder
        self.rng = rng
        self.count = count
        self.seconds = seconds
        self.sent_records = []
        self.failure = None
        self.stopping = threading.Event()
        self.resends = 0
        self.carried = 0

    def run(self, until_records=None):
        try:
            self._run()
        except Exception as error:
            self.failure = error

    def _run(self):
        names = ["cdr.log", "cdr.log.a", "cdr.log.b"]
        pending = {name: b"" for name in names}
        day = time.time()
        rotate_at = self.count // 2
        steps = max(1, self.count // 4)
        pause = self.seconds / steps
        serial = 1
        while serial <= self.count or any(pending.values()):
            for _ in range(self.rng.randint(2, 6)):
                if serial > self.count:
                    break
                name = self.rng.choice(names)
                data = record(serial, day)
                self.sent_records.append(data)
                pending[name] += data
                serial += 1
                if serial == rotate_at:
                    self._rotate(pending)
            for name in names:
                data = pending[name]
                if not data:
                    continue
                # Sometimes a piece ends mid-record; the rest follows in a later step, unless this
                # is the end.
                cut = len(data)
                if serial <= self.count and self.rng.random() < 0.4:
                    cut = self.rng.randint(1, len(data))
                with open(os.path.join(self.folder, name), "ab") as file:
                    file.write(data[:cut])
                pending[name] = data[cut:]
            time.sleep(pause)

    def _rotate(self, pending):
        # What the writer still held for the old file goes there before the rename.
        current = os.path.join(self.folder, "cdr.log")
        with open(current, "ab") as file:
            file.write(pending["cdr.log"])
        pending["cdr.log"] = b""
        os.rename(current, current + ".1")

    def settle_after_death(self):
        pass

    def close(self):
        pass


def write_config(path, values):
    with open(path, "w") as file:
        for group, keys in values.items():
            file.write("[%s]\n" % group)
            for key, value in keys.items():
                file.write("%s=%s\n" % (key, value))


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def stored_serials(database):
    """Each record's serial number with how many stored rows (calls or rejected lines) hold
    it, and the rows that hold none."""
    counts = {}
    strangers = []
    connection = sqlite3.connect("file:%s?mode=ro" % database, uri=True)
    try:
        rows = [("Tbl_Simples", text) for (text,) in connection.execute(
            "SELECT Numero_Disc FROM Tbl_Simples WHERE Estacao = ?", (STATION,))]
        rows += [("Rejeitados", text) for (text,) in connection.execute(
            "SELECT Linha FROM Rejeitados WHERE Estacao = ?", (STATION,))]
    finally:
        connection.close()
    for table, text in rows:
        found = NUMBER_MARK.findall(text or "")
        # A line glued from pieces of records is no record stored.
        if len(found) != 1:
            strangers.append((table, text))
        for serial in found:
            counts[int(serial)] = counts.get(int(serial), 0) + 1
    return counts, strangers


def kill_plan(rng, kills, seconds):
    """Pauses between a start and its kill: half soon after the start, half anywhere."""
    soon = kills // 2
    plan = [rng.uniform(0.0, 0.25) for _ in range(soon)]
    longest = max(0.3, 4.0 * seconds / max(1, kills))
    plan += [rng.uniform(0.0, longest) for _ in range(kills - soon)]
    rng.shuffle(plan)
    return plan


def run_one(binary, kind, seed, kills, seconds, folder_records, keep):
    rng = random.Random("%s/%d" % (kind, seed))
    top = tempfile.mkdtemp(prefix="killloop-%s-%d-" % (kind, seed))
    data_home = os.path.join(top, "data")
    os.makedirs(os.path.join(top, "config"))
    env = dict(os.environ, XDG_DATA_HOME=data_home, XDG_CONFIG_HOME=os.path.join(top, "config"),
               HOME=top)
    env.pop("BILHETADOR_CONFIG", None)
    database = os.path.join(data_home, "bilhetador", "Mev.sqlite")
    journal = Journal(os.path.join(data_home, "bilhetador", "journal"))
    settings = {"Mev": {"database": database, "minFreeMB": 0},
                "ComPort": {"station": STATION}}
    if kind == "serial":
        feeder = SerialFeeder(journal, rng)
        settings["ComPort"].update(port=feeder.path, flowControl="none", openAtStart="true")
        settings["Input"] = {"kind": "serial"}
    elif kind in ("tcp-client", "tcp-server"):
        port = free_port()
        feeder = TcpFeeder(journal, rng, kind == "tcp-server", port)
        settings["Input"] = {"kind": kind, "host": "127.0.0.1", "port": port}
    else:
        folder = os.path.join(top, "cdr")
        os.makedirs(folder)
        feeder = FolderFeeder(folder, rng, folder_records, seconds)
        settings["Input"] = {"kind": "folder", "folder": folder, "pattern": "cdr.log*"}
    config = os.path.join(top, "bilhetador.conf")
    write_config(config, settings)

    capture = Capture(binary, config, env, os.path.join(top, "capture.log"))
    plan = kill_plan(rng, kills, seconds)
    extra_records = 20
    goal = [10**9]
    thread = threading.Thread(target=feeder.run, args=(lambda: goal[0],), daemon=True)
    status = None
    try:
        capture.start()
        thread.start()
        for pause in plan:
            if feeder.failure:
                break
            time.sleep(pause)
            capture.kill()
            feeder.settle_after_death()
            time.sleep(rng.uniform(0.0, 0.1))
            capture.start()
        # After the last start: a few more records, then a stop once all of them arrived.
        goal[0] = len(feeder.sent_records) + extra_records
        feeder.stopping.set()
        thread.join(timeout=DELIVERY_TIMEOUT + seconds * 4)
        if thread.is_alive():
            raise HarnessError("o alimentador não terminou")
        if feeder.failure:
            raise feeder.failure
        if kind == "folder":
            wait_for_store(database, len(feeder.sent_records))
        status = capture.stop()
    finally:
        if capture.running():
            capture.kill()
        feeder.close()

    counts, strangers = stored_serials(database)
    sent = [int(NUMBER_MARK.search(data.decode()).group(1)) for data in feeder.sent_records]
    sent_set = set(sent)
    lost = [serial for serial in sent if counts.get(serial, 0) == 0]
    doubled = [serial for serial in sent if counts.get(serial, 0) > 1]
    unknown = [serial for serial in counts if serial not in sent_set]
    stored = sum(counts.get(serial, 0) for serial in sent_set)
    result = {"kind": kind, "seed": seed, "sent": len(sent), "stored": stored,
              "lost": len(lost), "doubled": len(doubled), "kills": len(plan),
              "resends": feeder.resends, "carried": feeder.carried, "strangers": len(strangers) + len(unknown),
              "status": status, "dir": top}
    ok = not lost and not doubled and not strangers and not unknown and status == 0
    if not ok:
        detail = []
        if lost:
            detail.append("perdidos: %s" % lost[:10])
        if doubled:
            detail.append("em dobro: %s" % doubled[:10])
        if strangers or unknown:
            detail.append("linhas estranhas: %s" % (strangers[:3] + unknown[:3]))
        if status != 0:
            detail.append("a parada com SIGTERM saiu com %s" % status)
        result["detail"] = "; ".join(detail)
    if ok and not keep:
        shutil.rmtree(top, ignore_errors=True)
    return ok, result


def wait_for_store(database, expected):
    """The folder input reads on its own: waits until the store stops growing."""
    deadline = time.monotonic() + DELIVERY_TIMEOUT
    last, steady = -1, 0
    while time.monotonic() < deadline:
        try:
            counts, strangers = stored_serials(database)
            now = sum(counts.values()) + len(strangers)
        except sqlite3.Error:
            now = -1
        steady = steady + 1 if now == last else 0
        last = now
        if now >= expected and steady >= 15:
            return
        time.sleep(0.2)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--binary", required=True, help="o programa bilhetador")
    parser.add_argument("--inputs", default=",".join(INPUTS),
                        help="entradas, separadas por vírgula (%(default)s)")
    parser.add_argument("--seeds", default="1", help="sementes, separadas por vírgula")
    parser.add_argument("--kills", type=int, default=12, help="SIGKILLs por execução")
    parser.add_argument("--seconds", type=float, default=10.0,
                        help="duração aproximada de cada execução")
    parser.add_argument("--folder-records", type=int, default=3000,
                        help="registros escritos nos arquivos da entrada folder")
    parser.add_argument("--keep", action="store_true",
                        help="guarda as pastas temporárias também das execuções certas")
    args = parser.parse_args()

    kinds = [kind for kind in args.inputs.split(",") if kind]
    for kind in kinds:
        if kind not in INPUTS:
            parser.error("entrada desconhecida: %s" % kind)
    seeds = [int(seed) for seed in args.seeds.split(",")]

    failed = False
    print("%-10s %5s %6s %6s %5s %7s %5s %7s %7s %9s" % (
        "entrada", "seed", "sent", "stored", "lost", "doubled", "kills", "resends", "carried",
        "estranhas"))
    for kind in kinds:
        for seed in seeds:
            try:
                ok, result = run_one(args.binary, kind, seed, args.kills, args.seconds,
                                     args.folder_records, args.keep)
            except HarnessError as error:
                print("%-10s %5d ERRO DO ROTEIRO: %s" % (kind, seed, error))
                failed = True
                continue
            print("%-10s %5d %6d %6d %5d %7d %5d %7d %7d %9d" % (
                kind, seed, result["sent"], result["stored"], result["lost"], result["doubled"],
                result["kills"], result["resends"], result["carried"], result["strangers"]))
            if not ok:
                failed = True
                print("    FALHOU: %s (pasta %s)" % (result["detail"], result["dir"]))
            sys.stdout.flush()
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
