#!/usr/bin/python3
"""Walks the real desktop program through every page, as a user would.

The built executable runs on a virtual X screen of its own and is worked only
from the outside: the AT-SPI accessibility tree tells what is on the screen,
xdotool gives the real pointer and keyboard, ImageMagick takes a screenshot of
each step. What the pages should show comes from `dbfrepair export` of the
same tables; what the program saves is read back by python3-dbfread and
mdbtools.

    walk.py --program PATH --dbfrepair PATH --samples DIR --artifacts DIR
            [--window-manager openbox|none] [--keep-artifacts]

Run it with Debian's /usr/bin/python3, for which python3-pyatspi and
python3-dbfread install. A failed walk keeps its screenshots, a dump of the
accessibility tree and the logs of every process in the artifacts folder.
"""
import argparse
import contextlib
import importlib.util
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

sys.dont_write_bytecode = True  # nothing of the walk's own lands in the source tree

import desktop
import tables
import wizard
from desktop import WalkFailure, wait_until
from wizard import PREVIEW_PAGE, SAVE_PAGE, SOURCE_PAGE, Program

NO_SCHEMA = "Table schema is not available, please select schema from another file to see file preview."
DEEP_OFFER = ("The deep scan can try to rebuild the table's layout from its records: from the field descriptors "
              "that survive, or from the records' own pattern, with the columns it guesses marked as such. Try "
              "the deep scan now?")
DEEP_NOTE = " (layout inferred by the deep scan)"
EMPTY_LIST = "No values present in the list, please try another recovery mode to get the values."
ANOTHER_COPY = "Another instance of application is already running"
CLOSE_QUESTION = "Do you want to close the application?"
STOP_QUESTION = "Are you sure to stop the running process?"

# The long table for Stop: real records up front and a zero-filled tail (the
# file is sparse: its 3.5 GB cost the disk only the records written). The
# preview reads two to three million of its rows a second here and the Stop
# steps take the walk five to ten seconds, so the run would last several
# times longer than they need, even if the preview became much faster.
LONG_TABLE_RECORDS = 120_000_000
LONG_TABLE_WRITTEN = 300_000
ROWS_COMPARED = 25


def check(condition, message):
    if not condition:
        raise WalkFailure(message)


class Walk:
    def __init__(self, session, args, fixtures, cli, workdir):
        self.session = session
        self.args = args
        self.tables = fixtures
        self.cli = cli
        self.workdir = Path(workdir)
        self.program = Program(session, args.program)
        self.step_count = 0
        self.help_texts = {}

    @contextlib.contextmanager
    def step(self, title):
        self.step_count += 1
        started = time.monotonic()
        print(f"-- {self.step_count:2d}. {title}", flush=True)
        yield
        self.session.screenshot(" ".join(title.split()[:6]))
        print(f"      done in {wizard.elapsed(started)}", flush=True)

    def run(self):
        self.start_program()
        self.second_copy_is_turned_away()
        self.keys_do_nothing_on_the_source_page()
        self.help_and_about_from_the_source_page()
        self.preview_of_the_orders()
        self.back_and_next_start_a_fresh_run()
        self.save_as_dbf_then_replace_then_save_as_mdb()
        self.home_returns_to_the_source_page()
        self.code_page_changes_the_preview()
        self.damaged_log_is_reported()
        self.donor_lends_its_layout()
        self.table_without_a_layout_and_without_a_donor()
        self.stop_a_long_preview()
        self.close_answered_no_then_yes()

    # -- the story --

    def start_program(self):
        with self.step("start the program"):
            self.program.start()
            first = wait_until("the source page or a message box", self._first_window, timeout=wizard.LONG,
                               seen=self.program.screen)
            if desktop.role(first) == "alert":
                text = wizard.Message(self.program, first).text
                raise WalkFailure(f"the program did not start its wizard but said {text!r}"
                                  + (": another copy of it runs on this machine, outside the walk"
                                     if text == ANOTHER_COPY else ""))
            source = self.program.page(SOURCE_PAGE)
            check(source.name == wizard.CAPTION, f"the source page is titled {source.name!r}")
            for role, name in [("text", "DBF file to recover"), ("push button", "Browse for the DBF file to recover"),
                               ("check box", "Load schema from another DBF file. "),
                               ("push button", "About loading a schema"),
                               ("text", "DBF file to load the schema from"),
                               ("push button", "Browse for the DBF file to load the schema from"),
                               ("push button", "Help"), ("push button", "Next"), ("push button", "Close"),
                               ("push button", "Minimize"), ("push button", "Close window")]:
                self.program.widget(source, role, name)
            box = desktop.find(source, "check box", "Load schema from another DBF file. ")
            check("checked" not in desktop.states(box), "the donor box is ticked at start")
            donor = desktop.find(source, "text", "DBF file to load the schema from")
            check(not desktop.enabled(donor), "the donor path can be typed before the box is ticked")
        with self.step("type the table path where the keyboard starts"):
            edit = desktop.find(source, "text", "DBF file to recover")
            wait_until("the source path to have the keyboard focus in the active page",
                       lambda: "focused" in desktop.states(edit) and "active" in desktop.states(source),
                       timeout=wizard.SHORT, seen=lambda: desktop.describe(source, max_depth=1))
            path = str(self.tables.orders)
            self.session.type_text(path)
            wait_until(f"the source path to read {path!r}", lambda: desktop.text_of(edit) == path,
                       timeout=wizard.SHORT, seen=lambda: repr(desktop.text_of(edit)))

    def program_on_screen(self):
        return bool(self.session.visible_windows(self.program.process.pid))

    def _first_window(self):
        for window in self.program.windows():
            if desktop.role(window) == "alert" or window.description == SOURCE_PAGE:
                return window
        return None

    def second_copy_is_turned_away(self):
        with self.step("a second copy is turned away"):
            source = self.program.page(SOURCE_PAGE)
            if self.session.window_manager:
                # Out of sight first: the second start must bring the running copy back.
                self.program.click_button(source, "Minimize")
                wait_until("the minimised source page to leave the screen", lambda: not self.program_on_screen(),
                           timeout=wizard.SHORT, seen=self.program.screen)
            second = Program(self.session, self.args.program, "second copy").start()
            second.expect_message(ANOTHER_COPY, "OK")
            status = second.wait_for_exit()
            check(status == 0, f"the second copy ended with status {status}, not 0")
            check(self.program.running(), "the first copy ended along with the second")
            source = self.program.page(SOURCE_PAGE)
            # The accessibility tree keeps a minimised page "showing": ask the X server.
            wait_until("the running copy's page to be back on screen", self.program_on_screen,
                       timeout=wizard.SHORT, seen=self.program.screen)

    def keys_do_nothing_on_the_source_page(self):
        with self.step("enter and escape on the source page"):
            source = self.program.page(SOURCE_PAGE)
            self.make_active(source, desktop.find(source, "text", "DBF file to recover"))
            self.program.focus(self.program.widget(source, "push button", "Next"))
            self.program.keys_change_nothing(source)

    def help_and_about_from_the_source_page(self):
        with self.step("help and about from the source page"):
            source = self.program.page(SOURCE_PAGE)
            self.help_texts[SOURCE_PAGE] = self.show_and_close_help(source)
        with self.step("the about box ignores enter and escape"):
            self.pick_from_help_menu(source, "About")
            about = self.about_box()
            ok = self.program.widget(about, "push button", "OK")
            wait_until("the OK button of the About box to have the keyboard focus",
                       lambda: "focused" in desktop.states(ok), timeout=wizard.SHORT,
                       seen=lambda: desktop.describe(about))
            self.session.key("Return", "KP_Enter", "Escape")
            # The pointer on OK brings its tooltip: proof that the keys before
            # have been handled, and that the box is still there to show it.
            self.hover_for_tooltip(ok, "OK")
            check(desktop.showing(about), "Enter or Escape closed the About box")
            self.program.no_message()
            self.session.key("space")
            wait_until("Space on OK to close the About box", lambda: not self._showing(about),
                       timeout=wizard.SHORT, seen=self.program.screen)
            self.program.page(SOURCE_PAGE)

    def preview_of_the_orders(self):
        path = str(self.tables.orders)
        with self.step("preview the orders table"):
            source = self.program.page(SOURCE_PAGE)
            edit = self.program.widget(source, "text", "DBF file to recover")
            check(desktop.text_of(edit) == path, f"the source path changed to {desktop.text_of(edit)!r}")
            self.program.click_button(source, "Next")
            # Its header claims 40 records and the file holds 5: a loss the report tells of.
            self.expect_completed_preview(path, warnings=True)
        with self.step("enter and escape on the preview page, and its help"):
            preview = self.program.page(PREVIEW_PAGE)
            self.make_active(preview, desktop.find(preview, "table", "Records"))
            self.program.focus(self.program.widget(preview, "push button", "Next"))
            self.program.keys_change_nothing(preview)
            text = self.show_and_close_help(preview)
            check(text != self.help_texts[SOURCE_PAGE],
                  "Help on the preview page shows the same page of the help as on the source page")

    def back_and_next_start_a_fresh_run(self):
        path = str(self.tables.orders)
        with self.step("back to the source page and next again"):
            preview = self.program.page(PREVIEW_PAGE)
            self.program.click_button(preview, "Back")
            source = self.program.page(SOURCE_PAGE)
            edit = self.program.widget(source, "text", "DBF file to recover")
            check(desktop.text_of(edit) == path, f"Back lost the table path: {desktop.text_of(edit)!r}")
            self.program.click_button(source, "Next")
            self.expect_completed_preview(path, warnings=True)

    def save_as_dbf_then_replace_then_save_as_mdb(self):
        folder = self.workdir / "saved"
        folder.mkdir()
        header, records = self.cli.export(self.tables.orders, self.workdir / "orders.csv")
        dbf, memo = folder / "orders_recovered.dbf", folder / "orders_recovered.dbt"
        with self.step("save as dbf"):
            preview = self.program.page(PREVIEW_PAGE)
            self.program.click_button(preview, "Next")
            save = self.program.page(SAVE_PAGE)
            for role, name in [("text", "Destination folder"), ("push button", "Browse for the destination folder"),
                               ("push button", "Help"), ("push button", "Home"), ("push button", "Back"),
                               ("push button", "Save"), ("push button", "Close")]:
                self.program.widget(save, role, name)
            check(self.radio_checked(save) == "Save as DBF",
                  f"the save page starts with {self.radio_checked(save)!r} chosen, not Save as DBF")
            destination = self.program.widget(save, "text", "Destination folder")
            self.make_active(save, destination)
            self.program.focus(self.program.widget(save, "push button", "Save"))
            self.program.keys_change_nothing(save)
            self.program.type_into(self.program.widget(save, "text", "Destination folder"), str(folder))
            said = self.save(save)
            check(str(dbf) in said and f"{len(records)} records" in said,
                  f"the message after saving does not say that {len(records)} records went to {dbf}: {said!r}")
            check(dbf.is_file() and memo.is_file(), f"Save left {sorted(p.name for p in folder.iterdir())} in "
                                                    f"{folder}, not {dbf.name} and {memo.name}")
            fields, saved = tables.read_dbf(dbf)
            check(fields == header, f"the saved table has the fields {fields}, the export {header}")
            check(saved == records, f"the saved table's records differ from the export:\n{saved}\n{records}")
        before = {p: (p.read_bytes(), p.stat().st_mtime_ns, p.stat().st_ino) for p in (dbf, memo)}
        with self.step("save again and keep the files"):
            self.program.click_button(save, "Save")
            self.program.expect_message(f"{dbf} and {memo} already exist. Do you want to replace them?", "No")
            self.finish_save(save)
            after = {p: (p.read_bytes(), p.stat().st_mtime_ns, p.stat().st_ino) for p in (dbf, memo)}
            check(after == before, "answering No to the replace question changed the saved files")
        with self.step("save again and replace the files"):
            self.program.click_button(save, "Save")
            self.program.expect_message(f"{dbf} and {memo} already exist. Do you want to replace them?", "Yes")
            self.finish_save(save)
            for p in (dbf, memo):
                check((p.stat().st_mtime_ns, p.stat().st_ino) != before[p][1:], f"{p.name} was not replaced")
            check(tables.read_dbf(dbf) == (header, records), "the replaced table differs from the export")
        with self.step("save as mdb"):
            self.program.click(self.choice(save, "Save as MDB"))
            wait_until("Save as MDB to be the only choice", lambda: self.radio_checked(save) == "Save as MDB",
                       timeout=wizard.SHORT, seen=lambda: desktop.describe(save, max_depth=1))
            self.save(save)
            mdb = folder / "orders_recovered.mdb"
            check(mdb.is_file(), f"Save as MDB wrote no {mdb.name}; the folder holds "
                                 f"{sorted(p.name for p in folder.iterdir())}")
            read = tables.read_mdb(mdb)
            check(len(read) == 1, f"the database holds the tables {sorted(read)}, not one")
            (columns, rows), = read.values()
            check(columns == header, f"the database's columns are {columns}, the export's {header}")
            check(len(rows) == len(records), f"the database holds {len(rows)} rows, the export {len(records)}")
            customer = header.index("CUSTOMER")
            check([r[customer].rstrip() for r in rows] == [r[customer].rstrip() for r in records],
                  "the customers in the database differ from the export")
        with self.step("back to the preview"):
            self.program.click_button(save, "Back")
            preview = self.program.page(PREVIEW_PAGE)
            check(wizard.figure_rows(preview) == len(records),
                  f"the preview shows {wizard.record_figure(preview)!r} records after Back")

    def home_returns_to_the_source_page(self):
        with self.step("home from the save page, and its about box"):
            preview = self.program.page(PREVIEW_PAGE)
            self.program.click_button(preview, "Next")
            save = self.program.page(SAVE_PAGE)
            check(self.radio_checked(save) == "Save as DBF", "the save page did not start again with Save as DBF")
            self.pick_from_help_menu(save, "About")
            about = self.about_box()
            self.program.click_button(about, "OK")
            wait_until("a click on OK to close the About box", lambda: not self._showing(about),
                       timeout=wizard.SHORT, seen=self.program.screen)
            self.program.click_button(self.program.page(SAVE_PAGE), "Home")
            source = self.program.page(SOURCE_PAGE)
            edit = self.program.widget(source, "text", "DBF file to recover")
            check(desktop.text_of(edit) == str(self.tables.orders), "Home lost the table path")

    def code_page_changes_the_preview(self):
        path = str(self.tables.cities)
        names = tables.CITIES
        with self.step("a table read in the code page it declares"):
            source = self.program.page(SOURCE_PAGE)
            combo = self.code_page_box(source)
            check(combo.name == "Automatic", f"the code page starts as {combo.name!r}, not Automatic")
            self.program.set_text(self.program.widget(source, "text", "DBF file to recover"), path)
            self.program.click_button(source, "Next")
            preview = self.expect_completed_preview(path)
            # What the table declares, decoded here without the program's help.
            declared = [name.encode(tables.CITIES_CODE_PAGE).decode(tables.CITIES_DECLARED_PAGE) for name in names]
            check(self.city_column(preview) == declared,
                  f"read as declared, the cities are {self.city_column(preview)}, not {declared}")
            self.expect_code_page_report(
                preview, "Text read in Windows Cyrillic (1251), declared by the table's language driver byte (0xC9).")
        with self.step("choose DOS Cyrillic with the keyboard: the preview reads the names"):
            self.program.click_button(preview, "Back")
            source = self.program.page(SOURCE_PAGE)
            self.choose_code_page(source, "DOS Cyrillic (866)")
            self.program.click_button(source, "Next")
            preview = self.expect_completed_preview(path, code_page=tables.CITIES_CODE_PAGE)
            check(self.city_column(preview) == names,
                  f"read in DOS Cyrillic, the cities are {self.city_column(preview)}, not {names}")
            self.expect_code_page_report(preview, "Text read in DOS Cyrillic (866), chosen by the user.")
        with self.step("back to automatic"):
            self.program.click_button(preview, "Back")
            source = self.program.page(SOURCE_PAGE)
            self.choose_code_page(source, "Automatic")

    def damaged_log_is_reported(self):
        path = str(self.tables.damaged_log)
        deleted = tables.LOG_DELETED
        with self.step("a damaged table completes with warnings"):
            source = self.program.page(SOURCE_PAGE)
            self.program.set_text(self.program.widget(source, "text", "DBF file to recover"), path)
            self.program.click_button(source, "Next")
            preview = self.expect_completed_preview(path, warnings=True, deleted=len(deleted))
            table = desktop.find(preview, "table", "Records").queryTable()
            for number in range(1, table.nRows + 1):
                said = {table.getAccessibleAt(number - 1, c).description for c in range(table.nColumns)}
                expected = {"Deleted record"} if number in deleted else {""}
                check(said == expected, f"the cells of record {number} are described as {said}, not {expected}")
        with self.step("the report window tells what was lost"):
            self.program.click_button(preview, "Report")
            window = wait_until(f"the window {wizard.REPORT_NAME!r}", lambda: next(
                (w for w in self.program.windows() if w.name == wizard.REPORT_NAME), None),
                timeout=wizard.SHORT, seen=self.program.screen)
            for name in ("Copy", "Save as text...", "Close"):
                self.program.widget(window, "push button", name)
            report = self.program.widget(window, "text", "Report")
            text = wait_until("the report to show its text", lambda: desktop.text_of(report),
                              timeout=wizard.SHORT, seen=lambda: desktop.describe(window, max_depth=2))
            lines = text.split("\n")
            print(f"      the report says: {lines!r}", flush=True)
            status = f"{path} repairing process completed with warnings...."
            check(lines[0] == f"Table: {path}" and lines[-1] == f"Status: {status}",
                  f"the report does not begin with the table and end with the status:\n{text}")
            headings = [line for line in lines if line in ("Repairs", "Losses", "Notes")]
            check(headings == ["Repairs", "Losses", "Notes"], f"the report's sections are {headings}:\n{text}")
            sections = {}
            for line in lines[1:-1]:
                if line in headings:
                    sections[line] = current = []
                elif line:
                    current.append(line)
            check(sections["Repairs"] == ["None."], f"the report finds repairs: {sections['Repairs']}")
            # Every loss dbfrepair analyze finds, the missing memo file and the cut-off record among them.
            losses = [f"\u2022 {loss}" for loss in self.cli.report_section(path, "Losses")]
            check(losses and all(loss in sections["Losses"] for loss in losses),
                  f"the report's losses {sections['Losses']} lack those of dbfrepair analyze {losses}")
            for words in (("memo file", "not found"), ("record 7", "cut off")):
                check(any(all(w in loss for w in words) for loss in sections["Losses"]),
                      f"no loss of the report says {' ... '.join(words)}: {sections['Losses']}")
            flagged = f"\u2022 {len(deleted)} records are flagged deleted"
            check(any(note.startswith(flagged) for note in sections["Notes"]),
                  f"the report's notes do not count the deleted records: {sections['Notes']}")
            self.session.screenshot("report-window")
            self.program.click_button(window, "Close")
            wait_until("Close to close the report window", lambda: not self._showing(window), timeout=wizard.SHORT,
                       seen=self.program.screen)
            self.program.click_button(self.program.page(PREVIEW_PAGE), "Back")
            self.program.page(SOURCE_PAGE)

    def donor_lends_its_layout(self):
        damaged, donor = str(self.tables.stock_damaged), str(self.tables.stock_donor)
        with self.step("the damaged table needs its donor"):
            own = self.cli.analyze(damaged)
            check(own.returncode == 1, f"dbfrepair analyze settles a layout for {damaged} on its own:\n{own.stdout}")
            borrowed = self.cli.analyze(damaged, donor)
            check(borrowed.returncode == 0 and "borrowed from the donor" in borrowed.stdout,
                  f"dbfrepair analyze does not borrow the donor's layout:\n{borrowed.stdout}{borrowed.stderr}")
        with self.step("tick the box, name the donor, preview"):
            source = self.program.page(SOURCE_PAGE)
            self.program.set_text(self.program.widget(source, "text", "DBF file to recover"), damaged)
            box = self.program.widget(source, "check box", "Load schema from another DBF file. ")
            self.program.click(box)
            wait_until("the donor box to be ticked", lambda: "checked" in desktop.states(box), timeout=wizard.SHORT,
                       seen=lambda: desktop.describe(box))
            self.program.type_into(self.program.widget(source, "text", "DBF file to load the schema from"), donor)
            self.program.click_button(source, "Next")
            self.expect_completed_preview(damaged, schema=donor)
            self.program.click_button(self.program.page(PREVIEW_PAGE), "Back")

    def table_without_a_layout_and_without_a_donor(self):
        damaged = str(self.tables.stock_damaged)
        with self.step("no layout and no donor"):
            source = self.program.page(SOURCE_PAGE)
            box = self.program.widget(source, "check box", "Load schema from another DBF file. ")
            self.program.click(box)
            donor = desktop.find(source, "text", "DBF file to load the schema from")
            wait_until("the donor box to be clear and the donor path unusable",
                       lambda: "checked" not in desktop.states(box) and not desktop.enabled(donor),
                       timeout=wizard.SHORT, seen=lambda: desktop.describe(source, max_depth=1))
            self.program.click_button(source, "Next")
            preview = self.program.page(PREVIEW_PAGE)
            self.program.expect_message(NO_SCHEMA, "OK")
            self.program.expect_message(DEEP_OFFER, "No")
            ending = wizard.wait_for_run_end(self.program, preview, damaged)
            check(ending == "aborted", f"the preview without a layout ended {ending!r}, not aborted")
            rows = desktop.find(preview, "table", "Records").queryTable().nRows
            check(rows == 0, f"the preview without a layout shows {rows} rows")
        with self.step("next with nothing to save"):
            self.program.click_button(preview, "Next")
            self.program.expect_message(EMPTY_LIST, "OK")
            self.program.page(PREVIEW_PAGE)
            self.program.click_button(preview, "Back")
            self.program.page(SOURCE_PAGE)
        with self.step("the deep scan offered and taken"):
            source = self.program.page(SOURCE_PAGE)
            self.program.click_button(source, "Next")
            preview = self.program.page(PREVIEW_PAGE)
            self.program.expect_message(NO_SCHEMA, "OK")
            self.program.expect_message(DEEP_OFFER, "Yes")
            ending = wizard.wait_for_run_end(self.program, preview, damaged + DEEP_NOTE)
            check(ending.startswith("completed"), f"the deep scan's preview ended {ending!r}")
            rows = wizard.figure_rows(preview)
            check(rows == 40, f"the deep scan's preview shows {rows} records, not 40")
            figure = desktop.find(preview, "label", description="Total Records found")
            check(desktop.showing(figure), "the deep scan's preview hides its record figure")
            columns, _, cells = wizard.grid(preview, 1)
            check(all(c.endswith(" (guessed)") for c in columns), f"columns not marked guessed: {columns}")
            check(any("widget" in cell for cell in cells[0]), f"the first record reads {cells[0]}")
            self.program.click_button(preview, "Back")
            self.program.page(SOURCE_PAGE)

    def stop_a_long_preview(self):
        path = str(self.tables.long_table)
        total = self.record_count(path)
        with self.step("start the long preview"):
            source = self.program.page(SOURCE_PAGE)
            self.program.set_text(self.program.widget(source, "text", "DBF file to recover"), path)
            self.program.click_button(source, "Next")
            preview = self.program.page(PREVIEW_PAGE)
            running = f"{path} is selected for repairing...."
            stop = self.program.widget(preview, "push button", "Stop")
            wait_until("the first records in the grid while the run goes on",
                       lambda: wizard.status_text(preview) == running and desktop.showing(stop)
                       and wizard.figure_rows(preview) > 0,
                       timeout=wizard.LONG, seen=lambda: self.run_state(preview))
            for name in ("Back", "Next", "Close"):
                check(not desktop.enabled(desktop.find(preview, "push button", name)),
                      f"{name} is usable while the run lasts")
            check(desktop.showing(desktop.find(preview, "progress bar", "Progress")),
                  "no progress bar shows while the run lasts")
        with self.step("stop answered no: the run goes on"):
            self.click_stop(preview, total)
            self.program.expect_message(STOP_QUESTION, "No")
            check(wizard.status_text(preview) == running, self.too_short(total, preview))
            figure = wizard.figure_rows(preview)
            wait_until(f"the figure to rise beyond {figure} after No", lambda: wizard.figure_rows(
                preview) > figure and desktop.showing(stop),
                timeout=wizard.SHORT, seen=lambda: self.run_state(preview))
        with self.step("stop answered yes: the run ends"):
            self.click_stop(preview, total)
            self.program.expect_message(STOP_QUESTION, "Yes")
            ending = wizard.wait_for_run_end(self.program, preview, path)
            check(ending == "stopped", f"the stopped run ended {ending!r}, not stopped")
            figure = wizard.figure_rows(preview)
            check(0 < figure < total, f"the stopped run shows {figure} of the table's {total} records")
            status = wizard.status_text(preview)
            check(status.endswith(f"stopped after {figure:,} of {total:,} records...."),
                  f"the stopped run's status says {status!r}")
            rows = desktop.find(preview, "table", "Records").queryTable().nRows
            check(rows == figure, f"the grid holds {rows} rows, the figure says {figure}")
            next_button = desktop.find(preview, "push button", "Next")
            wait_until("Next to be usable again", lambda: desktop.enabled(next_button), timeout=wizard.SHORT,
                       seen=lambda: self.run_state(preview))
            check(not desktop.showing(desktop.find(preview, "push button", "Stop")), "Stop still shows")
            check(not desktop.showing(desktop.find(preview, "progress bar", "Progress")),
                  "the progress bar still shows after the run")
            self.program.click_button(preview, "Back")
            self.program.page(SOURCE_PAGE)

    def close_answered_no_then_yes(self):
        with self.step("close answered no"):
            source = self.program.page(SOURCE_PAGE)
            self.program.click_button(source, "Close")
            self.program.expect_message(CLOSE_QUESTION, "No")
            self.program.page(SOURCE_PAGE)
            check(self.program.running(), "the program ended after No")
        with self.step("close window answered yes"):
            self.program.click_button(source, "Close window")
            self.program.expect_message(CLOSE_QUESTION, "Yes")
            status = self.program.wait_for_exit(timeout=wizard.LONG)
            check(status == 0, f"the program ended with status {status}, not 0")

    # -- pieces of the story --

    def expect_completed_preview(self, path, schema=None, code_page=None, warnings=False, deleted=0):
        """Waits for the preview of path to read the whole table (with warnings when the
        report tells of losses) and compares it with the export."""
        preview = self.program.page(PREVIEW_PAGE)
        ending = wizard.wait_for_run_end(self.program, preview, path)
        expected = "completed with warnings" if warnings else "completed"
        check(ending == expected, f"the preview of {path} ended {ending!r}, not {expected}")
        header, records = self.cli.export(path, self.workdir / "expected.csv", schema=schema, code_page=code_page)
        figure = wizard.record_figure(preview)
        check(wizard.figure_counts(preview) == (len(records), deleted),
              f"the preview says {figure!r} records, the export has {len(records)} of which {deleted} deleted")
        columns, rows, cells = wizard.grid(preview, ROWS_COMPARED)
        check(columns == header, f"the grid's columns are {columns}, the export's {header}")
        check(rows == len(records), f"the grid holds {rows} rows, the export {len(records)}")
        for number, (shown, exported) in enumerate(zip(cells, records), 1):
            check(shown == exported, f"row {number} of the grid is {shown}, the export has {exported}")
        for name in ("Report", "Back", "Next", "Close"):
            check(desktop.enabled(desktop.find(preview, "push button", name)), f"{name} is not usable after the run")
        check(not desktop.showing(desktop.find(preview, "push button", "Stop")), "Stop still shows after the run")
        return preview

    def code_page_box(self, source):
        return wait_until("the combo box labelled 'Code page:'", lambda: desktop.labelled_by(source, "Code page:"),
                          timeout=wizard.SHORT, seen=lambda: desktop.describe(source, max_depth=1))

    def choose_code_page(self, source, label):
        """Picks a code page with the real keyboard: Tab from the donor box
        (the last control before it), Home, then Down to the item. The list
        stays closed, so no popup can be left open over the page."""
        combo = self.code_page_box(source)
        offered = desktop.find(combo, "list")  # an item view: its items are read one by one
        items = [offered.getChildAtIndex(i).name for i in range(offered.childCount)]
        check(label in items, f"the code page list offers no {label!r}: {items}")
        box = self.program.widget(source, "check box", "Load schema from another DBF file. ")
        self.make_active(source, self.program.widget(source, "text", "DBF file to recover"))
        self.program.focus(box)
        self.session.key("Tab")
        wait_until("the code page box to have the keyboard focus", lambda: "focused" in desktop.states(combo),
                   timeout=wizard.SHORT, seen=lambda: desktop.describe(source, max_depth=1))
        self.session.key("Home", *["Down"] * items.index(label))
        wait_until(f"the code page box to show {label!r}", lambda: self.code_page_box(source).name == label,
                   timeout=wizard.SHORT, seen=lambda: desktop.describe(combo, max_depth=0))

    def city_column(self, preview):
        _, _, cells = wizard.grid(preview, ROWS_COMPARED)
        return [row[0].rstrip(" ") for row in cells]  # blanks only: a no-break space is text

    def expect_code_page_report(self, preview, report):
        """The preview tells a screen reader which code page it read in."""
        records = desktop.find(preview, "table", "Records")
        check(records.description == report,
              f"the preview's grid says {records.description!r} about its code page, not {report!r}")

    def pick_from_help_menu(self, page, item):
        """Help opens its menu at a click; the menu is a popup that the
        accessibility tree does not list, so its item is picked with the keys
        (the menu takes them, whichever window has the keyboard)."""
        self.program.click_button(page, "Help")
        self.session.key(*["Down"] * {"Help": 1, "About": 2}[item], "Return")

    def show_and_close_help(self, page):
        """Help > Help: the program's help window, at the page it was asked from.
        Returns the text of the help page it shows. Escape closes it."""
        self.pick_from_help_menu(page, "Help")
        window = wait_until(f"the help window {wizard.HELP_TITLE!r}", lambda: next(
            (w for w in self.program.windows() if w.name == wizard.HELP_TITLE), None),
            timeout=wizard.SHORT, seen=self.program.screen)
        for role, name in [("tree", "Contents"), ("list", "Index"), ("text", "Find in index")]:
            self.program.widget(window, role, name)
        help_page = desktop.find(window, name="Help page")
        check(help_page is not None, "the help window has no 'Help page'")
        text = wait_until("the help page to show text", lambda: desktop.text_of(help_page).strip(),
                          timeout=wizard.SHORT, seen=lambda: desktop.describe(window, max_depth=2))
        self.make_active(window, self.program.widget(window, "text", "Find in index"))
        self.session.screenshot("help-window")
        self.session.key("Escape")
        wait_until("Escape to close the help window", lambda: not self._showing(window), timeout=wizard.SHORT,
                   seen=self.program.screen)
        self.program.page(page.description)
        return text

    def about_box(self):
        about = wait_until(f"the About box {wizard.ABOUT_NAME!r}", lambda: next(
            (w for w in self.program.windows() if w.name == wizard.ABOUT_NAME), None),
            timeout=wizard.SHORT, seen=self.program.screen)
        check(desktop.role(about) == "dialog", f"the About box is a {desktop.role(about)}")
        return about

    def hover_for_tooltip(self, widget, tip):
        """Rests the pointer on a widget until its tooltip shows. A pointer
        that came to rest before its window was ready brings none, so it
        stirs again now and then."""
        # From elsewhere, so that the pointer surely moves onto the widget.
        self.session.xdotool("mousemove", 0, 0)
        self.program.point_at(widget)
        stirred = [time.monotonic(), 1]

        def tooltip_shows():
            if any(desktop.role(t) == "tool tip" and t.name == tip for t in self.program.windows()):
                return True
            if time.monotonic() - stirred[0] > 3:
                stirred[1] = -stirred[1]
                self.session.xdotool("mousemove_relative", "--", stirred[1], 0)
                stirred[0] = time.monotonic()
            return False

        wait_until(f"the tooltip {tip!r} under the pointer", tooltip_shows, timeout=wizard.SHORT,
                   seen=self.program.screen)

    def make_active(self, window, safe_widget):
        """The window receives the keyboard: a user clicks into it when it does not."""
        if "active" in desktop.states(window):
            return
        self.program.click(safe_widget, f"{safe_widget.name!r}, to bring its window the keyboard")
        wait_until(f"{window.description or window.name!r} to be the active window",
                   lambda: "active" in desktop.states(window), timeout=wizard.SHORT, seen=self.program.screen)

    def save(self, save_page):
        """Save, with no file in the way: the end message says what was written."""
        self.program.click_button(save_page, "Save")
        return self.finish_save(save_page)

    def finish_save(self, save_page):
        """Answers the message that ends a save and returns what it said."""
        box = self.program.message(timeout=wizard.LONG)
        print(f"      the save says: {box.text!r}", flush=True)
        box.answer("OK")
        wait_until("Save to be back", lambda: desktop.showing(desktop.find(save_page, "push button", "Save")),
                   timeout=wizard.SHORT, seen=self.program.screen)
        return box.text

    # The two kinds of output look like radio buttons; they are not grouped
    # (each unticks the other), which the toolkit reports as check boxes.
    CHOICES = ("Save as DBF", "Save as MDB")
    CHOICE_ROLES = ("radio button", "check box")

    def choice(self, save_page, name):
        return wait_until(f"the choice {name!r}", lambda: next(
            (w for w in desktop.descendants(save_page) if w.name == name and desktop.role(w) in self.CHOICE_ROLES),
            None), timeout=wizard.SHORT, seen=lambda: desktop.describe(save_page, max_depth=1))

    def radio_checked(self, save_page):
        chosen = [name for name in self.CHOICES if "checked" in desktop.states(self.choice(save_page, name))]
        return chosen[0] if len(chosen) == 1 else chosen

    def click_stop(self, preview, total):
        stop = desktop.find(preview, "push button", "Stop")
        if not desktop.showing(stop):
            raise WalkFailure(self.too_short(total, preview))
        self.program.click(stop, "Stop")

    def too_short(self, total, preview):
        return (f"the preview of {total} records ended before Stop could be pressed "
                f"({self.run_state(preview)}): make LONG_TABLE_RECORDS larger")

    def run_state(self, preview):
        return (f"status {wizard.status_text(preview)!r}, figure {wizard.record_figure(preview)!r}, "
                f"Stop {'showing' if desktop.showing(desktop.find(preview, 'push button', 'Stop')) else 'hidden'}")

    def record_count(self, path):
        analysis = self.cli.analyze(path)
        for line in analysis.stdout.splitlines():
            if line.startswith("Record count:"):
                return int(line.split(":")[1])
        raise WalkFailure(f"dbfrepair analyze {path} gives no record count:\n{analysis.stdout}{analysis.stderr}")

    def _showing(self, window):
        try:
            return desktop.showing(window)
        except Exception:
            return False


# ---------------------------------------------------------------------------


def walk_arguments(description, time_limit, command_line=False):
    """The options every walk takes; command_line adds --dbfrepair and --samples."""
    parser = argparse.ArgumentParser(description=description.split("\n\n")[0])
    parser.add_argument("--program", required=True, help="the built tarvenholtix-dbf-repair")
    if command_line:
        parser.add_argument("--dbfrepair", required=True, help="the built dbfrepair")
        parser.add_argument("--samples", required=True, help="the repository's samples folder")
    parser.add_argument("--artifacts", required=True, help="where a failed walk leaves what it saw")
    parser.add_argument("--window-manager", choices=["openbox", "none"], default="openbox")
    parser.add_argument("--keep-artifacts", action="store_true", help="keep them after a walk that passed")
    parser.add_argument("--time-limit", type=int, default=time_limit, help="seconds the whole walk may take")
    return parser


def in_private_network():
    """Runs the walk in a network namespace of its own when the system allows
    it: the program's single-copy guard is machine-wide, and copies of the
    program started elsewhere on the machine must neither block this walk's
    copy nor be blocked by it."""
    if os.environ.get("E2E_WALK_NAMESPACE"):
        return
    for unshare in (["unshare", "--net"], ["unshare", "--net", "--map-root-user"]):
        if shutil.which("unshare") and subprocess.run(unshare + ["true"], capture_output=True).returncode == 0:
            os.environ["E2E_WALK_NAMESPACE"] = " ".join(unshare)
            os.execvp(unshare[0], unshare + [sys.executable, *sys.argv])
    os.environ["E2E_WALK_NAMESPACE"] = "none"


def end_on_signal(signum, _frame):
    raise SystemExit(f"walk ended by signal {signal.Signals(signum).name}")


def out_of_time(_signum, _frame):
    raise WalkFailure("the walk took longer than its time limit")


def run_walk(name, args, make_walk, modules=(("pyatspi", "python3-pyatspi"), ("dbfread", "python3-dbfread"))):
    """Runs make_walk(session, workdir).run() on a virtual screen of its own,
    within the time limit, and keeps what it saw when it fails. Returns the
    exit status: 0 when the walk passed."""
    missing = desktop.missing_tools()
    if missing:
        print(f"{name}: missing tools: " + ", ".join(missing) + " (scripts/bootstrap installs them)")
        return 1
    for module, package in modules:
        if importlib.util.find_spec(module) is None:
            print(f"{name}: {package} cannot be imported: {sys.executable} finds no module {module!r} "
                  f"(install the Debian package {package} and run the walk with /usr/bin/python3)")
            return 1
    in_private_network()
    for sig in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
        signal.signal(sig, end_on_signal)
    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(args.time_limit)

    artifacts = Path(args.artifacts)
    shutil.rmtree(artifacts, ignore_errors=True)
    artifacts.mkdir(parents=True)
    workdir = Path(tempfile.mkdtemp(prefix=f"dbf-e2e-{name.replace('_', '-')}-"))
    started = time.monotonic()
    print(f"{name}: window manager {args.window_manager}, network namespace {os.environ['E2E_WALK_NAMESPACE']}, "
          f"work folder {workdir}", flush=True)
    session = desktop.Session(workdir, artifacts, window_manager=args.window_manager == "openbox")
    passed = False
    try:
        with session:
            try:
                make_walk(session, workdir).run()
                passed = True
            except BaseException:
                failure_record(session, artifacts)
                raise
    except BaseException as error:
        if not isinstance(error, (WalkFailure, SystemExit)):
            traceback.print_exc(file=sys.stdout)
        print(f"\nWALK FAILED: {error}\n", flush=True)
    finally:
        signal.alarm(0)
        remove_folder(workdir)
    print(f"{name}: {'passed' if passed else 'FAILED'} in {wizard.elapsed(started)}", flush=True)
    if passed and not args.keep_artifacts:
        shutil.rmtree(artifacts, ignore_errors=True)
    else:
        print(f"{name}: screenshots, tree dump and logs in {artifacts}", flush=True)
    return 0 if passed else 1


def main():
    args = walk_arguments(__doc__, 420, command_line=True).parse_args()

    def make_walk(session, workdir):
        fixtures = tables.Fixtures(workdir / "tables", args.samples, LONG_TABLE_RECORDS, LONG_TABLE_WRITTEN)
        return Walk(session, args, fixtures, tables.CommandLine(args.dbfrepair), workdir)

    return run_walk("walk", args, make_walk)


def remove_folder(folder):
    # A process killed a moment ago may still be letting go of its socket there.
    for _ in range(5):
        shutil.rmtree(folder, ignore_errors=True)
        if not folder.exists():
            return
        time.sleep(0.2)
    print(f"walk: could not remove {folder}")


def failure_record(session, artifacts):
    """The screen and the accessibility tree at the moment the walk failed."""
    for record in (lambda: session.screenshot("failed"),
                   lambda: session.dump_tree(artifacts / "accessibility-tree.txt", wizard.APP_NAME)):
        try:
            record()
        except Exception as error:
            print(f"walk: could not record the failure: {error}", file=sys.stderr)
    with open(artifacts / "failure.txt", "w") as f:
        traceback.print_exc(file=f)


if __name__ == "__main__":
    sys.exit(main())
