# viewer_finds_figures PRISMEL FOLDER NOTE (sourced; uses fail)
# The viewer started in FOLDER, on SDL's window-less driver, with ENTER for
# the help page: its error stream must say NOTE once, and its first frame
# must draw the first figure's 12 lines. It is ended with SIGTERM once the
# frames run.
viewer_finds_figures() {
  local program=$1 folder=$2 note=$3 out pid i
  out=$(mktemp -d /tmp/prismel-finds-XXXXXX)
  mkfifo "$out/keys"
  (cd "$folder" && exec env SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy \
    "$program" --trace "$out/trace.jsonl" <"$out/keys" >"$out/out.txt" 2>"$out/err.txt") &
  pid=$!
  exec {keys}>"$out/keys"
  printf '\r' >&"$keys"
  for ((i = 0; i < 300; i++)); do
    grep -q '"frame":2,' "$out/trace.jsonl" 2>/dev/null && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill -TERM "$pid" 2>/dev/null || true
  wait "$pid" || true
  exec {keys}>&-
  [[ $(grep -cF "$note" "$out/err.txt") -eq 1 ]] ||
    fail "$program in $folder did not say once where its figures are: $(cat "$out/err.txt")"
  grep -qi 'cannot open' "$out/err.txt" && fail "$program in $folder: $(cat "$out/err.txt")"
  head -1 "$out/trace.jsonl" 2>/dev/null | grep -q '"figure":"lsphe04.dta",.*"lines_to_draw":12,' ||
    fail "$program in $folder drew no lsphe04 in its first frame: $(head -c 300 "$out/trace.jsonl" 2>/dev/null)"
  rm -rf "$out"
}
