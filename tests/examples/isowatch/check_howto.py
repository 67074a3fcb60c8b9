"""The how-to's code is the example's code: every ```cpp block of the text is a
piece of isowatch.cpp and every ```cmake block a piece of CMakeLists.txt, and
each file appears once whole, so the text cannot drift from what the tests build.

usage: check_howto.py HOWTO.md EXAMPLE_DIR
"""
import os
import re
import sys

FILES = {'cpp': 'isowatch.cpp', 'cmake': 'CMakeLists.txt'}


def blocks(text):
    """(language, body, line) of every fenced block."""
    for m in re.finditer(r'^```(\w*)\n(.*?)^```$', text, re.M | re.S):
        yield m.group(1), m.group(2), text.count('\n', 0, m.start()) + 1


def main(howto, folder):
    with open(howto) as f:
        text = f.read()
    sources = {}
    for lang, name in FILES.items():
        with open(os.path.join(folder, name)) as f:
            sources[lang] = f.read()
    errors = []
    whole = set()
    for lang, body, line in blocks(text):
        if lang not in sources:
            continue
        if body == sources[lang]:
            whole.add(lang)
        elif body not in sources[lang]:
            errors.append('%s:%d: this %s block is not in %s' % (howto, line, lang, FILES[lang]))
    for lang, name in FILES.items():
        if lang not in whole:
            errors.append('%s: no %s block shows %s whole' % (howto, lang, name))
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == '__main__':
    if len(sys.argv) != 3:
        sys.exit(__doc__.split('\n\n')[-1].strip())
    sys.exit(main(sys.argv[1], sys.argv[2]))
