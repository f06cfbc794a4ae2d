# A busy loop on every core, as a loaded machine has, for the app's end-to-end tests under
# load. start_cpu_load SECONDS starts one loop per core, each ending by itself after SECONDS
# at the latest; stop_cpu_load ends them earlier. A test that starts the load calls
# stop_cpu_load in its exit trap.
CPU_LOAD_PIDS=()
start_cpu_load() {
  local seconds=$1 core
  for core in $(seq "$(nproc)"); do
    timeout "$seconds" sh -c 'while :; do :; done' &
    CPU_LOAD_PIDS+=($!)
  done
}
stop_cpu_load() {
  local pid
  for pid in "${CPU_LOAD_PIDS[@]}"; do kill "$pid" 2> /dev/null || true; done
  for pid in "${CPU_LOAD_PIDS[@]}"; do wait "$pid" 2> /dev/null || true; done
  CPU_LOAD_PIDS=()
}
