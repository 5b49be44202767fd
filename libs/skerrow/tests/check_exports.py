# Lists the dynamic symbols libskerrow.so defines and checks that each belongs
# to the library's own interface: nothing of Qt, tinyxml2, the platform code
# or the library's inner parts leaks out.
import re
import subprocess
import sys

OWN = re.compile(
    r'^(typeinfo for |typeinfo name for |vtable for |non-virtual thunk to )?'
    r'(CWlanHandle|CWlanIntf|CWlanProf|CEapDetail|CEapTlsDetail|CPeapDetail|CEapMschapDetail|WlanBackend'
    r'|skerrow::SimWlanBackend)(::|$)'
    r'|^(StringWToSsid|SsidToStringW|StringToSsid|SsidToString|WlanGuidFromName|SkerrowSetBackend'
    r'|SkerrowBackend|SkerrowServiceAvailable|DecodeEapDetail|EncodeEapDetail|skerrow::MakeNmBackend)\(')

out = subprocess.run(['nm', '-DC', '--defined-only', sys.argv[1]], check=True, capture_output=True,
                     text=True).stdout
names = set()
for line in out.splitlines():
    parts = line.split(' ', 2)
    if len(parts) == 3:
        names.add(parts[2])
names -= {'_init', '_fini', '_edata', '_end', '__bss_start'}
names = {n for n in names if not n.startswith('__asan') and not n.startswith('__ubsan')}
leaks = sorted(n for n in names if not OWN.match(n))
if leaks:
    print('symbols that should not leave the library:')
    for n in leaks[:60]:
        print('  ', n)
    sys.exit(1)
for needed in ('CWlanHandle::Create()', 'StringWToSsid(char16_t const*, DOT11_SSID*)'):
    if needed not in names:
        print('missing export:', needed)
        sys.exit(1)
print('exports ok:', len(names))
