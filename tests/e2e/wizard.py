"""The wizard as its user sees it: pages, message boxes, the help window and
the About box, found in the accessibility tree of one running copy of the
program and worked with the real pointer and keyboard."""
import time

import desktop
from desktop import WalkFailure, wait_until

APP_NAME = "tarvenholtix-dbf-repair"
CAPTION = "Tarvenholtix DBF Repair v2.0"
HELP_TITLE = "Tarvenholtix DBF Repair Help"
ABOUT_NAME = "About Tarvenholtix DBF Repair"
REPORT_NAME = "Repair report"

SOURCE_PAGE = "Step 1 of 3: the table to repair"
PREVIEW_PAGE = "Step 2 of 3: the records recovered"
SAVE_PAGE = "Step 3 of 3: save the recovered records"
PAGE_NAMES = {SOURCE_PAGE: "the source page", PREVIEW_PAGE: "the preview page", SAVE_PAGE: "the save page"}

# Waits: generous, since a busy machine runs the program slowly; a wait that
# runs out fails the walk with what was on the screen instead.
SHORT = 20
LONG = 120


class Program:
    """One copy of the program, started by the walk and known by its process id."""

    def __init__(self, session, executable, label="program"):
        self.session = session
        self.executable = executable
        self.label = label
        self.process = None
        self._app = None

    # -- the process --

    def start(self):
        env = dict(self.session.env, QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.process = self.session.spawn(self.label, [self.executable], env=env, cwd=self.session.workdir)
        self._app = None
        wait_until(f"the {self.label} (process {self.process.pid}) to appear in the accessibility tree",
                   lambda: self.app, timeout=LONG, seen=self._running)
        return self

    def _running(self):
        code = self.process.poll()
        return "the process is still running" if code is None else f"the process ended with status {code}"

    @property
    def app(self):
        """The program's node in the accessibility tree (None until it registers)."""
        if self._app is not None:
            try:
                if desktop.process_id(self._app) == self.process.pid:
                    return self._app
            except Exception:
                pass
        self._app = None
        if self.process.poll() is not None:
            raise WalkFailure(f"the {self.label} ended (status {self.process.returncode}) "
                              "while the walk expected it to run")
        for app in desktop.applications(APP_NAME):
            try:
                if desktop.process_id(app) == self.process.pid:
                    self._app = app
                    return app
            except Exception:
                continue
        return None

    def wait_for_exit(self, timeout=SHORT):
        def ended():
            return self.process.poll() is not None
        wait_until(f"the {self.label} (process {self.process.pid}) to end", ended, timeout=timeout,
                   seen=self.screen)
        return self.process.returncode

    def running(self):
        return self.process is not None and self.process.poll() is None

    # -- what is on the screen --

    def windows(self):
        """The program's windows on show (hidden pages stay in the tree)."""
        return [w for w in desktop.children(self.app) if desktop.showing(w)]

    def screen(self):
        """What the program shows now, for failure messages."""
        if not self.running():
            return self._running()
        lines = []
        for window in self.windows():
            lines.append(desktop.describe(window, max_depth=1))
        return "\n".join(lines) or "(no window of the program is showing)"

    def page(self, step, timeout=SHORT):
        """Waits until the page of step is the one page on show, and returns it."""
        def on_show():
            pages = [w for w in self.windows() if desktop.role(w) == "dialog" and w.description in PAGE_NAMES]
            if len(pages) == 1 and pages[0].description == step:
                return pages[0]
            return None
        return wait_until(f"{PAGE_NAMES[step]} ({step!r}) to be the page on show", on_show,
                          timeout=timeout, seen=self.screen)

    def widget(self, root, role, name=None, description=None, timeout=SHORT, what=None):
        """Waits for a widget below root (showing or not) and returns it."""
        what = what or f"the {role} {name or description!r}"
        return wait_until(what, lambda: desktop.find(root, role, name, description), timeout=timeout,
                          seen=lambda: desktop.describe(root, max_depth=2))

    def message(self, timeout=SHORT):
        """Waits for a message box of the program and returns it."""
        def shown():
            for window in self.windows():
                if desktop.role(window) == "alert":
                    box = Message(self, window)
                    return box if box.text and box.buttons else None
            return None
        return wait_until("a message box", shown, timeout=timeout, seen=self.screen)

    def expect_message(self, text, answer, timeout=SHORT):
        """Waits for the message box saying text and answers it with the button answer."""
        box = self.message(timeout)
        if box.text != text:
            raise WalkFailure(f"expected the message {text!r}, the program said {box.text!r}")
        box.answer(answer)
        return box

    def no_message(self):
        boxes = [w for w in self.windows() if desktop.role(w) == "alert"]
        if boxes:
            raise WalkFailure(f"an unexpected message box is open: {Message(self, boxes[0]).text!r}")

    # -- real input --

    def point_at(self, widget, what=None):
        """Moves the real pointer onto the middle of a widget, once it shows,
        is enabled, has stopped moving and its window is really there.

        A window manager maps a new window some time after the program has
        shown it, and a click before that lands on what lies below; so the
        window under the pointer must be the widget's own (or its frame).
        Where the window is, the toolkit sometimes has wrong under a window
        manager (it then reports a new dialog at 0, 0), and xdotool has wrong
        for a window in a decorated frame (it counts the frame's offset
        twice): each place is tried, and the one the pointer confirms counts."""
        what = what or f"the {desktop.role(widget)} {widget.name!r}"
        window = desktop.top_window(widget)
        seen = {"widget": "", "on screen": "", "place": None}

        def ready():
            seen["widget"] = desktop.describe(widget, max_depth=0)
            if not desktop.showing(widget) or not desktop.enabled(widget):
                return False
            believed = desktop.extents(window)
            x, y, w, h = desktop.extents(widget)
            if w <= 0 or h <= 0:
                return False
            size = believed[2:]

            def places():
                yield believed[:2]
                for g in self.session.visible_windows(self.process.pid):
                    if g[2:] == size and g[:2] != believed[:2]:
                        yield g[:2]

            notes = []
            for origin in places():
                point = (origin[0] + x - believed[0] + w // 2, origin[1] + y - believed[1] + h // 2)
                under = self.session.window_under_pointer(*point)
                notes.append(f"for its window at {origin}, the pointer at {point} is over {under}")
                if under is not None and is_frame_of(under, origin + size):
                    settled = seen["place"] == (point, under)
                    seen["place"] = (point, under)
                    return settled
            seen["place"] = None
            seen["on screen"] = f"a window of size {size}; " + "; ".join(notes)
            return False

        wait_until(f"{what} to show, enabled and uncovered on the screen", ready, timeout=SHORT,
                   seen=lambda: f"{seen['widget']}\n{seen['on screen']}", interval=0.05)

    def click(self, widget, what=None):
        """Clicks the middle of a widget with the real pointer."""
        self.point_at(widget, what)
        self.session.xdotool("click", "1")

    def click_button(self, root, name):
        self.click(self.widget(root, "push button", name), f"the button {name!r}")

    def type_into(self, edit, text):
        """Types text into an edit with the real keyboard, replacing what it held."""
        name = edit.name
        self.click(edit, f"the edit {name!r}")
        wait_until(f"the edit {name!r} to have the keyboard focus", lambda: "focused" in desktop.states(edit),
                   timeout=SHORT, seen=lambda: desktop.describe(edit, max_depth=0))
        self.session.key("ctrl+a", "BackSpace")
        self.session.type_text(text)
        wait_until(f"the edit {name!r} to hold {text!r}", lambda: desktop.text_of(edit) == text,
                   timeout=SHORT, seen=lambda: repr(desktop.text_of(edit)))

    def set_text(self, edit, text):
        """Puts text into an edit through its accessible interface."""
        edit.queryEditableText().setTextContents(text)
        wait_until(f"the edit {edit.name!r} to hold {text!r}", lambda: desktop.text_of(edit) == text,
                   timeout=SHORT, seen=lambda: repr(desktop.text_of(edit)))

    def focus(self, widget):
        """Gives a widget the keyboard focus through its accessible action."""
        action = widget.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if "SetFocus" not in names:
            raise WalkFailure(f"{widget.name!r} offers no way to take the focus (actions {names})")
        action.doAction(names.index("SetFocus"))
        wait_until(f"{widget.name!r} to have the keyboard focus", lambda: "focused" in desktop.states(widget),
                   timeout=SHORT, seen=lambda: desktop.describe(widget, max_depth=0))

    def keys_change_nothing(self, page, keys=("Return", "KP_Enter", "Escape")):
        """Presses keys on a page and proves they pressed and closed nothing.

        Tab goes last: once the focus has moved on, the program has handled
        the keys before it, so what they did (if anything) is on the screen.
        """
        focused = wait_until("a widget of the page with the keyboard focus", lambda: focused_widget(page),
                             timeout=SHORT, seen=lambda: desktop.describe(page, max_depth=1))
        before = focused.name
        self.session.key(*keys, "Tab")
        wait_until(f"Tab to move the focus on from {before!r} after {', '.join(keys)}",
                   lambda: "focused" not in desktop.states(focused) and desktop.showing(page),
                   timeout=SHORT, seen=self.screen)
        self.no_message()
        if not desktop.showing(page):
            raise WalkFailure(f"{', '.join(keys)} closed the page {page.description!r}")
        # A tooltip may come and go under the resting pointer; it is no window of the program's own.
        shown = [w.description or w.name for w in self.windows() if desktop.role(w) != "tool tip"]
        if shown != [page.description]:
            raise WalkFailure(f"after {', '.join(keys)} the program shows {shown}, not only the page")


class Message:
    """A message box: its text and its buttons."""

    def __init__(self, program, window):
        self.program = program
        self.window = window
        labels = [w.name for w in desktop.descendants(window) if desktop.role(w) == "label" and w.name]
        self.text = "\n".join(labels)
        self.caption = window.name
        self.buttons = [w.name for w in desktop.descendants(window) if desktop.role(w) == "push button"]
        if self.caption != CAPTION:
            raise WalkFailure(f"the message {self.text!r} has the caption {self.caption!r}, not {CAPTION!r}")

    def answer(self, button):
        if button not in self.buttons:
            raise WalkFailure(f"the message {self.text!r} offers {self.buttons}, not {button!r}")
        self.program.click_button(self.window, button)

        def gone():
            try:
                return not desktop.showing(self.window)
            except Exception:
                return True
        wait_until(f"the message {self.text!r} to close after {button}", gone, timeout=SHORT,
                   seen=self.program.screen)


def is_frame_of(outer, window):
    """Whether outer (place and size on the screen) is the window itself, or
    the frame a window manager put around it: a title bar and borders, not
    another, larger window that lies over the same place."""
    ox, oy, ow, oh = outer
    x, y, w, h = window
    inside = ox <= x and oy <= y and ox + ow >= x + w and oy + oh >= y + h
    return inside and ow - w <= 16 and oh - h <= 48


def focused_widget(window):
    return next((w for w in desktop.descendants(window) if "focused" in desktop.states(w)), None)


def status_text(page):
    return desktop.find(page, "label", description="Status").name


def record_figure(page):
    return desktop.find(page, "label", description="Total Records found").name


def figure_counts(page):
    """The record figure as numbers: the rows in the grid and the deleted
    records among them ("1,234 (12 deleted)" gives 1234, 12); 0, 0 while empty."""
    figure = record_figure(page)
    if not figure:
        return 0, 0
    rows, _, rest = figure.partition(" (")
    deleted = rest.removesuffix(" deleted)") if rest else "0"
    if not rows.replace(",", "").isdigit() or not deleted.replace(",", "").isdigit():
        raise WalkFailure(f"the record figure {figure!r} is no count of rows")
    return int(rows.replace(",", "")), int(deleted.replace(",", ""))


def figure_rows(page):
    return figure_counts(page)[0]


def grid(page, rows):
    """The preview's column titles, its number of rows and the cells of its first rows."""
    table = desktop.find(page, "table", "Records")
    columns, cells = desktop.table_cells(table, rows)
    return columns, table.queryTable().nRows, cells


def wait_for_run_end(program, page, table_path, timeout=LONG):
    """Waits until the preview's run has ended and returns how: 'completed', 'completed with
    warnings', 'aborted' or 'stopped' (its status then says after how many of how many records)."""
    endings = {f"{table_path} repairing process completed....": "completed",
               f"{table_path} repairing process completed with warnings....": "completed with warnings",
               f"{table_path} repairing process aborted....": "aborted"}

    def ending():
        text = status_text(page)
        if text.startswith(f"{table_path} repairing process stopped after ") and text.endswith(" records...."):
            return "stopped"
        return endings.get(text)
    return wait_until(f"the preview of {table_path} to end", ending,
                      timeout=timeout, seen=lambda: f"status {status_text(page)!r}, "
                                                    f"figure {record_figure(page)!r}\n{program.screen()}")


def elapsed(since):
    return f"{time.monotonic() - since:.1f} s"
