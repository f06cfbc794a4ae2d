# A busy loop on every processor the app under test runs on, as a loaded machine has, for the
# app's end-to-end tests under load. The app runs on two of the processors the test may use
# (all of them when it may use fewer), LOAD_CPU_LIST (taskset -c LOAD_CPU_LIST CMD, which
# keeps the command's process id, runs a command there). start_cpu_load
# SECONDS starts one loop on each of them, each ending by itself after SECONDS at the latest;
# stop_cpu_load ends them earlier. Each of the app's threads so meets a busy loop, as on a
# loaded two-core machine, while the loops leave the other processors to the rest of the
# machine. A test that starts the load calls stop_cpu_load in its exit trap.
CPU_LOAD_PIDS=()
# The processors the test may use, one a word, from the kernel's list ("0-3,6"). The status file
# is read whole at once: read piecewise, the kernel makes it anew between reads, and a line can
# come out cut when the numbers before it change length meanwhile.
allowed_cpus() {
  local list part
  list=$(awk '/^Cpus_allowed_list:/ { print $2 }' /proc/self/status)
  [ -n "$list" ] || { echo "cpu_load.sh: no Cpus_allowed_list in /proc/self/status" >&2; return 1; }
  local IFS=,
  for part in $list; do
    if [[ $part == *-* ]]; then seq "${part%-*}" "${part#*-}"; else echo "$part"; fi
  done
}
LOAD_CPUS=($(allowed_cpus | head -2))
LOAD_CPU_LIST=$(IFS=,; echo "${LOAD_CPUS[*]}")
start_cpu_load() {
  local seconds=$1 cpu
  for cpu in "${LOAD_CPUS[@]}"; do
    timeout "$seconds" taskset -c "$cpu" sh -c 'while :; do :; done' &
    CPU_LOAD_PIDS+=($!)
  done
}
stop_cpu_load() {
  local pid
  for pid in "${CPU_LOAD_PIDS[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${CPU_LOAD_PIDS[@]}"; do wait "$pid" 2> /dev/null || true; done
  CPU_LOAD_PIDS=()
}
