#!/usr/bin/env python3
"""readme_messages.py [README]: the README's "What this build does not do" section names
only messages and names that the program still has. Every text the section puts in double
quotes or backticks must occur, piece by piece between its placeholders ("..." or "{}"),
in a product file of the repository: a tracked file outside the tests (a C++ message
written as adjacent literals over several lines counts as one). Prints each text it
cannot find and exits 1; exits 0 when every text is found.
"""
import pathlib
import re
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parents[2]
SECTION = "## What this build does not do"
# Test code and fixtures may still name a message that the program dropped.
NOT_PRODUCT = re.compile(r"(^|/)(tests?|testing|bench|testdata)/|(^|/)README\.md$")
PLACEHOLDER = re.compile(r"\.\.\.|…|\{\}")


def product_text(skip):
    listed = subprocess.run(["git", "-C", str(ROOT), "ls-files", "-z"], check=True,
                            capture_output=True).stdout.decode().split("\0")
    texts = []
    for name in listed:
        path = ROOT / name
        if not name or NOT_PRODUCT.search(name) or not path.is_file() or path.resolve() == skip:
            continue
        try:
            text = path.read_text(encoding="utf-8")
        except (UnicodeDecodeError, OSError):
            continue
        texts.append(text)
        texts.append(re.sub(r'"\s*\n\s*"', "", text))
    return "\n".join(texts)


def section_texts(readme):
    lines = readme.read_text(encoding="utf-8").splitlines()
    if SECTION not in lines:
        return None
    body = []
    for line in lines[lines.index(SECTION) + 1:]:
        if line.startswith("## "):
            break
        body.append(line.strip())
    # A quotation may run over a line break of its paragraph.
    prose = re.sub(r"(?<=\S)\n(?=\S)", " ", "\n".join(body))
    return re.findall(r'"([^"\n]+)"', prose) + re.findall(r"`([^`\n]+)`", prose)


def main():
    readme = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else ROOT / "README.md").resolve()
    texts = section_texts(readme)
    if not texts:
        print(f'FAIL: {readme} has no "{SECTION[3:]}" section that quotes anything')
        return 1
    source = product_text(readme)
    missing = []
    for text in texts:
        pieces = [p.strip() for p in PLACEHOLDER.split(text) if p.strip()]
        if not pieces or any(p not in source for p in pieces):
            missing.append(text)
    for text in missing:
        print(f"FAIL: the program no longer has {text!r}, which {readme.name} names")
    print(f"{len(texts) - len(missing)} found, {len(missing)} missing")
    return 1 if missing else 0


if __name__ == "__main__":
    sys.exit(main())
