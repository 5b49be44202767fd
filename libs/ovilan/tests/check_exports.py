# Lists the dynamic symbols libovilan.so defines and checks that they are
# exactly the library's C exports: nothing of its C++ insides, Qt or the
# platform code linked into it leaks out.
import subprocess
import sys

EXPECTED = {
    'ConnectMB', 'DeinitMB', 'DisconnectMB', 'GetSubscriberId', 'InitMB', 'InitNdisInterface',
    'OvilanSetBackend', 'ScanConnectionState', 'ServiceStateMB', 'SetMBCallBack', 'StatisticsMB', 'UpdateMBProf',
}

out = subprocess.run(['nm', '-D', '--defined-only', sys.argv[1]], check=True, capture_output=True, text=True).stdout
names = {line.split()[-1] for line in out.splitlines() if line.strip()}
# Symbols the toolchain adds to every shared object.
names -= {'_init', '_fini', '_edata', '_end', '__bss_start'}
names = {n for n in names if not n.startswith('__asan') and not n.startswith('__ubsan')}
if names != EXPECTED:
    print('unexpected:', sorted(names - EXPECTED))
    print('missing:', sorted(EXPECTED - names))
    sys.exit(1)
print('exports ok')
