# Several values of one JSON answer from a single jq run, shared by the test scripts and their
# libraries: each jq start costs tens of milliseconds, and a check that reads five fields of
# one answer need not pay it five times.
#
# answers [-r] [-s] FILE FILTER...: for each filter, what $(jq -c FILTER FILE) would give, in
# ANSWER[0], ANSWER[1]... in the order of the filters; with -r, what $(jq -r FILTER FILE)
# gives for a filter whose answers are strings or numbers (strings raw, anything else as one
# line of compact JSON); with -s, each filter reads FILE's documents as one list, as with
# jq -s. A filter with several answers gives them a line each, one with none an empty text;
# when FILE holds no JSON, or a filter fails, it and those after it are empty (jq says why on
# standard error). FILE may be /dev/stdin: answers -r /dev/stdin .a .b <<<"$reply".
answers() {
  local shape='tojson' inputs='$documents[]' program='' filter i
  while [ "$1" = -r ] || [ "$1" = -s ]; do
    if [ "$1" = -r ]; then shape='if type == "string" then . else tojson end'; else inputs='$documents'; fi
    shift
  done
  local file=$1
  shift
  for filter in "$@"; do
    program+="${program:+, }(($inputs | ($filter) | ($shape) + \"\\n\"), \"\\u0000\")"
  done
  ANSWER=()
  mapfile -d '' -t ANSWER < <(jq -nj "[inputs] as \$documents | $program" "$file")
  for ((i = 0; i < $#; i++)); do
    ANSWER[i]=${ANSWER[i]-}
    while [[ ${ANSWER[i]} == *$'\n' ]]; do ANSWER[i]=${ANSWER[i]%$'\n'}; done
  done
}
