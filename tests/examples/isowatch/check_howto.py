"""The how-to's code is the examples' code: every ```cpp block of the text is a
piece of one example's .cpp file and every ```cmake block a piece of one
example's CMakeLists.txt, and the first example's two files each appear once
whole, so the text cannot drift from what the tests build.

usage: check_howto.py HOWTO.md EXAMPLE_DIR [MORE_EXAMPLE_DIR...]
"""
import os
import re
import sys


def blocks(text):
    """(language, body, line) of every fenced block."""
    for m in re.finditer(r'^```(\w*)\n(.*?)^```$', text, re.M | re.S):
        yield m.group(1), m.group(2), text.count('\n', 0, m.start()) + 1


def sources_of(folder):
    """{'cpp': text, 'cmake': text} of an example folder named after its plug-in."""
    name = os.path.basename(os.path.normpath(folder))
    files = {'cpp': name + '.cpp', 'cmake': 'CMakeLists.txt'}
    out = {}
    for lang, file in files.items():
        with open(os.path.join(folder, file)) as f:
            out[lang] = (os.path.join(name, file), f.read())
    return out


def main(howto, folders):
    with open(howto) as f:
        text = f.read()
    examples = [sources_of(d) for d in folders]
    errors = []
    whole = set()
    for lang, body, line in blocks(text):
        if lang not in examples[0]:
            continue
        if body == examples[0][lang][1]:
            whole.add(lang)
        elif not any(body in ex[lang][1] for ex in examples):
            names = ' or '.join(ex[lang][0] for ex in examples)
            errors.append('%s:%d: this %s block is not in %s' % (howto, line, lang, names))
    for lang, (name, _) in examples[0].items():
        if lang not in whole:
            errors.append('%s: no %s block shows %s whole' % (howto, lang, name))
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == '__main__':
    if len(sys.argv) < 3:
        sys.exit(__doc__.split('\n\n')[-1].strip())
    sys.exit(main(sys.argv[1], sys.argv[2:]))
