# test_labgrid_shell.py: run by pytest with labgrid's plugin (--lg-env the exported environment):
# QEMUDriver switches the board on, ShellDriver reaches its shell, and the shell answers.


def test_the_shell_of_the_exported_board_answers(target):
    qemu = target.get_driver("QEMUDriver", activate=False)
    target.activate(qemu)
    qemu.on()
    try:
        shell = target.get_driver("ShellDriver")
        assert shell.run_check("uname -m") == ["armv7l"]
    finally:
        qemu.off()
