#!/usr/bin/python3
# Runs setupkit unattended on the managed machine and returns its JSON report.
from __future__ import absolute_import, division, print_function

__metaclass__ = type

DOCUMENTATION = r"""
module: keypilot_setupkit
short_description: Install or remove KEYPILOT with setupkit, unattended
description:
  - Runs C(setupkit --host HOST --report json --plain), with C(--accept-terms)
    when asked, C(--uninstall) for O(state=absent) and C(--dry-run) in check
    mode, from an argument list (no shell), in the folder of the
    distribution files.
  - Sets C(changed) from the report's C(changed); in check mode from what
    the dry run says it would copy, tag, create or remove.
  - Fails with setupkit's own diagnostic and the report's reasons on a
    non-zero status.
  - The child's environment holds no SETUPKIT_ variable but those the
    drives give, so that the managed machine's login environment does not
    change which folders the drives are.
options:
  host:
    description: The host directory as a DOS path, such as C(C:\ACAD).
    type: str
    required: true
  state:
    description: C(present) installs, C(absent) uninstalls.
    type: str
    choices: [present, absent]
    default: present
  accept_terms:
    description: Agree to the terms of use (needed by a first installation).
    type: bool
    default: false
  drives:
    description:
      - Drive letters (A to Z, any case) to folders, each given to setupkit
        as SETUPKIT_DRIVE_<L>; an empty folder means no such drive.
    type: dict
    default: {}
  dosbox_conf:
    description: A DOSBox configuration whose mount lines give the drives.
    type: path
  dist:
    description:
      - The folder of the distribution files (KEYPILOT.HLP, KEYPILOT.EXE,
        SETUPKIT.EXE); setupkit runs there. Needed for O(state=present).
    type: path
  setupkit:
    description: The program, an absolute path or a name looked up on PATH.
    type: path
    default: setupkit
  lock_wait:
    description: The longest wait for another run's lock, in seconds.
    type: int
"""

RETURN = r"""
report:
  description: setupkit's JSON report, parsed (action, dry_run, host,
    host_path, status, changed, files).
  type: dict
  returned: when setupkit wrote one
rc:
  description: setupkit's exit status.
  type: int
cmd:
  description: The argument list that was run.
  type: list
diagnostics:
  description: setupkit's lines on standard error that name a problem.
  type: list
"""

import json
import os
import re
import subprocess

from ansible.module_utils.basic import AnsibleModule

# What a dry run lists for a change it would make.
WOULD_CHANGE = {"would copy", "would tag", "would create", "would remove", "would remove block"}
# What a report lists for a file that stopped the run or was left.
PROBLEMS = {"failed", "would fail", "left"}


def drive_environment(module, drives):
    env = {k: v for k, v in os.environ.items() if not k.startswith("SETUPKIT_")}
    for letter, folder in drives.items():
        if not isinstance(letter, str) or not re.fullmatch(r"[A-Za-z]", letter):
            module.fail_json(msg="keypilot_drives: %r is no drive letter (A to Z)" % (letter,))
        if not isinstance(folder, str):
            module.fail_json(msg="keypilot_drives: the folder of %s: is no text" % letter)
        key = "SETUPKIT_DRIVE_" + letter.upper()
        if key in env:
            module.fail_json(msg="keypilot_drives: drive %s: is given twice" % letter.upper())
        env[key] = os.path.expanduser(folder) if folder else ""
    return env


def program(module, name):
    if "/" not in name:
        return module.get_bin_path(name, required=True)
    if not os.path.isabs(name):
        module.fail_json(msg="keypilot_setupkit: %s is neither absolute nor a name on PATH" % name)
    return name


def command(module, p):
    cmd = [program(module, p["setupkit"]), "--host", p["host"], "--report", "json", "--plain"]
    if p["state"] == "absent":
        cmd.append("--uninstall")
    elif p["accept_terms"]:
        cmd.append("--accept-terms")
    if module.check_mode:
        cmd.append("--dry-run")
    if p["dosbox_conf"]:
        cmd += ["--dosbox-conf", p["dosbox_conf"]]
    if p["lock_wait"] is not None:
        cmd += ["--lock-wait", str(p["lock_wait"])]
    return cmd


# The report's files that stopped the run or were left, each with its
# reason; else setupkit's own diagnostic lines.
def problem_lines(files, diagnostics):
    lines = []
    for entry in files:
        if entry.get("result") in PROBLEMS:
            line = "%s: %s (%s)" % (entry["result"], entry.get("dos"), entry.get("path"))
            if entry.get("reason"):
                line += ": " + entry["reason"]
            lines.append(line)
    return lines or list(diagnostics)


def main():
    module = AnsibleModule(
        argument_spec=dict(
            host=dict(type="str", required=True),
            state=dict(type="str", choices=["present", "absent"], default="present"),
            accept_terms=dict(type="bool", default=False),
            drives=dict(type="dict", default={}),
            dosbox_conf=dict(type="path"),
            dist=dict(type="path"),
            setupkit=dict(type="path", default="setupkit"),
            lock_wait=dict(type="int"),
        ),
        required_if=[("state", "present", ["dist"])],
        supports_check_mode=True,
    )
    p = module.params
    env = drive_environment(module, p["drives"])
    cwd = p["dist"] or "/"
    if not os.path.isdir(cwd):
        module.fail_json(msg="keypilot_dist: %s is not a folder" % cwd)
    cmd = command(module, p)
    try:
        run = subprocess.run(cmd, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    except OSError as e:
        module.fail_json(msg="cannot run %s: %s" % (cmd[0], e), cmd=cmd)
    stdout = run.stdout.decode("utf-8", "replace")
    stderr = run.stderr.decode("utf-8", "replace")
    diagnostics = [line for line in stderr.splitlines() if line.startswith("setupkit: ")]
    result = dict(cmd=cmd, rc=run.returncode, diagnostics=diagnostics, stderr=stderr)
    try:
        report = json.loads(stdout)
    except ValueError:
        report = None
    if isinstance(report, dict):
        result["report"] = report
    else:
        report, result["stdout"] = None, stdout
    files = report.get("files", []) if report else []
    if module.check_mode:
        changed = any(f.get("result") in WOULD_CHANGE for f in files)
    else:
        changed = bool(report and report.get("changed"))
    if run.returncode != 0 or report is None:
        lines = problem_lines(files, diagnostics) or stderr.strip().splitlines()[-1:]
        module.fail_json(msg="setupkit ended with status %d: %s"
                         % (run.returncode, "; ".join(lines) or "no report"),
                         changed=changed, **result)
    module.exit_json(changed=changed, **result)


if __name__ == "__main__":
    main()
