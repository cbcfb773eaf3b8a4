#!/usr/bin/env python3
"""cold_pages.py LACKEY_LOG MARKER MAPS_FILE - the pages between the two
stores to MARKER in a `valgrind --tool=lackey --trace-mem=yes` log, by the
object mapped there; the measuring program's own pages are left out."""
import collections
import os
import sys


def main() -> int:
    log, marker, maps_file = sys.argv[1], int(sys.argv[2], 16), sys.argv[3]
    maps = []
    program = None
    with open(maps_file) as f:
        for line in f:
            fields = line.split()
            low, high = (int(x, 16) for x in fields[0].split('-'))
            name = os.path.basename(fields[5]) if len(fields) > 5 else '[anonymous]'
            program = program or name  # the first mapping is the program's
            maps.append((low, high, name, fields[1]))

    def where(address: int) -> tuple:
        for low, high, name, perms in maps:
            if low <= address < high:
                return name, perms
        return '[unmapped]', '----'

    pages = set()
    inside = False
    with open(log) as f:
        for line in f:
            if line.startswith('I'):
                kind, rest = 'I', line[1:]
            elif line.startswith(' '):
                kind, rest = line[1], line[2:]
            else:
                continue
            address = int(rest.split(',')[0], 16)
            if kind == 'S' and address == marker:
                if inside:
                    break
                inside = True
            elif inside:
                pages.add(address >> 12)
    if not inside:
        print('marker not found in the log', file=sys.stderr)
        return 1
    by_object = collections.Counter()
    for page in pages:
        name, perms = where(page << 12)
        if name != program:
            by_object[(name, 'code' if 'x' in perms else 'data')] += 1
    code = sum(n for (_, kind), n in by_object.items() if kind == 'code')
    print(f'{sum(by_object.values())} pages, {code} of them code')
    for (name, kind), n in sorted(by_object.items(), key=lambda item: (-item[1], item[0])):
        print(f'  {n:3d}  {kind:4s}  {name}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
