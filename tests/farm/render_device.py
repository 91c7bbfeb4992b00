#!/usr/bin/python3
# render_device.py TEMPLATES JOB OUT: the device YAML of a qemu worker for one job, rendered from
# a one-line device dictionary with the job's context, as a LAVA server renders it.
import sys

import jinja2.sandbox
import yaml

templates, job_path, out_path = sys.argv[1:4]
with open(job_path, encoding="utf-8") as job_file:
    job = yaml.safe_load(job_file)
environment = jinja2.sandbox.SandboxedEnvironment(
    loader=jinja2.FileSystemLoader([templates]), trim_blocks=True, autoescape=False)
device = environment.from_string("{% extends 'qemu.jinja2' %}").render(**job.get("context", {}))
yaml.safe_load(device)  # a broken rendering fails here, not deep in the dispatcher
with open(out_path, "w", encoding="utf-8") as out_file:
    out_file.write(device)
