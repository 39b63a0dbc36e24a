# Sourced by the inner scripts of the saver-daemon tests (POSIX sh), which
# define run_daemon (exec's the daemon, its output redirected) and answers
# (true once the daemon answers a query). start_daemon starts it in the
# background as $daemon and waits for an answer: 15 s, then once more after
# a restart. Now and then, on a machine loaded by the sanitizer builds of
# other tests, the daemon has come up without ever answering, before any
# saver of ours had run; each wait ends as soon as it answers.
start_daemon() {
  for attempt in 1 2; do
    run_daemon &
    daemon=$!
    for i in $(seq 150); do
      if answers; then return 0; fi
      sleep 0.1
    done
    echo "the daemon did not answer within 15 s (start $attempt)"
    kill "$daemon" 2>/dev/null
    wait "$daemon" 2>/dev/null
  done
  return 1
}
