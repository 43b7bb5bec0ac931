#!/usr/bin/python3
"""The portal as a manager meets it in Chromium: they see their department's calls on every
page, export and API answer, whatever the URL says; a caller's name is shown as text; a form
posted from another site is refused; the audit keeps the session and notices a changed row.

Run with the program's path; with BILHETADOR_TEST_DRIVER=QPSQL (scripts/with-postgres) the store
is a PostgreSQL database of its own."""

import base64
import hashlib
import hmac
import http.server
import os
import re
import subprocess
import sys
import tempfile
import struct
import threading
import time
import unittest
import urllib.error
import urllib.parse
import urllib.request
import uuid

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.wait import WebDriverWait

from slapd import Slapd, slapd_program

# What a page shows is waited for this long at most: under the sanitizers, beside the rest of
# the suite, a login can take many seconds.
PAGE_WAIT = 60

PROGRAM = sys.argv.pop(1) if len(sys.argv) > 1 else "bilhetador"
POSTGRES = os.environ.get("BILHETADOR_TEST_DRIVER") == "QPSQL"
# Names are 20 characters at most: this one runs itself wherever it is taken for HTML.
HOSTILE_NAME = "<svg onload=alert()>"
PERIOD = "inicio=2026-12-01&fim=2026-12-31"

# Extension, department, number dialled; two calls each in Vendas, one in Finanças.
CALLS = [("2001", "0800123456"), ("2001", "01133334444"), ("2002", "0219999888"),
         ("3001", "0004412345678")]
DEPARTMENTS = {"2001": "Vendas", "2002": "Vendas", "3001": "Finanças"}


def record(ramal, numero, minute):
    # The classic layout: extension, trunk, date, time, duration, number, user code, kind.
    return (f"{ramal:<4}   0001 15/12/26  10:{minute:02d}:00 0:01:30 {numero:<20}     S\r"
            .encode())


def totp_code(secret, step):
    """An authenticator app's code (RFC 6238: HMAC-SHA1, six digits) for a base32 key."""
    key = base64.b32decode(secret + "=" * (-len(secret) % 8))
    digest = hmac.new(key, struct.pack(">Q", step), hashlib.sha1).digest()
    offset = digest[-1] & 0x0F
    number = struct.unpack(">I", digest[offset:offset + 4])[0] & 0x7FFFFFFF
    return f"{number % 1_000_000:06d}"


def totp_step():
    return int(time.time()) // 30


class Site:
    """A store with calls, names and portal users, and the portal serving it; `web` adds to its
    [Web] settings."""

    def __init__(self, web=""):
        self.folder = tempfile.TemporaryDirectory()
        # The program's data folder, where the audit's anchor goes: this site's own, as its store.
        os.environ["XDG_DATA_HOME"] = self.folder.name
        self.config = os.path.join(self.folder.name, "bilhetador.conf")
        store = self.store_settings()
        with open(self.config, "w", encoding="utf-8") as out:
            out.write(store + f"[Tariff]\nareaCode=11\n[Privacy]\nmaskDigits=4\n"
                      f"[Web]\nlisten=127.0.0.1:0\n" + web)
        raw = os.path.join(self.folder.name, "calls.raw")
        with open(raw, "wb") as out:
            for minute, (ramal, numero) in enumerate(CALLS):
                out.write(record(ramal, numero, minute))
        self.run("--replay", raw)
        extensions = os.path.join(self.folder.name, "ramais.csv")
        with open(extensions, "w", encoding="utf-8") as out:
            out.write("Ramal;Nome;Setor\n")
            for ramal, setor in DEPARTMENTS.items():
                name = HOSTILE_NAME if ramal == "2001" else f"Ramal {ramal}"
                out.write(f"{ramal};{name};{setor}\n")
        self.run("--import-extensions", extensions)
        self.run("--web-user", "add", "carla", "--papel", "gestor", "--setor", "Vendas",
                 "--nome", "Carla", stdin="senha da carla\n")
        self.run("--web-user", "add", "ana", "--papel", "administrador",
                 stdin="senha da ana\n")
        # The portal takes a port the system gives it and says which: a port chosen here and
        # handed over could be taken meanwhile by another test's server.
        self.portal = subprocess.Popen([PROGRAM, "--config", self.config, "--web"],
                                       stderr=subprocess.PIPE, text=True)
        self.said = []
        for line in self.portal.stderr:
            self.said.append(line)
            started = re.search(r"Portal em http://127\.0\.0\.1:(\d+)/", line)
            if started:
                break
        else:
            raise RuntimeError("o portal não começou: " + "".join(self.said))
        self.base = f"http://127.0.0.1:{started.group(1)}"
        # What it says later is kept, so that it never waits on a full pipe.
        threading.Thread(target=lambda: self.said.extend(self.portal.stderr), daemon=True).start()

    def store_settings(self):
        if not POSTGRES:
            return f"[Mev]\ndriver=QSQLITE\ndatabase={self.folder.name}/Mev.sqlite\n"
        self.database = "portal_" + uuid.uuid4().hex[:12]
        self.pg = ["-h", os.environ["BILHETADOR_TEST_PG_HOST"],
                   "-p", os.environ["BILHETADOR_TEST_PG_PORT"],
                   "-U", os.environ["BILHETADOR_TEST_PG_USER"]]
        subprocess.run(["psql", *self.pg, "-d", "postgres", "-qc",
                        f"CREATE DATABASE {self.database}"], check=True)
        return ("[Mev]\ndriver=QPSQL\ndatabase=" + self.database + "\nhost=" + self.pg[1] +
                "\nport=" + self.pg[3] + "\nuser=" + self.pg[5] + "\n")

    def sql(self, statement):
        if POSTGRES:
            subprocess.run(["psql", *self.pg, "-d", self.database, "-qc", statement], check=True)
        else:
            import sqlite3
            with sqlite3.connect(os.path.join(self.folder.name, "Mev.sqlite")) as db:
                db.executescript(statement)

    def run(self, *arguments, stdin=None):
        return subprocess.run([PROGRAM, "--config", self.config, *arguments], input=stdin,
                              capture_output=True, text=True, check=True)

    def close(self):
        self.portal.terminate()
        self.portal.wait(timeout=30)
        # What the portal said, for a failure's report.
        sys.stderr.write("".join(self.said))
        if POSTGRES:
            subprocess.run(["psql", *self.pg, "-d", "postgres", "-qc",
                            f"DROP DATABASE {self.database}"], check=False)
        self.folder.cleanup()


def chromium():
    options = webdriver.ChromeOptions()
    for argument in ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic",
                     "--no-first-run", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync",
                     "--user-data-dir=" + tempfile.mkdtemp(), "--window-size=1400,1000"]:
        options.add_argument(argument)
    options.binary_location = "/usr/bin/chromium"
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def shown_column(browser, name):
    """The texts of the calls' table's column under that heading."""
    headings = [th.text.split(" ")[0] for th in
                browser.find_elements(By.CSS_SELECTOR, "#chamadas thead th")]
    index = headings.index(name) + 1
    return [td.text for td in browser.find_elements(
        By.CSS_SELECTOR, f"#chamadas tbody td:nth-child({index})")]


class PortalInTheBrowser(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.site = Site()
        cls.browser = chromium()

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.site.close()

    def log_in(self, login, password):
        self.browser.delete_all_cookies()
        self.browser.get(self.site.base + "/entrar")
        self.browser.find_element(By.NAME, "login").send_keys(login)
        self.browser.find_element(By.NAME, "senha").send_keys(password)
        self.browser.find_element(By.CSS_SELECTOR, "form.entrar button").click()
        WebDriverWait(self.browser, PAGE_WAIT).until(lambda browser: "/entrar" not in browser.current_url)
        self.assertEqual(self.browser.find_element(By.ID, "quem").text,
                         "Carla" if login == "carla" else login)

    def fetch(self, path):
        """What the logged-in browser's session gets at a path, fetched outside the page."""
        cookies = "; ".join(f"{c['name']}={c['value']}" for c in self.browser.get_cookies())
        request = urllib.request.Request(self.site.base + path, headers={"Cookie": cookies})
        try:
            with urllib.request.urlopen(request) as answer:
                return answer.read()
        except urllib.error.HTTPError as error:
            self.fail(f"{path}: {error.code} {error.read().decode(errors='replace')}")

    def column(self, name):
        return shown_column(self.browser, name)

    def test_manager_sees_only_their_department(self):
        self.log_in("carla", "senha da carla")
        session = {c["name"]: c for c in self.browser.get_cookies()}["bilhetador_sessao"]
        self.assertTrue(session["httpOnly"])
        self.assertEqual(session["sameSite"], "Strict")
        # The calls are of December 2026; the panel opens on the current month.
        self.browser.get(self.site.base + "/?" + PERIOD)
        self.assertIn("3", self.browser.find_element(By.ID, "totais").text)
        for asked in ["", "&setor=Finan%C3%A7as", "&ramal=3001", "&ordem=Custo%3BDROP",
                      "&setor=Vendas'%20OR%201=1--"]:
            with self.subTest(asked=asked):
                self.browser.get(self.site.base + "/chamadas?" + PERIOD + asked)
                self.assertEqual(set(self.column("Setor")) - {"Vendas"}, set())
                self.assertNotIn("3001", self.column("Ramal"))
                csv = self.fetch("/exportar/chamadas.csv?" + PERIOD + asked).decode("utf-8-sig")
                self.assertNotIn("3001", csv)
                api = self.fetch("/api/chamadas?" + PERIOD + asked).decode()
                self.assertNotIn("3001", api)
        self.browser.get(self.site.base + "/chamadas?" + PERIOD)
        self.assertEqual(sorted(self.column("Ramal")), ["2001", "2001", "2002"])
        # Dialled numbers are masked for everyone but administrators.
        self.assertTrue(all(n.endswith("****") for n in self.column("Número")))
        csv = self.fetch("/exportar/chamadas.csv?" + PERIOD).decode("utf-8-sig")
        self.assertEqual(len(csv.strip().splitlines()), 1 + 3)
        pdf = self.fetch("/exportar/chamadas.pdf?" + PERIOD)
        self.assertTrue(pdf.startswith(b"%PDF"))
        text = subprocess.run(["pdftotext", "-", "-"], input=pdf, capture_output=True,
                              check=True).stdout.decode()
        self.assertIn("2002", text)
        self.assertNotIn("3001", text)
        for page in ["/", "/custos"]:
            self.browser.get(self.site.base + page + "?" + PERIOD)
            self.assertNotIn("Finanças", self.browser.find_element(By.TAG_NAME, "main").text)
        self.browser.get(self.site.base + "/auditoria")
        self.assertIn("Só administradores", self.browser.page_source)

    def test_every_page_fits_a_phone(self):
        # The stylesheet is read: the login form keeps to its width on a wide screen.
        self.browser.delete_all_cookies()
        self.browser.get(self.site.base + "/entrar")
        self.assertLessEqual(self.browser.find_element(By.CSS_SELECTOR, "form.entrar").rect["width"],
                             24 * 16)
        self.log_in("ana", "senha da ana")
        self.browser.set_window_size(390, 844)
        try:
            for page in ["/?" + PERIOD, "/chamadas?" + PERIOD, "/custos?" + PERIOD, "/auditoria",
                         "/segundo-fator"]:
                with self.subTest(page=page):
                    self.browser.get(self.site.base + page)
                    width = self.browser.execute_script("return window.innerWidth")
                    self.assertLessEqual(self.browser.execute_script(
                        "return document.documentElement.scrollWidth"), width)
                    way_out = self.browser.find_element(By.CSS_SELECTOR, "nav form button")
                    self.assertTrue(way_out.is_displayed())
                    self.assertLessEqual(way_out.rect["x"] + way_out.rect["width"], width)
                    shots = os.environ.get("BILHETADOR_SCREENSHOTS")
                    if shots:
                        name = page.split("?")[0].strip("/") or "painel"
                        self.browser.save_screenshot(os.path.join(shots, f"390-{name}.png"))
            # The pages fold behind the menu button, which opens them.
            self.browser.find_element(By.CSS_SELECTOR, "nav .navbar-toggler").click()
            WebDriverWait(self.browser, PAGE_WAIT).until(lambda browser: browser.find_element(
                By.LINK_TEXT, "Chamadas").is_displayed())
        finally:
            self.browser.set_window_size(1400, 1000)
        icon = self.fetch("/favicon.ico")
        self.assertTrue(icon.startswith(b"<svg"))

    def test_stations_for_the_administrator(self):
        now = time.localtime()
        stamp = lambda seconds: time.strftime("%Y-%m-%d %H:%M:%S.000",
                                              time.localtime(time.time() - seconds))
        self.site.sql("DELETE FROM Tbl_Estacoes; INSERT INTO Tbl_Estacoes (Estacao, Batida, "
                      "Ultimo_Registro, Chamadas_Hoje, Bytes_Diario, Ligado, Ligacao_Desde, "
                      "Versao, Host) VALUES "
                      f"('recepcao', '{stamp(5)}', '{stamp(60)}', 120, 0, 1, '{stamp(3600)}', "
                      "'1.0', 'pc-recepcao'), "
                      f"('galpao', '{stamp(25 * 60)}', NULL, 3, 2048, 0, '{stamp(7200)}', "
                      "'1.0', 'pc-galpao')")
        self.log_in("carla", "senha da carla")
        self.assertFalse(self.browser.find_elements(By.LINK_TEXT, "Estações"))
        self.browser.get(self.site.base + "/estacoes")
        self.assertIn("Só administradores veem as estações.", self.browser.page_source)
        self.assertNotIn("recepcao", self.browser.page_source)
        self.log_in("ana", "senha da ana")
        self.browser.find_element(By.LINK_TEXT, "Estações").click()
        WebDriverWait(self.browser, PAGE_WAIT).until(
            lambda browser: browser.find_elements(By.CSS_SELECTOR, "#estacoes tbody tr"))
        rows = [[td.text for td in tr.find_elements(By.TAG_NAME, "td")] for tr in
                self.browser.find_elements(By.CSS_SELECTOR, "#estacoes tbody tr")]
        self.assertEqual([row[0] for row in rows], ["galpao", "recepcao"])
        self.assertEqual(rows[0][1], "silenciosa há 25 min")
        self.assertEqual(rows[0][3], "nenhum")
        self.assertEqual(rows[0][5], "2048")
        self.assertTrue(rows[0][6].startswith("sem ligação desde "))
        self.assertEqual(rows[1][1:2] + rows[1][4:5] + rows[1][6:7], ["em dia", "120", "ligado"])
        self.assertEqual(self.browser.find_element(By.CSS_SELECTOR, "nav .active").text,
                         "Estações")
        shots = os.environ.get("BILHETADOR_SCREENSHOTS")
        if shots:
            self.browser.save_screenshot(os.path.join(shots, "stations-estacoes.png"))

    def test_callers_name_is_text(self):
        self.log_in("carla", "senha da carla")
        self.browser.get(self.site.base + "/chamadas?" + PERIOD + "&ramal=2001")
        self.assertEqual(set(self.column("Nome")), {HOSTILE_NAME})
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, "#chamadas svg"), [])
        with self.assertRaises(NoAlertPresentException):
            self.browser.switch_to.alert.text
        # The panel's charts draw the same names without running them.
        self.browser.get(self.site.base + "/?" + PERIOD)
        WebDriverWait(self.browser, PAGE_WAIT).until(
            lambda browser: browser.find_elements(By.CSS_SELECTOR, "section canvas"))
        self.assertEqual(self.browser.find_elements(By.CSS_SELECTOR, "main svg"), [])
        with self.assertRaises(NoAlertPresentException):
            self.browser.switch_to.alert.text

    def test_form_from_another_site_is_refused(self):
        self.log_in("carla", "senha da carla")
        target = self.site.base + "/sair"

        class Elsewhere(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html")
                self.end_headers()
                self.wfile.write(f'<form method="post" action="{target}"><input name="csrf" '
                                 f'value="x"><button id="b">ir</button></form>'.encode())

            def log_message(self, *arguments):
                pass

        other = http.server.HTTPServer(("127.0.0.1", 0), Elsewhere)
        threading.Thread(target=other.serve_forever, daemon=True).start()
        try:
            self.browser.get(f"http://127.0.0.1:{other.server_port}/")
            self.browser.find_element(By.ID, "b").click()
            WebDriverWait(self.browser, PAGE_WAIT).until(
                lambda browser: "Pedido recusado" in browser.page_source)
        finally:
            other.shutdown()
            other.server_close()
        # Still logged in: the forged form ended nothing.
        self.browser.get(self.site.base + "/chamadas?" + PERIOD)
        self.assertEqual(len(self.column("Ramal")), 3)

    def test_audit_keeps_the_session_and_notices_a_change(self):
        self.log_in("carla", "senha da carla")
        self.browser.get(self.site.base + "/chamadas?" + PERIOD + "&setor=Finan%C3%A7as")
        self.browser.find_element(By.CSS_SELECTOR, "nav form button").click()
        WebDriverWait(self.browser, PAGE_WAIT).until(lambda browser: "/entrar" in browser.current_url)
        self.log_in("ana", "senha da ana")
        self.browser.get(self.site.base + "/auditoria")
        rows = [tr.text for tr in self.browser.find_elements(By.CSS_SELECTOR, "tbody tr")]
        carla = [row for row in rows if " carla " in row]
        self.assertTrue(any("entrada escopo=setores=Vendas" in row for row in carla))
        self.assertTrue(any("setor=Finanças" in row and "linhas=0" in row for row in carla))
        self.assertTrue(any(" saida" in row for row in carla))
        self.assertIn("inteira", self.browser.page_source)

        self.assertEqual(subprocess.run([PROGRAM, "--config", self.site.config,
                                         "--verify-audit"], capture_output=True).returncode, 0)
        # Someone with the database's own password rewrites history.
        if POSTGRES:
            self.site.sql("ALTER TABLE Auditoria DISABLE TRIGGER USER; "
                          "UPDATE Auditoria SET Login = 'outra' WHERE Login = 'carla'; "
                          "ALTER TABLE Auditoria ENABLE TRIGGER USER")
        else:
            self.site.sql("DROP TRIGGER Auditoria_Fixa_UPDATE; "
                          "UPDATE Auditoria SET Login = 'outra' WHERE Login = 'carla'")
        verified = subprocess.run([PROGRAM, "--config", self.site.config, "--verify-audit"],
                                  capture_output=True, text=True)
        self.assertEqual(verified.returncode, 1)
        self.assertRegex(verified.stdout + verified.stderr, r"\d")
        self.browser.get(self.site.base + "/auditoria")
        self.assertIn("quebrada", self.browser.page_source)

    def send_code(self, code):
        field = self.browser.find_element(By.NAME, "codigo")
        field.clear()
        field.send_keys(code)
        field.submit()

    def log_in_with_password_only(self, login, password):
        """Up to the second step, which the page for the code then asks for."""
        self.browser.delete_all_cookies()
        self.browser.get(self.site.base + "/entrar")
        self.browser.find_element(By.NAME, "login").send_keys(login)
        self.browser.find_element(By.NAME, "senha").send_keys(password)
        self.browser.find_element(By.CSS_SELECTOR, "form.entrar button").click()
        WebDriverWait(self.browser, PAGE_WAIT).until(
            lambda browser: browser.current_url.endswith("/entrar/codigo"))

    def test_two_factor_enrolment_and_login(self):
        self.site.run("--web-user", "add", "bruno", "--papel", "usuario", "--ramal", "2002",
                      stdin="senha do bruno\n")
        self.log_in("bruno", "senha do bruno")
        self.browser.get(self.site.base + "/segundo-fator")
        # The phone reads the key from the QR code; the link carries the same URI.
        self.assertTrue(self.browser.find_element(By.CSS_SELECTOR, "svg.qr").is_displayed())
        uri = self.browser.find_element(By.ID, "totp-uri").get_attribute("href")
        self.assertTrue(uri.startswith("otpauth://totp/Bilhetador:bruno?"))
        secret = urllib.parse.parse_qs(urllib.parse.urlparse(uri).query)["secret"][0]
        self.assertEqual(self.browser.find_element(By.ID, "totp-segredo").text.replace(" ", ""),
                         secret)
        shots = os.environ.get("BILHETADOR_SCREENSHOTS")
        if shots:
            self.browser.save_screenshot(os.path.join(shots, "totp-ativar.png"))
        enrolled = totp_step()
        self.send_code(totp_code(secret, enrolled))
        WebDriverWait(self.browser, PAGE_WAIT).until(
            lambda browser: browser.find_elements(By.ID, "codigos-recuperacao"))
        codes = [li.text for li in self.browser.find_elements(By.CSS_SELECTOR,
                                                              "#codigos-recuperacao li")]
        self.assertEqual(len(codes), 10)
        if shots:
            self.browser.save_screenshot(os.path.join(shots, "totp-recuperacao.png"))

        # The password alone opens nothing; the app's next code does, once.
        self.log_in_with_password_only("bruno", "senha do bruno")
        self.browser.get(self.site.base + "/chamadas?" + PERIOD)
        self.assertTrue(self.browser.current_url.endswith("/entrar"))
        self.log_in_with_password_only("bruno", "senha do bruno")
        if shots:
            self.browser.save_screenshot(os.path.join(shots, "totp-codigo.png"))
        code = totp_code(secret, max(enrolled + 1, totp_step()))
        self.send_code(code)
        WebDriverWait(self.browser, PAGE_WAIT).until(
            lambda browser: "/entrar" not in browser.current_url)
        self.assertEqual(self.browser.find_element(By.ID, "quem").text, "bruno")
        self.browser.get(self.site.base + "/chamadas?" + PERIOD)
        self.assertEqual(set(self.column("Ramal")), {"2002"})

        self.log_in_with_password_only("bruno", "senha do bruno")
        self.send_code(code)
        WebDriverWait(self.browser, PAGE_WAIT).until(
            lambda browser: "já foi usado" in browser.page_source)
        # Without the phone, a recovery code, typed as it comes, lets in once.
        self.send_code(codes[0])
        WebDriverWait(self.browser, PAGE_WAIT).until(
            lambda browser: browser.find_elements(By.ID, "recuperacao-usada"))
        self.assertIn("Restam 9", self.browser.find_element(By.ID, "recuperacao-usada").text)
        self.browser.get(self.site.base + "/segundo-fator")
        self.assertIn("Restam 9 códigos", self.browser.find_element(By.ID, "totp-estado").text)
        self.log_in_with_password_only("bruno", "senha do bruno")
        self.send_code(codes[0])
        WebDriverWait(self.browser, PAGE_WAIT).until(
            lambda browser: "Código errado" in browser.page_source)

        # A lost phone: the operator switches it off, and the password alone lets in again.
        self.site.run("--web-user", "totp", "bruno", "--desligar")
        self.log_in("bruno", "senha do bruno")

    def test_pages_at_phone_width_with_the_menu_open(self):
        """Every page, the login's and a missing one's too, at a phone's 390 px: nothing wider
        than the screen, and with the folded menu opened "Sair" still in view."""
        shots = os.environ.get("BILHETADOR_SCREENSHOTS")
        prefix = os.environ.get("BILHETADOR_SCREENSHOT_PREFIX", "")
        pages = ["/?" + PERIOD, "/chamadas?" + PERIOD, "/custos?" + PERIOD, "/auditoria",
                 "/estacoes", "/nao-existe"]
        sizes = [(390, 844), (1366, 900)]
        self.log_in("ana", "senha da ana")
        try:
            for (width, height), page in [(size, page) for size in sizes for page in pages]:
                with self.subTest(width=width, page=page):
                    self.browser.set_window_size(width, height)
                    self.browser.get(self.site.base + page)
                    self.assert_fits(width)
                    if width < 768:
                        self.browser.find_element(By.CSS_SELECTOR, "nav .navbar-toggler").click()
                        WebDriverWait(self.browser, PAGE_WAIT).until(
                            lambda browser: browser.find_element(
                                By.LINK_TEXT, "Chamadas").is_displayed()
                            and not browser.find_elements(By.CSS_SELECTOR, "nav .collapsing"))
                        self.assert_fits(width)
                    way_out = self.browser.find_element(By.XPATH, "//nav//button[text()='Sair']")
                    self.assertTrue(way_out.is_displayed())
                    box = self.browser.execute_script(
                        "return arguments[0].getBoundingClientRect()", way_out)
                    self.assertGreaterEqual(box["left"], 0)
                    self.assertLessEqual(box["right"],
                                         self.browser.execute_script("return window.innerWidth"))
                    self.assertLessEqual(box["bottom"],
                                         self.browser.execute_script("return window.innerHeight"))
                    if shots:
                        name = page.split("?")[0].strip("/") or "painel"
                        self.browser.save_screenshot(
                            os.path.join(shots, f"{prefix}{width}-{name}.png"))
            self.browser.delete_all_cookies()
            for width, height in sizes:
                with self.subTest(width=width, page="/entrar"):
                    self.browser.set_window_size(width, height)
                    self.browser.get(self.site.base + "/entrar")
                    self.assert_fits(width)
                    if shots:
                        self.browser.save_screenshot(
                            os.path.join(shots, f"{prefix}{width}-entrar.png"))
        finally:
            self.browser.set_window_size(1400, 1000)

    def assert_fits(self, width):
        """The page scrolls up and down only."""
        inner = self.browser.execute_script("return window.innerWidth")
        self.assertLessEqual(inner, width)
        self.assertLessEqual(
            self.browser.execute_script("return document.documentElement.scrollWidth"), inner)

# Bruno manages Vendas (and is a user too: the highest role wins); Gil manages Finanças; Dora
# is in the directory and in none of the portal's groups.
DIRECTORY = """dn: dc=empresa,dc=br
objectClass: dcObject
objectClass: organization
o: Empresa
dc: empresa

dn: ou=pessoas,dc=empresa,dc=br
objectClass: organizationalUnit
ou: pessoas

dn: ou=grupos,dc=empresa,dc=br
objectClass: organizationalUnit
ou: grupos

dn: ou=setores,ou=grupos,dc=empresa,dc=br
objectClass: organizationalUnit
ou: setores

dn: uid=bruno,ou=pessoas,dc=empresa,dc=br
objectClass: inetOrgPerson
uid: bruno
cn: Bruno Reis
sn: Reis
userPassword: senha do bruno

dn: uid=gil,ou=pessoas,dc=empresa,dc=br
objectClass: inetOrgPerson
uid: gil
cn: Gil Souza
sn: Souza
userPassword: senha do gil

dn: uid=dora,ou=pessoas,dc=empresa,dc=br
objectClass: inetOrgPerson
uid: dora
cn: Dora Melo
sn: Melo
userPassword: senha da dora

dn: cn=gestores,ou=grupos,dc=empresa,dc=br
objectClass: groupOfNames
cn: gestores
member: uid=bruno,ou=pessoas,dc=empresa,dc=br
member: uid=gil,ou=pessoas,dc=empresa,dc=br

dn: cn=usuarios,ou=grupos,dc=empresa,dc=br
objectClass: groupOfNames
cn: usuarios
member: uid=bruno,ou=pessoas,dc=empresa,dc=br

dn: cn=Vendas,ou=setores,ou=grupos,dc=empresa,dc=br
objectClass: groupOfNames
cn: Vendas
member: uid=bruno,ou=pessoas,dc=empresa,dc=br

dn: cn=Finanças,ou=setores,ou=grupos,dc=empresa,dc=br
objectClass: groupOfNames
cn: Finanças
member: uid=gil,ou=pessoas,dc=empresa,dc=br
"""


class DirectoryLoginInTheBrowser(unittest.TestCase):
    """People who are not portal users log in with the directory's password over TLS, its
    certificate verified against ldapCaFile; their group gives the role and the departments."""

    @classmethod
    def setUpClass(cls):
        if not slapd_program():
            raise unittest.SkipTest("slapd não está instalado (apt-get install slapd): sem "
                                    "diretório para testar")
        cls.slapd = Slapd()
        # Class cleanups run even when the setup fails half-way.
        cls.addClassCleanup(cls.slapd.stop)
        cls.slapd.start(DIRECTORY)
        groups = "ou=grupos,dc=empresa,dc=br"
        cls.site = Site(f"ldapUrl={cls.slapd.tls_url}\n"
                        f"ldapCaFile={cls.slapd.path('ca.pem')}\n"
                        "ldapBindDn=uid={login},ou=pessoas,dc=empresa,dc=br\n"
                        f"ldapManagerGroup=cn=gestores,{groups}\n"
                        f"ldapUserGroup=cn=usuarios,{groups}\n"
                        f"ldapDepartmentBase=ou=setores,{groups}\n"
                        "ldapTimeoutSeconds=30\n")
        cls.addClassCleanup(cls.site.close)
        cls.browser = chromium()
        cls.addClassCleanup(cls.browser.quit)

    def submit_login(self, login, password):
        self.browser.delete_all_cookies()
        self.browser.get(self.site.base + "/entrar")
        self.browser.find_element(By.NAME, "login").send_keys(login)
        self.browser.find_element(By.NAME, "senha").send_keys(password)
        self.browser.find_element(By.CSS_SELECTOR, "form.entrar button").click()

    def test_role_and_departments_come_from_the_groups(self):
        self.submit_login("bruno", "senha do bruno")
        WebDriverWait(self.browser, PAGE_WAIT).until(
            lambda browser: "/entrar" not in browser.current_url)
        self.assertEqual(self.browser.find_element(By.ID, "quem").text, "Bruno Reis")
        self.browser.get(self.site.base + "/?" + PERIOD)
        WebDriverWait(self.browser, PAGE_WAIT).until(
            lambda browser: browser.find_elements(By.CSS_SELECTOR, "section canvas"))
        self.assertIn("3", self.browser.find_element(By.ID, "totais").text)
        self.assertNotIn("Finanças", self.browser.find_element(By.TAG_NAME, "main").text)
        shots = os.environ.get("BILHETADOR_SCREENSHOTS")
        if shots:
            prefix = os.environ.get("BILHETADOR_SCREENSHOT_PREFIX", "")
            self.browser.save_screenshot(os.path.join(shots, f"{prefix}diretorio-painel.png"))
        # A manager of Vendas only, whatever the URL asks for.
        for asked in ["", "&setor=Finan%C3%A7as", "&ramal=3001"]:
            with self.subTest(asked=asked):
                self.browser.get(self.site.base + "/chamadas?" + PERIOD + asked)
                self.assertEqual(set(shown_column(self.browser, "Setor")) - {"Vendas"}, set())
                self.assertNotIn("3001", shown_column(self.browser, "Ramal"))
        self.browser.get(self.site.base + "/chamadas?" + PERIOD)
        self.assertEqual(sorted(shown_column(self.browser, "Ramal")), ["2001", "2001", "2002"])
        self.browser.get(self.site.base + "/auditoria")
        self.assertIn("Só administradores", self.browser.page_source)

        # The right password of someone the portal gives no role opens nothing.
        self.submit_login("dora", "senha da dora")
        WebDriverWait(self.browser, PAGE_WAIT).until(
            lambda browser: "Login ou senha errados." in browser.page_source)
        self.assertTrue(self.browser.current_url.endswith("/entrar"))
        self.assertNotIn("bilhetador_sessao", {c["name"] for c in self.browser.get_cookies()})
        self.browser.get(self.site.base + "/chamadas?" + PERIOD)
        self.assertTrue(self.browser.current_url.endswith("/entrar"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
