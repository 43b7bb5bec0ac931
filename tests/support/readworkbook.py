#!/usr/bin/python3
"""Reads an .xlsx back as the tests compare it: each cell typed, with its number format.

Prints JSON: {"frozen": "A2", "rows": [[cell, ...], ...]} where a cell is null or
[kind, value, number_format]; kind is "n" (number), "d" (date), "t" (time of day),
"td" (duration, value in seconds), "s" (text) or "f" (formula, value its text), and a
formula's cached value comes as a fourth item (a duration's in days, as Excel keeps it).
"""
import datetime
import json
import sys

import openpyxl


def cell_of(cell, cached):
    value = cell.value
    if value is None:
        return None
    fmt = cell.number_format
    if cell.data_type == "f":
        total = cached.value
        if isinstance(total, datetime.timedelta):
            total = total.total_seconds() / 86400
        return ["f", value, fmt, total]
    if isinstance(value, datetime.timedelta):
        return ["td", value.total_seconds(), fmt]
    if isinstance(value, datetime.datetime):
        return ["d", value.strftime("%Y-%m-%d"), fmt]
    if isinstance(value, datetime.time):
        return ["t", value.strftime("%H:%M:%S"), fmt]
    if isinstance(value, (int, float)):
        return ["n", value, fmt]
    return ["s", value, fmt]


def main():
    path = sys.argv[1]
    sheet = openpyxl.load_workbook(path).active
    values = openpyxl.load_workbook(path, data_only=True).active
    rows = []
    for row, cached in zip(sheet.iter_rows(), values.iter_rows()):
        rows.append([cell_of(c, v) for c, v in zip(row, cached)])
    json.dump({"frozen": sheet.freeze_panes, "rows": rows}, sys.stdout)


main()
