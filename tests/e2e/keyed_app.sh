# The app with a speech key for the realtime stand-in, a simulated microphone and a finished
# onboarding, started afresh for each round of a test. keyed_app_setup makes the stand-in's
# certificates, script and the microphone (call it once, after the exit trap is set);
# start_keyed_app gives the round a home, a state folder and so an app log of its own
# (LOG), starts the app on the current display, on the processors the load covers
# (cpu_load.sh), and sets APP_PID.
ROUNDS_RUN=0
keyed_app_setup() {
  "$SRC/tests/peers/make_test_ca" "$T/tls" 127.0.0.1
  echo '{"rules":[]}' > "$T/script.json"
  start_realtime_standin
  printf '{}' > "$T/audio.json"
}
start_keyed_app() {
  export XDG_STATE_HOME=$T/state.$((++ROUNDS_RUN))
  own_home "$T/home.$ROUNDS_RUN"
  mkdir -p "$HOME"
  h prefs set onboardingDone true > /dev/null
  LOG=$XDG_STATE_HOME/orvanel-corvantis/orvanel-corvantis-app.log
  OPENAI_API_KEY=sk-test AZURE_OPENAI_ENDPOINT=https://127.0.0.1:$PORT/openai AZURE_OPENAI_REALTIME_DEPLOYMENT=d \
    AZURE_OPENAI_API_KEY=k CORVANTIS_REPO=$R ORVANEL_AUDIO=sim:$T/audio.json CORVANTIS_HISTORY_DIR=$T/history \
    SSL_CERT_FILE=$T/tls/ca.pem taskset -c "$LOAD_CPU_LIST" "$A" > "$T/app.out" 2>&1 &
  APP_PID=$!
}
# The app log's lines without their date and process prefix; whether one holds $1.
lines() { sed -E 's/^[^ ]+ [^ ]+ \+0000 \[[0-9]+\] //' "$LOG" 2> /dev/null; }
logged() { lines | grep -qi -- "$1"; }
