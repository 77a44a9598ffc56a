#!/usr/bin/python3
"""The deep scan asked for on the source page, for a table whose field
descriptors were wiped out while its main header survived. The layout it
guesses reads every record, and the repair report says that the layout is a
guess and that the memo file beside the table went unused, since no guessed
column points into it.

The built executable runs on a virtual X screen and is worked as walk.py
works it (the accessibility tree, xdotool, screenshots).

    deep_guess.py --program PATH --artifacts DIR [--window-manager openbox|none]
"""
import struct
import sys
from pathlib import Path

sys.dont_write_bytecode = True  # nothing of the walk's own lands in the source tree

import desktop
import tables
import walk
import wizard
from desktop import wait_until
from walk import check
from wizard import PREVIEW_PAGE, SOURCE_PAGE

DEEP_SCAN = "Reconstruct a lost layout from the records (deep scan)"
GUESS = "The layout is a guess from the records' pattern"
MEMO_UNUSED = "is beside the table, but no column of the guessed layout points into it"

# A parts list with a memo field that no record ever filled in: every memo
# pointer is blank, while its memo file beside it still holds a few memos.
FIELDS = [tables.Field("PART", "C", 12), tables.Field("QTY", "N", 6), tables.Field("DUE", "D", 8),
          tables.Field("OK", "L", 1), tables.Field("NOTES", "M", 10)]
RECORDS = [(f"part {n:05d}", str(n * 13 % 9999).rjust(6), f"2023{n % 12 + 1:02d}{n % 28 + 1:02d}",
            "TF"[n % 2], " " * 10) for n in range(1, 61)]
MEMOS = [b"first note", b"second note, a little longer", b"third"]


def memo_file_bytes(memos):
    """A dBASE III memo file: 512-byte blocks, the next free block in block 0,
    each memo in blocks of its own, ended by two 0x1A."""
    blocks = [memo + b"\x1a\x1a" for memo in memos]
    blocks = [b.ljust(-(-len(b) // 512) * 512, b"\0") for b in blocks]
    next_free = 1 + sum(len(b) // 512 for b in blocks)
    return struct.pack("<I", next_free).ljust(512, b"\0") + b"".join(blocks)


def wiped_table(path):
    """The table with its field descriptors and their terminator zeroed; the
    32 bytes of the main header (counts and lengths) are left as they were."""
    data = bytearray(tables.table_bytes(FIELDS, RECORDS))
    data[0] = 0x83  # dBASE III with a memo file
    header_size = struct.unpack_from("<H", data, 8)[0]
    data[32:header_size] = bytes(header_size - 32)
    path.write_bytes(bytes(data))
    path.with_suffix(".dbt").write_bytes(memo_file_bytes(MEMOS))


class DeepGuessWalk(walk.Walk):
    def __init__(self, session, args, workdir):
        super().__init__(session, args, None, None, workdir)
        self.table = self.workdir / "wiped.dbf"
        wiped_table(self.table)

    def run(self):
        path = str(self.table)
        with self.step("name the table and tick the deep scan"):
            self.program.start()
            source = self.program.page(SOURCE_PAGE)
            self.program.set_text(self.program.widget(source, "text", "DBF file to recover"), path)
            box = self.program.widget(source, "check box", DEEP_SCAN)
            check("checked" not in desktop.states(box), f"{DEEP_SCAN!r} is ticked at start")
            self.program.click(box, f"the check box {DEEP_SCAN!r}")
            wait_until(f"{DEEP_SCAN!r} to be ticked", lambda: "checked" in desktop.states(box),
                       timeout=wizard.SHORT, seen=lambda: desktop.describe(box, max_depth=0))
        with self.step("the guessed layout reads every record"):
            self.program.click_button(source, "Next")
            preview = self.program.page(PREVIEW_PAGE)
            status = wait_until("the deep scan's preview to end", lambda: self.ended(preview, path),
                                timeout=wizard.LONG, seen=lambda: self.run_state(preview))
            check("completed with warnings" in status, f"the deep scan's preview ended {status!r}")
            check(status == path + walk.DEEP_NOTE + " repairing process completed with warnings....",
                  f"the status does not say that the layout was inferred: {status!r}")
            rows = wizard.figure_rows(preview)
            check(rows == len(RECORDS), f"the preview shows {rows} records, the table holds {len(RECORDS)}")
        with self.step("the report calls the layout a guess and the memo file unused"):
            self.program.click_button(preview, "Report")
            window = wait_until(f"the window {wizard.REPORT_NAME!r}", lambda: next(
                (w for w in self.program.windows() if w.name == wizard.REPORT_NAME), None),
                timeout=wizard.SHORT, seen=self.program.screen)
            report = self.program.widget(window, "text", "Report")
            text = wait_until("the report to show its text", lambda: desktop.text_of(report),
                              timeout=wizard.SHORT, seen=lambda: desktop.describe(window, max_depth=2))
            lines = text.split("\n")
            print(f"      the report says: {lines!r}", flush=True)
            check(any(GUESS in line for line in lines), f"the report does not say {GUESS!r}:\n{text}")
            unused = [line for line in lines if MEMO_UNUSED in line]
            check(unused, f"the report does not say the memo file {MEMO_UNUSED!r}:\n{text}")
            check("wiped.dbt" in unused[0], f"the sentence about the unused memo file names no wiped.dbt: "
                                            f"{unused[0]!r}")
            self.program.click_button(window, "Close")
            wait_until("Close to close the report window", lambda: not self._showing(window),
                       timeout=wizard.SHORT, seen=self.program.screen)
        with self.step("close"):
            self.program.click_button(self.program.page(PREVIEW_PAGE), "Close")
            self.program.expect_message(walk.CLOSE_QUESTION, "Yes")
            status = self.program.wait_for_exit(timeout=wizard.LONG)
            check(status == 0, f"the program ended with status {status}, not 0")

    def ended(self, preview, path):
        """The status line once the run has ended (None while it lasts)."""
        self.program.no_message()  # a question in the way is a failure at once, not after the wait
        status = wizard.status_text(preview)
        if not status.startswith(path) or status == f"{path} is selected for repairing....":
            return None
        return status if desktop.enabled(desktop.find(preview, "push button", "Next")) else None


def main():
    args = walk.walk_arguments(__doc__, 180).parse_args()
    args.program = str(Path(args.program).resolve())  # the program starts in the work folder
    return walk.run_walk("deep_guess", args, lambda session, workdir: DeepGuessWalk(session, args, workdir),
                         modules=(("pyatspi", "python3-pyatspi"),))


if __name__ == "__main__":
    sys.exit(main())
