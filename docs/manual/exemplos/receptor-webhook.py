#!/usr/bin/python3
"""Um receptor de webhooks do Bilhetador, para começar: confere a assinatura e o momento de cada
pedido, ignora uma entrega já recebida (pelo seu id) e escreve cada evento numa linha.

    receptor-webhook.py PORTA ARQUIVO_DO_SEGREDO ARQUIVO_DOS_EVENTOS

Escuta em 127.0.0.1:PORTA e volta ao shell assim que está escutando, continuando em segundo
plano. Em produção, ponha-o atrás de um servidor HTTPS e guarde os ids recebidos num banco.
"""

import hashlib
import hmac
import http.server
import json
import os
import sys
import time

JANELA_SEGUNDOS = 300


def main():
    porta, arquivo_segredo, arquivo_eventos = int(sys.argv[1]), sys.argv[2], sys.argv[3]
    with open(arquivo_segredo, "rb") as arquivo:
        segredo = arquivo.read().strip()
    recebidos = set()

    class Receptor(http.server.BaseHTTPRequestHandler):
        def do_POST(self):
            corpo = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            esperada = "sha256=" + hmac.new(segredo, corpo, hashlib.sha256).hexdigest()
            assinatura = self.headers.get("X-Bilhetador-Assinatura", "")
            if not hmac.compare_digest(esperada, assinatura):
                return self.responder(401, "assinatura errada")
            pedido = json.loads(corpo)
            # O momento está dentro do corpo assinado: um pedido velho mandado de novo é recusado.
            if abs(time.time() - pedido["momento"]) > JANELA_SEGUNDOS:
                return self.responder(400, "pedido velho")
            if pedido["id"] not in recebidos:
                recebidos.add(pedido["id"])
                with open(arquivo_eventos, "a", encoding="utf-8") as eventos:
                    chamadas = len(pedido.get("chamadas", []))
                    eventos.write(f"{pedido['evento']} {chamadas} chamadas\n")
            self.responder(200, "recebido")

        def responder(self, codigo, texto):
            self.send_response(codigo)
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.end_headers()
            self.wfile.write(texto.encode())

        def log_message(self, *argumentos):
            pass

    servidor = http.server.HTTPServer(("127.0.0.1", porta), Receptor)
    if os.fork():
        return
    servidor.serve_forever()


if __name__ == "__main__":
    main()
