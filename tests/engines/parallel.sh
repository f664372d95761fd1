#!/usr/bin/env bash
# The GNU parallel engine of kelvra batch.
#   tests/engines/parallel.sh [build folder]        on this machine
#   tests/engines/parallel.sh [build folder] ssh    across an ssh "host"
# On this machine: a batch of 30 runs equals 30 runs made one by one, and a
# batch killed part way finishes, identical, when started again, and
# relative data files reach every run. Across ssh:
# an sshd of the test's own (a generated host key and client key, an
# unprivileged port on 127.0.0.1, everything in a temporary folder) is the
# one host of --hosts, and every run is shown to have gone through it; the
# sshd is stopped at the end. Where sshd cannot start, its log is shown.
set -euo pipefail
BUILD=${1:-build}
MODE=${2:-local}
source "$(dirname "$0")/lib.sh"
command -v parallel >/dev/null || fail "GNU parallel is not installed"

reference_runs

if [ "$MODE" = local ]; then
  batch --engine parallel --jobs 2 "$WORK/whole" || fail "the batch failed"
  same_runs "$WORK/whole"
  [ "$(grep -c "$KELVRA" "$WORK/whole/joblog")" -eq "$RUNS" ] ||
    fail "the joblog in the batch folder does not list $RUNS runs"

  setsid "$KELVRA" batch --quiet --engine parallel --jobs 2 --runs "$RUNS" \
    --first-seed "$FIRST" "${SETS[@]}" "$POP" "$GENS" "$WORK/killed" \
    >/dev/null 2>&1 &
  pid=$!
  wait_for_finished "$WORK/killed" 5
  kill -KILL -- -"$pid"
  wait "$pid" 2>/dev/null || true
  wait_for_session "$pid"
  done_then=$(finished_runs "$WORK/killed")
  [ "$done_then" -lt "$RUNS" ] || fail "the batch ended before it was killed"
  echo "killed with $done_then of $RUNS runs finished"
  batch --engine parallel --jobs 2 "$WORK/killed" ||
    fail "the batch did not finish when resumed"
  same_runs "$WORK/killed"
  relative_files --engine parallel --jobs 2
  echo "GNU parallel engine on this machine: OK"
  exit 0
fi

[ "$MODE" = ssh ] || fail "unknown mode $MODE"
SSHD=$(command -v sshd || echo /usr/sbin/sshd)
[ -x "$SSHD" ] || fail "sshd is not installed"
command -v ssh >/dev/null || fail "ssh is not installed"

# A free unprivileged port on the loopback address.
port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
PORT=$((20000 + RANDOM % 20000))
for _ in $(seq 1 50); do
  port_free "$PORT" && break
  PORT=$((20000 + RANDOM % 20000))
done

S=$WORK/ssh
mkdir -p "$S"
chmod 700 "$S"
ssh-keygen -q -t ed25519 -N '' -f "$S/host_key"
ssh-keygen -q -t ed25519 -N '' -f "$S/client_key"
cp "$S/client_key.pub" "$S/authorized_keys"
cat >"$S/sshd_config" <<EOF
ListenAddress 127.0.0.1
Port $PORT
HostKey $S/host_key
PidFile $S/sshd.pid
AuthorizedKeysFile $S/authorized_keys
PubkeyAuthentication yes
PasswordAuthentication no
KbdInteractiveAuthentication no
UsePAM no
StrictModes no
PermitRootLogin prohibit-password
AllowUsers $(id -un)
MaxStartups 64
MaxSessions 64
EOF
# The client side: one host name for the test's sshd.
cat >"$S/ssh_config" <<EOF
Host kelvra-test-host
  HostName 127.0.0.1
  Port $PORT
  User $(id -un)
  IdentityFile $S/client_key
  IdentitiesOnly yes
  StrictHostKeyChecking no
  UserKnownHostsFile $S/known_hosts
  BatchMode yes
  LogLevel ERROR
EOF
# sshd refuses to start without its privilege separation folder.
[ -d /run/sshd ] || mkdir -p /run/sshd
"$SSHD" -f "$S/sshd_config" -E "$S/sshd.log"
stop_sshd() {
  [ -s "$S/sshd.pid" ] || return 0
  local pid
  pid=$(cat "$S/sshd.pid")
  kill "$pid" 2>/dev/null || return 0
  for _ in $(seq 1 50); do kill -0 "$pid" 2>/dev/null || return 0; sleep 0.1; done
  kill -KILL "$pid" 2>/dev/null || true
}
CLEANUP+=(stop_sshd)

up=no
for _ in $(seq 1 50); do
  if ssh -F "$S/ssh_config" kelvra-test-host true 2>/dev/null; then
    up=yes
    break
  fi
  sleep 0.2
done
if [ "$up" != yes ]; then
  echo "sshd did not accept a login on 127.0.0.1:$PORT; its log:" >&2
  cat "$S/sshd.log" >&2 || true
  fail "sshd could not start"
fi
echo "sshd up on 127.0.0.1:$PORT"
sshd_pid=$(cat "$S/sshd.pid")

# GNU parallel reaches each host with $PARALLEL_SSH; the host list gives the
# cores to use, so parallel need not ask the host for them.
export PARALLEL_SSH="ssh -F $S/ssh_config"
echo "2/kelvra-test-host" >"$S/hosts"
batch --engine parallel --hosts "$S/hosts" "$WORK/remote" ||
  fail "the batch across ssh failed"
same_runs "$WORK/remote"
# The joblog names the host of every run.
[ "$(awk -F'\t' 'NR > 1 && $2 == "kelvra-test-host"' "$WORK/remote/joblog" | wc -l)" \
  -eq "$RUNS" ] || fail "not every run went through the ssh host"
grep -q "Accepted publickey" "$S/sshd.log" ||
  fail "the sshd log shows no login"

stop_sshd
! kill -0 "$sshd_pid" 2>/dev/null || fail "sshd still runs after it was stopped"
echo "GNU parallel engine across ssh: OK"
