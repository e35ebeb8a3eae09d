# quorbin_discover_tests(target [LOCK name] [PROCESSORS n] [ENV var=value ...]
#                        [SINGLE_THREADED suite ...] [BY_SUITE]):
# registers the GoogleTest cases of target with the common test environment.
# BY_SUITE registers one test per suite ("Suite.*", its cases in one
# process) in place of one per case: for programs whose start-up (Qt, the
# sanitizers' exit checks) costs more than most of their cases.
# SINGLE_THREADED names the suites whose cases start no thread and call no
# code that does: the thread-checking tree (QUORBIN_SANITIZE=thread) has
# nothing to find there and leaves them out; every other tree runs them.
# PROCESSORS tells ctest -j how many cores one case keeps busy (playback
# cases run several decoders, each with a thread per core).
# gtest_discover_tests flattens list-valued properties, so the properties
# are set by a script that ctest runs after the discovery.
function(quorbin_discover_tests target)
  cmake_parse_arguments(Q "BY_SUITE" "LOCK;PROCESSORS" "ENV;SINGLE_THREADED" ${ARGN})
  set(filter "")
  if(QUORBIN_SANITIZE STREQUAL "thread" AND Q_SINGLE_THREADED)
    set(patterns "")
    foreach(suite ${Q_SINGLE_THREADED})
      list(APPEND patterns "${suite}.*" "*/${suite}.*")
    endforeach()
    string(JOIN ":" filter ${patterns})
    set(filter TEST_FILTER "-${filter}")
  endif()
  if(Q_BY_SUITE)
    quorbin_discover_suites(${target} "${filter}")
  else()
    gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_LIST ${target}_TESTS ${filter})
  endif()
  set(properties "ENVIRONMENT \"${QUORBIN_TEST_ENV};${Q_ENV}\"")
  if(Q_LOCK)
    string(APPEND properties " RESOURCE_LOCK ${Q_LOCK}")
  endif()
  if(Q_PROCESSORS)
    string(APPEND properties " PROCESSORS ${Q_PROCESSORS}")
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_properties.cmake)
  file(WRITE ${script}
    "if(${target}_TESTS)\n  set_tests_properties(\${${target}_TESTS} PROPERTIES ${properties})\nendif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# Lists the suites of target when ctest starts and adds a test "Suite.*"
# for each; ${target}_TESTS holds their names for the properties script.
function(quorbin_discover_suites target filter)
  set(list_args --gtest_list_tests)
  set(pattern "")
  if(filter)
    list(GET filter 1 pattern)
    list(APPEND list_args "--gtest_filter=${pattern}")
  endif()
  set(script ${CMAKE_CURRENT_BINARY_DIR}/${target}_suites.cmake)
  file(GENERATE OUTPUT ${script} CONTENT "set(exe [==[$<TARGET_FILE:${target}>]==])
set(${target}_TESTS \"\")
set(negative [==[${pattern}]==])
if(NOT EXISTS \"\${exe}\")
  add_test(${target}_NOT_BUILT \"\${exe}\")
  return()
endif()
execute_process(COMMAND \"\${exe}\" ${list_args} OUTPUT_VARIABLE out RESULT_VARIABLE rc ERROR_QUIET)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR \"\${exe} could not list its tests\")
endif()
string(REGEX MATCHALL \"(^|\\n)[^ \\n]+\\\\.( [^\\n]*)?(\\n|$)\" heads \"\${out}\")
foreach(head \${heads})
  string(STRIP \"\${head}\" head)
  string(REGEX REPLACE \"\\\\..*\" \"\" suite \"\${head}\")
  set(filter \"\${suite}.*\${negative}\")
  add_test(\"\${suite}.*\" \"\${exe}\" \"--gtest_filter=\${filter}\")
  list(APPEND ${target}_TESTS \"\${suite}.*\")
endforeach()
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${script})
endfunction()

# quorbin_add_desktop_test(name target FILTER pattern [ENV var=value ...]
#                          [COMPOSITOR] [PROCESSORS n]):
# runs the cases of a GUI test program that match the GoogleTest filter a
# second time on a desktop: under openbox (name), and with COMPOSITOR also
# under openbox with xcompmgr (name_composited). The program's server
# starts them (tests/support/XDesktop.h). Only the cases whose subject the
# window manager decides belong here: stacking, focus, moves, full screen.
function(quorbin_add_desktop_test name target)
  cmake_parse_arguments(Q "COMPOSITOR" "FILTER;PROCESSORS" "ENV" ${ARGN})
  set(variants "${name}|QUORBIN_TEST_WM=openbox")
  if(Q_COMPOSITOR)
    list(APPEND variants "${name}_composited|QUORBIN_TEST_WM=openbox$<SEMICOLON>QUORBIN_TEST_COMPOSITOR=1")
  endif()
  foreach(variant ${variants})
    string(REPLACE "|" ";" parts "${variant}")
    list(GET parts 0 test_name)
    list(GET parts 1 desktop)
    string(REPLACE "$<SEMICOLON>" ";" desktop "${desktop}")
    add_test(NAME ${test_name} COMMAND ${target} --gtest_filter=${Q_FILTER})
    set_tests_properties(${test_name} PROPERTIES ENVIRONMENT "${Q_ENV};${desktop}")
    if(Q_PROCESSORS)
      set_tests_properties(${test_name} PROPERTIES PROCESSORS ${Q_PROCESSORS})
    endif()
  endforeach()
endfunction()
