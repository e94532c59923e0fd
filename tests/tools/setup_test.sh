#!/usr/bin/env bash
# tools/setup against a stand-in package manager: a lock another install
# holds is waited for, for a bounded time, and said so; any other failure
# is not waited on. Usage: setup_test.sh SOURCE_DIR WORK_DIR
set -u
src=$1 work=$2
rm -rf "$work" && mkdir -p "$work/bin"
cd "$work" || exit 1
# Nothing installed; apt-get fails on the lock for the first $LOCKED calls
# (always when LOCKED is "always"), or with another error when OTHER is set.
cat >bin/dpkg-query <<'STUB'
#!/bin/sh
exit 1
STUB
cat >bin/sudo <<'STUB'
#!/bin/sh
exec "$@"
STUB
cat >bin/apt-get <<'STUB'
#!/bin/sh
n=$(cat calls 2>/dev/null || echo 0); n=$((n+1)); echo $n >calls
echo "$*" >>args
if [ -n "${OTHER:-}" ]; then echo "E: Unable to locate package nosuch" >&2; exit 100; fi
if [ "$LOCKED" = always ] || [ $n -le "$LOCKED" ]; then
  echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
  exit 100
fi
exit 0
STUB
chmod +x bin/*
fails=0
check() {  # name, condition
  if ! eval "$2"; then
    echo "FAIL: $1 ($2)"; echo "--- stdout:"; cat out; echo "--- stderr:"; cat err; echo "--- apt-get calls:"; cat args
    fails=$((fails+1))
  fi
}
run() {
  rm -f calls args out err; : >args
  env PATH="$work/bin:$PATH" SETUP_LOCK_POLL=0.1 "$@" bash "$src/tools/setup" >out 2>err
  echo $?
}
# The lock is freed after two tries: waited for, said once, then installed.
rc=$(run LOCKED=2 SETUP_LOCK_WAIT=30)
check "freed lock: success" '[ "$rc" = 0 ]'
check "freed lock: said" 'grep -q "another package install holds the lock; waiting for it (at most 30 s)" err'
check "freed lock: said once" '[ "$(grep -c "waiting for it" err)" = 1 ]'
check "freed lock: installed" 'grep -q "install -y -qq cmake" args'
check "freed lock: update retried" '[ "$(grep -c update args)" = 3 ]'
# Never freed: given up after the bound, with the manager's error.
start=$SECONDS
rc=$(run LOCKED=always SETUP_LOCK_WAIT=1)
check "held lock: failure" '[ "$rc" != 0 ]'
check "held lock: bounded" '[ $((SECONDS - start)) -lt 20 ]'
check "held lock: said" 'grep -q "still holds the lock after 1 s" err'
check "held lock: the error" 'grep -q "Could not get lock" err'
check "held lock: nothing installed" '! grep -q install args'
# Another error: not waited on.
rc=$(run LOCKED=0 OTHER=1 SETUP_LOCK_WAIT=30)
check "other error: failure" '[ "$rc" != 0 ]'
check "other error: one call" '[ "$(cat calls)" = 1 ]'
check "other error: no waiting" '! grep -q waiting err'
check "other error: the error" 'grep -q "Unable to locate package" err'
exit $((fails > 0))
