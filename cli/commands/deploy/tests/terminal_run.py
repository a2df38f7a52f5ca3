"""A command run on a pseudo-terminal (script(1)) for the deploy commands' tests."""
import os
import subprocess
import time


def run_on_terminal(words, lines, env, cwd, timeout=60):
    """Runs words with each of lines typed once the command had time to ask for it, so that
    the terminal's echo is as the prompt set it; standard error goes to a file in cwd. A
    command that ends before it read every line ends the typing. The output's CR LF become
    LF."""
    shell = ' '.join("'%s'" % w.replace("'", "'\\''") for w in words)
    stderr = os.path.join(cwd, 'stderr')
    process = subprocess.Popen(['script', '-qfec', shell + ' 2>' + stderr, '/dev/null'],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True,
                               env=env, cwd=cwd)
    try:
        for line in lines:
            time.sleep(1)
            process.stdin.write(line)
            process.stdin.flush()
        time.sleep(1)
        process.stdin.close()
    except BrokenPipeError:
        pass
    out = process.stdout.read()
    process.stdout.close()
    process.wait(timeout)
    with open(stderr, encoding='utf-8', errors='replace') as f:
        errors = f.read()
    return subprocess.CompletedProcess(process.args, process.returncode,
                                       out.replace('\r\n', '\n'), errors)
