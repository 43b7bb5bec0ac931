"""Debian's slapd in a folder of its own, on free ports of 127.0.0.1: ldaps:// on one, ldap://
(for StartTLS) on the other, with a certificate from a certificate authority made here, and the
entries given loaded before it starts. The suffix is dc=empresa,dc=br; slapd stops with stop()."""

import os
import shutil
import socket
import subprocess
import tempfile
import time


def slapd_program():
    """Where slapd is, or None when it is not installed."""
    return shutil.which("slapd", path="/usr/sbin:" + os.environ.get("PATH", ""))


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def accepts(port):
    try:
        with socket.create_connection(("127.0.0.1", port), timeout=1):
            return True
    except OSError:
        return False


class Slapd:
    def __init__(self):
        self.folder = tempfile.TemporaryDirectory()
        self.process = None
        self.tls_port = 0
        self.plain_port = 0

    def path(self, name):
        return os.path.join(self.folder.name, name)

    @property
    def tls_url(self):
        return f"ldaps://127.0.0.1:{self.tls_port}"

    @property
    def plain_url(self):
        return f"ldap://127.0.0.1:{self.plain_port}"

    def start(self, ldif):
        """Runs it, or raises RuntimeError saying why not."""
        key = ["-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes"]
        self.run("openssl", "req", "-x509", *key, "-days", "2", "-subj", "/CN=Autoridade de teste",
                 "-keyout", self.path("ca.key"), "-out", self.path("ca.pem"))
        self.run("openssl", "req", "-new", *key, "-subj", "/CN=127.0.0.1",
                 "-addext", "subjectAltName=IP:127.0.0.1",
                 "-keyout", self.path("server.key"), "-out", self.path("server.csr"))
        self.run("openssl", "x509", "-req", "-in", self.path("server.csr"),
                 "-CA", self.path("ca.pem"), "-CAkey", self.path("ca.key"), "-CAcreateserial",
                 "-days", "2", "-copy_extensions", "copy", "-out", self.path("server.pem"))
        os.mkdir(self.path("db"))
        folder = self.folder.name
        with open(self.path("slapd.conf"), "w", encoding="utf-8") as config:
            config.write("include /etc/ldap/schema/core.schema\n"
                         "include /etc/ldap/schema/cosine.schema\n"
                         "include /etc/ldap/schema/inetorgperson.schema\n"
                         "modulepath /usr/lib/ldap\nmoduleload back_mdb\n"
                         f"pidfile {folder}/slapd.pid\n"
                         f"TLSCACertificateFile {folder}/ca.pem\n"
                         f"TLSCertificateFile {folder}/server.pem\n"
                         f"TLSCertificateKeyFile {folder}/server.key\n"
                         "database mdb\nmaxsize 10485760\n"
                         "suffix \"dc=empresa,dc=br\"\n"
                         "rootdn \"cn=raiz,dc=empresa,dc=br\"\n"
                         f"directory {folder}/db\n"
                         "access to attrs=userPassword by self write by anonymous auth "
                         "by * none\n"
                         "access to * by users read by * none\n")
        with open(self.path("entries.ldif"), "w", encoding="utf-8") as entries:
            entries.write(ldif)
        slapadd = shutil.which("slapadd", path="/usr/sbin:" + os.environ.get("PATH", ""))
        self.run(slapadd, "-f", self.path("slapd.conf"), "-l", self.path("entries.ldif"))
        # A free port may be taken by another test between the probe and slapd: slapd then
        # stops at once, and is started again on other ports.
        for _ in range(3):
            self.tls_port = free_port()
            self.plain_port = free_port()
            # What it says goes to a file: a pipe nobody reads could fill and stop it.
            self.log = open(self.path("slapd.log"), "wb")
            self.process = subprocess.Popen(
                [slapd_program(), "-d", "0", "-f", self.path("slapd.conf"), "-h",
                 f"ldaps://127.0.0.1:{self.tls_port}/ ldap://127.0.0.1:{self.plain_port}/"],
                stdout=self.log, stderr=subprocess.STDOUT)
            # Ready when both ports take a connection.
            within = time.monotonic() + 60
            while time.monotonic() < within and self.process.poll() is None:
                if accepts(self.tls_port) and accepts(self.plain_port):
                    return
                time.sleep(0.1)
            if self.process.poll() is None:
                raise RuntimeError("slapd não abriu as portas: " + self.said())
            self.log.close()
        raise RuntimeError("slapd parou: " + self.said())

    def said(self):
        with open(self.path("slapd.log"), encoding="utf-8", errors="replace") as log:
            return log.read()

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if self.process:
            self.log.close()
        self.folder.cleanup()

    @staticmethod
    def run(program, *arguments):
        done = subprocess.run([program, *arguments], stdout=subprocess.PIPE,
                              stderr=subprocess.STDOUT, timeout=60)
        if done.returncode != 0:
            raise RuntimeError(" ".join([program, *arguments]) + "\n" +
                               done.stdout.decode(errors="replace"))
