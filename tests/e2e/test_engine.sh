#!/bin/sh
# Stands in for the engine the launcher carries. It records every command line
# it is given, then does what the running case planned for that kind of call:
#   PLAN/<mode>.hold  wait until PLAN/<mode>.go exists
#   PLAN/<mode>.log   append this text to the sync log
#   PLAN/<mode>.classes  write this as the list of classes the sync saw
#   PLAN/<mode>.exit  exit with this code, or "signal" to be ended by SIGTERM
# PLAN, the call log and the engine-data folder come from the case's
# environment, which the launcher hands on unchanged.
printf '%s\n' "$*" >> "$TESSARINE_TEST_ENGINE_CALLS"

case "$1 $2" in
  "brain "*) mode=brain ;;
  "canvas --quiet") mode=sync ;;
  "canvas --install-task") mode=install-task ;;
  "canvas --uninstall-task") mode=uninstall-task ;;
  *) mode=other ;;
esac
plan="$TESSARINE_TEST_ENGINE_PLAN/$mode"

if [ -f "$plan.hold" ]; then
  while [ ! -f "$plan.go" ]; do sleep 0.05; done
fi
if [ -f "$plan.log" ]; then
  mkdir -p "$TESSARINE_TEST_ENGINE_DATA"
  cat "$plan.log" >> "$TESSARINE_TEST_ENGINE_DATA/canvas_sync.log"
fi
if [ -f "$plan.classes" ]; then
  mkdir -p "$TESSARINE_TEST_ENGINE_DATA"
  cp "$plan.classes" "$TESSARINE_TEST_ENGINE_DATA/canvas_classes.json"
fi
if [ -f "$plan.exit" ]; then
  code="$(cat "$plan.exit")"
  if [ "$code" = signal ]; then kill -TERM $$; sleep 5; fi
  exit "$code"
fi
exit 0
