# Shared by the tests on Slurm (sourced, not run, after lib.sh): starts a
# one-node cluster whose slurmctld and slurmd run as root with auth/none and
# cred/none, linuxproc process tracking and no task plugin, listen on
# 127.0.0.1 alone (without authentication, nothing else may reach them; this
# checks it), and keep their configuration, state, spool, pid and log files
# in $WORK/cluster; stop_cluster, run at the end (CLEANUP), shuts them down.
# Sets SLURM_CONF, C (the cluster's folder), ctld and slurmd (the daemons'
# pids). Environment: PORT (slurmctld's port, slurmd uses PORT+1; default a
# free one), CPUS (the CPUs the node declares; default all).
for program in slurmctld slurmd sbatch squeue scancel scontrol sinfo; do
  command -v "$program" >/dev/null || fail "$program is not installed"
done
[ "$(id -u)" -eq 0 ] || fail "the test cluster's daemons must run as root"

port_free() { ! (exec 3<>"/dev/tcp/127.0.0.1/$1") 2>/dev/null; }
if [ -z "${PORT:-}" ]; then
  PORT=$((20000 + 2 * (RANDOM % 10000)))
  for _ in $(seq 1 50); do
    port_free "$PORT" && port_free $((PORT + 1)) && break
    PORT=$((20000 + 2 * (RANDOM % 10000)))
  done
fi
CPUS=${CPUS:-$(nproc)}

C=$WORK/cluster
mkdir -p "$C/state" "$C/spool" "$C/log"
cat >"$C/slurm.conf" <<EOF
ClusterName=kelvratest
SlurmctldHost=localhost(127.0.0.1)
CommunicationParameters=NoCtldInAddrAny,NoInAddrAny
SlurmctldPort=$PORT
SlurmdPort=$((PORT + 1))
SlurmUser=root
SlurmdUser=root
AuthType=auth/none
CredType=cred/none
StateSaveLocation=$C/state
SlurmdSpoolDir=$C/spool
SlurmctldPidFile=$C/slurmctld.pid
SlurmdPidFile=$C/slurmd.pid
SlurmctldLogFile=$C/log/slurmctld.log
SlurmdLogFile=$C/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
MpiDefault=none
ReturnToService=2
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
MailProg=/bin/true
NodeName=localhost NodeAddr=127.0.0.1 CPUs=$CPUS State=UNKNOWN
PartitionName=batch Nodes=localhost Default=YES MaxTime=INFINITE State=UP
EOF
export SLURM_CONF=$C/slurm.conf

show_logs() {
  echo "== slurmctld log" >&2
  tail -n 30 "$C/log/slurmctld.log" >&2 2>/dev/null || echo "(none)" >&2
  echo "== slurmd log" >&2
  tail -n 30 "$C/log/slurmd.log" >&2 2>/dev/null || echo "(none)" >&2
}

# scontrol shutdown stops slurmctld and every slurmd; then make sure of it
# by their pid files.
stop_cluster() {
  scontrol shutdown >/dev/null 2>&1 || true
  local f pid
  for f in "$C/slurmctld.pid" "$C/slurmd.pid"; do
    [ -s "$f" ] || continue
    pid=$(cat "$f")
    for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.1; done
    if kill -0 "$pid" 2>/dev/null; then
      echo "$(basename "$f" .pid) did not stop; killing it" >&2
      kill -KILL "$pid" 2>/dev/null || true
    fi
  done
}
CLEANUP+=(stop_cluster)

# -c: a cold start, no saved state; -i: ignore state that cannot be read.
slurmctld -f "$SLURM_CONF" -c -i || { show_logs; fail "slurmctld could not start"; }
slurmd -f "$SLURM_CONF" -N localhost || { show_logs; fail "slurmd could not start"; }
state=""
for _ in $(seq 1 150); do
  state=$(sinfo -h -n localhost -o %T 2>/dev/null || true)
  [ "$state" = idle ] && break
  sleep 0.2
done
if [ "$state" != idle ]; then
  show_logs
  fail "the node is not idle (state '$state')"
fi
# Both daemons listen on the loopback address alone.
listening=$(ss -Hltn "( sport = :$PORT or sport = :$((PORT + 1)) )" |
  awk '{print $4}' | sort -u)
[ -n "$listening" ] || fail "no daemon listens on port $PORT or $((PORT + 1))"
while read -r address; do
  [[ $address == 127.0.0.1:* ]] ||
    { show_logs; fail "a daemon listens on $address, not on 127.0.0.1 alone"; }
done <<<"$listening"
echo "cluster up on 127.0.0.1:$PORT, $CPUS CPUs"
# The daemons' pids, to show at the end that neither is left running (they
# remove their pid files when they stop).
ctld=$(cat "$C/slurmctld.pid")
slurmd=$(cat "$C/slurmd.pid")
