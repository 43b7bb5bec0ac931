#!/usr/bin/python3
"""Capture posting webhooks, killed with SIGKILL at random moments and started again.

A folder of call records feeds `bilhetador --capture`, which posts each stored batch to the
tests' receiver (webhookreceiver.py) while it is killed and started again; the receiver may
answer 500 to its first requests (--fail). At the end every stored call must have reached the
receiver under exactly one delivery id (a delivery sent again after a death keeps its id, so a
receiver that de-duplicates on it sees each call once), with every signature good.

Exit status 0 when that holds, 1 otherwise, 2 on a harness failure.
"""

import argparse
import json
import os
import random
import shutil
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import killloop  # noqa: E402

RECEIVER = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support",
                        "webhookreceiver.py")
# A delivery that failed waits a minute, and the courier looks for it every half minute.
DELIVERY_TIMEOUT = 240.0


def stored_cods(database):
    connection = sqlite3.connect("file:%s?mode=ro" % database, uri=True)
    try:
        return {cod for (cod,) in connection.execute("SELECT Cod FROM Tbl_Simples")}
    finally:
        connection.close()


def received(log):
    try:
        with open(log) as file:
            return [json.loads(line) for line in file if line.strip()]
    except FileNotFoundError:
        return []


def delivered_calls(requests):
    """Each delivery id answered 200 with the Cods of its calls."""
    by_id = {}
    for request in requests:
        if request["status"] == 200 and request["body"]:
            body = request["body"]
            by_id.setdefault(body["id"], set()).update(
                call["cod"] for call in body.get("chamadas", []))
    return by_id


def run(binary, seed, kills, seconds, records, fail, keep):
    rng = random.Random("webhooks/%d" % seed)
    top = tempfile.mkdtemp(prefix="webhookkill-%d-" % seed)
    data_home = os.path.join(top, "data")
    os.makedirs(os.path.join(top, "config"))
    env = dict(os.environ, XDG_DATA_HOME=data_home, XDG_CONFIG_HOME=os.path.join(top, "config"),
               HOME=top)
    env.pop("BILHETADOR_CONFIG", None)
    database = os.path.join(data_home, "bilhetador", "Mev.sqlite")
    secret = os.path.join(top, "segredo")
    with open(secret, "w") as file:
        file.write("segredo-do-teste\n")
    os.chmod(secret, 0o600)
    log = os.path.join(top, "pedidos.jsonl")
    receiver = subprocess.Popen(["/usr/bin/python3", RECEIVER, log, "--secret-file", secret,
                                 "--fail", str(fail)],
                                stdin=subprocess.PIPE, stdout=subprocess.PIPE)
    port = int(receiver.stdout.readline())
    folder = os.path.join(top, "cdr")
    os.makedirs(folder)
    feeder = killloop.FolderFeeder(folder, rng, records, seconds)
    killloop.write_config(os.path.join(top, "bilhetador.conf"), {
        "Mev": {"database": database, "minFreeMB": 0},
        "ComPort": {"station": killloop.STATION},
        "Input": {"kind": "folder", "folder": folder, "pattern": "cdr.log*"},
        "Webhook": {"url": "http://127.0.0.1:%d/receptor" % port, "secretFile": secret,
                    "events": "chamadas"},
    })
    capture = killloop.Capture(binary, os.path.join(top, "bilhetador.conf"), env,
                               os.path.join(top, "capture.log"))
    thread = threading.Thread(target=feeder.run, daemon=True)
    status = None
    try:
        capture.start()
        thread.start()
        for pause in killloop.kill_plan(rng, kills, seconds):
            time.sleep(pause)
            capture.kill()
            time.sleep(rng.uniform(0.0, 0.1))
            capture.start()
        thread.join(timeout=killloop.DELIVERY_TIMEOUT + seconds * 4)
        if feeder.failure:
            raise feeder.failure
        killloop.wait_for_store(database, len(feeder.sent_records))
        cods = stored_cods(database)
        deadline = time.monotonic() + DELIVERY_TIMEOUT
        while time.monotonic() < deadline:
            got = set().union(*delivered_calls(received(log)).values(), set())
            if cods <= got:
                break
            time.sleep(0.5)
        status = capture.stop()
    finally:
        if capture.running():
            capture.kill()
        receiver.stdin.close()
        receiver.wait()

    requests = received(log)
    by_id = delivered_calls(requests)
    seen = {}
    for delivery, calls in by_id.items():
        for cod in calls:
            seen.setdefault(cod, []).append(delivery)
    missing = sorted(cods - set(seen))
    doubled = sorted(cod for cod, ids in seen.items() if len(ids) > 1)
    unsigned = [r["id"] for r in requests if not r["valid"]]
    repeated = sum(1 for r in requests if r["status"] == 200) - len(by_id)
    result = {"seed": seed, "calls": len(cods), "deliveries": len(by_id),
              "requests": len(requests), "failed_answers": sum(r["status"] != 200 for r in requests),
              "repeated_ids": repeated, "missing": len(missing), "doubled": len(doubled),
              "unsigned": len(unsigned), "status": status, "dir": top}
    ok = not missing and not doubled and not unsigned and status == 0 and cods
    if ok and not keep:
        shutil.rmtree(top, ignore_errors=True)
    return ok, result


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--binary", required=True)
    parser.add_argument("--seeds", type=int, default=1)
    parser.add_argument("--kills", type=int, default=6)
    parser.add_argument("--seconds", type=float, default=3.0)
    parser.add_argument("--records", type=int, default=450)
    parser.add_argument("--fail", type=int, default=2, help="500 to the first N requests")
    parser.add_argument("--keep", action="store_true")
    arguments = parser.parse_args()
    every = True
    for seed in range(1, arguments.seeds + 1):
        try:
            ok, result = run(arguments.binary, seed, arguments.kills, arguments.seconds,
                             arguments.records, arguments.fail, arguments.keep)
        except killloop.HarnessError as error:
            print("semente %d: %s" % (seed, error))
            return 2
        print(json.dumps(result))
        every = every and ok
    return 0 if every else 1


if __name__ == "__main__":
    sys.exit(main())
