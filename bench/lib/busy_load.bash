# One busy process per core at normal priority, for the benches' loaded runs
# (LOAD=1): busy_start starts them, busy_stop ends them by their ids.
busy_pids=()
busy_start() {
  local i
  for ((i = 0; i < $(nproc); i++)); do
    (exec yes >/dev/null) &
    busy_pids+=($!)
  done
}
busy_stop() {
  (( ${#busy_pids[@]} )) || return 0
  kill "${busy_pids[@]}" 2>/dev/null || true
  wait "${busy_pids[@]}" 2>/dev/null || true
  busy_pids=()
}
