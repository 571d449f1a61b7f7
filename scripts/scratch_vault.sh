# Sourced by the scripts that run the component against a vault of our own.
#   open_scratch PARENT NAME: a scratch folder `scratch` under PARENT (removed
#     on exit, with the vault stopped), the component registered in a registry
#     store inside it and the error log kept there too, so the user's store
#     stays untouched.
#   start_vault USER PASSWORD: `dovetail serve` on a free loopback port with
#     its data in $scratch/vault and USER added; sets `url`. DOVETAIL_VAULT_STORE
#     names another metadata store (postgresql://...), DOVETAIL_CLI another
#     dovetail program.
dovetail="${DOVETAIL_CLI:-$PWD/build/tools/dovetail}"
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill -TERM "$server_pid" 2>/dev/null || true; fi
  rm -rf "$scratch"
}

open_scratch() {
  scratch="$(mktemp -d "$1/dovetail-$2-XXXXXX")"
  trap cleanup EXIT
  export DOVETAIL_REGISTRY_DIR="$scratch/registry" TMP="$scratch"
  "$dovetail" register
}

start_vault() {
  local line store=()
  if [ -n "${DOVETAIL_VAULT_STORE:-}" ]; then store=(--store "$DOVETAIL_VAULT_STORE"); fi
  printf '%s\n' "$2" | "$dovetail" serve user add "$1" --data "$scratch/vault" "${store[@]}"
  mkfifo "$scratch/serve.out"
  "$dovetail" serve --data "$scratch/vault" "${store[@]}" --listen 127.0.0.1:0 >"$scratch/serve.out" &
  server_pid=$!
  read -r line <"$scratch/serve.out"
  url="${line#listening on }"
}
