#!/bin/sh
# An install under any prefix runs its own console tools: installed under a fresh prefix,
# PREFIX/bin/pelliton-cli config (in a network namespace of its own, loopback only) reads
# ipconfig, route and arp from PREFIX/libexec/pelliton, and a ToolDir setting still wins over
# them. The ping tool gets its capability on the installed path wherever the install may set it.
# Usage: relocated_install_test.sh BUILD_DIR      (exit 77: skipped)
set -eu
BUILD=$1
WORK=$(mktemp -d "${TMPDIR:-/tmp}/pelliton-install.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
PREFIX=$WORK/prefix
TOOLS=$PREFIX/libexec/pelliton

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

if [ "$(id -u)" -eq 0 ]; then
  NETNS="unshare -n"
else
  NETNS="unshare -rn"
fi
if ! $NETNS true 2>/dev/null; then
  echo "SKIP: no network namespace can be made here ($NETNS)"
  exit 77
fi

cmake --install "$BUILD" --prefix "$PREFIX" >"$WORK/install.log" 2>&1 ||
  { cat "$WORK/install.log"; fail "cmake --install"; }

for f in bin/pelliton bin/pelliton-cli bin/pelliton-speedd libexec/pelliton/ping \
  libexec/pelliton/ipconfig libexec/pelliton/route libexec/pelliton/arp libexec/pelliton/arpprobe \
  share/man/man1/pelliton.1.gz share/man/man1/pelliton-cli.1.gz \
  share/man/man8/pelliton-speedd.8.gz share/bash-completion/completions/pelliton-cli \
  lib/systemd/system/pelliton-speedd.service; do
  [ -e "$PREFIX/$f" ] || fail "$f not installed"
done
grep -qx "ExecStart=$PREFIX/bin/pelliton-speedd" "$PREFIX/lib/systemd/system/pelliton-speedd.service" ||
  fail "the unit does not start $PREFIX/bin/pelliton-speedd"

if [ "$(id -u)" -eq 0 ] && command -v getcap >/dev/null 2>&1 &&
  { command -v setcap || [ -x /usr/sbin/setcap ] || [ -x /sbin/setcap ]; } >/dev/null 2>&1; then
  getcap "$TOOLS/ping" | grep -q cap_net_raw || fail "ping has no cap_net_raw: $(getcap "$TOOLS/ping")"
  getcap "$TOOLS/arpprobe" | grep -q cap_net_raw ||
    fail "arpprobe has no cap_net_raw: $(getcap "$TOOLS/arpprobe")"
else
  echo "not root or no setcap: the capability is not checked"
fi

# Each tool that config runs announces the folder it was started from, then runs the real one
# (the install's, moved aside to TOOL.real).
for tool in ipconfig route arp; do
  mv "$TOOLS/$tool" "$TOOLS/$tool.real"
done
mkdir "$WORK/mine"
for dir in "$TOOLS" "$WORK/mine"; do
  for tool in ipconfig route arp; do
    printf '#!/bin/sh\necho "tool %s ran from %s"\nexec "%s" "$@"\n' \
      "$tool" "$dir" "$TOOLS/$tool.real" >"$dir/$tool"
    chmod 755 "$dir/$tool"
  done
done

# config inside a namespace with only loopback; no settings file or variable of the caller's.
config() {
  env -u PELLITON_TOOL_DIR PELLITON_SETTINGS_FILE=/dev/null "$@" \
    $NETNS sh -c 'ip link set lo up && exec "$@"' sh "$PREFIX/bin/pelliton-cli" config
}

config >"$WORK/installed.out" 2>&1 || { cat "$WORK/installed.out"; fail "pelliton-cli config"; }
for tool in ipconfig route arp; do
  grep -qx "tool $tool ran from $TOOLS" "$WORK/installed.out" ||
    { cat "$WORK/installed.out"; fail "$tool did not run from $TOOLS"; }
done
grep -q "IP Configuration" "$WORK/installed.out" || fail "no IP configuration in the report"
grep -q "Interface List" "$WORK/installed.out" || fail "no route table in the report"

config PELLITON_TOOL_DIR="$WORK/mine" >"$WORK/setting.out" 2>&1 ||
  { cat "$WORK/setting.out"; fail "pelliton-cli config with ToolDir"; }
for tool in ipconfig route arp; do
  grep -qx "tool $tool ran from $WORK/mine" "$WORK/setting.out" ||
    { cat "$WORK/setting.out"; fail "the ToolDir setting did not win for $tool"; }
done
if grep -q "ran from $TOOLS" "$WORK/setting.out"; then
  fail "a tool of the install ran although ToolDir named another folder"
fi
echo "PASS: $PREFIX/bin/pelliton-cli ran its tools from $TOOLS; ToolDir overrides them"
