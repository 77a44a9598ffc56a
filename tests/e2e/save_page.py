#!/usr/bin/python3
"""The save page from the outside: the note after a stopped preview, and
"Leave deleted records out" in the tables the real program writes.

The built executable runs on a virtual X screen and is worked as walk.py
works it (the accessibility tree, xdotool, screenshots). The saved tables are
read back by python3-dbfread and mdbtools.

    save_page.py --program PATH --artifacts DIR [--window-manager openbox|none]
"""
import sys
import time
from pathlib import Path

sys.dont_write_bytecode = True  # nothing of the walk's own lands in the source tree

import desktop
import tables
import walk
import wizard
from desktop import wait_until
from walk import STOP_QUESTION, check
from wizard import PREVIEW_PAGE, SAVE_PAGE, SOURCE_PAGE

LEAVE_OUT = "Leave deleted records out"
LEAVE_OUT_TIP = ("By default deleted records are kept: flagged deleted in a dBASE copy, and marked in the Deleted "
                 "column of an Access database. Tick this box to save only the records that are not deleted.")
NOTE_DESCRIPTION = "Note on the stopped preview"
NOTE = ("The preview was stopped before the end of the table. The save reads the whole table again, so the saved "
        "table holds every record that can be recovered, not only those shown.")
DONOR_IS_THE_TABLE = ("The donor must be another file: the table named to lend its layout is the table to repair "
                      "itself. Please name a healthy table of the same structure.")
CUT_OFF = "The last 5 bytes after record 3 are the start of a record 4 that was cut off; they are not shown."

# Three people, the second flagged deleted; after them the start of a fourth
# record that was cut off, which the save reports as lost.
PEOPLE_FIELDS = [tables.Field("NAME", "C", 10), tables.Field("CITY", "C", 10)]
PEOPLE = [("Anna", "Oslo"), ("Bert", "Bergen"), ("Cleo", "Tromso")]
DELETED = "Bert"


def people_table(path):
    data = bytearray(tables.table_bytes(PEOPLE_FIELDS, PEOPLE))
    header_size = 32 * len(PEOPLE_FIELDS) + 33
    record_length = 1 + sum(f.length for f in PEOPLE_FIELDS)
    data[header_size + record_length * [p[0] for p in PEOPLE].index(DELETED)] = ord("*")
    data[-1:] = b" Dora"  # the end-of-file mark gives way to the cut-off record
    path.write_bytes(bytes(data))


def figure(preview):
    """The preview's record figure as a number: the rows in the grid."""
    return wizard.figure_rows(preview)


def dbf_names(path):
    """The names in a saved table, as dbfread reads them: the live records and the deleted ones."""
    import dbfread
    table = dbfread.DBF(str(path), encoding="cp1252")
    return [r["NAME"] for r in table], [r["NAME"] for r in table.deleted]


class SavePageWalk(walk.Walk):
    def __init__(self, session, args, workdir):
        super().__init__(session, args, None, None, workdir)
        self.long_table = self.workdir / "ledger.dbf"
        tables.write_long_table(self.long_table, walk.LONG_TABLE_RECORDS, walk.LONG_TABLE_WRITTEN)
        self.people = self.workdir / "people.dbf"
        people_table(self.people)

    def run(self):
        with self.step("start the program"):
            self.program.start()
            self.program.page(SOURCE_PAGE)
        self.wrong_files_are_turned_away()
        self.long_path_keeps_the_outcome()
        self.note_after_a_stopped_preview()
        self.deleted_records_kept_then_left_out()
        self.close()

    def wrong_files_are_turned_away(self):
        folder = str(self.workdir)
        link = self.workdir / "people_link.dbf"
        link.symlink_to(self.people)
        with self.step("a folder named as the table is refused before any preview"):
            source = self.program.page(SOURCE_PAGE)
            self.program.set_text(self.program.widget(source, "text", "DBF file to recover"), folder)
            self.program.click_button(source, "Next")
            self.program.expect_message(f"{folder} is a folder, not a table file. Please select the table to "
                                        f"repair (a .dbf file).", "OK")
            self.program.page(SOURCE_PAGE)
        with self.step("the table named as its own donor, through a link, is refused"):
            self.program.set_text(self.program.widget(source, "text", "DBF file to recover"), str(self.people))
            box = self.program.widget(source, "check box", "Load schema from another DBF file. ")
            self.program.click(box)
            wait_until("the donor box to be ticked", lambda: "checked" in desktop.states(box),
                       timeout=wizard.SHORT, seen=lambda: desktop.describe(box))
            self.program.type_into(self.program.widget(source, "text", "DBF file to load the schema from"), str(link))
            self.program.click_button(source, "Next")
            self.program.expect_message(DONOR_IS_THE_TABLE, "OK")
            self.program.page(SOURCE_PAGE)
            self.program.click(box)
            wait_until("the donor box to be clear", lambda: "checked" not in desktop.states(box),
                       timeout=wizard.SHORT, seen=lambda: desktop.describe(box))

    def long_path_keeps_the_outcome(self):
        folder = self.workdir
        while len(str(folder / "people.dbf")) < 170:
            folder = folder / "archive of the years before"
        folder.mkdir(parents=True)
        path = str(folder / "people.dbf")
        people_table(folder / "people.dbf")
        with self.step("a 170-character path: the status line's name keeps the whole sentence"):
            source = self.program.page(SOURCE_PAGE)
            self.program.set_text(self.program.widget(source, "text", "DBF file to recover"), path)
            self.program.click_button(source, "Next")
            preview = self.program.page(PREVIEW_PAGE)
            # A screen reader hears the whole sentence, the path whole and the outcome after it
            # (what the line shows on screen, the path shortened, is checked by the page's own tests).
            ending = wizard.wait_for_run_end(self.program, preview, path)
            check(ending == "completed with warnings", f"the preview of {path} ended {ending!r}")
            self.program.click_button(preview, "Back")
            self.program.page(SOURCE_PAGE)

    def note_after_a_stopped_preview(self):
        path = str(self.long_table)
        with self.step("stop a long preview and go on to the save page"):
            source = self.program.page(SOURCE_PAGE)
            self.program.set_text(self.program.widget(source, "text", "DBF file to recover"), path)
            self.program.click_button(source, "Next")
            preview = self.program.page(PREVIEW_PAGE)
            stop = self.program.widget(preview, "push button", "Stop")
            wait_until("the first records in the grid while the run goes on",
                       lambda: desktop.showing(stop) and figure(preview) > 0,
                       timeout=wizard.LONG, seen=lambda: self.run_state(preview))
            self.click_stop(preview, walk.LONG_TABLE_RECORDS)
            self.program.expect_message(STOP_QUESTION, "Yes")
            ending = wizard.wait_for_run_end(self.program, preview, path)
            check(ending == "stopped", f"the stopped run ended {ending!r}, not stopped")
            self.program.click_button(preview, "Next")
            save = self.program.page(SAVE_PAGE)
            note = self.program.widget(save, "label", description=NOTE_DESCRIPTION)
            check(desktop.showing(note), "the save page after a stopped preview does not show its note")
            check(note.name == NOTE, f"the note after a stopped preview says {note.name!r}")
        self.stop_a_save_answered_slowly(save)
        with self.step("home"):
            self.program.click_button(save, "Home")
            self.program.page(SOURCE_PAGE)

    def stop_a_save_answered_slowly(self, save):
        out = self.workdir / "stopped-save"
        out.mkdir()
        existing = out / "ledger_recovered.dbf"
        existing.write_bytes(b"old contents")
        with self.step("stop a save and answer slowly: the save holds still and the existing file stays"):
            self.program.type_into(self.program.widget(save, "text", "Destination folder"), str(out))
            self.program.click_button(save, "Save")
            self.program.expect_message(f"{existing} already exists. Do you want to replace it?", "Yes")
            stop = self.program.widget(save, "push button", "Stop")
            progress = self.program.widget(save, "progress bar", "Progress")
            wait_until("the save to be under way", lambda: desktop.showing(stop)
                       and progress.queryValue().currentValue > 0, timeout=wizard.LONG,
                       seen=self.program.screen)
            self.program.click(stop, "Stop")
            box = self.program.message()
            check(box.text == STOP_QUESTION, f"Stop asked {box.text!r}")
            time.sleep(0.5)  # what the writer sent before it held lands
            held_at = progress.queryValue().currentValue
            time.sleep(3)
            moved_to = progress.queryValue().currentValue
            check(moved_to == held_at, f"the save went on under the stop question: {held_at} then {moved_to}")
            boxes = [w for w in self.program.windows() if desktop.role(w) == "alert"]
            check(len(boxes) == 1, f"{len(boxes)} message boxes are open over the save page, not the question only")
            check(existing.read_bytes() == b"old contents", "the existing file was replaced under the question")
            box.answer("Yes")
            said = self.finish_save(save)
            check(said.startswith("Saving was stopped"), f"the stopped save says {said!r}")
            check(existing.read_bytes() == b"old contents", "the stopped save replaced the existing file")
            left = sorted(p.name for p in out.iterdir())
            check(left == ["ledger_recovered.dbf"], f"the stopped save left {left} in {out}")

    def deleted_records_kept_then_left_out(self):
        path = str(self.people)
        kept, left_out, access = (self.workdir / name for name in ("kept", "left-out", "access"))
        for folder in (kept, left_out, access):
            folder.mkdir()
        live = [p[0] for p in PEOPLE if p[0] != DELETED]
        with self.step("a table read to its end: no note, deleted records kept"):
            source = self.program.page(SOURCE_PAGE)
            self.program.set_text(self.program.widget(source, "text", "DBF file to recover"), path)
            self.program.click_button(source, "Next")
            preview = self.program.page(PREVIEW_PAGE)
            ending = wizard.wait_for_run_end(self.program, preview, path)
            # With warnings, for the cut-off record; what matters here is that it read to the end.
            check(ending.startswith("completed"), f"the preview of {path} ended {ending!r}, not completed")
            self.program.click_button(preview, "Next")
            save = self.program.page(SAVE_PAGE)
            note = desktop.find(save, "label", description=NOTE_DESCRIPTION)
            check(note is None or not desktop.showing(note),
                  "the note about a stopped preview shows after a preview that read the whole table")
            box = self.program.widget(save, "check box", LEAVE_OUT)
            check("checked" not in desktop.states(box), f"{LEAVE_OUT!r} is ticked when the page opens")
            check(box.description == LEAVE_OUT_TIP, f"{LEAVE_OUT!r} has the tooltip {box.description!r}")
            self.program.type_into(self.program.widget(save, "text", "Destination folder"), str(kept))
            said = self.save(save)
            check(said.startswith(f"{len(PEOPLE)} records were saved to {kept / 'people_recovered.dbf'}"),
                  f"the message after saving all records says {said!r}")
            check(f"\n\nWarnings:\n{CUT_OFF}" in said, f"the message after saving does not warn {CUT_OFF!r}: {said!r}")
            names = dbf_names(kept / "people_recovered.dbf")
            check(names == (live, [DELETED]), f"the saved table holds the live and deleted records {names}, "
                                              f"not {live} and {[DELETED]}")
        with self.step("tick the box: the saved table holds no deleted record"):
            box = self.program.widget(save, "check box", LEAVE_OUT)
            self.program.click(box, f"the check box {LEAVE_OUT!r}")
            wait_until(f"{LEAVE_OUT!r} to be ticked", lambda: "checked" in desktop.states(box),
                       timeout=wizard.SHORT, seen=lambda: desktop.describe(box, max_depth=0))
            self.program.type_into(self.program.widget(save, "text", "Destination folder"), str(left_out))
            said = self.save(save)
            check(said.startswith(f"{len(live)} records were saved to {left_out / 'people_recovered.dbf'}"),
                  f"the message after leaving the deleted record out says {said!r}")
            names = dbf_names(left_out / "people_recovered.dbf")
            check(names == (live, []), f"the table saved without deleted records holds the live and deleted "
                                       f"records {names}, not {live} and none")
        with self.step("and in an Access database"):
            self.program.click(self.choice(save, "Save as MDB"))
            wait_until("Save as MDB to be the only choice", lambda: self.radio_checked(save) == "Save as MDB",
                       timeout=wizard.SHORT, seen=lambda: desktop.describe(save, max_depth=1))
            check("checked" in desktop.states(box), f"{LEAVE_OUT!r} lost its tick")
            self.program.type_into(self.program.widget(save, "text", "Destination folder"), str(access))
            self.save(save)
            read = tables.read_mdb(access / "people_recovered.mdb")
            check(len(read) == 1, f"the database holds the tables {sorted(read)}, not one")
            (columns, rows), = read.values()
            names = [row[columns.index("NAME")].rstrip() for row in rows]
            check(names == live, f"the database saved without deleted records holds {names}, not {live}")

    def close(self):
        with self.step("close"):
            save = self.program.page(SAVE_PAGE)
            self.program.click_button(save, "Close")
            self.program.expect_message(walk.CLOSE_QUESTION, "Yes")
            status = self.program.wait_for_exit()
            check(status == 0, f"the program ended with status {status}, not 0")


def main():
    args = walk.walk_arguments(__doc__, 300).parse_args()
    args.program = str(Path(args.program).resolve())  # the program starts in the work folder
    return walk.run_walk("save_page", args, lambda session, workdir: SavePageWalk(session, args, workdir))


if __name__ == "__main__":
    sys.exit(main())
