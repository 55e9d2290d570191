#!/usr/bin/env python3
"""The CI workflow of the kit (.github/workflows/windows-kit.yml), which only GitHub can
run: well-formed YAML, and the two jobs as README.md describes them.

usage: check_workflow.py WORKFLOW
"""

import sys

import yaml


def steps_text(job):
    return "\n".join(str(step.get("run", "")) + " " + str(step.get("uses", ""))
                     for step in job.get("steps", []))


def main():
    with open(sys.argv[1], encoding="utf-8") as f:
        workflow = yaml.safe_load(f)
    problems = []
    jobs = workflow.get("jobs") or {}
    builders = [n for n, j in jobs.items() if "make windows-kit" in steps_text(j)]
    runners = [n for n, j in jobs.items() if "run-tests.cmd --real-tools" in steps_text(j)]
    if len(builders) != 1:
        problems.append(f"one job should run make windows-kit, not {builders}")
    if len(runners) != 1:
        problems.append(f"one job should run run-tests.cmd --real-tools, not {runners}")
    if not problems:
        build, run = jobs[builders[0]], jobs[runners[0]]
        if "windows" in str(build.get("runs-on")):
            problems.append("the kit is built on Linux")
        if run.get("runs-on") != "windows-2022":
            problems.append(f"the kit runs on windows-2022, not {run.get('runs-on')}")
        needs = run.get("needs")
        if builders[0] not in ([needs] if isinstance(needs, str) else needs or []):
            problems.append("the Windows job needs the kit's job")
        uploads = [s for s in run.get("steps", [])
                   if str(s.get("uses", "")).startswith("actions/upload-artifact")]
        if not any("kelvora-test-results.zip" in str(s.get("with", {}).get("path"))
                   and s.get("if") == "always()" for s in uploads):
            problems.append("the Windows job keeps the results zip, also after a failure")
        if "kelvora-windows-tests.zip" not in str(build.get("steps")):
            problems.append("the kit's job uploads the zip")
    for problem in problems:
        print(f"{sys.argv[1]}: {problem}", file=sys.stderr)
    if not problems:
        print(f"{sys.argv[1]}: well-formed, {len(jobs)} jobs: {', '.join(jobs)}")
    sys.exit(1 if problems else 0)


if __name__ == "__main__":
    main()
