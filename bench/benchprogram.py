"""What the benchmark scripts that start the installed program share: a private Xvfb screen
and a private set of folders and environment for one run of the program."""
import os
import subprocess


def start_xvfb():
    """Starts Xvfb on a free display (1920x1080x24, no TCP); returns (process, ":N")."""
    read_fd, write_fd = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "1920x1080x24",
                               "-nolisten", "tcp"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
    os.close(write_fd)
    number = b""
    while not number.endswith(b"\n"):
        chunk = os.read(read_fd, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_fd)
    return server, ":" + number.decode().strip()


def private_program_env(root, display):
    """Makes settings, data, tmp and runtime folders under root and the settings file that
    points the program at the data folder; returns the program's environment for them."""
    settings, data, tmp, runtime = (os.path.join(root, d) for d in ("settings", "data", "tmp", "runtime"))
    for d in (settings, data, tmp, runtime):
        os.makedirs(d)
    os.chmod(runtime, 0o700)
    with open(os.path.join(settings, "RZN.ini"), "w") as ini:
        ini.write("[General]\ndataStorageDirectory=%s/\n" % data)
    env = dict(os.environ)
    env.update({"DISPLAY": display, "LIBGL_ALWAYS_SOFTWARE": "1", "ORVEX_SETTINGS_DIR": settings,
                "TMPDIR": tmp, "XDG_RUNTIME_DIR": runtime, "QT_QPA_PLATFORM": "xcb",
                "QSG_RENDER_LOOP": "threaded"})
    return env
