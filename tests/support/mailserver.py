#!/usr/bin/python3
"""A mail server for the tests: keeps each message it takes as a file in a folder, or refuses
every message with a permanent error. Prints the port it listens on, then serves until its
standard input closes."""
import argparse
import os
import socket
import sys
import time

from aiosmtpd.controller import Controller


class Keeper:
    def __init__(self, folder, refuse):
        self.folder = folder
        self.refuse = refuse

    async def handle_DATA(self, server, session, envelope):
        if self.refuse:
            return "550 5.7.1 Mensagem recusada pelo servidor de teste"
        number = len([name for name in os.listdir(self.folder) if name.endswith(".eml")])
        path = os.path.join(self.folder, "%04d.eml" % number)
        with open(path + ".tmp", "wb") as kept:
            kept.write(envelope.original_content)
        os.rename(path + ".tmp", path)
        return "250 2.0.0 Guardada como %04d" % number


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("folder")
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--refuse", action="store_true")
    arguments = parser.parse_args()
    port = arguments.port or free_port()
    controller = Controller(Keeper(arguments.folder, arguments.refuse), hostname="127.0.0.1",
                            port=port)
    controller.start()
    print(port, flush=True)
    try:
        sys.stdin.read()
    finally:
        controller.stop()


if __name__ == "__main__":
    main()
