#!/usr/bin/python3
"""The browser console, driven in a real browser (Debian's chromium through chromedriver)
against a real `orvpains console` (and `orvpains serve`) on a demo database made here.

Every page the tests look at is saved as a screenshot in the build folder
(tests/console/screenshots/). What the pages show is checked against what the command
line shows for the same database: `orvpains import`, `schemes` and `sql`.

Usage: console_test.py --orvpains BUILD/bin/orvpains --out DIR [--only local|serve]
Exit code 77 (a skip for CTest) when the browser or its driver is not installed.
"""
import argparse
import csv
import decimal
import io
import json
import os
import shutil
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time
import unittest
import urllib.request

SKIP = 77
try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import Select, WebDriverWait
except ImportError:  # pragma: no cover - reported as a skip
    webdriver = None

ARGS = None
WAIT = 60  # seconds a page may take before a test gives up (a hang, not a speed check)


def chromium_path():
    for p in ("/usr/bin/chromium", "/usr/bin/chromium-browser"):
        if os.path.exists(p):
            return p
    return None


class Env:
    """The per-user folders of the runs, the demo database and the processes started."""

    def __init__(self, root):
        self.root = root
        self.env = dict(os.environ)
        self.env.update({
            "XDG_CONFIG_HOME": os.path.join(root, "config"),
            "XDG_DATA_HOME": os.path.join(root, "data"),
            "ORVPAINS_REGISTRY": os.path.join(root, "registry"),
            "HOME": root,
        })
        for k in ("DISPLAY", "WAYLAND_DISPLAY", "ORVPAINS_DSN", "PAGER"):
            self.env.pop(k, None)
        self.db = os.path.join(root, "console.db")
        self.dsn = ("ConnectString={Driver=SQLite3;Database=%s};DBMS Name=SQLite;DBMS Version=3;"
                    "Language=CHS;UserName=demo;UserID=1;IP=127.0.0.1;MachineName=localhost" % self.db)
        self.processes = []

    def run(self, *args, check=True):
        p = subprocess.run([ARGS.orvpains, "--dsn", self.dsn, *args], env=self.env,
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        if check and p.returncode != 0:
            raise AssertionError("orvpains %s failed (%d): %s" % (" ".join(args), p.returncode,
                                                                  p.stderr.decode(errors="replace")))
        return p

    def start(self, args, ready_line):
        """Starts orvpains with `args`; returns the first stdout line for which
        ready_line(line) holds."""
        p = subprocess.Popen([ARGS.orvpains, *args], env=self.env, stdout=subprocess.PIPE,
                             stderr=open(os.path.join(self.root, "server.err"), "ab"), text=True)
        self.processes.append(p)
        for line in p.stdout:
            if ready_line(line):
                return p, line.strip()
        with open(os.path.join(self.root, "server.err"), errors="replace") as f:
            raise AssertionError("orvpains %s ended before it was ready: %s" % (" ".join(args), f.read()[-2000:]))

    def stop(self):
        for p in self.processes:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
                try:
                    p.wait(30)
                except subprocess.TimeoutExpired:
                    p.kill()


def make_browser(root):
    options = webdriver.ChromeOptions()
    options.binary_location = chromium_path()
    for a in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
              "--window-size=1280,800", "--lang=en-US",
              "--user-data-dir=" + tempfile.mkdtemp(prefix="profile-", dir=root)):
        options.add_argument(a)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.add_experimental_option("prefs", {"intl.accept_languages": "en-US,en"})
    service = Service(executable_path=shutil.which("chromedriver") or "/usr/bin/chromedriver",
                      log_path=os.path.join(root, "chromedriver.log"))
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_page_load_timeout(WAIT)
    return driver


def csv_rows(data):
    return list(csv.reader(io.StringIO(data.decode("utf-8"), newline="")))


def sums(rows, key):
    """Income, outcome and difference per key, from CSV records with a header."""
    head = rows[0]
    i, o, d = head.index("fIncome"), head.index("fOutcome"), head.index("fInOut")
    out = {}
    for r in rows[1:]:
        g = out.setdefault(key(head, r), [decimal.Decimal(0)] * 3)
        for n, c in enumerate((i, o, d)):
            g[n] += decimal.Decimal(r[c])
    return {k: ["%.2f" % v.quantize(decimal.Decimal("0.01")) for v in g] for k, g in out.items()}


class ConsoleCase(unittest.TestCase):
    env = None
    driver = None

    def shot(self, name):
        folder = os.path.join(ARGS.out, "screenshots")
        os.makedirs(folder, exist_ok=True)
        self.driver.save_screenshot(os.path.join(folder, name + ".png"))

    def wait_ready(self, page):
        try:
            WebDriverWait(self.driver, WAIT).until(
                lambda d: d.execute_script("return document.body.dataset.ready") == page)
        except TimeoutException:
            self.shot("timeout-" + page)
            raise AssertionError("the %s page did not become ready; it shows: %s" % (
                page, self.driver.find_element(By.TAG_NAME, "main").text[:500]))

    def open(self, path, page):
        self.driver.execute_script("document.body.dataset.ready = ''")
        self.driver.get(self.base + path)
        self.wait_ready(page)

    def set_language(self, code):
        sel = Select(self.driver.find_element(By.ID, "lang-select"))
        if sel.first_selected_option.get_attribute("value") != code:
            self.driver.execute_script("document.body.dataset.ready = ''")
            sel.select_by_value(code)

    def page_totals(self, table_id):
        out = {}
        for tr in self.driver.find_elements(By.CSS_SELECTOR, "#%s tbody tr" % table_id):
            out[tr.get_attribute("data-group")] = [
                tr.find_element(By.CSS_SELECTOR, 'td[data-col="%s"]' % c).text
                for c in ("income", "outcome", "inout")]
        return out


class LocalConsoleTest(ConsoleCase):
    """`orvpains console` on loopback, signed in by the link it prints."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="orv-console-")
        cls.env = Env(cls.root)
        cls.env.run("demo-db", "--path", cls.env.db, "--employees", "30")
        cls.process, cls.url = cls.env.start(
            ["--dsn", cls.env.dsn, "console", "--no-open"],
            lambda line: line.startswith("http://"))
        cls.base = cls.url.split("/#")[0]
        cls.driver = make_browser(cls.root)
        cls.driver.execute_cdp_cmd("Browser.setDownloadBehavior", {
            "behavior": "allow", "downloadPath": os.path.join(cls.root, "downloads")})
        cls.driver.get(cls.url)
        # The first page: the import preview of type 1 for the latest period with amounts.
        WebDriverWait(cls.driver, WAIT).until(
            lambda d: d.execute_script("return document.body.dataset.ready") in ("import", "signin", "error"))

    @classmethod
    def tearDownClass(cls):
        if cls.driver:
            cls.driver.quit()
        cls.env.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def latest(self):
        years = csv_rows(self.env.run("--format", "csv", "lists", "years").stdout)
        return years[-1][0], "12"

    def test_01_signed_in_by_the_printed_link_on_the_latest_period(self):
        self.wait_ready("import")
        self.shot("local-first-page")
        year, period = self.latest()
        self.assertIn("/import?type=1&year=%s&period=%s" % (year, period), self.driver.current_url)
        self.assertNotIn("token", self.driver.current_url)
        self.assertEqual(self.driver.execute_script("return document.body.dataset.ready"), "import")

    def test_02_each_import_type_matches_the_command_line(self):
        year, period = self.latest()
        for import_type in ("1", "2", "3"):
            self.open("/import?type=%s&year=%s&period=%s" % (import_type, year, period), "import")
            self.shot("local-import-type-%s" % import_type)
            rows = csv_rows(self.env.run("--format", "csv", "import", "--type", import_type,
                                         "--year", year, "--period", period).stdout)
            self.assertGreater(len(rows), 1)
            self.assertEqual(int(self.driver.find_element(By.ID, "row-total").get_attribute("data-count")),
                             len(rows) - 1)
            employees = {r[rows[0].index("empID")] for r in rows[1:]}
            self.assertEqual(int(self.driver.find_element(By.ID, "employee-count").get_attribute("data-count")),
                             len(employees))
            self.assertEqual(self.page_totals("totals-all"), sums(rows, lambda h, r: "All"))
            if import_type != "1":
                by_type = sums(rows, lambda h, r: r[h.index("InsName")])
                self.assertEqual(self.page_totals("totals-type"), by_type)
            if import_type == "3":
                by_item = sums(rows, lambda h, r: "%s / %s" % (r[h.index("InsName")], r[h.index("InsItem")]))
                self.assertEqual(self.page_totals("totals-item"), by_item)
            # The grid draws only the rows in view, never all of them.
            drawn = len(self.driver.find_elements(By.CSS_SELECTOR, "#import-grid-table tbody tr[data-row]"))
            self.assertGreater(drawn, 0)
            self.assertLessEqual(drawn, min(len(rows) - 1, 80))

    def test_03_the_chart_is_drawn(self):
        year, period = self.latest()
        self.open("/import?type=2&year=%s&period=%s" % (year, period), "import")
        painted = self.driver.execute_script("""
            const c = document.getElementById('import-chart');
            const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
            let n = 0, income = 0;
            for (let i = 0; i < d.length; i += 4) {
              if (d[i + 3] > 0) n++;
              if (d[i] === 0x1f && d[i + 1] === 0x5f && d[i + 2] === 0x8b) income++;
            }
            return [c.width, c.height, n, income];""")
        self.shot("local-chart")
        width, height, pixels, income = painted
        self.assertGreater(width * height, 0)
        self.assertGreater(pixels, width * height // 100)
        self.assertGreater(income, 100, "no bar in the colour of the income")

    def test_04_the_csv_download_is_the_import_verbs_output(self):
        year, period = self.latest()
        self.open("/import?type=3&year=%s&period=%s" % (year, period), "import")
        folder = os.path.join(self.root, "downloads")
        target = os.path.join(folder, "import-3-%s-%s.csv" % (year, period))
        self.driver.find_element(By.ID, "import-download").click()
        WebDriverWait(self.driver, WAIT).until(lambda d: os.path.exists(target) and not any(
            f.endswith(".crdownload") for f in os.listdir(folder)))
        expected = self.env.run("--format", "csv", "import", "--type", "3", "--year", year,
                                "--period", period).stdout
        with open(target, "rb") as f:
            got = f.read()
        self.assertEqual(got, expected)

    def test_05_nothing_to_import_in_the_components_own_words(self):
        for code, text in (("CHS", "没有可以导入的社保数据。"), ("EN", "There is no social insurance data to import.")):
            self.open("/import?type=1&year=2001&period=1", "import")
            self.set_language(code)
            self.wait_ready("import")
            message = self.driver.find_element(By.ID, "import-message")
            self.assertEqual(message.text, text)
            self.shot("local-nothing-to-import-" + code)
        self.set_language("EN")

    def test_05b_a_failed_import_shows_the_components_report(self):
        # The account table renamed away: the component's query fails, and its report (lead
        # text, line break, the database's description) is what the page shows.
        db = sqlite3.connect(self.env.db)
        db.execute("alter table hr_ins_account rename to hr_ins_account_away")
        db.commit()
        try:
            for code in ("CHS", "EN"):
                self.open("/import?type=2&year=2026&period=12", "import")
                self.set_language(code)
                self.wait_ready("import")
                shown = self.driver.find_element(By.ID, "import-error").text
                p = self.env.run("--lang", code, "import", "--type", "2", "--year", "2026", "--period", "12",
                                 check=False)
                self.assertEqual(p.returncode, 1)
                expected = p.stderr.decode().rstrip("\n")
                self.assertTrue(expected.startswith("orvpains: "))
                self.assertEqual(shown, expected[len("orvpains: "):])
                self.shot("local-import-failed-" + code)
        finally:
            db.execute("alter table hr_ins_account_away rename to hr_ins_account")
            db.commit()
            db.close()
        self.set_language("EN")

    def test_06_a_scheme_saved_shown_and_deleted(self):
        d = self.driver
        self.open("/schemes?importType=2", "schemes")
        name = "console scheme ä"
        d.find_element(By.ID, "scheme-name").send_keys(name)
        # The form starts with the row importType = 2; one more row is added.
        d.find_element(By.ID, "scheme-add-row").click()
        keys = d.find_elements(By.CSS_SELECTOR, ".scheme-key")
        values = d.find_elements(By.CSS_SELECTOR, ".scheme-value")
        self.assertEqual(keys[0].get_attribute("value"), "importType")
        self.assertEqual(values[0].get_attribute("value"), "2")
        keys[1].send_keys("period")
        values[1].send_keys(" 11 ")
        d.execute_script("document.body.dataset.ready = ''")
        d.find_element(By.ID, "scheme-save").click()
        self.wait_ready("schemes")
        self.assertIn(name, d.find_element(By.ID, "scheme-status").text)
        # The command line reads the same record.
        listed = self.env.run("--format", "json", "schemes", "list", "--import-type", "2").stdout
        self.assertIn(name, json.loads(listed))
        shown = csv_rows(self.env.run("--format", "csv", "schemes", "show", name).stdout)
        self.assertEqual(shown, [["Key", "Value"], ["importType", "2"], ["period", " 11 "]])
        entries = [[c.text for c in tr.find_elements(By.CSS_SELECTOR, "th, td")]
                   for tr in d.find_elements(By.CSS_SELECTOR, "#scheme-entries tbody tr")]
        self.assertEqual(entries, [["importType", "2"], ["period", " 11 "]])  # the stored spaces shown
        self.shot("local-scheme-shown")
        # Deleting asks first; "Cancel" keeps the scheme.
        d.find_element(By.ID, "scheme-delete").click()
        self.assertTrue(d.find_element(By.ID, "confirm").is_displayed())
        self.shot("local-scheme-confirm")
        d.find_element(By.ID, "confirm-no").click()
        self.assertIn(name, json.loads(self.env.run("--format", "json", "schemes", "list").stdout))
        d.execute_script("document.body.dataset.ready = ''")
        d.find_element(By.ID, "scheme-delete").click()
        d.find_element(By.ID, "confirm-yes").click()
        self.wait_ready("schemes")
        self.assertNotIn(name, json.loads(self.env.run("--format", "json", "schemes", "list").stdout))
        buttons = [b.text for b in d.find_elements(By.CSS_SELECTOR, "#scheme-list button")]
        self.assertNotIn(name, buttons)
        self.shot("local-scheme-deleted")

    def test_07_a_statement_shown_and_run(self):
        d = self.driver
        self.open("/statements?builder=pay-emp&class=1&filter=0&limit=5", "statements")
        expected = self.env.run("--lang", "EN", "sql", "pay-emp", "--class", "1").stdout.decode()
        text = lambda: d.execute_script("return document.getElementById('statement-sql').textContent")
        # Formatted: a line per clause and join, the same text but for blanks and line breaks.
        shown = text()
        self.assertGreater(shown.count("\n"), expected.count("\n") + 5)
        self.assertEqual("".join(shown.split()), "".join(expected.split()))
        self.assertTrue(any(line.lstrip().startswith("LEFT OUTER JOIN") for line in shown.splitlines()))
        self.shot("local-statement-shown")
        # As sent: the statement byte for byte.
        d.find_element(By.ID, "statement-as-sent").click()
        self.assertEqual(text() + "\n", expected)
        d.execute_script("document.body.dataset.ready = ''")
        d.find_element(By.ID, "statement-run").click()
        self.wait_ready("statements")
        rows = csv_rows(self.env.run("--lang", "EN", "--format", "csv", "sql", "pay-emp", "--class", "1", "--run").stdout)
        self.assertEqual(int(d.find_element(By.ID, "statement-count").get_attribute("data-total")), len(rows) - 1)
        drawn = d.find_elements(By.CSS_SELECTOR, "#statement-grid-table tbody tr[data-row]")
        self.assertEqual(len(drawn), min(5, len(rows) - 1))
        headings = [th.text for th in d.find_elements(By.CSS_SELECTOR, "#statement-grid-table thead th")]
        self.assertEqual(headings, rows[0])
        # A column hidden, and a row read vertically.
        d.find_element(By.CSS_SELECTOR, ".chooser summary").click()
        d.find_element(By.ID, "statement-grid-col-0").click()
        headings = [th.text for th in d.find_elements(By.CSS_SELECTOR, "#statement-grid-table thead th")]
        self.assertEqual(headings, rows[0][1:])
        d.find_element(By.CSS_SELECTOR, ".chooser summary").click()
        drawn = d.find_elements(By.CSS_SELECTOR, "#statement-grid-table tbody tr[data-row]")
        drawn[0].click()
        detail = d.find_element(By.ID, "row-detail")
        self.assertTrue(detail.is_displayed())
        terms = [e.text for e in detail.find_elements(By.TAG_NAME, "dt")]
        self.assertEqual(terms, rows[0])
        self.shot("local-statement-run")

    def test_08_look_up_lists(self):
        d = self.driver
        self.open("/lists?list=pay-items", "lists")
        rows = csv_rows(self.env.run("--format", "csv", "lists", "pay-items").stdout)
        self.assertEqual(int(d.find_element(By.ID, "list-grid-count").get_attribute("data-count")), len(rows) - 1)
        self.shot("local-lists")
        # 390 pixels wide: the page still fits without a page-wide scroll bar.
        d.set_window_size(390, 844)
        self.open("/import?type=3&year=2026&period=12", "import")
        overflow = d.execute_script("return document.documentElement.scrollWidth - document.documentElement.clientWidth")
        self.shot("local-phone-import")
        d.set_window_size(1280, 800)
        self.assertLessEqual(overflow, 0)

    def test_09_a_wrong_or_used_link_is_refused(self):
        d = self.driver
        for name, url in (("wrong", self.base + "/#token=" + "0" * 48), ("used", self.url)):
            d.switch_to.new_window("tab")
            d.get(url)
            self.wait_ready("signin")
            error = d.find_element(By.ID, "signin-error")
            self.assertIn("used already", error.text)
            self.assertEqual(d.execute_script("return sessionStorage.getItem('orvpains.token')"), None)
            self.shot("local-signin-refused-" + name)
            d.close()
            d.switch_to.window(d.window_handles[0])
        # Without a session the endpoints answer 401.
        req = urllib.request.Request(self.base + "/console/api/sources")
        with self.assertRaises(urllib.error.HTTPError) as e:
            urllib.request.urlopen(req)
        self.assertEqual(e.exception.code, 401)
        # A page of another site that names the console by another host name is refused,
        # even with a session.
        session = d.execute_script("return sessionStorage.getItem('orvpains.token')")
        self.assertTrue(session)
        req = urllib.request.Request(self.base + "/console/api/sources", headers={
            "Host": "evil.example:80", "Authorization": "Bearer " + session})
        with urllib.request.urlopen(urllib.request.Request(self.base + "/console/api/sources", headers={
                "Authorization": "Bearer " + session})) as ok:
            self.assertEqual(json.loads(ok.read())["sources"][0]["name"], "console.db")
        with self.assertRaises(urllib.error.HTTPError) as e:
            urllib.request.urlopen(req)
        self.assertEqual(e.exception.code, 403)


    def test_10_requests_out_of_bounds_are_refused_before_any_call(self):
        session = self.driver.execute_script("return sessionStorage.getItem('orvpains.token')")
        auth = {"Authorization": "Bearer " + session}

        def ask(path, body=None):
            req = urllib.request.Request(self.base + "/console/api/" + path, headers=dict(auth, **(
                {"Content-Type": "application/json"} if body is not None else {})),
                data=None if body is None else json.dumps(body).encode())
            try:
                with urllib.request.urlopen(req) as r:
                    return r.status, json.loads(r.read())
            except urllib.error.HTTPError as e:
                return e.code, json.loads(e.read())

        cases = [
            ("import?type=4&year=2026&period=12", None, 400, "type must be 1, 2 or 3"),
            ("import?type=1%27%20or%201=1&year=2026&period=12", None, 400, "type must be"),
            ("import?type=1&year=2026;drop&period=12", None, 400, "year must be a whole number"),
            ("import?type=1&year=2026&period=100", None, 400, "period must be"),
            ("import?type=1&year=2026&period=12&source=1", None, 400, "source must be"),
            ("list?list=t_PA_Item", None, 400, "list must be"),
            ("schemes?importType=9", None, 400, "importType must be"),
            ("statement", {"builder": "select 1", "run": True}, 400, "builder must be"),
            ("statement", {"builder": "tax-emp", "class": "1 or 1=1"}, 400, "class must be"),
            ("statement", {"builder": "tax-emp", "limit": 100000}, 400, "limit must be"),
            ("statement", {"builder": "tax-emp", "class": [1]}, 400, "class must be a text or a number"),
            ("scheme/save", {"name": "a||b", "entries": []}, 400, "must not be empty or hold"),
            ("scheme/save", {"name": "x", "entries": [["k\u0001", "v"]]}, 400, "the character 0 or 1"),
            ("scheme/save", {"name": "x", "entries": [["k", "v\u0000"]]}, 400, "the character 0 or 1"),
            ("scheme/save", {"name": "x", "entries": [[" ", "v"]]}, 400, "a key must not be empty"),
            ("scheme/save", {"name": "x", "entries": "importType=1"}, 400, "entries must be"),
            ("nothing-here", None, 404, "no such resource"),
        ]
        for path, body, status, text in cases:
            got_status, got = ask(path, body)
            self.assertEqual(got_status, status, path)
            self.assertIn(text, got["error"]["description"], path)
        # Nothing was saved by the refused requests.
        self.assertNotIn("x", json.loads(self.env.run("--format", "json", "schemes", "list").stdout))
        # A request that is fine answers.
        self.assertEqual(ask("import?type=1&year=2026&period=12")[0], 200)


class ServeConsoleTest(ConsoleCase):
    """The console of `orvpains serve`, signed in with a bearer token."""

    @classmethod
    def setUpClass(cls):
        cls.root = tempfile.mkdtemp(prefix="orv-console-serve-")
        cls.env = Env(cls.root)
        cls.env.run("demo-db", "--path", cls.env.db, "--employees", "20")
        tokens = os.path.join(cls.root, "tokens")
        out = cls.env.run("token", "add", "clerk", "--tokens", tokens, "--progid", "ORVPAIns.clsPaInfo").stdout
        cls.token = out.decode().strip().splitlines()[-1]
        cls.process, line = cls.env.start(
            ["serve", "--insecure-loopback", "--listen", "127.0.0.1:0", "--tokens", tokens,
             "--allow", "Driver=SQLite3;Database=" + cls.env.db],
            lambda line: "serving on" in line)
        cls.base = line.split("serving on ")[1]
        cls.driver = make_browser(cls.root)

    @classmethod
    def tearDownClass(cls):
        if cls.driver:
            cls.driver.quit()
        cls.env.stop()
        shutil.rmtree(cls.root, ignore_errors=True)

    def sign_in(self, token):
        d = self.driver
        d.execute_script("document.body.dataset.ready = ''")
        box = d.find_element(By.ID, "signin-token")
        box.clear()
        box.send_keys(token)
        d.find_element(By.CSS_SELECTOR, "#signin-form button[type=submit]").click()

    def test_remote_sign_in_with_a_token(self):
        d = self.driver
        self.open("/import?type=2&year=2026&period=12", "signin")
        self.sign_in("orv_" + "1" * 64)
        self.wait_ready("signin")
        self.assertTrue(d.find_element(By.ID, "signin-error").is_displayed())
        self.shot("serve-signin-refused")
        self.sign_in(self.token)
        self.wait_ready("import")
        self.shot("serve-import")
        rows = csv_rows(self.env.run("--format", "csv", "import", "--type", "2", "--year", "2026",
                                     "--period", "12").stdout)
        self.assertEqual(int(d.find_element(By.ID, "row-total").get_attribute("data-count")), len(rows) - 1)
        self.assertEqual(self.page_totals("totals-type"), sums(rows, lambda h, r: r[h.index("InsName")]))
        # The token may read but not save: the save is refused with the server's reason.
        self.open("/schemes?importType=1", "schemes")
        d.find_element(By.ID, "scheme-name").send_keys("not allowed")
        d.execute_script("document.body.dataset.ready = ''")
        d.find_element(By.ID, "scheme-save").click()
        WebDriverWait(d, WAIT).until(lambda d: d.find_elements(By.CSS_SELECTOR, "#scheme-status .error"))
        self.assertIn("may not call ORVPAIns.clsPaUpdate", d.find_element(By.ID, "scheme-status").text)
        self.shot("serve-save-refused")
        # The token stays in this tab only.
        d.switch_to.new_window("tab")
        d.get(self.base + "/import")
        self.wait_ready("signin")
        d.close()
        d.switch_to.window(d.window_handles[0])


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--orvpains", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--only", choices=("local", "serve"))
    ARGS, rest = parser.parse_known_args()
    if webdriver is None or not chromium_path() or not shutil.which("chromedriver"):
        print("SKIP: chromium, chromium-driver or python3-selenium is not installed "
              "(scripts/install-deps.sh installs them)")
        return SKIP
    cases = {"local": LocalConsoleTest, "serve": ServeConsoleTest}
    chosen = [cases[ARGS.only]] if ARGS.only else list(cases.values())
    suite = unittest.TestSuite(unittest.defaultTestLoader.loadTestsFromTestCase(c) for c in chosen)
    result = unittest.TextTestRunner(verbosity=2, stream=sys.stdout).run(suite)
    return 0 if result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
