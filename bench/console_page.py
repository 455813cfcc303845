#!/usr/bin/python3
"""Benchmark of the browser console's import page, in a real browser (Debian's chromium):
how long the import preview of 20,000 rows takes until it is ready (rows, totals and
chart drawn), from the start of the page's load, on loopback; and the browser's memory
(JavaScript heap and DOM nodes) with 20,000 and 200,000 rows, which the virtual rows of
the table keep bounded in the DOM.

Run by hand: /usr/bin/python3 bench/console_page.py --orvpains build/bin/orvpains [--runs 5]

The database: the demo database with --employees N, whose latest period then gets copies
of its item records (new GUIDs, the same accounts and items) until the import of type 3
has the rows asked for.
"""
import argparse
import json
import os
import shutil
import signal
import sqlite3
import statistics
import subprocess
import tempfile
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.support.ui import WebDriverWait


def build_database(orvpains, env, path, employees, rows):
    subprocess.run([orvpains, "demo-db", "--path", path, "--employees", str(employees)],
                   env=env, check=True, stdout=subprocess.DEVNULL)
    db = sqlite3.connect(path)
    year, period, guid = db.execute(
        "select p.FYear, p.FPeriod, p.GUID from hr_ins_period p where exists (select 1 from "
        "HR_INS_ItemMonthRec r where r.PeriodGUID = p.GUID) order by p.FYear desc, p.FPeriod desc").fetchone()
    def count():
        return db.execute(
            "select count(*) from HR_INS_ItemMonthRec am join hr_ins_account a on am.AccountGUID = a.GUID "
            "join hr_ins_entity e on a.EntityGUID = e.GUID and e.Type = 1 "
            "join t_PA_Personal r on e.GUID = r.FHrID where am.PeriodGUID = ?", (guid,)).fetchone()[0]
    have = count()
    base = have
    while have < rows:
        take = min(base, rows - have)
        db.execute(
            "insert into HR_INS_ItemMonthRec (GUID, PeriodGUID, AccountGUID, ItemGUID, Income, Outcome) "
            "select upper(hex(randomblob(16))), PeriodGUID, AccountGUID, ItemGUID, Income, Outcome "
            "from HR_INS_ItemMonthRec where PeriodGUID = ? limit ?", (guid, take))
        have = count()
    db.commit()
    db.close()
    return str(year), str(period), have


def browser(root):
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for a in ("--headless=new", "--disable-gpu", "--no-first-run", "--disable-background-networking",
              "--disable-component-update", "--disable-sync", "--disable-dev-shm-usage",
              "--window-size=1280,800", "--enable-precise-memory-info", "--js-flags=--expose-gc",
              "--user-data-dir=" + tempfile.mkdtemp(prefix="profile-", dir=root)):
        options.add_argument(a)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    return webdriver.Chrome(service=Service(executable_path="/usr/bin/chromedriver"), options=options)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--orvpains", required=True)
    parser.add_argument("--runs", type=int, default=5)
    args = parser.parse_args()
    root = tempfile.mkdtemp(prefix="orv-console-bench-")
    env = dict(os.environ, XDG_CONFIG_HOME=root + "/config", XDG_DATA_HOME=root + "/data",
               ORVPAINS_REGISTRY=root + "/registry", HOME=root)
    env.pop("DISPLAY", None)
    results = {"cores": os.cpu_count()}
    try:
        for rows in (20000, 200000):
            path = os.path.join(root, "bench-%d.db" % rows)
            year, period, have = build_database(args.orvpains, env, path, 400, rows)
            dsn = ("ConnectString={Driver=SQLite3;Database=%s};DBMS Name=SQLite;DBMS Version=3;"
                   "Language=EN;UserName=demo;UserID=1;IP=127.0.0.1;MachineName=localhost" % path)
            server = subprocess.Popen([args.orvpains, "--dsn", dsn, "console", "--no-open"], env=env,
                                      stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
            url = ""
            while not url.startswith("http://"):  # after the server's "serving on" line
                url = server.stdout.readline().strip()
            base = url.split("/#")[0]
            driver = browser(root)
            try:
                driver.execute_cdp_cmd("Performance.enable", {})
                driver.get(url)
                WebDriverWait(driver, 300).until(lambda d: d.execute_script("return document.body.dataset.ready") == "import")
                page = "%s/import?type=3&year=%s&period=%s" % (base, year, period)
                times = []
                for _ in range(args.runs):
                    driver.get(page)
                    WebDriverWait(driver, 300).until(
                        lambda d: d.execute_script("return document.body.dataset.ready") == "import")
                    times.append(float(driver.execute_script("return document.body.dataset.readyAt")))
                shown = driver.execute_script("return document.getElementById('row-total').dataset.count")
                driver.execute_script("window.gc && window.gc()")
                metrics = {m["name"]: m["value"] for m in driver.execute_cdp_cmd("Performance.getMetrics", {})["metrics"]}
                token = driver.execute_script("return sessionStorage.getItem('orvpains.token')")
                req = urllib.request.Request("%s/console/api/import?type=3&year=%s&period=%s" % (base, year, period),
                                             headers={"Authorization": "Bearer " + token})
                start = time.perf_counter()
                body = urllib.request.urlopen(req).read()
                api = time.perf_counter() - start
                results[str(rows)] = {
                    "rows": int(shown), "runs_ms": [round(t) for t in times],
                    "ready_ms_median": round(statistics.median(times)),
                    "api_ms": round(api * 1000), "api_bytes": len(body),
                    "js_heap_mb": round(metrics["JSHeapUsedSize"] / 2**20, 1),
                    "dom_nodes": int(metrics["Nodes"]),
                }
            finally:
                driver.quit()
                server.send_signal(signal.SIGTERM)
                server.wait(30)
            print(json.dumps({k: v for k, v in results.items() if k in ("cores", str(rows))}), flush=True)
    finally:
        shutil.rmtree(root, ignore_errors=True)
    print(json.dumps(results, indent=2))


if __name__ == "__main__":
    main()
