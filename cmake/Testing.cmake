# quorbin_discover_tests(target [LOCK name] [PROCESSORS n] [ENV var=value ...]):
# registers the GoogleTest cases of target with the common test environment.
# PROCESSORS tells ctest -j how many cores one case keeps busy (playback
# cases run several decoders, each with a thread per core).
# gtest_discover_tests flattens list-valued properties, so the properties
# are set by a script that ctest runs after the discovery.
function(quorbin_discover_tests target)
  cmake_parse_arguments(Q "" "LOCK;PROCESSORS" "ENV" ${ARGN})
  gtest_discover_tests(${target} DISCOVERY_MODE PRE_TEST TEST_LIST ${target}_TESTS)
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
