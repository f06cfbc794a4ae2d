"""Runs a command under strace: counts the durable-write calls it makes, and runs it again
with one of those calls turned into a SIGKILL or an error.

strace numbers the calls of each system call per traced thread, so a point is a pair
(system call, N): the N-th call of that kind in any one thread.
"""
import collections
import os
import re
import subprocess
import tempfile

# The calls through which state reaches the disk or is published or removed.
DURABLE_CALLS = ("write", "pwrite64", "fsync", "fdatasync", "rename", "renameat", "renameat2",
                 "unlink", "unlinkat")

# What an injection does to the call: the process dies on entry, or the call fails.
FAULTS = {
    "kill": "signal=SIGKILL",
    "eio": "error=EIO",
    "enospc": "error=ENOSPC",
}

_CALL_LINE = re.compile(r"^(\d+)\s+([a-z0-9_]+)\(")

# strace following every thread and process of the command.
STRACE = ("strace", "-f", "-qq")
# The same with the kernel's filter: the command stops only at the traced calls, not at every
# other call it makes (a sanitizer build maps memory hundreds of times), and strace numbers each
# traced call per thread as it does without the filter, so a count and a point name one call.
# strace cannot deliver a signal from the filter's stop (the command would run on), so a
# kill is injected without it.
FILTERED_STRACE = STRACE + ("--seccomp-bpf",)


def traced_environment(environment):
    """LeakSanitizer cannot run under ptrace; every other sanitizer check stays on."""
    traced = dict(environment)
    options = [o for o in traced.get("ASAN_OPTIONS", "").split(":")
               if o and not o.startswith("detect_leaks=")]
    traced["ASAN_OPTIONS"] = ":".join(options + ["detect_leaks=0"])
    return traced


def count_calls(argv, environment, cwd, timeout, calls=DURABLE_CALLS):
    """Runs argv once under strace and answers {call: the most calls one thread made}, for
    each of `calls`."""
    with tempfile.NamedTemporaryFile(prefix="crash-sweep-trace.", delete=False) as log:
        trace = log.name
    try:
        subprocess.run([*FILTERED_STRACE, "-o", trace, "-e", "trace=" + ",".join(calls),
                        "--", *argv], env=traced_environment(environment), cwd=cwd,
                       stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=timeout, check=False)
        per_thread = collections.Counter()
        with open(trace, encoding="utf-8", errors="replace") as lines:
            for text in lines:
                found = _CALL_LINE.match(text)
                if found and found.group(2) in calls:
                    per_thread[(found.group(1), found.group(2))] += 1
    finally:
        os.unlink(trace)
    most = {call: 0 for call in calls}
    for (_, call), count in per_thread.items():
        most[call] = max(most[call], count)
    return most


def sample(count, limit):
    """1..count when it fits within limit, else limit points spread evenly, first and last
    included."""
    if count <= limit:
        return list(range(1, count + 1))
    if limit <= 1:
        return [1]
    step = (count - 1) / (limit - 1)
    return sorted({1 + round(i * step) for i in range(limit)})


Outcome = collections.namedtuple("Outcome", "status stdout stderr")


def run(argv, environment, cwd, timeout, injection=None):
    """Runs argv, under strace when injection = (fault, call, n). status is the exit
    status, or minus the signal that ended the process."""
    command = list(argv)
    if injection is not None:
        fault, call, n = injection
        environment = traced_environment(environment)
        strace = STRACE if fault == "kill" else FILTERED_STRACE
        command = [*strace, "-o", "/dev/null", "-e", "trace=" + call,
                   "-e", "inject=%s:%s:when=%d" % (call, FAULTS[fault], n), "--", *command]
    try:
        done = subprocess.run(command, env=environment, cwd=cwd, stdin=subprocess.DEVNULL,
                              capture_output=True, timeout=timeout, check=False)
    except subprocess.TimeoutExpired as expired:
        return Outcome("timeout", expired.stdout or b"", expired.stderr or b"")
    return Outcome(done.returncode, done.stdout, done.stderr)


def sanitizer_probe_failed(outcome):
    """True when the injected call was the sanitizer runtime's own: it checks whether memory
    is readable by writing it to a pipe, and stops the process when that write fails
    otherwise than with EFAULT. Such a point says nothing about the program."""
    return b"SanitizerTool: CHECK failed" in outcome.stderr and b"write_errno" in outcome.stderr


def sanitizer_report(outcome):
    """The first line of a sanitizer's report in the run's error stream, or None."""
    if sanitizer_probe_failed(outcome):
        return None
    for text in outcome.stderr.decode("utf-8", "replace").splitlines():
        if "Sanitizer" in text or "runtime error:" in text:
            return text.strip()
    return None
