#!/usr/bin/env bash
# The API reference the build made (cmake/KorvaneApiDocs.cmake).
#
# usage: api_docs_test.sh API_DIR LIBRARY HEADER...
#
# Doxygen warned about nothing in the headers; every function LIBRARY exports
# and every enumeration, structure and callback type the headers declare has
# a section-3 manual page of its own, whose NAME line gives its summary and
# whose SYNOPSIS names its header; every SEE ALSO reference leads to a page;
# and man renders every page without a warning (as lintian checks them).
set -euo pipefail

api="${1:?usage: api_docs_test.sh API_DIR LIBRARY HEADER...}"
library="${2:?usage: api_docs_test.sh API_DIR LIBRARY HEADER...}"
shift 2
pages="$api/man3"
failures=0

fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

if [[ -s "$api/warnings.log" ]]; then
  cat "$api/warnings.log" >&2
  fail "Doxygen warned about the headers"
fi

functions=$(nm -D --defined-only "$library" | awk '$2 == "T" && $3 ~ /^(kvn|ash)_/ { print $3 }')
[[ $(wc -l <<<"$functions") -gt 50 ]] || fail "the library exports only: $functions"
# typedef enum NAME, typedef struct NAME, typedef RESULT (*NAME)(...).
types=$(cat "$@" | sed -n -E 's/^typedef (enum|struct) ([A-Za-z_0-9]+).*/\2/p; s/^typedef .*\(\*([A-Za-z_0-9]+)\)\(.*/\1/p')
[[ "$types" == *kvn_error_t* && "$types" == *kvn_log_callback_t* ]] || fail "no types found in the headers: $types"

for name in $functions $types; do
  page="$pages/$name.3"
  if [[ ! -f "$page" ]]; then
    fail "no manual page for $name"
    continue
  fi
  # NAME: "name \- summary", the summary not the bare name again.
  summary=$(sed -n '/^\.SH NAME/{n;p;q}' "$page")
  [[ "$summary" == "$name \\- "* && "$summary" != "$name \\- $name" ]] || fail "$name.3: NAME line '$summary'"
  grep -q '^\\fC#include <Korvane[A-Za-z]*\\&\.h>\\fP$\|^\\fB#include <Korvane[A-Za-z]*\.h>\\fP$' "$page" ||
    fail "$name.3: its SYNOPSIS names no header"
done

# Functions: the declaration in the SYNOPSIS.
for name in $functions; do
  [[ -f "$pages/$name.3" ]] && ! grep -q "^.* $name (.*);$" "$pages/$name.3" && fail "$name.3: no declaration"
done

for page in "$pages"/*.3; do
  for reference in $(sed -n '/^\.SH "SEE ALSO"/,/^\.SH/p' "$page" | grep -o '\\fB[A-Za-z_0-9.]*\\fP(3)' |
    sed 's/^\\fB//; s/\\fP(3)$//'); do
    [[ -f "$pages/$reference.3" ]] || fail "$(basename "$page") refers to $reference(3), which has no page"
  done
  warnings=$(LC_ALL=C.UTF-8 MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$page" 2>&1 >/dev/null)
  [[ -z "$warnings" ]] || fail "$(basename "$page"): $warnings"
done

((failures == 0)) || exit 1
echo "API reference: $(ls "$pages" | wc -l) manual pages, no warning"
