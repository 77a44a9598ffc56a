#!/usr/bin/python3
"""The wizard started as the desktop's "Open with" starts it: with a table
named on its command line, relative to the folder it is started in. The
source page shows the table's full path, and Next previews that table.

The built executable runs on a virtual X screen and is worked as walk.py
works it (the accessibility tree, xdotool, screenshots).

    start_with_table.py --program PATH --artifacts DIR [--window-manager openbox|none]
"""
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

FIELDS = [tables.Field("NAME", "C", 10), tables.Field("CITY", "C", 10)]
PEOPLE = [("Anna", "Oslo"), ("Bert", "Bergen"), ("Cleo", "Tromso")]
# Spaces, and a name a shell or the toolkit could take for something else.
TABLE_NAME = "people -platform x.dbf"


class ProgramWithArguments(wizard.Program):
    """The program started with arguments of its own."""

    def __init__(self, session, executable, arguments):
        super().__init__(session, executable)
        self.arguments = arguments

    def start(self):
        env = dict(self.session.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.process = self.session.spawn(self.label, [self.executable, *self.arguments], env=env,
                                          cwd=self.session.workdir)
        self._app = None
        wait_until(f"the {self.label} (process {self.process.pid}) to appear in the accessibility tree",
                   lambda: self.app, timeout=wizard.LONG, seen=self._running)
        return self


class StartWithTableWalk(walk.Walk):
    def __init__(self, session, args, workdir):
        super().__init__(session, args, None, None, workdir)
        self.table = Path(session.workdir) / TABLE_NAME
        self.table.write_bytes(tables.table_bytes(FIELDS, PEOPLE))
        # Named relative to the folder the program starts in, after "--".
        self.program = ProgramWithArguments(session, args.program, ["--", TABLE_NAME])

    def run(self):
        with self.step("start the program with a table"):
            self.program.start()
            source = self.program.page(SOURCE_PAGE)
            box = self.program.widget(source, "text", "DBF file to recover")
            shown = desktop.text_of(box)
            check(shown == str(self.table), f"the source page shows {shown!r}, not {str(self.table)!r}")
        with self.step("next previews that table"):
            self.program.click_button(source, "Next")
            preview = self.program.page(PREVIEW_PAGE)
            ending = wizard.wait_for_run_end(self.program, preview, str(self.table))
            check(ending == "completed", f"the preview of the table ended {ending!r}")
            rows = wizard.figure_rows(preview)
            check(rows == len(PEOPLE), f"the preview shows {rows} records, not {len(PEOPLE)}")
        with self.step("close"):
            self.program.click_button(preview, "Close")
            self.program.expect_message(walk.CLOSE_QUESTION, "Yes")
            status = self.program.wait_for_exit(timeout=wizard.LONG)
            check(status == 0, f"the program ended with status {status}, not 0")


def main():
    args = walk.walk_arguments(__doc__, 180).parse_args()
    args.program = str(Path(args.program).resolve())  # the program starts in the work folder
    return walk.run_walk("start_with_table", args, lambda session, workdir: StartWithTableWalk(session, args, workdir), modules=(("pyatspi", "python3-pyatspi"),))


if __name__ == "__main__":
    sys.exit(main())
