#!/usr/bin/python3
"""Espera até um minuto que um programa escute numa porta TCP desta máquina.

    espere-porta.py PORTA

Sai com 0 assim que a porta aceita uma conexão, 1 se ela não aceita em um minuto.
"""

import socket
import sys
import time

porta = int(sys.argv[1])
prazo = time.monotonic() + 60
while time.monotonic() < prazo:
    try:
        socket.create_connection(("127.0.0.1", porta), timeout=1).close()
        sys.exit(0)
    except OSError:
        time.sleep(0.1)
print(f"ninguém escuta na porta {porta}", file=sys.stderr)
sys.exit(1)
