#!/usr/bin/env bash
# The browser game in a classroom (web_classroom.js): a start without the server after one
# visit, a second load that downloads nothing, two tabs of one profile, a hidden and a closed
# tab, storage that refuses writes, and a new build taken whole at the next start; each child
# and each record kept. The research server is this test's own, on a free loopback port; what it stored
# is read back here, record by record.
#   web_classroom.sh BUILD_DIR      (exit 77, skipped, when build-web/site was not built)
set -uo pipefail
. "$(dirname "$0")/web_common.sh" "$1" zorvik.wasm sw.js

if ! node "$root/tests/web/web_classroom.js" "$build/zorvik-research-server" "$site" "$work"; then
  echo "FAIL: the classroom session"
  fail=1
fi
seen() { node -e "const s=require('$work/classroom.json'); const v=($1); console.log(typeof v==='string'?v:JSON.stringify(v))"; }
# Rows of each record table, and whether every event came once and none is missing: within a
# session the order numbers run 1, 2, 3 ... with no gap and no repeat.
stored() {  # stored DB
  python3 - "$1" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
counts = [str(db.execute(f"SELECT COUNT(*) FROM {t}").fetchone()[0]) for t in ("usuario", "partida", "estadistica", "partida_final")]
events = db.execute("SELECT Sesion, Orden FROM evento ORDER BY Sesion, Orden").fetchall()
whole = all(o == i + 1 for s in {s for s, _ in events} for i, o in enumerate(o for t, o in events if t == s))
print(" ".join(counts), "events-once" if events and whole else "events-wrong")
PY
}

check "installable from the first visit" "$(seen 's.offline.installabilityErrors')" "[]"
check "the second load asked the server for nothing but the worker's version" \
  "$(seen "(s.offline.secondLoad||['?']).filter(r=>!/^GET \/sw\.js (200|304)$/.test(r))")" "[]"
check "records wait while the server is away" "$(seen 's.offline.waitingOffline > 0')" true
check "offline start: one child, match, level and final record, every event once" \
  "$(stored "$work/db-offline.db")" "1 1 1 1 events-once"
check "no page errors" "$(seen 's.offline.offlineErrors')" "[]"

check "a second tab does not start a second game" "$(seen 's.tabs.secondTabStarted')" false
check "the second tab found the first tab's child" "$(seen "(s.tabs.rosterInB||[]).includes('Ana')")" true
check "every child is in the roster after both tabs played" \
  "$(seen "['Ana','Leo'].filter(n=>(s.tabs.rosterAfter||[]).includes(n)).join(' ')")" "Ana Leo"
check "the records of both tabs waited" "$(seen 's.tabs.waitingOffline')" 8
check "two tabs: both children, matches, levels and final records, every event once" \
  "$(stored "$work/db-tabs.db")" "2 2 2 2 events-once"
check "two tabs: the children's names" \
  "$(python3 -c "import sqlite3,sys; print(' '.join(sorted(r[0] for r in sqlite3.connect(sys.argv[1]).execute('SELECT Nombre FROM usuario'))))" "$work/db-tabs.db")" "Ana Leo"
check "two tabs: no page errors" "$(seen 's.tabs.tabErrors')" "[]"

check "the notice shows how many records wait" "$(seen 's.hidden.waitingOffline > 0 && s.hidden.noticeShowsTheCount')" true
check "a tab shown again sends at once" "$(seen 's.hidden.sentAfterShownMs < 4000')" true
check "records waited when the tab was closed" "$(seen 's.hidden.waitingAtClose > 0')" true
check "hidden and closed: one child and match; three levels and final records, sent as the tab closed; every event once" \
  "$(stored "$work/db-hidden.db")" "1 1 3 3 events-once"
check "hidden and closed: no page errors" "$(seen 's.hidden.hiddenErrors')" "[]"

check "storage refused: nothing counted kept, nothing sent" \
  "$(seen "s.full.waitingWhileRefused > 0 && s.full.sentWhileRefused === 0")" true
check "storage refused, then taken: the child is in the roster" "$(seen "(s.full.rosterAfter||[]).includes('Nerea')")" true
check "storage refused, then taken: every record sent once, every event once" "$(stored "$work/db-full.db")" "1 1 1 1 events-once"
check "storage refused: no page errors" "$(seen 's.full.fullErrors')" "[]"

check "a new build: the start after it is still the first build" "$(seen 's.update.reloadMarked')" false
check "a new build: the page that runs gets its own build's files from the new worker" "$(seen 's.update.runningPageGetsItsOwn')" true
check "a new build: the next start is the second build" "$(seen 's.update.nextStartMarked')" true
check "a new build: no page errors" "$(seen 's.update.updateErrors')" "[]"

check "an older page's journal: its records wait at the next start and the one after" \
  "$(seen "[s.older.waiting, s.older.waitingAfter, s.older.waitingAtTheStartAfter].join(' ')")" "4 4 4"
check "an older page's journal: moved out of IDBFS" "$(seen 's.older.idbfsStillHasIt')" false
check "an older page's journal: every record sent once, every event once" "$(stored "$work/db-older.db")" "1 1 1 1 events-once"
check "an older page's journal: no page errors" "$(seen 's.older.olderErrors')" "[]"
exit $fail
