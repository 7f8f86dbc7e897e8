#!/usr/bin/env bash
# The line report's HTML page, made by orvdiag from runs it recorded itself,
# opened in headless Chromium: it must render (its charts in the DOM) with no
# console message, no refused load and no script error.
#   report_page_test.sh ORVDIAG CHROMIUM
set -euo pipefail
orvdiag=${1:?orvdiag}
chromium=${2:-/usr/bin/chromium}
[ -x "$chromium" ] || { echo "report_page_test: no $chromium (scripts/install-deps.sh installs it)"; exit 77; }

work=$(mktemp -d /tmp/orv-report-page.XXXXXX)
trap 'rm -rf "$work"' EXIT
export ORVDIAG_STATE_DIR=$work/state
cd "$work"
here=$(cd "$(dirname "$0")/../.." && pwd)
# Runs of two stations, one with boards that fail; a name with markup in it.
"$orvdiag" --station 'line <1>' bd-level >/dev/null
"$orvdiag" --station line-2 --bench "$here/bench/faulty.toml" bd-level >/dev/null || true
"$orvdiag" --station line-2 --operator "O'Brien" test --board 0:3 >/dev/null
"$orvdiag" report --html "$work/report.html" >/dev/null

flags=(--headless --no-sandbox --disable-gpu --disable-background-networking --disable-component-update
       --disable-sync --no-first-run --user-data-dir="$work/profile" --enable-logging=stderr --v=0)
"$chromium" "${flags[@]}" --dump-dom "file://$work/report.html" >"$work/dom.html" 2>"$work/chromium.log" || {
  cat "$work/chromium.log"; echo "report_page_test: chromium failed"; exit 1; }

fail=0
grep -q '<svg' "$work/dom.html" || { echo "report_page_test: no chart in the rendered page"; fail=1; }
grep -q 'line &lt;1&gt;' "$work/dom.html" || { echo "report_page_test: the station's name is not shown as given"; fail=1; }
grep -q 'First\|first-pass yield' "$work/dom.html" || { echo "report_page_test: no yield in the rendered page"; fail=1; }
# What the page itself caused: console messages, script errors, loads refused.
if grep -E 'CONSOLE|Uncaught|Refused to|net::ERR' "$work/chromium.log"; then
  echo "report_page_test: the page logged errors"
  fail=1
fi
exit $fail
