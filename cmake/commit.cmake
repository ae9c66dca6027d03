# Run at every build: writes OUT with the commit the sources are at
# (`#define TARN_COMMIT "0123456789ab"`, "-dirty" when tracked files differ
# from it, "" without git or outside a repository), and touches OUT only
# when that changes, so that only what includes it is rebuilt.
set(commit "")
if(GIT)
  execute_process(COMMAND ${GIT} -C ${SOURCE} rev-parse --short=12 HEAD
    OUTPUT_VARIABLE head OUTPUT_STRIP_TRAILING_WHITESPACE ERROR_QUIET RESULT_VARIABLE rc)
  if(rc EQUAL 0 AND head)
    set(commit ${head})
    # No optional locks: a build must never hold the index while git works on it.
    execute_process(COMMAND ${GIT} --no-optional-locks -C ${SOURCE} status --porcelain
      --untracked-files=no OUTPUT_VARIABLE changes ERROR_QUIET)
    if(changes)
      string(APPEND commit "-dirty")
    endif()
  endif()
endif()
set(text "#define TARN_COMMIT \"${commit}\"\n")
set(old "")
if(EXISTS ${OUT})
  file(READ ${OUT} old)
endif()
if(NOT old STREQUAL text)
  file(WRITE ${OUT} "${text}")
endif()
