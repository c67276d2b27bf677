#!/usr/bin/env bash
# Installs what is missing, builds the sanitizer tree (and the fuzz targets
# with clang), runs the ThreadSanitizer test, then every test. Exits with
# ctest's status.
set -uo pipefail
cd "$(dirname "$0")"

tools/install-deps || exit 1
jobs=${MORNBELL_JOBS:-$(nproc)}  # a shared machine sets fewer

cmake --preset fuzz >/dev/null || exit 1
cmake --build --preset fuzz -j "$jobs" || exit 1
cmake --preset asan >/dev/null || exit 1
cmake --build --preset asan -j "$jobs" || exit 1

# ThreadSanitizer runs of the mail check cycle with the page's threads,
# against Dovecot, and of the window killer's engine; only their logic
# targets are built.
cmake --preset tsan >/dev/null || exit 1
cmake --build --preset tsan -j "$jobs" --target mail_check_threads_test popupkiller_logic_test \
    || exit 1
if ! MORNBELL_SOURCE_DIR="$PWD" TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    timeout 120 /usr/bin/python3 tests/mail/run_check_threads.py \
    build/tsan/tests/mail_check_threads_test; then
    echo "ThreadSanitizer run of mail_check_threads_test failed" >&2
    exit 1
fi
# The window killer's engine thread beside the UI thread's switches.
if ! MORNBELL_SOURCE_DIR="$PWD" TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    timeout 120 build/tsan/tests/popupkiller_logic_test >/dev/null; then
    echo "ThreadSanitizer run of popupkiller_logic_test failed" >&2
    exit 1
fi
# The assistant characters' scripts on several threads at once.
cmake --build --preset tsan -j "$jobs" --target notify_agent_test || exit 1
if ! MORNBELL_SOURCE_DIR="$PWD" TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    timeout 120 build/tsan/tests/notify_agent_test --gtest_filter='AgentScripts.*' >/dev/null; then
    echo "ThreadSanitizer run of notify_agent_test failed" >&2
    exit 1
fi
# The IMAP IDLE watcher's connection threads beside the hooks' callers,
# against Dovecot.
cmake --build --preset tsan -j "$jobs" --target mail_imap_idle_watch_test || exit 1
if ! MORNBELL_SOURCE_DIR="$PWD" TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    timeout 180 /usr/bin/python3 tests/mail/run_with_dovecot.py \
    build/tsan/tests/mail_imap_idle_watch_test >/dev/null; then
    echo "ThreadSanitizer run of mail_imap_idle_watch_test failed" >&2
    exit 1
fi
# The automatic mail's queues and workers, with a local SMTP peer.
cmake --build --preset tsan -j "$jobs" --target mail_responder_test || exit 1
if ! MORNBELL_SOURCE_DIR="$PWD" TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
    timeout 300 build/tsan/tests/mail_responder_test; then
    echo "ThreadSanitizer run of mail_responder_test failed" >&2
    exit 1
fi

# The tests carry their sanitizer options (see cmake/Mornbell.cmake).
ctest --test-dir build/asan --output-on-failure -j "$jobs"
