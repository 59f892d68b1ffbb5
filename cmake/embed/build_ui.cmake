# Builds the front end: installs its pinned packages with `npm ci` when
# node_modules is missing or was installed from another lock file, then runs
# the bundler into OUT_DIR. Run as
#   cmake -DUI_DIR=... -DOUT_DIR=... -DSTAMP=... -DCRASH_REPORT_DSN=... -P build_ui.cmake
# npm keeps its own record of an install in node_modules/.package-lock.json;
# an install older than the lock file is stale.
set(installed "${UI_DIR}/node_modules/.package-lock.json")
if(NOT EXISTS "${installed}" OR "${UI_DIR}/package-lock.json" IS_NEWER_THAN "${installed}")
  message(STATUS "front end: npm ci")
  execute_process(COMMAND npm ci --no-audit --no-fund WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "npm ci failed in ${UI_DIR}")
  endif()
  file(TOUCH "${installed}")
endif()

set(ENV{VITE_KOVALO_CRASH_REPORT_DSN} "${CRASH_REPORT_DSN}")
execute_process(
  COMMAND npx --no-install vite build --logLevel warn --outDir "${OUT_DIR}" --emptyOutDir
  WORKING_DIRECTORY "${UI_DIR}" RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "the front end's build failed")
endif()
file(TOUCH "${STAMP}")
