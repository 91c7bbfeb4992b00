# test_labgrid_greeting.py: run by pytest with labgrid's plugin (--lg-env the exported environment
# of a board without a shell): QEMUDriver switches the board on, and its console shows the line
# the configuration's ready_text names (VELMOR_READY_TEXT).
import os
import re

GREETING_SECONDS = 60


def test_the_console_of_the_exported_board_greets(target):
    greeting = os.environ["VELMOR_READY_TEXT"]
    assert greeting, "the configuration names no ready_text"
    qemu = target.get_driver("QEMUDriver", activate=False)
    target.activate(qemu)
    qemu.on()
    try:
        qemu.expect(re.escape(greeting), timeout=GREETING_SECONDS)
    finally:
        qemu.off()
