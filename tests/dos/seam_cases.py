"""The fault runs that the fault seam drives, on both builds, as the Linux build's fault tests
make them: for each scenario of tests/dos/harness_cases.py, each call that the Linux run
makes through its seam fails in turn with each planned code of the layer (and a write takes
no byte), the same call of the same service on the DOS build with the fault seam. Both
runs must agree in console, exit status and files."""

import os
import shutil
import tempfile

from cases import Case, Group, as_bytes
import harness_cases

# As the Linux build's fault tests plan them: a missing file, a refusal, a full disk, a
# device's general failure.
PLANNED_CODES = ["2", "5", "101", "162"]


def groups(programs):
    cases = []
    scratch = tempfile.mkdtemp(prefix="dos-seam-")
    try:
        for number, (name, program, words, files) in enumerate(harness_cases.SCENARIOS):
            services = harness_cases.linux_services(
                programs[program + "_faulty"], [as_bytes(w) for w in words],
                {k: as_bytes(v) for k, v in files.items()}, os.path.join(scratch, str(number)))
            count = {}
            for service in services:
                count[service] = count.get(service, 0) + 1
                codes = PLANNED_CODES + (["short"] if service == "write" else [])
                for code in codes:
                    plan = "%s:%d:%s" % (service, count[service], code)
                    cases.append(Case("%s, %s %d fails with %s" % (name, service, count[service], code),
                                      program, words, files, linux_fault=plan, dos_fault=plan))
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    return [Group("seam-faults", cases)]
