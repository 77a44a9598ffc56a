#!/usr/bin/env python3
"""dbfrepair's man page and bash completion against its own --help.

Every option that `dbfrepair --help` and `dbfrepair COMMAND --help` print must
appear in the man page under its command and be offered by the completion; the
man page must render without a warning and the script must parse."""
import argparse
import re
import subprocess
import sys

OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")


def help_options(program, *command):
    text = subprocess.run([program, *command, "--help"], capture_output=True, text=True, check=True).stdout
    options, commands, section = set(), [], None
    for line in text.splitlines():
        if line.endswith(":") and not line.startswith(" "):
            section = line[:-1]
            continue
        stripped = line.strip()
        if section == "Options" and stripped.startswith("-"):
            options.update(OPTION.findall(stripped.split("  ")[0]))
        if section == "Subcommands" and stripped:
            commands.append(stripped.split()[0])
    return options, commands


def rendered_man_page(path):
    warnings = subprocess.run(["groff", "-man", "-ww", "-z", path], capture_output=True, text=True)
    if warnings.returncode != 0 or warnings.stderr.strip():
        sys.exit(f"{path}: groff warns: {warnings.stderr.strip()}")
    text = subprocess.run(["groff", "-man", "-Tutf8", "-P-cbou", "-rLL=200n", path],
                          capture_output=True, text=True, check=True).stdout
    return text.replace("\u2010", "-").replace("\u2212", "-")


def completion(script, *words):
    """What the completion offers for the words typed so far (the last one being completed)."""
    quoted = " ".join("'" + w.replace("'", "'\\''") + "'" for w in ("dbfrepair",) + words)
    run = subprocess.run(["bash", "-c", f"source '{script}'; COMP_WORDS=({quoted}); COMP_CWORD={len(words)};"
                          " _dbfrepair 2>/dev/null; printf '%s\\n' \"${COMPREPLY[@]}\""],
                         capture_output=True, text=True, check=True)
    return set(run.stdout.split())


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--program", required=True)
    parser.add_argument("--man", required=True)
    parser.add_argument("--completion", required=True)
    args = parser.parse_args()

    problems = []
    page = rendered_man_page(args.man)
    subprocess.run(["bash", "-n", args.completion], check=True)

    top, commands = help_options(args.program)
    if not commands:
        problems.append("--help lists no command")
    for option in top:
        if not re.search(rf"(?<![\w-]){re.escape(option)}(?![\w-])", page):
            problems.append(f"{option} of dbfrepair --help is not in the man page")
    offered = completion(args.completion, "")
    for name in commands + sorted(o for o in top if o.startswith("--")):
        if name not in offered:
            problems.append(f"the completion does not offer {name} at the start")

    # The man page's COMMANDS section: one subsection per command.
    sections = re.split(r"^ {3}(\w+)\n", page.split("\nCOMMANDS\n", 1)[-1], flags=re.M)
    by_command = dict(zip(sections[1::2], sections[2::2]))
    for command in commands:
        options, _ = help_options(args.program, command)
        options.discard("-h")
        options.discard("--help")
        text = by_command.get(command)
        if text is None:
            problems.append(f"the man page has no section for {command}")
            continue
        offered = completion(args.completion, command, "-")
        for option in sorted(options):
            if not re.search(rf"(?<![\w-]){re.escape(option)}(?![\w-])", text):
                problems.append(f"{command} {option} is not in the man page's section on {command}")
            if option not in offered:
                problems.append(f"the completion does not offer {option} after {command}")

    if completion(args.completion, "recover", "--format", "") != {"dbf", "mdb"}:
        problems.append("the completion does not offer dbf and mdb after recover --format")

    for problem in problems:
        print(problem)
    print(f"{len(commands)} commands checked; {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
