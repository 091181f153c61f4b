#!/usr/bin/env python3
"""Section-3 manual pages of the C interface: one per function, enumeration and type.

usage: KorvaneManPages.py DOXYGEN_MAN3 HEADERS OUT

Doxygen writes one manual page per header (and per structure). This keeps
those, and cuts each header's "Function Documentation", "Enumeration Type
Documentation" and "Typedef Documentation" sections into pages of their own,
named after the symbol, so that `man 3 kvn_playEffect` opens that function:
NAME with the summary sentence, SYNOPSIS with the header and the declaration,
DESCRIPTION, RETURN VALUE and SEE ALSO, as section-3 pages read. OUT is
emptied first.

Doxygen writes every double quotation mark of a manual page as a single one;
the lines of the examples (.nf to .fi) are put back as the headers in
HEADERS, the folder of the headers, have them.
"""

from __future__ import annotations

import re
import shutil
import sys
from pathlib import Path

SPLIT_SECTIONS = {
    "Function Documentation": "function",
    "Enumeration Type Documentation": "enum",
    "Typedef Documentation": "typedef",
}

FONT = re.compile(r"\\f[BIRPC]")


def plain(text: str) -> str:
    """The text without font changes (a NAME line is read by whatis as it is)."""
    return FONT.sub("", text).strip()


def symbol_of(declaration: str) -> str | None:
    """The name a declaration declares: a function, a callback type, an enumeration or a type."""
    text = plain(declaration)
    match = (
        re.search(r"\(\* ?(\w+)\)", text)  # typedef void(* kvn_log_callback_t) (...)
        or re.search(r"(\w+) \(", text)  # int kvn_playEffect (...)
        or re.match(r"enum (\w+)", text)  # enum kvn_error_t { ... }
        or re.search(r"(\w+)$", text)  # typedef struct BaseASH BaseASH
    )
    return match.group(1) if match else None


def summaries(lines: list[str]) -> dict[str, str]:
    """Each symbol's summary sentence, from the lists at the top of a header page.

    They read: .RI "<declaration with \\fBname\\fP>", .br, .RI "<summary> ".
    """
    result: dict[str, str] = {}
    for i, line in enumerate(lines[:-2]):
        if not line.startswith('.RI "') or lines[i + 1] != ".br" or not lines[i + 2].startswith('.RI "'):
            continue
        name = symbol_of(line[len('.RI "') :].rstrip().removesuffix('"'))
        if name:
            result.setdefault(name, lines[i + 2][len('.RI "') :].rstrip().removesuffix('"').strip())
    return result


def escape_quote_lines(text: str) -> str:
    """Doxygen writes a description that opens with a quotation mark ("No error":
    success) as a line that starts with ', which troff takes for a request and
    drops; \\& in front keeps it text."""
    return re.sub(r"^'", r"\\&'", text, flags=re.MULTILINE)


def troff_text(text: str) -> str:
    """Text as a line of a manual page: backslashes doubled, no request."""
    text = text.replace("\\", "\\\\").replace(".", "\\&.")
    return "\\&" + text if text.startswith("'") else text


def restore_examples(text: str, source_lines: dict[str, str]) -> str:
    """The example lines of a page with their quotation marks, from the headers."""
    out, example = [], False
    for line in text.split("\n"):
        if line.startswith(".nf"):
            example = True
        elif line.startswith(".fi"):
            example = False
        elif example and "'" in line:
            code = line.replace("\\&", "").replace("\\\\", "\\")
            original = source_lines.get(code.strip().replace('"', "'"))
            if original is not None:
                indent = line[: len(line) - len(line.lstrip())]
                line = indent + troff_text(original)
        out.append(line)
    return "\n".join(out)


def header_lines(folder: Path) -> dict[str, str]:
    """Every comment line of the headers, keyed by its text with ' for ", for restore_examples."""
    lines: dict[str, str] = {}
    for header in folder.glob("*.h"):
        for line in header.read_text(encoding="utf-8").splitlines():
            text = line.strip().removeprefix("*").strip()
            lines.setdefault(text.replace('"', "'"), text)
    return lines


def take_block(body: list[str], title: str) -> tuple[list[str], list[str]]:
    """Cuts the paragraph Doxygen titles TITLE (\\fBTitle\\fP, .RS 4 ... .RE) out of body."""
    for i, line in enumerate(body):
        if line.strip() == f"\\fB{title}\\fP" and i + 1 < len(body) and body[i + 1].startswith(".RS"):
            end = body.index(".RE", i + 1)
            inner = body[i + 2 : end]
            rest = body[:i] + body[end + 1 :]
            # The paragraph break that followed the block.
            if i < len(rest) and rest[i] == ".PP" and (i == 0 or rest[i - 1] == ".PP"):
                del rest[i]
            return inner, rest
    return [], body


def trim(lines: list[str]) -> list[str]:
    """Without leading and trailing blank lines and paragraph breaks."""
    start, end = 0, len(lines)
    while start < end and lines[start].strip() in ("", ".PP"):
        start += 1
    while end > start and lines[end - 1].strip() in ("", ".PP"):
        end -= 1
    return lines[start:end]


def page(name: str, kind: str, declaration: str, body: list[str], summary: str, header: str, th: str) -> str:
    returns, body = take_block(body, "Returns")
    see_also, body = take_block(body, "See also")
    references = [f"\\fB{ref}\\fP(3)" for ref in re.findall(r"\\fB(\w+)\\fP", " ".join(see_also))]
    references.append(f"\\fB{header}\\fP(3)")
    if kind != "enum":
        declaration += ";"

    out = [
        f'.TH "{name}" 3 {th}',
        ".ad l",
        ".nh",
        ".SH NAME",
        f"{name} \\- {plain(summary) or name}",
        ".SH SYNOPSIS",
        ".nf",
        f"\\fB#include <{header}>\\fP",
        ".sp",
        declaration,
        ".fi",
        ".SH DESCRIPTION",
        *trim(body),
    ]
    if returns:
        out += [".SH \"RETURN VALUE\"", *trim(returns)]
    out += [".SH \"SEE ALSO\"", ", ".join(references)]
    return "\n".join(out) + "\n"


def split_header_page(path: Path) -> dict[str, str]:
    lines = escape_quote_lines(path.read_text(encoding="utf-8")).splitlines()
    th = re.match(r'\.TH "([^"]+)" 3 (.*?)(?: \\".*)?$', lines[0])
    if not th:
        raise SystemExit(f"{path}: no .TH line")
    header, th_rest = th.group(1), th.group(2)
    briefs = summaries(lines)

    pages: dict[str, str] = {}
    kind = None
    block: tuple[str, list[str]] | None = None

    def close() -> None:
        if block is None:
            return
        declaration, body = block
        name = symbol_of(declaration)
        if name is None:
            raise SystemExit(f"{path}: no symbol in {declaration!r}")
        if not trim(body) or name in pages or plain(declaration).startswith("typedef enum"):
            return  # typedef enum kvn_error_t kvn_error_t: the enumeration's page covers it
        pages[name] = page(name, kind, declaration, body, briefs.get(name, ""), header, th_rest)

    for line in lines[1:]:
        if line.startswith(".SH"):
            close()
            block = None
            kind = SPLIT_SECTIONS.get(line[4:].strip().strip('"'))
        elif kind and line.startswith('.SS "'):
            close()
            block = (line[len('.SS "') :].rstrip().removesuffix('"'), [])
        elif block is not None:
            block[1].append(line)
    close()
    return pages


def main() -> int:
    if len(sys.argv) != 4:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    source, out = Path(sys.argv[1]), Path(sys.argv[3])
    originals = header_lines(Path(sys.argv[2]))
    if out.exists():
        shutil.rmtree(out)
    out.mkdir(parents=True)

    written: dict[str, str] = {}
    for doxygen_page in sorted(source.glob("*.3")):
        text = restore_examples(escape_quote_lines(doxygen_page.read_text(encoding="utf-8")), originals)
        (out / doxygen_page.name).write_text(text, encoding="utf-8")
        if doxygen_page.name.endswith(".h.3"):
            for name, text in split_header_page(doxygen_page).items():
                if name in written or (source / f"{name}.3").exists():
                    continue  # a structure: Doxygen's own page
                written[name] = text
    for name, text in written.items():
        (out / f"{name}.3").write_text(text, encoding="utf-8")
    return 0


if __name__ == "__main__":
    sys.exit(main())
