#!/usr/bin/env python3
"""Makes the wizard's manual page from its own --help, so that the two agree.

The --help text is read in this shape (app/WizardArguments.cpp):
  Usage: NAME SYNOPSIS            -> SYNOPSIS
  One-line summary.               -> NAME
  paragraphs                      -> DESCRIPTION
  Options:                        -> OPTIONS, "  -x, --long  text" per option
  paragraphs                      -> NOTES ("Exit status:" -> EXIT STATUS)
  See also: page(1), ...          -> SEE ALSO
Writes OUTPUT and OUTPUT.gz (gzip -9n: no name, no time stamp).
"""
import argparse
import gzip
import re
import subprocess
import sys


def escape(text):
    """Text as roff prints it literally."""
    text = text.replace("\\", "\\e").replace("-", "\\-")
    return "\\&" + text if text[:1] in (".", "'") else text


def paragraphs(lines):
    block = []
    for line in lines:
        if line.strip():
            block.append(line)
        elif block:
            yield block
            block = []
    if block:
        yield block


def option_entries(block):
    """(switches, description) for each option of the "Options:" block."""
    entries = []
    for line in block:
        match = re.match(r"^\s+(-\S.*?)\s{2,}(\S.*)$", line)
        if match:
            entries.append([match.group(1), match.group(2)])
        elif entries:
            entries[-1][1] += " " + line.strip()
        else:
            raise ValueError(f"option line not understood: {line!r}")
    return entries


def bold_switches(switches):
    """"-h, --help" -> \\fB\\-h\\fR, \\fB\\-\\-help\\fR; arguments in italics."""
    parts = []
    for switch in (part.strip() for part in switches.split(",")):
        name, _, argument = switch.partition(" ")
        text = "\\fB" + escape(name) + "\\fR"
        if argument:
            text += " \\fI" + escape(argument) + "\\fR"
        parts.append(text)
    return ", ".join(parts)


def synopsis(name, arguments):
    """The usage line with NAME in bold and the placeholders in italics."""
    def placeholder(match):
        return "\\fI" + match.group(0) + "\\fR"
    return "\\fB" + escape(name) + "\\fR " + re.sub(r"\b[A-Z][A-Z]+\b", placeholder, escape(arguments))


def see_also(text):
    pages = re.findall(r"([\w.-]+)\((\d\w*)\)", text)
    return ",\n".join(f".BR {page} ({section})" for page, section in pages)


def man_page(help_text, version, data_folder):
    lines = help_text.splitlines()
    usage = re.match(r"^Usage: (\S+) (.*)$", lines[0])
    if not usage:
        raise ValueError("--help does not start with a usage line")
    name, arguments = usage.groups()
    summary = lines[1].strip().rstrip(".")
    summary = summary[:1].lower() + summary[1:]

    description, options, notes, exit_status, related = [], [], [], [], ""
    section = description
    for block in paragraphs(lines[2:]):
        if block[0] == "Options:":
            options = option_entries(block[1:])
            section = notes
        elif block[0].startswith("See also:"):
            related = " ".join(block)
        elif block[0].startswith("Exit status:"):
            exit_status.append(" ".join(block)[len("Exit status:"):].strip())
        else:
            section.append(" ".join(line.strip() for line in block))
    if not options:
        raise ValueError("--help lists no options")

    title = name.upper()
    out = [
        f'.TH {escape(title)} 1 "" "{escape(name)} {escape(version)}" "User Commands"',
        ".SH NAME",
        f"{escape(name)} \\- {escape(summary)}",
        ".SH SYNOPSIS",
        synopsis(name, arguments),
        ".SH DESCRIPTION",
    ]
    for number, text in enumerate(description):
        if number:
            out.append(".PP")
        out.append(escape(text))
    out.append(".SH OPTIONS")
    for switches, text in options:
        out += [".TP", bold_switches(switches), escape(text)]
    if exit_status:
        out += [".SH EXIT STATUS"] + [escape(text) for text in exit_status]
    out += [
        ".SH FILES",
        ".TP",
        f"\\fI{escape('share/' + data_folder + '/help/')}\\fR",
        escape("The help the wizard's Help button shows, in the installation's share folder "
               "(the folder beside the one holding the program: /usr/share when installed "
               "from the package)."),
    ]
    if notes:
        out.append(".SH NOTES")
        for number, text in enumerate(notes):
            if number:
                out.append(".PP")
            out.append(escape(text))
    if related:
        out += [".SH SEE ALSO", see_also(related)]
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--program", required=True, help="the built wizard")
    parser.add_argument("--version", required=True, help="the project's version")
    parser.add_argument("--data-folder", required=True, help="the program's folder under share/")
    parser.add_argument("--output", required=True, help="the manual page to write")
    args = parser.parse_args()

    help_text = subprocess.run([args.program, "--help"], check=True, capture_output=True, text=True,
                               env={"LC_ALL": "C.UTF-8", "PATH": "/usr/bin:/bin"}).stdout
    page = man_page(help_text, args.version, args.data_folder)
    with open(args.output, "w", encoding="utf-8") as out:
        out.write(page)
    with open(args.output + ".gz", "wb") as raw, \
            gzip.GzipFile(filename="", mode="wb", compresslevel=9, fileobj=raw, mtime=0) as packed:
        packed.write(page.encode("utf-8"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
